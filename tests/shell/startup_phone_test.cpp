// The phone service object of the shell: the core bound to the program's objects, the
// thumbnail files the store's template changes drop and the start-up's thumbnail warm-up.
#include "core/fs.h"
#include "shell/api.h"
#include "shell/mobile.h"
#include "shell_fixture.h"
#include "store_bridge_fixture.h"

#include <gtest/gtest.h>

namespace vornel::shell {
namespace {

namespace fs = std::filesystem;
using core::Json;
using testing::ShellContext;

using PhoneServiceObject = vornel::shell::test::StoreBridgeTest;

TEST_F(PhoneServiceObject, TakesItsArgumentsFromTheContext) {
    EXPECT_EQ(mobile->port, MOBILE_PORT);
    EXPECT_EQ(mobile->host, "0.0.0.0");
    EXPECT_EQ(mobile->bundle_dir, ctx.paths.bundle_dir.string());
    EXPECT_EQ(mobile->data_dir, ctx.paths.data_dir.string());
    EXPECT_EQ(&mobile->database, ctx.db);
    EXPECT_FALSE(mobile->running);
    MobileServer other(*api, 9000, "127.0.0.1");
    EXPECT_EQ(other.port, 9000);
    EXPECT_EQ(other.host, "127.0.0.1");
    EXPECT_NE(other.token, mobile->token);
}

TEST_F(PhoneServiceObject, SettingsAndArraysGoThroughTheBridgeAndTheSettingsStore) {
    // The name is saved with its spaces: the title trims them and appends the product name, while
    // the stored setting keeps them as given.
    call("save_setting", {"talvore_temple_name", " 慈云寺 "});
    EXPECT_EQ(mobile->temple_info().title, "慈云寺Vornel Suite");
    call("save_template",
         {Json{{"id", "t1"}, {"name", "牌位"}, {"bg_color", "#fff"}, {"text_color", "#000"}}});
    // Arguments are template id, cols 2 and rows 1; the stored entry adds unit sizes 125.0 and
    // 360.0 that this call did not pass.
    const auto config = mobile->set_print_array_config("t1", 2, 1);
    ASSERT_TRUE(config);
    EXPECT_EQ(config->cols, 2);
    // One line, as the single-key writes keep the file, with the temple name still there.
    const Json stored = core::loads(core::read_file(ctx.paths.settings_path));
    EXPECT_EQ(stored["talvore_temple_name"], " 慈云寺 ");
    // The array configs are kept as JSON text inside a string value, not as a nested object, and
    // get_setting hands back that same text.
    EXPECT_EQ(stored["talvore_print_array_configs"],
              R"({"t1": {"cols": 2, "rows": 1, "unitW": 125.0, "unitH": 360.0}})");
    EXPECT_EQ(mobile->api.get_setting("talvore_print_array_configs"),
              stored["talvore_print_array_configs"]);
    // Blank text gives the empty answer: ok false, a message, no values or rows and count 0.
    EXPECT_EQ(
        mobile->api.assistant_mobile_text("  ", ""),
        core::loads(
            R"({"ok": false, "message": "没有可识别的内容。", "values": {}, "rows": [], "count": 0})"));
    EXPECT_EQ(mobile->api.default_printer(), "");
}

// The shell context here has no store attached, so construction refuses with logic_error.
TEST(MobileServer, NeedsTheDatabase) {
    ShellContext s;
    Api api(s.ctx);
    EXPECT_THROW(MobileServer mobile(api), std::logic_error);
}

// Letters, digits, '-' and '_' survive (CJK letters too); spaces, '/' and '.' are dropped; an
// empty result becomes "tpl", a number its decimal text and null "None".
TEST(MobileServer, FileSafeTemplateIds) {
    const std::pair<Json, const char*> cases[] = {
        {"custom_1a2b3c4d", "custom_1a2b3c4d"},
        {"往生 牌位/../x", "往生牌位x"},
        {"a-b_c.d", "a-b_cd"},
        {"../..", "tpl"},
        {"", "tpl"},
        {12, "12"},
        {nullptr, "None"},
    };
    for (const auto& [id, safe] : cases)
        EXPECT_EQ(mobile::MobileServerCore::_thumb_safe_id(id), safe) << id.dump();
}

// Only files named "<id>-…" go: "t1.png" lacks the dash, "t10-small.png" belongs to another id and
// "xt1-a.png" merely contains the id.
TEST_F(PhoneServiceObject, InvalidateThumbDropsOnlyThatTemplatesFiles) {
    const fs::path thumbs = ctx.paths.data_dir / "thumbs";
    fs::remove_all(thumbs);
    mobile->invalidate_thumb("t1");  // no folder yet: nothing happens
    fs::create_directories(thumbs);
    for (const char* name :
         {"t1-small.png", "t1-large.png", "t10-small.png", "t1.png", "xt1-a.png"})
        core::atomic_write_file(thumbs / name, "png");
    mobile->invalidate_thumb("t1");
    std::vector<std::string> left;
    for (const auto& entry : fs::directory_iterator(thumbs))
        left.push_back(entry.path().filename().string());
    std::sort(left.begin(), left.end());
    EXPECT_EQ(left, (std::vector<std::string>{"t1.png", "t10-small.png", "xt1-a.png"}));
}

// ShellContext attaches no phone service, so the warm-up leaves before any wait.
TEST(WarmThumbs, ReturnsAtOnceWithoutAPhoneService) {
    ShellContext s;
    _warm_thumbs_async(s.ctx);  // no phone service object
    EXPECT_EQ(s.clock.total_slept(), 0.0);
}

TEST_F(PhoneServiceObject, WarmThumbsReturnsAtOnceWhileStopped) {
    _warm_thumbs_async(ctx);
    EXPECT_EQ(clock.total_slept(), 0.0);
}

TEST_F(PhoneServiceObject, WarmThumbsTriesFourTimesOnePointFiveSecondsApart) {
    mobile->running = true;  // no window: every pass counts 0
    _warm_thumbs_async(ctx);
    EXPECT_DOUBLE_EQ(clock.total_slept(), 6.0);
}

// One empty pass (each template answered ok false) then a drawing pass gives a single 1.5 s wait
// and creates the thumbs folder.
TEST_F(PhoneServiceObject, WarmThumbsEndsWithTheFirstPassThatDrawsAThumbnail) {
    call("save_template",
         {Json{{"id", "t1"}, {"name", "牌位"}, {"bg_color", "#fff"}, {"text_color", "#000"}}});
    const std::size_t templates = ctx.db->get_templates().size();
    std::size_t calls = 0;
    window->set_function_answer([&](const std::string& name, const Json&) {
        EXPECT_EQ(name, "remoteThumb");
        // The page cannot draw during the first pass (still starting up).
        if (++calls <= templates)
            return platform::FakeWindow::FunctionReply::fulfilled(Json{{"ok", false}});
        return platform::FakeWindow::FunctionReply::fulfilled(
            Json{{"ok", true}, {"image", "data:image/jpeg;base64,/9j/"}});
    });
    mobile->running = true;
    _warm_thumbs_async(ctx);
    EXPECT_DOUBLE_EQ(clock.total_slept(), 1.5);
    EXPECT_TRUE(fs::exists(ctx.paths.data_dir / "thumbs"));
    mobile->running = false;
}

}  // namespace
}  // namespace vornel::shell
