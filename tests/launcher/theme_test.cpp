// The theme read: a byte search for the quoted key, then ":", then the value between two
// double quotes; light only for exactly "light".
#include "launcher/theme.h"

#include "support/files.h"
#include "support/temp_dir.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <string>

namespace vornel::launcher {
namespace {

struct ThemeCase {
    const char* name;
    std::string bytes;
    bool light;
};

const std::string PAD(20, ' ');

TEST(LauncherTheme, ByteSearchTable) {
    const ThemeCase cases[] = {
        {"light", R"({"talvore_theme_mode": "light"})", true},
        {"no blanks", R"({"talvore_theme_mode":"light"})", true},
        {"among other keys", R"({"a": 1, "talvore_theme_mode" :  "light", "b": "dark"})", true},
        {"dark", R"({"talvore_theme_mode": "dark"})", false},
        {"capital letter", R"({"talvore_theme_mode": "Light"})", false},
        {"longer word", R"({"talvore_theme_mode": "lighter"})", false},
        {"shorter word", R"({"talvore_theme_mode": "ligh"})", false},
        {"blank inside the quotes", R"({"talvore_theme_mode": " light"})", false},
        {"key without quotes", R"({talvore_theme_mode: "light", "x": "yyyyyy"})", false},
        {"key of another name", R"({"xtalvore_theme_mode": "light"})", false},
        // Not JSON-aware: the first ":" after the key, then the next quoted bytes, whatever
        // they belong to.
        {"a number, then the next key's name", R"({"talvore_theme_mode": 1, "light": "x"})", true},
        {"a number, then a quoted light", R"({"talvore_theme_mode": 1, "k": "light"})", false},
        {"first match counts", R"({"talvore_theme_mode": "dark", "talvore_theme_mode": "light"})",
         false},
        {"no closing quote", R"({"talvore_theme_mode": "light)" + PAD, false},
        {"cut after the colon", R"({"talvore_theme_mode":)" + PAD, false},
        {"no colon", R"({"talvore_theme_mode" "light")" + PAD, false},
        {"under 20 bytes", R"("talvore_theme_mo")", false},
        {"empty", "", false},
        {"bytes that are no text", std::string("\xff\xfe\0\"talvore_theme_mode\":\"light\"", 31),
         true},
        {"key split by a NUL", std::string("\"talvore_\0theme_mode\": \"light\"", 30), false},
        {"overlapping quotes before the key", R"(""talvore_theme_mode": "light")", true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(light_theme_in(c.bytes), c.light);
    }
}

TEST(LauncherTheme, FileRead) {
    test::TempDir dir("launcher-theme");
    const auto settings = settings_path(dir.path());
    EXPECT_EQ(settings, dir.path() / "data" / "settings.json");
    EXPECT_FALSE(read_light_theme(settings));  // missing

    test::write_file(settings, "");
    EXPECT_FALSE(read_light_theme(settings));
    test::write_file(settings, R"({"talvore_theme_mode": "light"})");
    EXPECT_TRUE(read_light_theme(settings));

    // A key that straddles the read pieces is still found, far into a big file.
    std::string big(64 * 1024 - 7, ' ');
    big += R"("talvore_theme_mode": "light")";
    test::write_file(settings, big);
    EXPECT_TRUE(read_light_theme(settings));

    // A folder or a FIFO in the file's place: dark, and no hang.
    std::filesystem::remove(settings);
    std::filesystem::create_directory(settings);
    EXPECT_FALSE(read_light_theme(settings));
    std::filesystem::remove(settings);
    ASSERT_EQ(::mkfifo(settings.c_str(), 0600), 0);
    EXPECT_FALSE(read_light_theme(settings));
}

}  // namespace
}  // namespace vornel::launcher
