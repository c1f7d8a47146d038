// The chat turn entry: the answer cache and what reaches it, the policy before the cache,
// forced turns, the direct re-run after a failure, the message pass and the source stamp,
// joined turns and concurrent turns.
#include "assistant/guards/public_guard.h"
#include "assistant/knowledge/tone.h"
#include "chat_fixture.h"

#include <gtest/gtest.h>

#include <chrono>
#include <future>
#include <stdexcept>
#include <thread>
#include <utility>

namespace vornel::assistant::chat::testing {
namespace {

using namespace std::chrono_literals;

// The same question is used in every cache and join test, so repeated turns with the same context
// share one cache entry.
const char* const QUESTION = "牌位的尺寸在哪里改呢";

Json entry_answer(const char* message) {
    return Json{{"ok", true}, {"action", "answer"}, {"message", message}};
}

// Counts the cloud turns.
struct EntryFixture : ChatFixture {
    std::atomic<int> cloud_turns{0};
    // Replaces the cloud stage with one that counts each call, marks the turn's source "cloud" and
    // answers with the given message. The message is captured by value, so the lambda does not
    // depend on the argument's lifetime.
    void count_cloud_turns(std::string message) {
        stages.cloud_turn = [this, message](const std::string&, const Json&, const Json&,
                                            const permissions::AssistantPolicy&, bool) {
            ++cloud_turns;
            conversation::set_source("cloud");
            return entry_answer(message.c_str());
        };
    }
};

// The second identical turn is answered from the cache without a cloud call, yet the memory still
// records it as the last turn.
TEST(ChatEntry, ACloudAnswerIsServedFromTheCacheInTheSameSituation) {
    EntryFixture f;
    f.count_cloud_turns("请在模板设置里修改尺寸。");
    const Json context{{"page", "editor"}};
    const Json first = f.pipeline().assistant_chat(QUESTION, context);
    EXPECT_EQ(first["_source"], "cloud");
    const Json second = f.pipeline().assistant_chat(QUESTION, context);
    // The cached reply holds only ok, action and message plus the new "cache" mark. Its message is
    // the already-toned text of the first reply.
    EXPECT_EQ(second, (Json{{"ok", true},
                            {"action", "answer"},
                            {"message", first["message"]},
                            {"_source", "cache"}}));
    EXPECT_EQ(f.cloud_turns, 1);
    EXPECT_EQ(f.memory._assistant_last_turn()["message"], first["message"]);
    EXPECT_EQ(f.memory._assistant_last_turn()["action"], "answer");

    // the page reports the first exchange as the previous one: another key
    Json reported = context;
    reported["last_user"] = QUESTION;
    reported["last_answer"] = first["message"];
    EXPECT_EQ(f.pipeline().assistant_chat(QUESTION, reported)["_source"], "cloud");
    EXPECT_EQ(f.cloud_turns, 2);
}

TEST(ChatEntry, ForcedTurnsDispatchAndStoreNothing) {
    EntryFixture f;
    std::string next = "第一次回答。";
    f.stages.cloud_turn = [&](const std::string&, const Json&, const Json&,
                              const permissions::AssistantPolicy&, bool) {
        conversation::set_source("cloud");
        return entry_answer(next.c_str());
    };
    f.pipeline().assistant_chat(QUESTION);
    next = "第二次回答。";
    // Forcing with true, 1 or "yes" dispatches anew each time. The later unforced turn still
    // returns the first answer, so forced replies neither read the entry nor replace it.
    for (const Json& force : {Json(true), Json(1), Json("yes")})
        EXPECT_EQ(f.pipeline().assistant_chat(QUESTION, nullptr, nullptr, force)["_source"],
                  "cloud");
    const Json cached = f.pipeline().assistant_chat(QUESTION);
    EXPECT_EQ(cached["_source"], "cache");
    // The cached text equals the raw first answer toned once, so a cache hit is not toned a second
    // time.
    EXPECT_EQ(cached["message"], tone::apply_buddhist_tone("第一次回答。", QUESTION));
}

TEST(ChatEntry, OnlyCloudMarkedAnswersAreStored) {
    EntryFixture f;
    int local_calls = 0;
    f.n._assistant_current_surface = [&](const Json& text, const Json&) -> Json {
        if (text != QUESTION) return nullptr;
        ++local_calls;
        Json reply = entry_answer("本地回答。");
        // The handler's own mark is overwritten with "local". Local replies are not cached: the
        // handler runs on both calls.
        reply["_source"] = "deepseek";  // a handler's own mark is replaced
        return reply;
    };
    EXPECT_EQ(f.pipeline().assistant_chat(QUESTION)["_source"], "local");
    EXPECT_EQ(f.pipeline().assistant_chat(QUESTION)["_source"], "local");
    EXPECT_EQ(local_calls, 2);

    // the cloud test's answer is cloud-marked, yet never served from the cache
    EXPECT_EQ(f.pipeline().assistant_chat("cloud test")["_source"], "cloud");
    EXPECT_EQ(f.pipeline().assistant_chat("cloud test")["_source"], "cloud");
    EXPECT_EQ(f.asks, 2);

    // a failure reply of a cloud turn (no action) is not stored either
    f.built.reset();
    f.stages.cloud_turn = {};
    EXPECT_EQ(f.pipeline().assistant_chat("我想问一个问题")["_source"], "cloud");
    EXPECT_EQ(f.pipeline().assistant_chat("我想问一个问题")["_source"], "cloud");
}

// Each way the policy can refuse must win over the answer stored in the cache. A disabled role and
// an enabled setting of "0" give the local refusal message, and a throwing settings reader passes
// its exception out. In every case cloud_turns stays at 1.
TEST(ChatEntry, NoCachedAnswerReachesASwitchedOffOrFailingPolicy) {
    struct Case {
        const char* name;
        Json settings;
        bool reader_throws;
    };
    const std::vector<Case> cases = {
        {"disabled role", Json{{"talvore_assistant_role", "disabled"}}, false},
        {"switched off", Json{{"talvore_assistant_enabled", "0"}}, false},
        {"unreadable settings", Json::object(), true},
    };
    for (const Case& c : cases) {
        EntryFixture f;
        f.count_cloud_turns("云端回答。");
        // The first turn runs while the assistant is allowed, so an answer is cached before the
        // policy changes. The refusal therefore shows that the policy is checked before the cache.
        f.pipeline().assistant_chat(QUESTION);  // stored while allowed
        f.settings = c.settings;
        if (c.reader_throws)
            f.pipeline().neighbours().get_setting = [](const std::string&) -> Json {
                throw std::runtime_error("settings unreadable");
            };
        if (c.reader_throws) {
            EXPECT_THROW(f.pipeline().assistant_chat(QUESTION), std::runtime_error) << c.name;
        } else {
            const Json reply = f.pipeline().assistant_chat(QUESTION);
            EXPECT_EQ(reply["message"], "AI助手已关闭，可在系统设置中开启。") << c.name;
            EXPECT_EQ(reply["_source"], "local") << c.name;
        }
        EXPECT_EQ(f.cloud_turns, 1) << c.name;
    }
}

// A throwing dispatch is run once more directly, and its second result is returned, so calls
// reaches 2.
TEST(ChatEntry, ARaisingDispatchRunsOnceMoreDirectly) {
    EntryFixture f;
    int calls = 0;
    f.n._assistant_current_surface = [&](const Json&, const Json&) -> Json {
        if (++calls == 1) throw std::runtime_error("first run fails");
        return entry_answer("第二次。");
    };
    EXPECT_EQ(f.pipeline().assistant_chat("看看")["message"], "第二次。");
    EXPECT_EQ(calls, 2);

    // both runs fail: the error reaches the page, the memory keeps the turn before
    f.pipeline().neighbours()._assistant_current_surface = [](const Json&, const Json&) -> Json {
        throw std::runtime_error("always");
    };
    // When both runs throw, the exception reaches the caller and the last turn in memory stays
    // what it was before.
    const Json before = f.memory._assistant_last_turn();
    EXPECT_THROW(f.pipeline().assistant_chat("看看"), std::runtime_error);
    EXPECT_EQ(f.memory._assistant_last_turn(), before);
}

// The first run marks "cloud" and then throws. The direct rerun's own "local" mark is what the
// reply carries, so the failed run's mark does not carry over.
TEST(ChatEntry, AFailedFirstRunDoesNotMarkTheDirectRunCloud) {
    EntryFixture f;
    int calls = 0;
    f.stages.cloud_turn = [&](const std::string&, const Json&, const Json&,
                              const permissions::AssistantPolicy&, bool) -> Json {
        conversation::set_source("cloud");
        if (++calls == 1) throw std::runtime_error("cloud failed");
        conversation::set_source("local");
        return entry_answer("本地兜底。");
    };
    EXPECT_EQ(f.pipeline().assistant_chat(QUESTION)["_source"], "local");
}

// A non-object result such as 42 is returned unchanged, and no last turn is written.
TEST(ChatEntry, NonRecordResultsPassThroughWithoutMemory) {
    EntryFixture f;
    f.n._assistant_current_surface = [](const Json& text, const Json&) -> Json {
        return text == "数字" ? Json(42) : Json();
    };
    EXPECT_EQ(f.pipeline().assistant_chat("数字"), Json(42));
    EXPECT_EQ(f.memory._assistant_last_turn(), Json());
}

// Messages are sanitised first and then toned once. The "失败" case expects the tone applied to the
// raw text. A numeric message becomes the string "7", and an empty message stays empty with no
// tone added.
TEST(ChatEntry, MessagePassSanitisesThenTonesOnce) {
    EntryFixture f;
    f.n._assistant_current_surface = [](const Json& text, const Json&) -> Json {
        if (text == "查看") return entry_answer("{\"raw\": 1}");
        if (text == "显示") return entry_answer("调用接口时出现异常。");
        if (text == "失败") return entry_answer("打印失败了，纸张未找到。");
        if (text == "数") return Json{{"ok", true}, {"message", 7}};
        return Json{{"ok", true}, {"message", ""}};
    };
    EXPECT_EQ(f.pipeline().assistant_chat("查看")["message"],
              tone::apply_buddhist_tone(public_guard::sanitize_message("{\"raw\": 1}"), "查看"));
    EXPECT_EQ(
        f.pipeline().assistant_chat("显示")["message"],
        tone::apply_buddhist_tone(public_guard::sanitize_message("调用接口时出现异常。"), "显示"));
    EXPECT_EQ(f.pipeline().assistant_chat("失败")["message"],
              tone::apply_buddhist_tone("打印失败了，纸张未找到。", "失败"));
    EXPECT_EQ(f.pipeline().assistant_chat("数")["message"], "7");
    EXPECT_EQ(f.pipeline().assistant_chat("空")["message"], "");
}

// Two turns of the same question, the second started while the first waits at the stage's
// gate, then the gate opened; their replies, the first's first.
std::pair<Json, Json> leader_and_follower(EntryFixture& f, std::promise<void>& release) {
    // The leader starts first. 100 ms later the follower starts while the leader waits at the
    // gate, and after another 100 ms the gate is opened. Only these sleeps order the two turns.
    auto leader =
        std::async(std::launch::async, [&] { return f.pipeline().assistant_chat(QUESTION); });
    std::this_thread::sleep_for(100ms);
    auto follower =
        std::async(std::launch::async, [&] { return f.pipeline().assistant_chat(QUESTION); });
    std::this_thread::sleep_for(100ms);
    release.set_value();
    // The leader's reply is taken first so that the pair is returned in the order leader,
    // follower.
    Json first = leader.get();
    return {std::move(first), follower.get()};
}

TEST(ChatEntry, IdenticalTurnsShareOneDispatchAndToneTheirOwnCopy) {
    EntryFixture f;
    std::promise<void> release;
    std::shared_future<void> gate = release.get_future().share();
    std::atomic<int> dispatches{0};
    f.stages.cloud_turn = [&](const std::string&, const Json&, const Json&,
                              const permissions::AssistantPolicy&, bool) {
        ++dispatches;
        gate.wait();
        conversation::set_source("cloud");
        return entry_answer("打印失败时，先检查纸张。");  // a failure word: a second pass shows
    };
    // One dispatch serves both turns. Each reply is toned exactly once, which the failure word
    // would expose, and the follower carries the leader's cloud mark.
    const auto [a, b] = leader_and_follower(f, release);
    EXPECT_EQ(dispatches, 1);
    const std::string once = tone::apply_buddhist_tone("打印失败时，先检查纸张。", QUESTION);
    EXPECT_EQ(a["message"], once);
    EXPECT_EQ(b["message"], once);
    EXPECT_EQ(a["_source"], "cloud");
    EXPECT_EQ(b["_source"], "cloud");  // the leader's marker
}

// The first dispatch throws after the gate. The leader reruns directly (dispatch two), and the
// follower, left without a shared answer, dispatches on its own (dispatch three). Both get "回答。".
TEST(ChatEntry, AFollowerOfAFailedLeaderIsDispatchedItself) {
    EntryFixture f;
    std::promise<void> release;
    std::shared_future<void> gate = release.get_future().share();
    std::atomic<int> dispatches{0};
    f.stages.cloud_turn = [&](const std::string&, const Json&, const Json&,
                              const permissions::AssistantPolicy&, bool) -> Json {
        if (++dispatches == 1) {
            gate.wait();
            throw std::runtime_error("leader fails");
        }
        conversation::set_source("cloud");
        return entry_answer("回答。");
    };
    const auto [leader, follower] = leader_and_follower(f, release);
    EXPECT_EQ(leader["message"], "回答。");
    EXPECT_EQ(follower["message"], "回答。");
    EXPECT_EQ(dispatches, 3);
}

// The cloud turn marks its source, signals, and then waits until a local turn on the main thread
// has finished. Each reply keeps its own mark, so the source belongs to the turn and does not leak
// across threads.
TEST(ChatEntry, ConcurrentCloudAndLocalTurnsAreEachStampedRight) {
    EntryFixture f;
    std::promise<void> local_done;
    std::shared_future<void> local_finished = local_done.get_future().share();
    std::promise<void> cloud_marked;
    f.stages.cloud_turn = [&](const std::string&, const Json&, const Json&,
                              const permissions::AssistantPolicy&, bool) {
        conversation::set_source("cloud");
        cloud_marked.set_value();
        local_finished.wait();
        return entry_answer("云端。");
    };
    f.n._assistant_current_surface = [](const Json& text, const Json&) -> Json {
        return text == "本地" ? entry_answer("本地。") : Json();
    };
    auto cloud =
        std::async(std::launch::async, [&] { return f.pipeline().assistant_chat(QUESTION); });
    cloud_marked.get_future().wait();
    const Json local = f.pipeline().assistant_chat("本地");
    local_done.set_value();
    EXPECT_EQ(local["_source"], "local");
    EXPECT_EQ(cloud.get()["_source"], "cloud");
}

// Every pairing of seven odd texts with five odd contexts, all with a string history, must give an
// object reply that carries "_source". That includes null, bool, float, array, object, 100,000
// characters and invalid UTF-8. ASSERT_TRUE stops the test at the first reply that is not an
// object.
TEST(ChatEntry, AnyInputGivesTheReplyOfTheParts) {
    EntryFixture f;
    f.count_cloud_turns("云端。");
    const std::string big(100000, 'x');
    const std::vector<Json> texts = {Json(),
                                     Json(true),
                                     Json(3.5),
                                     Json::array({1}),
                                     Json{{"a", 1}},
                                     Json(big),
                                     Json("bad \xff\xfe utf-8")};
    const std::vector<Json> contexts = {Json(), Json("x"), Json{{"page", Json::array()}},
                                        Json{{"template_id", Json::object()}},
                                        Json{{"last_user", "\xc3"}}};
    for (const Json& text : texts)
        for (const Json& context : contexts) {
            const Json reply = f.pipeline().assistant_chat(text, context, Json("history?"));
            ASSERT_TRUE(reply.is_object());
            EXPECT_TRUE(reply.contains("_source"));
        }
}

}  // namespace
}  // namespace vornel::assistant::chat::testing
