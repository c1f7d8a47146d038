// The resolver's report operations over a real store and settings file: record search,
// finding, counting, this month's statistics and the tag deletion, their failure replies
// and the content text they search.
#include "assistant/commands/call.h"
#include "assistant/commands/commands.h"
#include "record_store.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace vornel::assistant::commands::testing {
namespace {

// Collects the value under key (default "id") from each element of a reply's record list, in list
// order, so tests can compare which records came back and in what order without comparing whole
// records.
std::vector<Json> ids_of(const Json& list, const char* key = "id") {
    std::vector<Json> ids;
    for (const Json& r : list) ids.push_back(r[key]);
    return ids;
}

TEST(RecordContentText, OneLineOfJsonInStoredOrder) {
    const struct {
        Json content;
        const char* text;
    } cases[] = {
        {Json::object(), "{}"},
        {nullptr, "{}"},
        {Json::array(), "{}"},
        {"", "{}"},
        {Json::parse(R"({"姓名": "平安", "a": 1.0, "b": 1e16, "c": 1e-5})"),
         R"({"姓名": "平安", "a": 1.0, "b": 1e+16, "c": 1e-05})"},
        {Json::parse(R"({"z": {"y": [1, {"x": null}], "w": true}, "a": false})"),
         R"({"z": {"y": [1, {"x": null}], "w": true}, "a": false})"},
        {Json{{"q", "say \"hi\"\\"}, {"lf", "a\nb"}, {"del", "\x7f"}, {"ctl", "\x01"}},
         "{\"q\": \"say \\\"hi\\\"\\\\\", \"lf\": \"a\\nb\", \"del\": \"\x7f\", \"ctl\": "
         "\"\\u0001\"}"},
        {Json::array({"往生", 2}), R"(["往生", 2])"},
    };
    // The match is exact, so the ", " and ": " separators are part of the rule too.
    for (const auto& c : cases) EXPECT_EQ(detail::record_content_text(c.content), c.text);
}

// Each test gets its own RecordStore, from which it saves records, runs raw SQL and takes a
// resolver.
class ReportsTest : public ::testing::Test {
  protected:
    RecordStore s;
};

// Saves 25 records dated 2026-12-01 through 2026-12-25. The padding gives i=8 → "09" and i=9 →
// "10", so the last save (id 25, content 甲24) is the newest.
TEST_F(ReportsTest, SearchListsNewestFirstUpToTheLimit) {
    for (int i = 0; i < 25; ++i)
        s.save(Json{{"姓名", "甲" + std::to_string(i)}},
               "2026-12-" + std::string(i < 9 ? "0" : "") + std::to_string(i + 1) + " 08:00:00");
    const CommandResolver r = s.resolver();
    // An empty query and an empty tag filter nothing, so a limit of 20 returns the 20 newest of
    // the 25 records.
    const Json all = r._assistant_search_records("", "", 20);
    EXPECT_EQ(all["message"], "找到 20 条记录。");
    ASSERT_EQ(all["records"].size(), 20u);
    EXPECT_EQ(all["records"][0]["create_time"], "2026-12-25 08:00:00");
    // A record dumps in the fixed key order id, create_time, tag, content, with an empty tag when
    // it was saved without one.
    EXPECT_EQ(core::dumps(all["records"][0]),
              R"({"id": 25, "create_time": "2026-12-25 08:00:00", "tag": "", "content": )"
              R"({"姓名": "甲24"}})");
    EXPECT_EQ(core::dumps(Json::array({all["ok"], all["action"]})), R"([true, "search_records"])");

    // Limits read from these rows: anything that is not a number or a plain numeric string falls
    // back to 10. This covers 0, "", null, "abc", arrays, objects and "1e3". Numbers are truncated
    // (7.9 → 7) and raised to at least 1 (-3, -0.5 and true → 1). " 12 " counts as 12 despite its
    // spaces. Values above 20 (50, 1e300, a 20-digit string) are capped at 20, which shows here
    // because 25 records exist.
    const struct {
        Json limit;
        std::size_t hits;
    } limits[] = {{0, 10},
                  {"", 10},
                  {nullptr, 10},
                  {-3, 1},
                  {50, 20},
                  {"abc", 10},
                  {"7", 7},
                  {7.9, 7},
                  {-0.5, 1},
                  {true, 1},
                  {Json::array(), 10},
                  {Json{{"n", 5}}, 10},
                  {" 12 ", 12},
                  {"1e3", 10},
                  {1e300, 20},
                  {"99999999999999999999", 20}};
    for (const auto& c : limits) {
        // Null query and null tag behave like empty ones, so only the limit decides the count. The
        // limit is printed when a row fails.
        const Json reply = r._assistant_search_records(nullptr, nullptr, c.limit);
        EXPECT_EQ(reply["records"].size(), c.hits) << core::dumps(c.limit);
    }
}

// Four records a–d, each with a different tag. d is saved with null content, which comes back as
// an empty object.
TEST_F(ReportsTest, SearchFiltersByContentTextAndTag) {
    const auto a = s.save(Json{{"姓名", "往生莲位"}}, "2026-12-01 08:00:00", "水陆法会");
    const auto b = s.save(Json{{"姓名", "平安"}}, "2026-12-02 08:00:00", "法会");
    const auto c = s.save(Json{{"地址", "北京"}}, "2026-12-03 08:00:00", " 超度 ");
    const auto d = s.save(nullptr, "2026-12-04 08:00:00", "往生堂");
    const CommandResolver r = s.resolver();
    // Runs a search with limit 20 and returns the ids, newest first.
    const auto hits = [&](const Json& q, const Json& t) {
        return ids_of(r._assistant_search_records(q, t, 20)["records"]);
    };
    // The query is trimmed of spaces and tabs, then matched against both content text and tag: a
    // matches by its content value.
    EXPECT_EQ(hits(" 往生\t", ""), (std::vector<Json>{d, a}));  // d through its tag only
    EXPECT_EQ(hits("", "法会"), (std::vector<Json>{b, a}));     // a substring of the tag
    // The same word as a query finds b and a through their tags, because the query searches tags
    // as well as content.
    EXPECT_EQ(hits("法会", ""), (std::vector<Json>{b, a}));
    EXPECT_EQ(hits("姓名", ""), (std::vector<Json>{b, a}));   // a field label matches
    // The query matches the one-line JSON text from record_content_text, quote and colon
    // separators included.
    EXPECT_EQ(hits("\": \"北", ""), (std::vector<Json>{c}));  // and the JSON around values
    // Query and tag must both match, which leaves only a.
    EXPECT_EQ(hits("往生", "法会"), (std::vector<Json>{a}));
    EXPECT_EQ(hits("超度", "超度 "), (std::vector<Json>{c}));  // tag trimmed, record's not
    // When nothing matches, ok stays true, records is an empty list and the message is fixed text
    // instead of a count.
    const Json none = r._assistant_search_records("不存在", "", 5);
    EXPECT_EQ(core::dumps(none),
              R"({"ok": true, "action": "search_records", "message": "没有找到匹配的打印记录。", )"
              R"("records": []})");
    // d, saved with null content, comes back with an empty-object content and its tag intact.
    const Json missing = r._assistant_search_records("往生堂", "", 5)["records"][0];
    EXPECT_EQ(missing["content"], Json::object());
    EXPECT_EQ(missing["tag"], "往生堂");
}

// The raw insert bypasses save, so one row holds content that is not valid JSON. That row fails
// the whole read: the valid record saved first does not rescue search, find or count.
TEST_F(ReportsTest, EveryOperationAnswersAFailingReadWithItsFailureReply) {
    s.save(Json{{"姓名", "平安"}}, "2026-12-01 08:00:00");
    s.raw(
        "INSERT INTO print_records (template_id, content_data, style_data, create_time) "
        "VALUES ('t', '{broken', '{}', '2026-12-02 08:00:00')");
    const CommandResolver r = s.resolver();
    const std::vector<Json> replies{r._assistant_search_records("", "", 20),
                                    r._assistant_find_records("查一下平安的牌位"),
                                    r._assistant_count_records("今天打印了多少张")};
    for (const Json& reply : replies) {
        // A failure reply has only ok and message, with no action or records.
        ASSERT_EQ(reply.size(), 2u) << core::dumps(reply);
        EXPECT_EQ(reply["ok"], false);
        EXPECT_EQ(reply["message"].get<std::string>().rfind("读取记录失败：", 0), 0u)
            << core::dumps(reply);
        // The fixed prefix is followed by some error text, so the message is longer than the
        // prefix.
        EXPECT_GT(reply["message"].get<std::string>().size(), std::string("读取记录失败：").size());
    }
    // The statistics operation uses its own prefix for the same failure.
    const Json stats = r._assistant_stats_report();
    EXPECT_EQ(stats.size(), 2u);
    EXPECT_EQ(stats["message"].get<std::string>().rfind("读取统计失败：", 0), 0u);

    // no store at all: the same failure replies, and the template choice steps aside
    const CommandResolver without_store{CommandServices{}};
    // A resolver built from empty CommandServices has no store. Count and stats fail with their
    // prefixes and a fixed not-open text.
    EXPECT_EQ(core::dumps(without_store._assistant_count_records("x")),
              R"({"ok": false, "message": "读取记录失败：数据库尚未打开"})");
    EXPECT_EQ(without_store._assistant_stats_report()["message"], "读取统计失败：数据库尚未打开");
    // Without a store the template_by_name rule never answers; another rule may answer, or none.
    const auto without_templates = without_store.resolve("切换到观音莲位", nullptr);
    EXPECT_TRUE(!without_templates || without_templates->rule != "template_by_name");
    // a missing table: the choice by name steps aside and the words after "模板" answer
    s.raw("DROP TABLE templates");
    // r was taken before the DROP and still reads the same store, so its next read sees the table
    // gone.
    const auto chosen = r.resolve("切换到模板观音", nullptr);
    ASSERT_TRUE(chosen);
    EXPECT_EQ(chosen->rule, "template_after_word");
}

// With the clock at 2026-12-16, "this month" covers p1 (12-10) and p3 (12-01 00:00:00). It
// excludes p2 at 11-30 23:59:59, so the month starts at local midnight. p4 falls a year earlier.
TEST_F(ReportsTest, FinderTakesTagNameAndMonth) {
    // the clock stands at 2026-12-16 10:00 local time
    const auto p1 = s.save(Json{{"姓名", "平安"}, {"地址", "北京"}}, "2026-12-10 08:00:00", "法会");
    const auto p2 = s.save(Json{{"姓名", "王平安"}}, "2026-11-30 23:59:59", "水陆法会");
    const auto p3 = s.save(Json{{"姓名", "李四"}}, "2026-12-01 00:00:00", "水陆法会");
    const auto p4 = s.save(Json{{"姓名", "张三"}}, "2025-12-05 09:00:00", " 超度 ");
    const auto p5 = s.save(Json{{"姓名", "不是有平安"}}, "2026-10-05 09:00:00");
    const CommandResolver r = s.resolver();
    // Each row gives the request, the expected ids in reply order and the message's first line.
    // That header names the period, then any tag, then any contained words. Records come newest
    // first by create_time: in the last row p1 (12-10), p3 (12-01), p2 (11-30), p5 (10-05), p4
    // (2025).
    const struct {
        const char* text;
        std::vector<Json> ids;
        const char* header;
    } cases[] = {
        {"查一下平安的牌位", {p1, p2, p5}, "全部时间包含“平安”找到 3 条记录："},
        {"查找平安的记录", {p1, p2, p5}, "全部时间包含“平安”找到 3 条记录："},
        {"找这个月的记录", {p1, p3}, "本月找到 2 条记录："},
        {"李四的牌位", {p3}, "全部时间包含“李四”找到 1 条记录："},
        {"有没有李四的牌位", {}, "全部时间包含“没有李四”没有找到匹配的牌位记录。"},
        {"是不是有平安的牌位", {p5}, "全部时间包含“不是有平”找到 1 条记录："},
        // the longest known tag the request names, not the newer shorter one
        {"水陆法会的记录", {p3, p2}, "全部时间标签“水陆法会”找到 2 条记录："},
        {"找水陆法会", {p3, p2}, "全部时间标签“水陆法会”找到 2 条记录："},
        {"查平安 法会", {p1}, "全部时间标签“法会”、包含“平安”找到 1 条记录："},
        // the record's tag is trimmed for the exact tag test
        {"找超度", {p4}, "全部时间标签“超度”找到 1 条记录："},
        {"本月超度的记录", {}, "本月标签“超度”没有找到匹配的牌位记录。"},
        {"找赵六", {}, "全部时间包含“赵六”没有找到匹配的牌位记录。"},
        {"牌位", {p1, p3, p2, p5, p4}, "全部时间找到 5 条记录："},
    };
    // Each reply must give the listed ids and header.
    for (const auto& c : cases) {
        const Json reply = r._assistant_find_records(c.text);
        EXPECT_EQ(ids_of(reply["records"]), c.ids) << c.text;
        const std::string message = reply["message"];
        EXPECT_EQ(message.substr(0, message.find('\n')), c.header) << c.text;
        // Json keeps member order, so collecting items() checks that the keys come in the order
        // ok, action, records, message.
        std::vector<std::string> keys;
        for (const auto& [k, v] : reply.items()) keys.push_back(k);
        EXPECT_EQ(keys, (std::vector<std::string>{"ok", "action", "records", "message"}));
    }
    // records are whole as the store gives them
    const Json first = r._assistant_find_records("找超度")["records"][0];
    EXPECT_EQ(core::dumps(first), core::dumps(s.db->get_records()[4]));
    // Each line after the header holds the create_time, then the record's leading content values
    // joined by " / ".
    EXPECT_EQ(r._assistant_find_records("查一下平安的牌位")["message"],
              "全部时间包含“平安”找到 3 条记录：\n2026-12-10 08:00:00 平安 / 北京\n"
              "2026-11-30 23:59:59 王平安\n2026-10-05 09:00:00 不是有平安");
}

// The twelve records all carry the tag 法会. records keeps all twelve, but the message lists only
// the five newest. Each line uses only the first two values and drops blank ones: a="平安", b=" "
// shows just 平安, and c is never reached. Strings are cut to 24 characters, and newlines become
// spaces. Non-strings print as True, None, 1.0 and {'k': '莲'}. Content that is not an object
// leaves only the time.
TEST_F(ReportsTest, FinderListsFiveLinesOfTheFirstTwoValues) {
    const std::string thirty(30, 'x');
    s.save(Json{{"a", "福"}}, "2026-12-01 08:00:00", "法会");
    s.save(Json::array({"平安", "福"}), "2026-12-02 08:00:00", "法会");  // not an object
    s.save(Json{{"a", "平安"}, {"b", " "}, {"c", "福"}}, "2026-12-03 08:00:00", "法会");
    s.save(Json{{"a", thirty}, {"b", "一\n二"}}, "2026-12-04 08:00:00", "法会");
    s.save(Json{{"a", 1.0}, {"b", nullptr}}, "2026-12-05 08:00:00", "法会");
    s.save(Json{{"a", Json{{"k", "莲"}}}, {"b", true}}, "2026-12-06 08:00:00", "法会");
    // Adds six November records (11-01 to 11-06); they count toward the 12 but fall past the five
    // listed lines.
    for (int i = 0; i < 6; ++i)
        s.save(Json{{"a", "旧"}}, "2026-11-0" + std::to_string(i + 1) + " 08:00:00", "法会");
    const Json reply = s.resolver()._assistant_find_records("法会");
    EXPECT_EQ(reply["records"].size(), 12u);
    EXPECT_EQ(reply["message"],
              "全部时间标签“法会”找到 12 条记录：\n"
              "2026-12-06 08:00:00 {'k': '莲'} / True\n"
              "2026-12-05 08:00:00 1.0 / None\n"
              "2026-12-04 08:00:00 " +
                  std::string(24, 'x') +
                  " / 一 二\n"
                  "2026-12-03 08:00:00 平安\n"
                  "2026-12-02 08:00:00 ");
}

// Worked example: today's print counts are 3, 0 and, after the UPDATE below, -2, yet the total is
// 5. So a count below 1 counts as one copy (3+1+1). Success and failure need the exact status
// text: "打印成功 " with its trailing space is neither, and neither is "排队中". The tag filter compares
// trimmed tags exactly: " 法会 " joins 法会, but 水陆法会 does not.
TEST_F(ReportsTest, CounterCountsRecordsCopiesAndStatusesOfItsPeriod) {
    s.clock.advance(core::Seconds(0));
    s.save(Json::object(), "2026-12-16 09:00:00", "法会", "打印成功", 3);
    s.save(Json::object(), "2026-12-16 08:00:00", " 法会 ", "打印出错", 0);
    s.save(Json::object(), "2026-12-16 07:00:00", "", "排队中", 1);
    s.save(Json::object(), "2026-12-15 23:59:59", "水陆法会", "打印成功", 2);
    s.save(Json::object(), "2026-12-01 00:00:00", "", "打印成功 ", 1);
    s.save(Json::object(), "2026-11-30 10:00:00", "法会", "打印成功", 1);
    // Raw SQL gives the 07:00 record a negative print count, which the totals treat like the 0
    // above.
    s.raw("UPDATE print_records SET print_count = -2 WHERE create_time = '2026-12-16 07:00:00'");
    const CommandResolver r = s.resolver();
    // When a request names several periods, one wins: "today and yesterday" counts yesterday, and
    // "this month today" counts today. With no period the count covers all time. With no tag the
    // label reads 全部记录.
    const struct {
        const char* text;
        const char* message;
    } cases[] = {
        {"今天打印了多少张",
         "全部记录（今天）：共 3 条打印记录，累计 5 份；成功 1 条，失败 1 条。"},
        {"昨天打印了多少", "全部记录（昨天）：共 1 条打印记录，累计 2 份；成功 1 条，失败 0 条。"},
        {"今天和昨天打印了多少",
         "全部记录（昨天）：共 1 条打印记录，累计 2 份；成功 1 条，失败 0 条。"},
        {"本月今天打印了多少张",
         "全部记录（今天）：共 3 条打印记录，累计 5 份；成功 1 条，失败 1 条。"},
        {"本月打印了多少", "全部记录（本月）：共 5 条打印记录，累计 8 份；成功 2 条，失败 1 条。"},
        {"一共打印了多少",
         "全部记录（全部时间）：共 6 条打印记录，累计 9 份；成功 3 条，失败 1 条。"},
        {"法会打印了多少", "法会（全部时间）：共 3 条打印记录，累计 5 份；成功 2 条，失败 1 条。"},
        {"水陆法会今日打印了多少",
         "水陆法会（今天）：共 0 条打印记录，累计 0 份；成功 0 条，失败 0 条。"},
        {"水陆法会昨日打印了多少",
         "水陆法会（昨天）：共 1 条打印记录，累计 2 份；成功 1 条，失败 0 条。"},
    };
    // The reply is exactly ok, the stats_report action and the message, in that order.
    for (const auto& c : cases) {
        const Json reply = r._assistant_count_records(c.text);
        EXPECT_EQ(
            core::dumps(reply),
            core::dumps(Json{{"ok", true}, {"action", "stats_report"}, {"message", c.message}}))
            << c.text;
    }
}

// r is built once and reads the clock on each call. At 2027-01-01 00:30, yesterday is 2026-12-31
// across the year boundary, and today holds the 00:10 record.
TEST_F(ReportsTest, YesterdayIsTheCalendarDayBefore) {
    s.save(Json::object(), "2026-12-31 12:00:00");
    s.save(Json::object(), "2027-01-01 00:10:00");
    s.save(Json::object(), "2027-02-28 12:00:00");
    // Advancing by the difference to a local time puts the clock exactly on that time.
    s.clock.advance(
        std::chrono::duration_cast<core::Seconds>(local_time(2027, 1, 1, 0, 30) - s.clock.now()));
    const CommandResolver r = s.resolver();
    EXPECT_EQ(r._assistant_count_records("昨天")["message"],
              "全部记录（昨天）：共 1 条打印记录，累计 1 份；成功 1 条，失败 0 条。");
    EXPECT_EQ(r._assistant_count_records("今天")["message"],
              "全部记录（今天）：共 1 条打印记录，累计 1 份；成功 1 条，失败 0 条。");
    // At 2027-03-01 23:59, yesterday is 02-28 across the month boundary. 昨日 counts the same as 昨天.
    s.clock.advance(
        std::chrono::duration_cast<core::Seconds>(local_time(2027, 3, 1, 23, 59) - s.clock.now()));
    EXPECT_EQ(r._assistant_count_records("昨日")["message"],
              "全部记录（昨天）：共 1 条打印记录，累计 1 份；成功 1 条，失败 0 条。");
}

TEST_F(ReportsTest, StatisticsOfThisMonth) {
    const CommandResolver r = s.resolver();
    // Builds the expected month report from its five counts for 2026-12.
    const auto report = [](int n, int ok, int failed, int templates, int tags) {
        return "本月统计（2026-12）：\n打印记录 " + std::to_string(n) + " 条，成功 " +
               std::to_string(ok) + " 条，失败 " + std::to_string(failed) + " 条。\n使用模板 " +
               std::to_string(templates) + " 个，使用标签 " + std::to_string(tags) +
               " 个。\n如需查看图表，打开“历史记录 → 数据统计”。";
    };
    // An empty store still gives ok true, with all counts zero.
    EXPECT_EQ(core::dumps(r._assistant_stats_report()),
              core::dumps(Json{
                  {"ok", true}, {"action", "stats_report"}, {"message", report(0, 0, 0, 0, 0)}}));
    // Worked example: only the four records dated 2026-12-01 to 12-04 are this month's. The
    // 2025-12 record, the 11-30 record and the raw row with an empty create_time fall outside.
    // Success is 2 because the status with a trailing space does not count, and failure is 1.
    // Templates are 2: "t1", plus 7 and "7" counted once, with "" ignored. Tags are 2: "法会" and "
    // 法会" are equal after trimming, blank tags are ignored, and "超度" is the other.
    s.save(Json::object(), "2026-12-01 00:00:00", "法会", "打印成功", 5, "t1");
    s.save(Json::object(), "2026-12-02 00:00:00", " 法会", "打印出错", 1, 7);
    s.save(Json::object(), "2026-12-03 00:00:00", "   ", "打印成功 ", 1, "7");
    s.save(Json::object(), "2026-12-04 00:00:00", "超度", "打印成功", 1, "");
    s.save(Json::object(), "2025-12-04 00:00:00", "别的", "打印成功", 1, "t9");
    s.save(Json::object(), "2026-11-30 23:59:59", "别的", "打印成功", 1, "t9");
    s.raw(
        "INSERT INTO print_records (template_id, content_data, style_data, create_time, tag) "
        "VALUES ('t8', '{}', '{}', '', 'y')");
    EXPECT_EQ(r._assistant_stats_report()["message"], report(4, 2, 1, 2, 2));
}

TEST_F(ReportsTest, TagDeletionChoosesAKnownTag) {
    const CommandResolver r = s.resolver();
    // Returns args.tag when the reply is a delete_tag action, otherwise the reply's message.
    const auto target = [&](const Json& text, const Json& context) {
        const Json reply = r._assistant_delete_tag(text, context);
        return reply["action"] == "delete_tag" ? reply["args"]["tag"] : reply["message"];
    };
    const Json no_tags = "当前没有可删除的标签。请先在“标签管理”中添加标签。";
    const Json no_target = "请说明要删除的标签名称，或在标签管理中选择具体标签。";
    // The page's tags are trimmed and blanks are dropped, while the number 3 counts as the tag
    // "3". So first is 法会 and last is 超度. An ordinal past the list (12th, or 1 followed by a
    // full-width 2) finds nothing. A named tag wins over an ordinal word, and when first and last
    // are both named, the first is chosen.
    const Json page{{"tags", {" 法会 ", "", 3, "法会二", "超度"}}};
    const struct {
        const char* text;
        Json target;
    } cases[] = {
        {"删除法会二标签", "法会二"},  // the longest named tag, not the first that is contained
        {"删除法会标签", "法会"},       {"删除第一个标签", "法会"},       {"删除第1个", "法会"},
        {"删除第12个标签", no_target},  // the twelfth, not the first
        {"删除第1２个标签", no_target}, {"删除第一个和最后一个", "法会"}, {"删除最后一个", "超度"},
        {"删除末尾的标签", "超度"},     {"删除最后的法会二", "法会二"},   {"删除3", "3"},
        {"删除标签", no_target},
    };
    for (const auto& c : cases) EXPECT_EQ(target(c.text, page), c.target) << c.text;
    // A found tag gives a delete_tag action and a confirmation message. Finding nothing gives
    // get_current_state with the no-target message, and ok stays true.
    EXPECT_EQ(
        core::dumps(r._assistant_delete_tag("删除超度", page)),
        R"({"ok": true, "action": "delete_tag", "args": {"tag": "超度"}, "message": "请确认删除标签：超度"})");
    EXPECT_EQ(
        core::dumps(r._assistant_delete_tag("删除", page)),
        core::dumps(Json{{"ok", true}, {"action", "get_current_state"}, {"message", no_target}}));

    // the stored list, only when the page gives no tag
    ASSERT_TRUE(s.settings.save("talvore_print_tags", R"([" 水陆 ", "", "放生"])"));
    EXPECT_EQ(target("删除放生", page), no_target);  // the page's tags are not joined by them
    // The context's tags count only as an object's list that holds some non-blank tag. Otherwise
    // the stored list is read, trimmed, with null shown as "None". The stored value must be JSON
    // text of a list with a non-blank entry. A list stored directly, a number, null, broken or
    // blank text, an object or only blank entries all give no_tags.
    const struct {
        Json context;
        Json stored;
        const char* text;
        Json target;
    } stored_cases[] = {
        {Json{{"tags", {" ", ""}}}, R"([" 水陆 ", "", "放生"])", "删除水陆", "水陆"},
        {nullptr, R"([" 水陆 ", "放生"])", "删除最后一个", "放生"},
        {"tags", R"(["水陆", 5, null])", "删除None", "None"},
        {Json{{"tags", "法会"}}, R"(["水陆"])", "删除法会", no_target},
        {nullptr, Json::array({"水陆"}), "删除水陆", no_tags},  // a list stored directly
        {nullptr, 5, "删除水陆", no_tags},
        {nullptr, nullptr, "删除水陆", no_tags},
        {nullptr, "[\"水陆\"", "删除水陆", no_tags},
        {nullptr, "", "删除水陆", no_tags},
        {nullptr, "  ", "删除水陆", no_tags},
        {nullptr, "5", "删除水陆", no_tags},
        {nullptr, "null", "删除水陆", no_tags},
        {nullptr, R"({"水陆": 1})", "删除水陆", no_tags},
        {nullptr, R"([" ", ""])", "删除水陆", no_tags},
    };
    for (const auto& c : stored_cases) {
        ASSERT_TRUE(s.settings.save("talvore_print_tags", c.stored));
        EXPECT_EQ(target(c.text, c.context), c.target) << core::dumps(c.stored);
    }
    // Removing the key, or the whole settings file, also gives no_tags.
    ASSERT_TRUE(s.settings.remove("talvore_print_tags"));
    EXPECT_EQ(target("删除水陆", nullptr), no_tags);
    std::filesystem::remove(s.settings.path());
    EXPECT_EQ(target("删除水陆", nullptr), no_tags);
}

TEST_F(ReportsTest, OddValuesOfAnyKindGiveTheirReplies) {
    // Builds odd stored values: a numeric status, and raw rows with a numeric create_time, a NULL
    // status, a numeric tag, a fractional print count, non-object content, and a tag cast from raw
    // bytes.
    s.save(Json::object(), "2026-12-16 08:00:00", "法会", 5, 2, 0);
    s.raw(
        "INSERT INTO print_records (template_id, content_data, style_data, create_time, status, "
        "tag, print_count) VALUES ('x', '7', 'null', 20261216, NULL, 12, 2.5), "
        "('x', '{}', '{}', '2026-12-16 07:00:00', 'ok', CAST(X'E6B3FF' AS TEXT), 1)");
    const CommandResolver r = s.resolver();
    const std::vector<Json> odd{nullptr,
                                true,
                                0,
                                -1,
                                1.5,
                                "",
                                " ",
                                Json::array({1}),
                                Json{{"a", Json::array()}},
                                std::string("\xff\xfe"),
                                std::string(10000, 'x')};
    // For every odd input, each operation, including deletion with the odd value as the tags list
    // or as the whole context, must still reply with an ok member and a string message.
    for (const Json& v : odd) {
        for (const Json& reply :
             {r._assistant_search_records(v, v, v), r._assistant_find_records(v),
              r._assistant_count_records(v), r._assistant_delete_tag(v, Json{{"tags", v}}),
              r._assistant_delete_tag(v, v)}) {
            EXPECT_TRUE(reply.contains("ok")) << core::dumps(v);
            EXPECT_TRUE(reply["message"].is_string()) << core::dumps(v);
        }
    }
    // The numeric tag 12 matches the request "12", and its count of 2.5 gives 2 copies. Statuses
    // 5, NULL and "ok" are neither success nor failure.
    EXPECT_EQ(r._assistant_count_records("12打印了多少")["message"],
              "12（全部时间）：共 1 条打印记录，累计 2 份；成功 0 条，失败 0 条。");
    // Today holds the saved 08:00 record (2 copies) and the raw 07:00 row (1 copy). The row with
    // the numeric create_time is not counted.
    EXPECT_EQ(r._assistant_count_records("今天")["message"],
              "全部记录（今天）：共 2 条打印记录，累计 3 份；成功 0 条，失败 0 条。");
    // Two records fall this month. Templates are 0 and "x", and the tags are 法会 and the byte-cast
    // tag, giving 2 of each.
    EXPECT_EQ(
        r._assistant_stats_report()["message"],
        "本月统计（2026-12）：\n打印记录 2 条，成功 0 条，失败 0 条。\n使用模板 2 个，使用标签 "
        "2 个。\n如需查看图表，打开“历史记录 → 数据统计”。");
}

}  // namespace
}  // namespace vornel::assistant::commands::testing
