// The record, template and thumbnail-cache methods as the page calls them.
#include "store_bridge_fixture.h"

#include <sqlite3.h>

namespace vornel::shell::test {
namespace {

using StoreBridgeRecords = StoreBridgeTest;

// The page reaches a method only if the bridge publishes its name, and each of these twenty must
// be listed.
TEST_F(StoreBridgeRecords, EveryStoreMethodIsPublished) {
    const std::vector<std::string> names = api->bridge().public_names();
    for (const char* method : {"save_print_record",    "get_all_records",
                               "delete_record",        "delete_all_records",
                               "get_all_templates",    "save_template",
                               "delete_template",      "get_setting",
                               "get_all_settings",     "save_setting",
                               "delete_setting",       "get_backup_files",
                               "create_auto_backup",   "restore_all_settings",
                               "restore_backup_files", "cleanup_restored_images",
                               "save_batch_csv",       "open_path",
                               "get_thumb_cache",      "save_thumb_cache"})
        EXPECT_NE(std::find(names.begin(), names.end(), method), names.end()) << method;
}

TEST_F(StoreBridgeRecords, PrintRecordsThroughTheBridge) {
    // The four arguments are the template, the field values, a second map and the status. This
    // first save creates record 1.
    EXPECT_EQ(call("save_print_record", {"tpl", Json{{"f_1", "张三"}}, Json::object(), "打印成功"}),
              (Json{{"status", "success"}, {"id", 1}, {"updated", false}}));
    // Passing "1" as the record id and 2 as the count updates record 1 instead of adding a record,
    // and its print count becomes 3. The text id is accepted here, while "abc" below is a
    // ValueError.
    EXPECT_EQ(call("save_print_record", {"tpl", Json::object(), Json::object(), "打印成功", nullptr,
                                         "desktop", "", "1", 2}),
              (Json{{"status", "success"}, {"id", 1}, {"updated", true}}));
    const Json records = call("get_all_records");
    ASSERT_EQ(records.size(), 1u);
    EXPECT_EQ(records[0]["print_count"], 3);
    // Deleting an id that has no record still answers true.
    EXPECT_EQ(call("delete_record", {42}), true);
    EXPECT_EQ(call("delete_all_records"), true);
    EXPECT_EQ(call("get_all_records"), Json::array());

    // page() returns the raw reply, where a failure is an object naming the error. Four arguments
    // are required, so three give a TypeError.
    const platform::PageReply three =
        page("save_print_record", {"tpl", Json::object(), Json::object()});
    EXPECT_FALSE(three.ok);
    EXPECT_EQ(three.value["name"], "TypeError");
    const platform::PageReply letters =
        page("save_print_record",
             {"tpl", Json::object(), Json::object(), "ok", nullptr, "desktop", "", "abc"});
    EXPECT_EQ(letters.value["name"], "ValueError");
    // Neither failed call left a record behind.
    EXPECT_EQ(call("get_all_records"), Json::array());
}

TEST_F(StoreBridgeRecords, TheRecordListReachesThePageAsTheTextOfItsValue) {
    // The list also travels as JSON text, even when it is empty.
    EXPECT_EQ(page("get_all_records").text, std::optional<std::string>("[]"));
    // A quote, a backslash and a newline in a field, plus a nested list holding null, check that
    // the text is escaped exactly as core::dumps does.
    call("save_print_record", {"tpl", Json{{"f_1", "张三"}, {"f_2", "a\"b\\c\n"}},
                               Json{{"x", 1.5}, {"list", {1, nullptr, true}}}, "打印成功"});
    call("save_print_record", {"tpl", Json::object(), Json::object(), "打印失败",
                               "2026-01-02 03:04:05", "mobile", "法会"});
    const platform::PageReply reply = page("get_all_records");
    ASSERT_TRUE(reply.ok);
    ASSERT_TRUE(reply.text.has_value());
    EXPECT_EQ(*reply.text, core::dumps(db->get_records()));
    EXPECT_EQ(reply.value, db->get_records());  // as the page reads it

    // With no database the call fails as a RuntimeError with this message and sends no text.
    ctx.db = nullptr;
    const platform::PageReply closed = page("get_all_records");
    EXPECT_FALSE(closed.ok);
    EXPECT_FALSE(closed.text.has_value());
    EXPECT_EQ(closed.value["name"], "RuntimeError");
    EXPECT_EQ(closed.value["message"], "数据库尚未打开");
}

TEST_F(StoreBridgeRecords, SavedAndDeletedTemplatesDropTheirPhoneThumbnails) {
    // Thumbnail files are named after the template id, then a dash and a number.
    const fs::path thumbs = ctx.paths.data_dir / "thumbs";
    write_file(thumbs / "tpl_a-1.png", "a");
    write_file(thumbs / "tpl_a-2.png", "a");
    write_file(thumbs / "tpl_b-1.png", "b");
    const Json data = {
        {"id", "tpl_a"}, {"name", "牌位"}, {"bg_color", "#fff"}, {"text_color", "#000"}};
    // Saving tpl_a removes every tpl_a thumbnail and leaves tpl_b's in place.
    EXPECT_EQ(call("save_template", {data}), (Json{{"status", "success"}, {"id", "tpl_a"}}));
    EXPECT_FALSE(fs::exists(thumbs / "tpl_a-1.png"));
    EXPECT_FALSE(fs::exists(thumbs / "tpl_a-2.png"));
    EXPECT_TRUE(fs::exists(thumbs / "tpl_b-1.png"));

    Json unnamed = data;
    unnamed.erase("id");
    const std::string id = call("save_template", {unnamed})["id"];
    // A template saved without an id gets "custom_" plus 8 more characters, 15 in all.
    EXPECT_TRUE(id.rfind("custom_", 0) == 0 && id.size() == 15) << id;

    write_file(thumbs / "tpl_b-3.png", "b");
    // Deleting tpl_b removes its thumbnails, including one written after the earlier save.
    EXPECT_EQ(call("delete_template", {"tpl_b"}), true);
    EXPECT_FALSE(fs::exists(thumbs / "tpl_b-1.png"));
    EXPECT_FALSE(fs::exists(thumbs / "tpl_b-3.png"));

    Json nameless = data;
    nameless.erase("name");
    write_file(thumbs / "tpl_a-9.png", "a");
    // A save without "name" fails as a KeyError before any thumbnail is removed.
    EXPECT_EQ(page("save_template", {nameless}).value["name"], "KeyError");
    EXPECT_TRUE(fs::exists(thumbs / "tpl_a-9.png")) << "a failed save touches no thumbnail";
}

TEST_F(StoreBridgeRecords, TemplateListingFailsAfterFourAttemptsWithTheStoresError) {
    EXPECT_TRUE(call("get_all_templates").is_array());
    // A second connection drops the table, so every listing attempt fails.
    sqlite3* raw = nullptr;
    ASSERT_EQ(sqlite3_open(ctx.paths.db_path.c_str(), &raw), SQLITE_OK);
    ASSERT_EQ(sqlite3_exec(raw, "DROP TABLE templates", nullptr, nullptr, nullptr), SQLITE_OK);
    sqlite3_close(raw);
    const double slept_before = clock.total_slept();
    const platform::PageReply reply = page("get_all_templates");
    EXPECT_FALSE(reply.ok);
    EXPECT_EQ(reply.value["name"], "OperationalError");
    // The fixture's clock records sleeps without waiting. The pauses between the four attempts add
    // up to 3.2 s.
    EXPECT_NEAR(clock.total_slept() - slept_before, 3.2, 1e-9);
}

TEST_F(StoreBridgeRecords, ThumbnailCacheMethods) {
    EXPECT_EQ(call("get_thumb_cache"), Json::object());
    EXPECT_EQ(call("save_thumb_cache", {5, Json{{"data", "img"}, {"at", 1}}}), true);
    // An empty key and a value that is not a map are both rejected with false and not stored,
    // while the number key 5 is stored as "5".
    EXPECT_EQ(call("save_thumb_cache", {"", Json{{"data", "img"}}}), false);
    EXPECT_EQ(call("save_thumb_cache", {"k", "not a map"}), false);
    EXPECT_EQ(call("get_thumb_cache"), (Json{{"5", {{"data", "img"}, {"at", 1}}}}));
}

}  // namespace
}  // namespace vornel::shell::test
