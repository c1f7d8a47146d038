// The settings and backup methods as the page calls them, and the answers to malformed
// arguments of every store method.
#include "store_bridge_fixture.h"

#include "core/base64.h"
#include "core/fs.h"

namespace vornel::shell::test {
namespace {

using StoreBridgeSettings = StoreBridgeTest;

TEST_F(StoreBridgeSettings, SettingsRoundTripAndFileLayout) {
    // An unknown key answers null, not an error.
    EXPECT_TRUE(call("get_setting", {"talvore_printer"}).is_null());
    EXPECT_EQ(call("get_all_settings"), Json::object());
    EXPECT_EQ(call("save_setting", {"talvore_printer", "打印机"}), true);
    EXPECT_EQ(call("save_setting", {"talvore_mobile_enabled", true}), true);
    EXPECT_EQ(call("get_setting", {"talvore_printer"}), "打印机");
    EXPECT_EQ(call("delete_setting", {"talvore_printer"}), true);
    // The settings file keeps only the remaining key, written with a space after the colon.
    EXPECT_EQ(core::read_file(ctx.paths.settings_path), R"({"talvore_mobile_enabled": true})");
    EXPECT_EQ(call("get_all_settings"), (Json{{"talvore_mobile_enabled", true}}));
}

TEST_F(StoreBridgeSettings, AutoBackupThenRestoreThroughTheBridge) {
    call("save_setting", {"talvore_temple_name", "法华寺"});
    call("save_setting", {"talvore_update_url", "https://ours.example/latest.json"});
    call("save_template",
         {Json{{"id", "t1"}, {"name", "n"}, {"bg_color", "#fff"}, {"text_color", "#000"}}});
    write_file(ctx.paths.local_images_dir / "a.png", "A");

    const Json files = call("get_backup_files");
    EXPECT_EQ(files["count"], 1);
    // Local images are listed under "../data/local_images/" paths with base64 content, and count
    // is the number of files.
    EXPECT_EQ(files["files"], (Json{{"../data/local_images/a.png", core::base64_encode("A")}}));

    const Json backup = call("create_auto_backup");
    ASSERT_EQ(backup["status"], "success");
    // The backup file goes into a backups folder beside the program.
    EXPECT_EQ(fs::path(backup["path"].get<std::string>()).parent_path(),
              ctx.paths.exe_dir / "backups");
    const Json payload = core::loads(core::read_file(backup["path"].get<std::string>()));
    EXPECT_EQ(payload["app_version"], APP_VERSION);
    EXPECT_EQ(payload["settings"]["talvore_temple_name"], "法华寺");

    Json foreign = payload["settings"];
    foreign["talvore_update_url"] = "https://elsewhere.example/latest.json";
    foreign["talvore_stats_endpoint"] = "https://elsewhere.example/stats";
    // The count is 3, the number of entries sent. Even so, the update URL keeps its local value
    // and the unknown stats endpoint is not stored.
    EXPECT_EQ(call("restore_all_settings", {foreign}), (Json{{"status", "success"}, {"count", 3}}));
    EXPECT_EQ(call("get_setting", {"talvore_update_url"}), "https://ours.example/latest.json");
    EXPECT_TRUE(call("get_setting", {"talvore_stats_endpoint"}).is_null());

    fs::remove(ctx.paths.local_images_dir / "a.png");
    write_file(ctx.paths.local_images_dir / "extra.png", "x");
    // a.png has been removed and extra.png added, and the restore writes a.png back from the
    // payload.
    EXPECT_EQ(call("restore_backup_files", {payload["files"]}),
              (Json{{"status", "success"}, {"count", 1}, {"errors", Json::array()}}));
    // Cleanup removes local images that are not in the list, here extra.png, and names each one
    // removed.
    EXPECT_EQ(call("cleanup_restored_images", {payload["files"]})["removed"],
              Json::array({"../data/local_images/extra.png"}));
    EXPECT_EQ(core::read_file(ctx.paths.local_images_dir / "a.png"), "A");
}

TEST_F(StoreBridgeSettings, MalformedArgumentsGetTheResultRecordOrANamedError) {
    struct Case {
        const char* method;
        std::vector<Json> args;
        bool ok;     // answered with a value (else an error object)
        Json value;  // the value when ok; the error's name otherwise
    };
    // Most bad arguments still get a value. get_setting answers null for keys that are not
    // strings. The restore and cleanup methods answer error records keyed "msg", while open_path
    // uses "message". restore_backup_files treats a non-map as zero files and reports each bad
    // entry under "partial". Wrong argument counts, and values the store cannot use, come back as
    // named errors.
    const std::vector<Case> cases = {
        {"get_setting", {Json::array({1})}, true, nullptr},
        {"get_setting", {5}, true, nullptr},
        {"save_setting", {5, 1}, false, "TypeError"},
        {"save_setting", {"k"}, false, "TypeError"},
        {"delete_setting", {Json::object()}, true, true},
        {"restore_all_settings",
         {"{\"a\": 1}"},
         true,
         {{"status", "error"}, {"msg", "设置数据格式不正确"}}},
        {"restore_all_settings",
         {Json::array()},
         true,
         {{"status", "error"}, {"msg", "设置数据格式不正确"}}},
        {"restore_backup_files", {"not json"}, true, {{"status", "success"}, {"count", 0}}},
        {"restore_backup_files",
         {Json{{"../data/local_images/x.png", Json::array({1})}}},
         true,
         {{"status", "partial"},
          {"count", 0},
          {"errors", Json::array({"../data/local_images/x.png"})}}},
        {"cleanup_restored_images",
         {5},
         true,
         {{"status", "error"}, {"msg", "文件清单格式不正确"}}},
        {"open_path", {Json::object()}, true, {{"status", "error"}, {"message", "路径为空"}}},
        {"open_path", {nullptr}, true, {{"status", "error"}, {"message", "路径为空"}}},
        {"save_thumb_cache", {nullptr, nullptr}, true, false},
        {"save_template", {"not a map"}, false, "AttributeError"},
        {"save_template", {Json::object()}, false, "KeyError"},
        {"delete_template", {Json::array({1})}, false, "ProgrammingError"},
        {"delete_record", {Json::object()}, false, "ProgrammingError"},
        {"save_print_record",
         {"t", "{", Json::array(), "ok", nullptr, "desktop", Json::object(), Json::object()},
         true,
         {{"status", "success"}, {"id", 1}, {"updated", false}}},
        {"save_print_record",
         {"t", 1, 2, 3, nullptr, "desktop", "", nullptr, "many"},
         false,
         "ValueError"},
        {"save_print_record", {"t", 1, 2, Json::object()}, false, "ProgrammingError"},
        {"get_all_records", {1}, false, "TypeError"},
    };
    for (const Case& c : cases) {
        const platform::PageReply reply = page(c.method, c.args);
        // A mismatch prints the method, its arguments and the reply.
        EXPECT_EQ(reply.ok, c.ok) << c.method << " " << Json(c.args).dump() << " -> "
                                  << reply.value.dump();
        // A value must match whole, while an error is checked only by its name.
        if (c.ok) {
            EXPECT_EQ(reply.value, c.value) << c.method << " " << Json(c.args).dump();
        } else {
            EXPECT_EQ(reply.value["name"], c.value) << c.method << " " << reply.value.dump();
        }
    }
}

}  // namespace
}  // namespace vornel::shell::test
