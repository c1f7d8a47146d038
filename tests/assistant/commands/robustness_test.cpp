// The resolver on input of any shape: values of every JSON type where text, a page state, a
// field list, controls or a history is expected, bad UTF-8, very long texts; replies that are
// new records on every call; the seams' failures; many threads at once.
#include "assistant/commands/commands.h"
#include "core/json.h"
#include "core/text.h"

#include <gtest/gtest.h>

#include <atomic>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

namespace vornel::assistant::commands {
namespace {

using core::Json;

// One value of each JSON kind, empty and blank strings, a string with invalid UTF-8 bytes around
// valid text, and three NUL bytes. Built once and shared by the tests below.
const std::vector<Json>& odd_values() {
    static const std::vector<Json> values{nullptr,
                                          true,
                                          false,
                                          0,
                                          7,
                                          -3.5,
                                          "",
                                          " ",
                                          Json::array(),
                                          Json::array({1, "a", nullptr}),
                                          Json::object(),
                                          Json{{"k", "v"}},
                                          std::string("\xff\xfe打印\xc3"),
                                          std::string(3, '\0')};
    return values;
}

TEST(ResolverBadInput, AnyValueAnywhereGivesAReplyOrNothing) {
    CommandServices services;
    Json printers = Json::array({"P1", 3, nullptr, Json::object()});
    // The seams capture printers and history by reference, so each loop pass changes what they
    // return without rebuilding the resolver.
    services.get_printers = [&] { return Json{{"printers", printers}}; };
    Json history;
    services.history = [&] { return history; };
    const CommandResolver resolver(services);
    // Well-formed requests that reach several rules, plus two whose arguments end in stray bytes.
    const std::vector<std::string> texts{"当前界面",     "把姓名改成甲", "打印阳上",    "确认",
                                         "选择打印机 P", "姓名改成\xff", "打开\xff\xfe"};
    for (const Json& v : odd_values()) {
        history = v;
        printers = v;
        // The context is the odd value itself, an object holding it under each key the rules read,
        // or lists that mix it with a real field name.
        const Json contexts[] = {
            v, Json{{"fields", v}, {"controls", v}, {"array", v}, {"page", v}},
            Json{{"fields", Json::array({v, "姓名"})}, {"controls", Json::array({v})}}};
        for (const Json& context : contexts) {
            // Only the absence of exceptions is checked; the result may be any reply or nothing.
            EXPECT_NO_THROW(resolver.resolve(v, context)) << v.dump();
            for (const std::string& t : texts) {
                EXPECT_NO_THROW(resolver.resolve(t, context)) << t << " / " << v.dump();
            }
        }
    }
}

TEST(ResolverBadInput, LaterRulesTakeAnyPageStateAndAnyRelatedEntries) {
    Json related;
    bool fail = false;
    CommandServices services;
    // The seam reads fail and related by reference, so one resolver serves every combination
    // below.
    services.related = [&](const std::string&, int) -> Json {
        if (fail) throw std::runtime_error("knowledge base gone");
        return related;
    };
    const CommandResolver resolver(services);
    const std::vector<std::string> texts{"删除第一个",   "删除标签",      "当前模板",
                                         "添加标签：甲", "查看统计",      "打开设置",
                                         "本月统计",     "最近打印记录",  "批量打印的注意事项",
                                         "打开手机扫码", "手机打开的步骤"};
    for (const Json& v : odd_values()) {
        related = v;
        const Json list_of = Json::array({v, v, v});
        const Json contexts[] = {v, Json{{"modal", v}, {"tags", v}, {"fields", v}},
                                 Json{{"modal", "标签管理"}, {"tags", Json::array({v, "甲"})}}};
        for (const Json& context : contexts) {
            for (const std::string& t : texts) {
                // Each text is tried with the seam returning the odd value, throwing, and
                // returning a list of three copies of it.
                for (bool failing : {false, true}) {
                    fail = failing;
                    EXPECT_NO_THROW(resolver.resolve(t, context)) << t << " / " << v.dump();
                }
                related = list_of;
                EXPECT_NO_THROW(resolver.resolve(t, context)) << t << " / " << v.dump();
                related = v;
            }
        }
    }
    // an odd related list never answers with a half-built reply
    related = Json::array({Json{{"title", "甲"}, {"answer", "乙"}}, Json::array()});
    fail = false;
    const auto odd = resolver.resolve("批量打印的注意事项", Json());
    EXPECT_TRUE(!odd || odd->rule != "knowledge_answer");
}

// The extracting rules copy a name or tag of 100,000 characters whole, without cutting it.
TEST(ResolverBadInput, LongTextsThroughTheExtractingRules) {
    CommandServices services;
    services.related = [](const std::string&, int) { return Json::array(); };
    const CommandResolver resolver(services);
    const std::string filler(100000, 'x');
    const auto printer = resolver.resolve("切换到" + filler + "打印机", Json());
    ASSERT_TRUE(printer);
    EXPECT_EQ(printer->rule, "printer_by_name");
    EXPECT_EQ(printer->reply["args"]["args"]["name"], filler);
    const auto tag = resolver.resolve("添加标签" + filler, Json());
    ASSERT_TRUE(tag);
    EXPECT_EQ(tag->reply["args"]["tag"], filler);
    // A long run of digits followed by the two characters after it reaches shortcut_answer, while
    // the same digits followed by another word get no answer.
    const auto shortcut = resolver.resolve(std::string(50000, '8') + "ﬀ8", Json());
    ASSERT_TRUE(shortcut);
    EXPECT_EQ(shortcut->rule, "shortcut_answer");
    EXPECT_FALSE(resolver.resolve(std::string(50000, '8') + "下载", Json()));
}

TEST(ResolverBadInput, InvalidUtf8MatchesWordsButNoPattern) {
    const CommandResolver resolver;
    const std::string bad = "\xff";
    // The keyword rule review_layout still answers when a bad byte follows its words.
    EXPECT_EQ(resolver.resolve("检查排版" + bad, Json())->rule, "review_layout");
    // the pattern rules step aside; later word rules may still answer
    const auto rule_of = [&](const std::string& text, const Json& context) {
        const auto r = resolver.resolve(text, context);
        return r ? r->rule : std::string();
    };
    EXPECT_NE(rule_of("删除批量第3条" + bad, Json()), "batch_delete_row");
    // A value of bad bytes makes the field edit pattern give nothing at all.
    EXPECT_FALSE(resolver.resolve("把姓名改成" + bad, Json{{"fields", {"姓名"}}}));
    EXPECT_NE(rule_of("请" + bad + "打印", Json()), "short_command");
    // a label with bad bytes is no pattern either
    EXPECT_FALSE(resolver.resolve("姓" + bad + "改成甲", Json{{"fields", {"姓" + bad}}}));
}

TEST(ResolverBadInput, HundredThousandCharacters) {
    const CommandResolver resolver;
    std::string names;
    for (int i = 0; i < 7200; ++i) names += "张三丰，李四，北京市朝阳区。";  // 100,800 characters
    // Two long lines of names with no command keyword give no answer.
    EXPECT_FALSE(resolver.resolve(names + "\n" + names, Json{{"fields", {"姓名", "地址"}}}));
    const auto edit = resolver.resolve("把姓名改成" + names, Json{{"fields", {"姓名"}}});
    ASSERT_TRUE(edit);
    // The edited value is everything after the keyword with the trailing 。 removed.
    EXPECT_EQ(edit->reply["args"]["values"]["姓名"], core::rstrip(names, "。"));
    // a value never spans a line break
    EXPECT_FALSE(resolver.resolve("把姓名改成" + names + "\n" + names, Json{{"fields", {"姓名"}}}));
    const auto layout = resolver.resolve(names + "检查排版", Json());
    ASSERT_TRUE(layout);
    EXPECT_EQ(layout->rule, "review_layout");
    const std::string spaces(100000, ' ');
    const auto print = resolver.resolve(spaces + "打印" + spaces, Json());
    ASSERT_TRUE(print);
    EXPECT_EQ(print->rule, "short_command");
    // A row number of 100,000 nines still answers, with the index given as INT64_MAX - 1.
    const auto row = resolver.resolve("删除批量第" + std::string(100000, '9') + "条", Json());
    ASSERT_TRUE(row);
    EXPECT_EQ(row->reply["args"]["args"]["index"], Json(INT64_MAX - 1));
}

// Changing a returned reply, nested args included, must not change the next reply for the same
// input or the caller's context.
TEST(ResolverReplies, EachCallBuildsNewRecords) {
    const CommandResolver resolver;
    for (const char* text : {"设置", "当前界面"}) {
        Json context{{"page", "edit"}};
        auto first = resolver._assistant_local_command(text, context);
        ASSERT_TRUE(first);
        const Json before = *first;
        (*first)["args"]["args"]["tab"] = "changed";
        (*first)["context"]["page"] = "changed";
        (*first)["message"] = "changed";
        EXPECT_EQ(*resolver._assistant_local_command(text, context), before) << text;
        EXPECT_EQ(context, (Json{{"page", "edit"}}));
    }
}

// A throwing printer seam and an unbound one give the same message, with the fallback text for the
// printer list.
TEST(ResolverSeams, PrinterFailuresCountAsNoPrinters) {
    CommandServices services;
    services.get_printers = []() -> Json { throw std::runtime_error("spooler gone"); };
    const CommandResolver resolver(services);
    EXPECT_EQ(resolver._assistant_local_command("选择打印机 A", Json())->at("message"),
              "没有找到打印机“A”。可用打印机：未读取到");
    const CommandResolver unbound;
    EXPECT_EQ(unbound._assistant_local_command("选择打印机 A", Json())->at("message"),
              "没有找到打印机“A”。可用打印机：未读取到");
}

TEST(ResolverSeams, AnUnreadableHistoryCountsAsNone) {
    CommandServices services;
    // A throwing history seam is treated like no history, so a confirmation gets the plain
    // acknowledgement.
    services.history = []() -> Json { throw std::runtime_error("no conversation"); };
    const CommandResolver resolver(services);
    EXPECT_EQ(resolver._assistant_local_command("确认", Json())->at("message"),
              "好的，收到。需要查询、填写或打印时直接说。");
}

// The reader gets the text trimmed with its opening word removed, along with the caller's context.
// Its exceptions pass out of resolve, unlike the printer and history seams.
TEST(ResolverSeams, LabelledFieldReaderGetsTheRequestAndItsErrorsLeave) {
    std::vector<std::pair<std::string, Json>> calls;
    CommandServices services;
    services.structured_fields = [&](const std::string& text,
                                     const Json& context) -> std::optional<Json> {
        calls.emplace_back(text, context);
        if (text == "坏") throw std::runtime_error("reader failed");
        return std::nullopt;
    };
    const CommandResolver resolver(services);
    const Json context{{"fields", {"姓名"}}};
    // When the reader returns nullopt, resolve gives nothing for this request.
    EXPECT_FALSE(resolver.resolve("请 姓名：张三 ", context));
    ASSERT_EQ(calls.size(), 1u);
    EXPECT_EQ(calls[0].first, "姓名：张三");  // trimmed, the opening removed
    EXPECT_EQ(calls[0].second, context);
    EXPECT_THROW(resolver.resolve("坏", context), std::runtime_error);
}

// The expected replies are computed once on one thread. Then 16 threads each run every input 200
// times on the same const resolver and count mismatches in an atomic, which must stay at zero.
TEST(ResolverThreads, SixteenThreadsAgree) {
    CommandServices services;
    services.get_printers = [] { return Json{{"printers", {"Hall 1", "Hall 2"}}}; };
    services.history = [] {
        return Json::array({Json{{"role", "assistant"}, {"content", "准备填入当前模板"}}});
    };
    const CommandResolver resolver(services);
    const std::vector<std::pair<std::string, Json>> inputs{
        {"把姓名改成甲", Json{{"fields", {"姓名", "地址"}}}},
        {"使用打印机hall 1", Json()},
        {"确认", Json()},
        {"删除批量第4行", Json()},
        {"当前界面", Json{{"page", "edit"}}},
        {"随便说说", Json()},
        {"打印合家", Json()}};
    std::vector<std::optional<Json>> expected;
    for (const auto& [t, c] : inputs) expected.push_back(resolver._assistant_local_command(t, c));
    std::atomic<int> wrong{0};
    std::vector<std::thread> threads;
    for (int t = 0; t < 16; ++t) {
        threads.emplace_back([&] {
            for (int round = 0; round < 200; ++round) {
                for (std::size_t i = 0; i < inputs.size(); ++i) {
                    if (resolver._assistant_local_command(inputs[i].first, inputs[i].second) !=
                        expected[i])
                        ++wrong;
                }
            }
        });
    }
    // Joining every thread before reading wrong ensures all their increments are counted.
    for (auto& t : threads) t.join();
    EXPECT_EQ(wrong.load(), 0);
}

}  // namespace
}  // namespace vornel::assistant::commands
