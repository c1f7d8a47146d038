// The stored assistant configuration as the gateway reads it.
#include "assistant/gateway/config.h"

#include "support/files.h"
#include "support/temp_dir.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <unistd.h>

namespace vornel::assistant::gateway {
namespace {

using core::Json;

TEST(LoadRawConfig, AnObjectFileAsItIs) {
    test::TempDir dir("gateway");
    const auto path = dir / CONFIG_FILE_NAME;
    test::write_file(
        path,
        R"({"provider": "zhipu", "ocr": {"enabled": true, "timeout": "abc"}, "z": 1, "a": 2})");
    const Json config = load_raw_config(path);
    EXPECT_EQ(
        core::dumps(config),
        R"({"provider": "zhipu", "ocr": {"enabled": true, "timeout": "abc"}, "z": 1, "a": 2})");
}

TEST(LoadRawConfig, EverythingElseIsEmpty) {
    test::TempDir dir("gateway");
    struct Case {
        const char* name;
        std::string bytes;
    };
    const Case cases[] = {
        {"a list", "[]"},
        {"a text", "\"ocr\""},
        {"a number", "5"},
        {"null", "null"},
        {"malformed", "{\"ocr\": "},
        {"not UTF-8", "{\"api_key\": \"\xff\xfe\"}"},
        {"a byte-order mark", "\xef\xbb\xbf{}"},
        {"empty", ""},
    };
    for (const Case& c : cases) {
        const auto path = dir / CONFIG_FILE_NAME;
        test::write_file(path, c.bytes);
        EXPECT_EQ(load_raw_config(path), Json::object()) << c.name;
    }
    EXPECT_EQ(load_raw_config(dir / "missing.json"), Json::object());
    EXPECT_EQ(load_raw_config(dir.path()), Json::object()) << "a folder";
    EXPECT_EQ(load_raw_config(""), Json::object());
    if (::geteuid() != 0) {
        const auto locked = dir / "locked.json";
        test::write_file(locked, "{\"a\": 1}");
        std::filesystem::permissions(locked, std::filesystem::perms::none);
        EXPECT_EQ(load_raw_config(locked), Json::object()) << "unreadable";
    }
}

TEST(LoadRawConfig, ReadAnewAtEveryCall) {
    test::TempDir dir("gateway");
    const auto path = dir / CONFIG_FILE_NAME;
    test::write_file(path, R"({"a": 1})");
    EXPECT_EQ(load_raw_config(path), (Json{{"a", 1}}));
    test::write_file(path, R"({"a": 2})");
    EXPECT_EQ(load_raw_config(path), (Json{{"a", 2}}));
    std::filesystem::remove(path);
    EXPECT_EQ(load_raw_config(path), Json::object());
}

TEST(ConfigPath, BesideTheRunningExecutable) {
    EXPECT_EQ(CONFIG_PATH.filename(), CONFIG_FILE_NAME);
    EXPECT_EQ(CONFIG_PATH.parent_path(),
              std::filesystem::canonical("/proc/self/exe").parent_path());
}

}  // namespace
}  // namespace vornel::assistant::gateway
