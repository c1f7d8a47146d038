// The assistant's report operations as internal bridge methods over the program's store,
// settings file and clock.
#include "core/clock.h"
#include "store_bridge_fixture.h"

#include <algorithm>

namespace vornel::shell::test {
namespace {

using AssistantReportMethods = StoreBridgeTest;

// None of the five internal names is public, and a page call to any of them fails, yet api->call
// reaches all of them.
TEST_F(AssistantReportMethods, InternalMethodsReadTheProgramsStoreAndSettings) {
    const std::string now = core::local_stamp(clock);
    // One record is stamped now with 2 copies and a tag; the other is dated in 2000 with a print
    // error. An unfiltered search finds both, while today's count sees only the first: 1 record, 2
    // copies, 1 success, 0 failures.
    db->save_record("t1", Json{{"姓名", "平安"}}, Json::object(), "打印成功", now, "desktop",
                    "法会", 2);
    db->save_record("t1", Json{{"姓名", "张三"}}, Json::object(), "打印出错",
                    "2000-01-01 08:00:00");
    const auto names = api->bridge().public_names();
    for (const char* name :
         {"_assistant_search_records", "_assistant_find_records", "_assistant_count_records",
          "_assistant_stats_report", "_assistant_delete_tag"}) {
        EXPECT_EQ(std::count(names.begin(), names.end(), name), 0) << name;
        EXPECT_FALSE(page(name).ok) << name;
    }
    EXPECT_EQ(api->call("_assistant_search_records", {"", "", 20})["message"], "找到 2 条记录。");
    EXPECT_EQ(api->call("_assistant_find_records", {"查一下平安的牌位"})["records"].size(), 1u);
    EXPECT_EQ(api->call("_assistant_count_records", {"今天打印了多少张"})["message"],
              "全部记录（今天）：共 1 条打印记录，累计 2 份；成功 1 条，失败 0 条。");
    const std::string month = core::format_local(clock.now(), "%Y-%m");
    // Only the first 100 characters are compared, with the month taken from the same clock.
    EXPECT_EQ(api->call("_assistant_stats_report")["message"].get<std::string>().substr(0, 100),
              ("本月统计（" + month +
               "）：\n打印记录 1 条，成功 1 条，失败 0 条。\n使用模板 1 个，使用标签 1 个。")
                  .substr(0, 100));
    // With no tags saved, the delete-tag reply says there is none to delete. Once a tag list is
    // saved, "delete the last one" picks the list's last entry.
    EXPECT_EQ(api->call("_assistant_delete_tag", {"删除最后一个", nullptr})["message"],
              "当前没有可删除的标签。请先在“标签管理”中添加标签。");
    ASSERT_TRUE(settings->save("talvore_print_tags", R"(["法会", "超度"])"));
    EXPECT_EQ(api->call("_assistant_delete_tag", {"删除最后一个", nullptr})["args"],
              (Json{{"tag", "超度"}}));
    // The search's third argument is required.
    EXPECT_THROW(api->call("_assistant_search_records", {"", ""}), platform::BridgeError);

    // the template choice by name reads the same store
    db->save_template(Json{
        {"id", "lotus"}, {"name", "莲花（大）"}, {"bg_color", "#fff"}, {"text_color", "#000"}});
    EXPECT_EQ(api->call("_assistant_local_command", {"改用莲花", nullptr})["args"],
              (Json{{"name", "select_template"}, {"args", {{"template_id", "lotus"}}}}));
}

}  // namespace
}  // namespace vornel::shell::test
