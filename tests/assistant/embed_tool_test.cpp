// The build tool that turns an edition's keyless configuration into the built-in data.
#include "assistant/gateway/embedding.h"
#include "core/regex.h"
#include "platform/child_process.h"
#include "support/files.h"
#include "support/temp_dir.h"

#include <gtest/gtest.h>

#include <string>

namespace vornel::assistant::gateway {
namespace {

using core::Json;

// Starts the embed tool with the output source path first and, optionally, the configuration file
// after it.
platform::ChildResult run_tool(const std::vector<std::string>& args) {
    platform::ChildRequest request;
    request.argv = {VORNEL_EMBED_TOOL};
    request.argv.insert(request.argv.end(), args.begin(), args.end());
    return platform::system_child_runner().run(request);
}

// The data and key of a generated source, read back from its text.
EmbeddedData read_generated(const std::string& source, std::string& data, std::string& key) {
    // Joins, in order, every quoted base64 chunk on a four-space-indented line ending in a comma,
    // then rebuilds the key from each static_cast<char>(N) in order; data and key are also handed
    // back through the out parameters so sizes can be checked.
    for (const auto& match : core::Regex(R"re(    "([A-Za-z0-9+/=]*)",)re").findall(source)) {
        data += match;
    }
    for (const auto& byte : core::Regex(R"(static_cast<char>\((\d+)\))").findall(source)) {
        key += static_cast<char>(std::stoi(byte));
    }
    return {{data}, key};
}

TEST(EmbedTool, RefusesAKeyedFileAndNamesNoValue) {
    test::TempDir dir("embed");
    const auto output = dir / "data.cpp";
    // An api_key at the top level or inside any section counts as keyed: the tool must fail, say
    // it refuses, never echo the value, and leave no output file.
    const char* keyed[] = {
        R"({"api_key": "sk-secret-1"})",
        R"({"deepseek": {"api_key": "sk-secret-1"}})",
        R"({"proxy": {"model": "m", "api_key": "sk-secret-1"}})",
        R"({"ocr": {"enabled": true, "api_key": "sk-secret-1"}})",
    };
    for (const char* config : keyed) {
        test::write_file(dir / "config.json", config);
        const platform::ChildResult result =
            run_tool({output.string(), (dir / "config.json").string()});
        EXPECT_NE(result.exit_code, 0) << config;
        EXPECT_NE(result.err.find("refusing to build a key"), std::string::npos) << result.err;
        EXPECT_EQ(result.err.find("sk-secret-1"), std::string::npos) << result.err;
        EXPECT_FALSE(std::filesystem::exists(output)) << config;
    }
    // A non-object, a truncated object and a file starting with a UTF-8 byte-order mark must each
    // make the tool fail.
    for (const char* broken : {"[1]", "{\"a\": ", "\xef\xbb\xbf{}"}) {
        test::write_file(dir / "config.json", broken);
        EXPECT_NE(run_tool({output.string(), (dir / "config.json").string()}).exit_code, 0)
            << broken;
    }
}

TEST(EmbedTool, AKeylessFileDecodesBack) {
    test::TempDir dir("embed");
    // An empty api_key counts as keyless; the 300-character note with non-ASCII text makes the
    // data longer than 300 characters and checks UTF-8 survives the round trip.
    const Json config = Json::parse(
        R"({"provider": "zhipu", "api_key": "", "endpoint": "https://z.example/c",
            "ocr": {"enabled": true}, "note": )" +
        Json(std::string(300, 'n') + "版本").dump() + "}");
    test::write_file(dir / "config.json", config.dump());
    const auto output = dir / "data.cpp";
    const platform::ChildResult result =
        run_tool({output.string(), (dir / "config.json").string()});
    ASSERT_EQ(result.exit_code, 0) << result.err;
    std::string data, key;
    const EmbeddedData embedded = read_generated(test::read_file_or_empty(output), data, key);
    EXPECT_EQ(key.size(), EMBEDDED_KEY_SIZE);
    EXPECT_GT(data.size(), 300u);
    // Decoding the generated data gives back exactly the configuration that was written.
    EXPECT_EQ(decode_embedded_config(embedded), config);

    // Without a file: no data, so assistant_config.json applies.
    ASSERT_EQ(run_tool({output.string()}).exit_code, 0);
    std::string none, none_key;
    EXPECT_FALSE(
        decode_embedded_config(read_generated(test::read_file_or_empty(output), none, none_key)));
    EXPECT_TRUE(none.empty());
}

}  // namespace
}  // namespace vornel::assistant::gateway
