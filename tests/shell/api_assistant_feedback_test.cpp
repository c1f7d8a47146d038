// The feedback log through the bridge: the kinds it takes, the record it appends, the values
// of any JSON type, its failures, and concurrent ratings.
#include "assistant/feedback/feedback_log.h"
#include "core/clock.h"
#include "core/json_lines.h"
#include "core/text.h"
#include "shell/api.h"
#include "shell_fixture.h"
#include "support/files.h"

#include <gtest/gtest.h>

#include <thread>

namespace vornel::shell::testing {
namespace {

using core::Json;

// Wraps a shell context together with the path of the feedback log under its log folder. log_bytes
// gives "" while the file is missing.
struct FeedbackShell {
    ShellContext s;
    std::filesystem::path log() const { return s.ctx.paths.log_dir / "assistant_feedback.jsonl"; }
    std::string log_bytes() const { return vornel::test::read_file_or_empty(log()); }
};

// The kind must be text equal to "helpful" or "wrong" after trimming, with case counted: "Helpful"
// and "WRONG" are refused. The zero-width space is not trimmed.
TEST(AssistantFeedback, OnlyHelpfulOrWrongAfterTrimming) {
    FeedbackShell f;
    Api api(f.s.ctx);
    for (const Json& kind : {Json("Helpful"), Json("good"), Json(""), Json(nullptr), Json("WRONG"),
                             Json("help ful"), Json(1), Json(true), Json::array({"helpful"}),
                             Json{{"kind", "wrong"}}, Json("helpful\u200b")}) {
        EXPECT_EQ(api.call("assistant_feedback", {kind, "大殿", "print"}),
                  (Json{{"ok", false}, {"error", "无效的反馈类型"}}))
            << kind;
    }
    // No arguments at all are refused the same way. Refusals never create the log file.
    EXPECT_EQ(api.call("assistant_feedback", {}),
              (Json{{"ok", false}, {"error", "无效的反馈类型"}}));
    EXPECT_FALSE(std::filesystem::exists(f.log()));

    // The ideographic space is trimmed away. A missing surface or action is stored as "", as the
    // next call shows.
    EXPECT_EQ(api.call("assistant_feedback", {" helpful\u3000", "", ""}), (Json{{"ok", true}}));
    EXPECT_EQ(api.call("assistant_feedback", {"wrong"}), (Json{{"ok", true}}));
    // The fixture clock gives the same stamp to both records.
    const std::string stamp = core::local_stamp(f.s.clock);
    // One object per line, each ending in a newline. Members are written as time, kind, surface,
    // action, with ": " and ", " as separators.
    EXPECT_EQ(f.log_bytes(), "{\"time\": \"" + stamp +
                                 "\", \"kind\": \"helpful\", \"surface\": \"\", \"action\": \"\"}\n"
                                 "{\"time\": \"" +
                                 stamp +
                                 "\", \"kind\": \"wrong\", \"surface\": \"\", \"action\": \"\"}\n");
}

TEST(AssistantFeedback, SurfaceAndActionAreTextCutToFortyUntrimmed) {
    struct Case {
        Json value;
        std::string stored;
    };
    // 16 ideographs plus 34 x's make 50 characters. The cut keeps the first 40 characters (16
    // ideographs and 24 x's), not 40 bytes.
    const std::string fifty = "批量打印页面的表格区域右侧第三列" + std::string(34, 'x');  // 50
    // Null, false, 0 and the empty array are stored as "". Other values are stored as text in the
    // Python style (True, None, quoted with '), and nothing is trimmed.
    const Case cases[] = {
        {fifty, core::slice(fifty, 0, 40)},
        {"  print_current  ", "  print_current  "},
        {"大殿\n牌位\"", "大殿\n牌位\""},
        {nullptr, ""},
        {false, ""},
        {0, ""},
        {Json::array(), ""},
        {5, "5"},
        {2.5, "2.5"},
        {true, "True"},
        {Json::array({1, "a", nullptr}), "[1, 'a', None]"},
        {Json{{"k", Json::array({true})}}, "{'k': [True]}"},
        {std::string(100, 'y'), std::string(40, 'y')},
    };
    FeedbackShell f;
    Api api(f.s.ctx);
    for (const Case& c : cases) {
        ASSERT_EQ(api.call("assistant_feedback", {"helpful", c.value, c.value}),
                  (Json{{"ok", true}}))
            << c.value;
    }
    const std::string bytes = f.log_bytes();
    // The records come back in the order of the calls, so record i is checked against case i.
    const auto records = core::json_line_objects(bytes);
    ASSERT_EQ(records.size(), std::size(cases));
    for (std::size_t i = 0; i < records.size(); ++i) {
        const Json& r = records[i];
        EXPECT_EQ(r, (Json{{"time", core::local_stamp(f.s.clock)},
                           {"kind", "helpful"},
                           {"surface", cases[i].stored},
                           {"action", cases[i].stored}}))
            << cases[i].value;
        // the members in their order
        std::vector<std::string> keys;
        // The member order is checked separately, because comparing Json objects may not look at
        // order.
        for (const auto& item : r.items()) keys.push_back(item.key());
        EXPECT_EQ(keys, (std::vector<std::string>{"time", "kind", "surface", "action"}));
    }
    // non-ASCII characters are written as they are; control characters escaped
    EXPECT_NE(bytes.find("批量打印页面"), std::string::npos);
    // A newline and a quote inside a value are escaped in the log.
    EXPECT_NE(bytes.find("大殿\\n牌位\\\""), std::string::npos);
}

TEST(AssistantFeedback, MissingLogFolderIsMadeWithItsParents) {
    FeedbackShell f;
    // None of these folders exist yet; the call must create them with all their parents.
    f.s.ctx.paths.log_dir = f.s.dir / "a" / "b" / "logs";
    Api api(f.s.ctx);
    EXPECT_EQ(api.call("assistant_feedback", {"wrong", "editor", "layout_field"}),
              (Json{{"ok", true}}));
    EXPECT_EQ(core::json_line_objects(vornel::test::read_file_or_empty(f.s.dir / "a" / "b" / "logs" /
                                                               "assistant_feedback.jsonl"))
                  .size(),
              1u);
}

// A failed write answers with only ok and error, and the error text is at most 120 characters.
TEST(AssistantFeedback, WriteFailuresAnswerWithTheirTextCutShort) {
    // a folder where the log should be; a file where the log folder should be; each under a
    // long path, so that the failure's text is longer than what is kept
    const std::string long_name(150, 'd');
    {
        FeedbackShell f;
        f.s.ctx.paths.log_dir = f.s.dir / long_name / "logs";
        // A folder named like the log file makes the write fail. The 150-character path makes the
        // failure's text longer than 120, so it must be cut to exactly 120.
        std::filesystem::create_directories(f.s.ctx.paths.log_dir / "assistant_feedback.jsonl");
        Api api(f.s.ctx);
        const Json reply = api.call("assistant_feedback", {"helpful"});
        ASSERT_EQ(reply["ok"], false);
        ASSERT_EQ(reply.size(), 2u);
        EXPECT_EQ(core::length(reply["error"].get<std::string>()), 120u) << reply;
    }
    {
        FeedbackShell f;
        // A file where the log's parent folder should be makes creating the folders fail.
        vornel::test::write_file(f.s.dir / long_name, "a file");
        f.s.ctx.paths.log_dir = f.s.dir / long_name / "logs";
        Api api(f.s.ctx);
        const Json reply = api.call("assistant_feedback", {"helpful"});
        ASSERT_EQ(reply["ok"], false);
        const std::string error = reply["error"].get<std::string>();
        EXPECT_GT(core::length(error), 0u);
        EXPECT_LE(core::length(error), 120u);
    }
}

// 8 threads each append 200 ratings through one shared Api. Every reply must be ok, and the log
// must end with 1,600 whole, parseable lines.
TEST(AssistantFeedback, ConcurrentRatingsEachAddOneWholeLine) {
    FeedbackShell f;
    Api api(f.s.ctx);
    constexpr int THREADS = 8;
    constexpr int RATINGS = 200;
    std::vector<std::thread> threads;
    std::atomic<int> failed{0};
    for (int t = 0; t < THREADS; ++t) {
        threads.emplace_back([&api, &failed, t] {
            for (int i = 0; i < RATINGS; ++i) {
                const Json reply = api.call(
                    "assistant_feedback",
                    {i % 2 ? "wrong" : "helpful", "线程" + std::to_string(t) + std::string(30, '.'),
                     "action_" + std::to_string(i)});
                if (reply != Json{{"ok", true}}) ++failed;
            }
        });
    }
    for (auto& thread : threads) thread.join();
    EXPECT_EQ(failed, 0);
    const std::string bytes = f.log_bytes();
    // One newline per rating shows that no line was split or merged by another thread's write.
    EXPECT_EQ(std::count(bytes.begin(), bytes.end(), '\n'), THREADS * RATINGS);
    const auto records = core::json_line_objects(bytes);
    ASSERT_EQ(records.size(), static_cast<std::size_t>(THREADS * RATINGS));
    std::map<std::string, int> per_surface;
    for (const Json& r : records) ++per_surface[r["surface"].get<std::string>()];
    // Each thread's surface must occur exactly 200 times, so no record was lost or duplicated.
    EXPECT_EQ(per_surface.size(), static_cast<std::size_t>(THREADS));
    for (const auto& [surface, n] : per_surface) EXPECT_EQ(n, RATINGS) << surface;
}

}  // namespace
}  // namespace vornel::shell::testing
