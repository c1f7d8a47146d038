// The window title, the saved theme and the page's title and version calls.
#include "shell/api.h"
#include "shell/main_window.h"
#include "shell/settings_reader.h"
#include "shell_fixture.h"

#include <gtest/gtest.h>

namespace vornel::shell {
namespace {

using core::Json;
using testing::ShellContext;
using testing::write_settings;

struct TitleCase {
    // nullptr means no settings file is written at all, which differs from writing an empty
    // object.
    const char* settings;  // settings.json text; nullptr: no file
    const char* title;
};

// The temple name is put directly in front of the product title, with no separator. These fall
// back to the bare title: null, false, 0, an empty string, a string of only whitespace (including
// U+3000), broken JSON, a top level that is not an object, and invalid UTF-8. A leading BOM is
// dropped. Numbers become their text, and true is shown as "True".
TEST(WindowTitle, FollowsTheTempleNameSetting) {
    const TitleCase cases[] = {
        {nullptr, "Vornel Suite v7.0.0"},
        {R"({})", "Vornel Suite v7.0.0"},
        {R"({"talvore_temple_name": null})", "Vornel Suite v7.0.0"},
        {R"({"talvore_temple_name": ""})", "Vornel Suite v7.0.0"},
        {R"({"talvore_temple_name": " \u3000\t "})", "Vornel Suite v7.0.0"},
        {R"({"talvore_temple_name": false})", "Vornel Suite v7.0.0"},
        {R"({"talvore_temple_name": 0})", "Vornel Suite v7.0.0"},
        {R"({"talvore_temple_name": "  慈云寺  "})", "慈云寺Vornel Suite v7.0.0"},
        {R"({"talvore_temple_name": 12})", "12Vornel Suite v7.0.0"},
        {R"({"talvore_temple_name": true})", "TrueVornel Suite v7.0.0"},
        {"\xEF\xBB\xBF{\"talvore_temple_name\": \"BOM寺\"}", "BOM寺Vornel Suite v7.0.0"},
        {R"({"talvore_temple_name": "broken)", "Vornel Suite v7.0.0"},
        {R"(["talvore_temple_name"])", "Vornel Suite v7.0.0"},
        {"{\"talvore_temple_name\": \"\xff\"}", "Vornel Suite v7.0.0"},
    };
    for (const auto& c : cases) {
        ShellContext s;
        // A fresh context per case means no settings file is left over from the previous case.
        if (c.settings) core::atomic_write_file(s.ctx.paths.settings_path, c.settings);
        EXPECT_EQ(build_window_title(s.ctx.paths.settings_path), c.title)
            << (c.settings ? c.settings : "(no file)");
    }
}

// Only the exact string "light" selects the light theme. A change of case, a leading space, a bool
// or an array all mean dark, while a BOM before the JSON is still accepted.
TEST(WindowTheme, LightOnlyForTheTextLight) {
    struct ThemeCase {
        const char* settings;
        bool light;
    };
    const ThemeCase cases[] = {
        {nullptr, false},
        {R"({"talvore_theme_mode": "light"})", true},
        {"\xEF\xBB\xBF{\"talvore_theme_mode\": \"light\"}", true},
        {R"({"talvore_theme_mode": "dark"})", false},
        {R"({"talvore_theme_mode": "Light"})", false},
        {R"({"talvore_theme_mode": " light"})", false},
        {R"({"talvore_theme_mode": true})", false},
        {R"({"talvore_theme_mode": ["light"]})", false},
        {R"(not json)", false},
    };
    for (const auto& c : cases) {
        ShellContext s;
        if (c.settings) core::atomic_write_file(s.ctx.paths.settings_path, c.settings);
        const bool light = _saved_light_theme(s.ctx.paths.settings_path);
        EXPECT_EQ(light, c.light) << (c.settings ? c.settings : "(no file)");
        // The light theme is passed to the page only as the #theme-light fragment, so the page
        // path itself stays the same in both cases.
        EXPECT_EQ(window_url("/x/app/app65.html", light),
                  light ? "/x/app/app65.html#theme-light" : "/x/app/app65.html");
        EXPECT_STREQ(window_background(light), light ? "#eff4fa" : "#060b1d");
    }
}

TEST(ReadSettings, WholeObjectOrEmpty) {
    ShellContext s;
    const auto path = s.ctx.paths.settings_path;
    // A missing file reads as an empty object.
    EXPECT_EQ(read_settings(path), Json::object());
    core::atomic_write_file(path, R"({"b": 1, "a": [2]})");
    const Json settings = read_settings(path);
    // dumps keeps members in insertion order, not sorted, so "b" stays before "a".
    EXPECT_EQ(core::dumps(settings), R"({"b": 1, "a": [2]})");  // member order kept
    core::atomic_write_file(path, "\xEF\xBB\xBF{\"k\": \"v\"}");
    EXPECT_EQ(read_settings(path), (Json{{"k", "v"}}));
    // Only one BOM is removed, so the second one makes the text unparsable, which also reads as an
    // empty object.
    core::atomic_write_file(path, "\xEF\xBB\xBF\xEF\xBB\xBF{}");  // only one mark is taken off
    EXPECT_EQ(read_settings(path), Json::object());
    core::atomic_write_file(path, "42");
    // A valid JSON value that is not an object reads as an empty object, and so does a directory
    // in the file's place.
    EXPECT_EQ(read_settings(path), Json::object());
    std::filesystem::remove(path);
    std::filesystem::create_directory(path);  // a folder where the file should be
    EXPECT_EQ(read_settings(path), Json::object());
}

// Empty or false-like values (null, an empty or whitespace string, false, 0, an empty array) show
// "Vornel Suite", with no version. Strings are trimmed, numbers are shown as their text, and true
// as "True". Every call replies true.
TEST(SetWindowTitle, TextOrTheProductTitle) {
    struct Case {
        Json title;
        const char* shown;
    };
    const Case cases[] = {
        {nullptr, "Vornel Suite"},
        {"", "Vornel Suite"},
        {"   \n", "Vornel Suite"},
        {false, "Vornel Suite"},
        {0, "Vornel Suite"},
        {Json::array(), "Vornel Suite"},
        {"  新标题 ", "新标题"},
        {42, "42"},
        {1.5, "1.5"},
        {true, "True"},
    };
    // One window is reused for every case, so each call must replace the previous title rather
    // than keep it.
    ShellContext s;
    Api api(s.ctx);
    auto window = s.open_window(&api.bridge());
    for (const auto& c : cases) {
        const auto reply = window->call_from_page("set_window_title", {c.title});
        ASSERT_TRUE(reply.ok);
        EXPECT_EQ(reply.value, Json(true));
        EXPECT_EQ(window->title(), c.shown) << c.title.dump();
    }
}

TEST(SetWindowTitle, TrueWithoutAWindowAndWhenTheTitleCannotBeSet) {
    ShellContext s;
    // set_window_title returns true both when the host has no window yet and when there is no
    // host, and it writes nothing to the console in either case.
    EXPECT_TRUE(set_window_title(s.ctx, "x"));  // the host has no window yet
    s.ctx.window_host = nullptr;
    EXPECT_TRUE(set_window_title(s.ctx, "x"));
    EXPECT_EQ(s.console.out.str(), "");
}

TEST(GetAppVersion, TitleFromTheSettingsAtTheTimeOfTheCall) {
    ShellContext s;
    Api api(s.ctx);
    auto window = s.open_window(&api.bridge());
    auto reply = window->call_from_page("get_app_version", {});
    ASSERT_TRUE(reply.ok);
    EXPECT_EQ(core::dumps(reply.value), R"({"version": "7.0.0", "title": "Vornel Suite v7.0.0"})");
    // The title is built from settings.json on each call, so a change written after the first call
    // shows up in the second.
    write_settings(s.ctx.paths.settings_path, {{"talvore_temple_name", "观音寺"}});
    reply = window->call_from_page("get_app_version", {});
    EXPECT_EQ(reply.value["title"], "观音寺Vornel Suite v7.0.0");
}

TEST(ShellBridge, PublishesItsMethodsWithTheirArguments) {
    ShellContext s;
    Api api(s.ctx);
    auto window = s.open_window(&api.bridge());
    for (const char* name :
         {"set_window_title", "get_app_version", "force_close_app", "quit_app", "log_js_error"})
        EXPECT_TRUE(api.bridge().has(name)) << name;
    // Too few or too many arguments fail as such a call would.
    EXPECT_FALSE(window->call_from_page("set_window_title", {}).ok);
    EXPECT_FALSE(window->call_from_page("get_app_version", {1}).ok);
    EXPECT_FALSE(window->call_from_page("log_js_error", {}).ok);
}

}  // namespace
}  // namespace vornel::shell
