// The cloud turn's two fallback answers: the free-text answer over a scripted and over the
// gateway's real free-text request (on the recording client), and the local knowledge answer
// with its candidates, follow-ups and suggestions over a scripted knowledge base.
#include "assistant/chat/cloud_fallbacks.h"
#include "assistant/gateway/gateway.h"
#include "assistant/gateway/gateway_fakes.h"
#include "assistant/gateway/requests.h"
#include "assistant/gateway_fixture.h"
#include "core/pyvalue.h"
#include "core/text.h"

#include <gtest/gtest.h>

#include <map>
#include <stdexcept>
#include <string>
#include <vector>

namespace vornel::assistant::chat::testing {
namespace {

using core::Json;

// ---- the free-text answer

TEST(FreeformAnswer, OneTrimmedAnswerOrNothing) {
    ChatNeighbours n;
    Json seen = Json::array();
    // The answer is held in a std::function so later steps can swap what chat_text returns without
    // rebinding the hook. The padding with space, tab and newline checks that the reply is
    // trimmed.
    std::function<std::string()> answer = [] { return std::string(" \t可以在设置里调整。\n"); };
    // The context hook wraps both of its inputs. The recorded arguments then show that the page
    // and the question reach it, and that its result, not the raw page, is what chat_text
    // receives.
    n._assistant_cloud_context = [](const Json& context, const Json& text) {
        return Json{{"trimmed", context}, {"for", text}};
    };
    n.chat_text = [&](const Json& text, const Json& context, const Json& history,
                      std::int64_t timeout) {
        // Records the arguments in the order text, built context, history, timeout.
        seen = Json::array({text, context, history, timeout});
        return answer();
    };
    const Json page{{"page", "print"}};
    const Json history = Json::array({Json{{"role", "user"}, {"content", "你好"}}});
    // core::dumps fixes key order, so the reply must hold exactly ok, action and message in that
    // order, with the message trimmed.
    EXPECT_EQ(core::dumps(_assistant_freeform_answer(n, "怎么调整", page, history)),
              R"({"ok": true, "action": "answer", "message": "可以在设置里调整。"})");
    // The history passes through unchanged, and the timeout handed to chat_text is the integer 15.
    EXPECT_EQ(seen,
              Json::array({"怎么调整", Json{{"trimmed", page}, {"for", "怎么调整"}}, history, 15}));

    // Each of these gives null. A string of only whitespace counts as blank, including the
    // ideographic space U+3000. So do an empty string, an AssistantError and any other exception,
    // so a failing free-text request never escapes to the caller.
    const std::vector<std::function<std::string()>> nothing = {
        [] { return std::string(" \u3000\n"); },
        [] { return std::string(); },
        []() -> std::string {
            throw gateway::AssistantError("未配置 ASSISTANT_API_KEY 或 assistant_config.json");
        },
        []() -> std::string { throw std::runtime_error("connection reset"); },
    };
    for (const auto& give : nothing) {
        answer = give;
        // Called with only the text, so the page and the history take their defaults.
        EXPECT_TRUE(_assistant_freeform_answer(n, "怎么调整").is_null());
    }
    answer = [] { return std::string("好"); };
    // A context hook that throws also gives null, even though chat_text would have answered.
    n._assistant_cloud_context = [](const Json&, const Json&) -> Json {
        throw std::runtime_error("context");
    };
    EXPECT_TRUE(_assistant_freeform_answer(n, "怎么调整").is_null());
    // With no hooks bound at all, the answer is null instead of a call through an empty
    // std::function.
    EXPECT_TRUE(_assistant_freeform_answer(ChatNeighbours{}, "怎么调整").is_null());
}

// The gateway's real free-text request on the recording client: a refused admission sends
// nothing, a programming question gets the fixed refusal without a request, a blank answer
// gives nothing.
TEST(FreeformAnswer, ThroughTheGatewaysFreeTextRequest) {
    gateway::testing::GatewayFixture fx;
    // The gateway builds its requests from this config. Responses come only from what the test
    // pushes onto fx.http.
    fx.write_config(
        R"({"provider": "zhipu", "api_key": "sk-text", "model": "glm-text", "endpoint": "http://127.0.0.1:9/c"})");
    const gateway::Gateway gw = fx.gateway();
    gateway::testing::FakeGuard guard;
    gateway::testing::FakeProgramming programming;
    // Admission goes through the fake guard, and programming questions are caught by the fake
    // detector before any HTTP request.
    const gateway::CloudRequests requests(gw, gateway::GatewayNeighbours{guard, &programming});
    ChatNeighbours n;
    n._assistant_cloud_context = [](const Json&, const Json&) { return Json::object(); };
    n.chat_text = [&](const Json& text, const Json& context, const Json& history,
                      std::int64_t timeout) {
        return requests.chat_text(text, context, history, timeout);
    };
    // Builds a 200 response in the chat-completions shape, with content as the assistant message.
    const auto completion = [](const std::string& content) {
        return platform::HttpResponse{
            200,
            "OK",
            {},
            core::dumps(Json{
                {"choices",
                 Json::array({{{"message", {{"role", "assistant"}, {"content", content}}}}})}})};
    };

    // A non-empty refuse string makes the guard refuse admission. The free-text answer becomes
    // null and no request is recorded.
    guard.refuse = "请求过于频繁，请稍后再试";
    EXPECT_TRUE(_assistant_freeform_answer(n, "打印偏了怎么办").is_null());
    EXPECT_TRUE(fx.http.requests().empty());

    guard.refuse.clear();
    // Once admitted, a programming question gets the fake's fixed refusal as an ordinary answer,
    // and still nothing is sent.
    EXPECT_EQ(_assistant_freeform_answer(n, "帮我写代码"),
              (Json{{"ok", true}, {"action", "answer"}, {"message", "拒绝：编程"}}));
    EXPECT_TRUE(fx.http.requests().empty());

    // Each push answers one request. A completion of only whitespace gives null, just like a blank
    // scripted answer.
    fx.http.push(completion("   "));
    EXPECT_TRUE(_assistant_freeform_answer(n, "打印偏了怎么办").is_null());
    fx.http.push(completion("先打开整体位置微调。"));
    EXPECT_EQ(_assistant_freeform_answer(n, "打印偏了怎么办"),
              (Json{{"ok", true}, {"action", "answer"}, {"message", "先打开整体位置微调。"}}));
    // Two requests in all: the blank one and the answered one. The refused turn and the
    // programming turn sent nothing.
    ASSERT_EQ(fx.http.requests().size(), 2u);
    // The integer 15 from the free-text answer arrives on the request as 15.0 seconds.
    EXPECT_EQ(fx.http.requests().back().timeout_seconds, 15.0);
}

// ---- the local fallback answer

// A knowledge base that answers the texts it is given, relates the given titles and records
// what it was asked.
struct Knowledge {
    // Answers are keyed by exact text; any text not in the map answers "".
    std::map<std::string, std::string> answers;
    std::vector<knowledge::KnowledgeEntry> related;
    // asked lists every text passed to answer, in call order. related_for does the same for
    // related.
    std::vector<std::string> asked, related_for;
    KnowledgeLookups lookups() {
        KnowledgeLookups k;
        // The lookups capture this, so the Knowledge must outlive the KnowledgeLookups it returns.
        k.answer = [this](std::string_view text) {
            asked.emplace_back(text);
            const auto it = answers.find(std::string(text));
            return it == answers.end() ? std::string() : it->second;
        };
        k.related = [this](std::string_view text, int limit) {
            // The fallback always asks for three related entries; any other limit fails the test.
            EXPECT_EQ(limit, 3);
            related_for.emplace_back(text);
            std::vector<const knowledge::KnowledgeEntry*> entries;
            // These are pointers into related, so they stay valid only while this Knowledge lives
            // and related is not changed.
            for (const knowledge::KnowledgeEntry& entry : related) entries.push_back(&entry);
            return entries;
        };
        return k;
    }
};

Json user(Json content) {
    return Json{{"role", "user"}, {"content", std::move(content)}};
}

// The follow-up rule is traced case by case. In the first case, "还是不行" is a follow-up word. The
// question alone fails, then the previous user question joined with a space fails, then the
// previous question alone answers, so its answer is used.
TEST(LocalFallback, TriesTheQuestionThenThePreviousQuestionForAFollowUp) {
    const Json history =
        Json::array({user("打印偏了"), Json{{"role", "assistant"}, {"content", "请先检查纸张。"}}});
    const struct {
        const char* name;
        std::string text;
        Json history;
        std::vector<std::string> answered;  // the texts the knowledge base answers
        std::vector<std::string> asked;
        // matched is the looked-up text whose answer becomes the reply.
        std::string matched;  // "" for no reply
    } cases[] = {
        {"follow-up, the previous question answers",
         "还是不行",
         history,
         {"打印偏了"},
         {"还是不行", "打印偏了 还是不行", "打印偏了"},
         "打印偏了"},
        {"follow-up, the joined question answers",
         "怎么办",
         history,
         {"打印偏了 怎么办", "打印偏了"},
         {"怎么办", "打印偏了 怎么办"},
         "打印偏了 怎么办"},
        {"follow-up, the question itself answers",
         "这个怎么弄",
         history,
         {"这个怎么弄", "打印偏了"},
         {"这个怎么弄"},
         "这个怎么弄"},
        {"no follow-up word", "打印机离线", history, {"打印偏了"}, {"打印机离线"}, ""},
        {"a follow-up word without an earlier question",
         "还是不行",
         Json::array({Json{{"role", "assistant"}, {"content", "x"}}}),
         {"打印偏了"},
         {"还是不行"},
         ""},
        {"the last question is this one",
         "继续说这个",
         Json::array({user("继续说这个")}),
         {},
         {"继续说这个", "继续说这个 继续说这个"},
         ""},
        {"an empty question", "  ", history, {"打印偏了"}, {}, ""},
        {"an empty question without history", "", nullptr, {""}, {}, ""},
    };
    // The last-question case shows that when the previous question equals this one, the joined
    // form is still tried but the bare previous question is not. A blank question asks nothing at
    // all.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Knowledge k;
        // Every answer is padded with spaces. The expected message shows the fallback trims it and
        // puts it after the fixed notice line.
        for (const std::string& text : c.answered) k.answers[text] = " 答：" + text + " ";
        const Json reply = _assistant_local_fallback(k.lookups(), c.text, c.history);
        // asked is checked even when there is no reply. With no follow-up word, only the question
        // is tried, though the earlier question would have answered.
        EXPECT_EQ(k.asked, c.asked);
        if (c.matched.empty()) {
            EXPECT_TRUE(reply.is_null()) << reply;
            continue;
        }
        EXPECT_EQ(
            core::dumps(reply),
            core::dumps(Json{{"ok", true},
                             {"action", "answer"},
                             {"message", "云端暂时不可用，以下为本地知识回答：\n答：" + c.matched},
                             {"suggestions", Json::array()}}));
        // Related entries are looked up once, for the text that matched, not for the original
        // question.
        EXPECT_EQ(k.related_for, std::vector<std::string>{c.matched});
    }
}

TEST(LocalFallback, TheHistoryWalkTakesTheLastUsableUserText) {
    // The history mixes entries that are not objects, a capitalised role, a system role, blank,
    // null and missing content, and a missing role. Every one of these is skipped, so the walk
    // lands on the first entry.
    const Json history =
        Json::array({user("打印偏了"), "user", 5, nullptr, Json::array({user("x")}),
                     Json{{"role", "User"}, {"content", "大写的角色"}},
                     Json{{"role", "system"}, {"content", "系统"}}, user("   "), user(nullptr),
                     Json{{"role", "user"}}, Json{{"content", "没有角色"}}});
    Knowledge k;
    k.answers["打印偏了"] = "调整整体位置。";
    EXPECT_FALSE(_assistant_local_fallback(k.lookups(), "还是不行", history).is_null());
    EXPECT_EQ(k.asked.back(), "打印偏了");

    Knowledge later;
    later.answers["页码"] = "看右下角。";
    // Numeric content counts as usable and is turned into "12". Being the last user entry, it wins
    // over the padded text before it.
    const Json two = Json::array({user("打印偏了"), user(" 页码 "), user(12)});
    _assistant_local_fallback(later.lookups(), "那个呢", two);
    EXPECT_EQ(later.asked, (std::vector<std::string>{"那个呢", "12 那个呢", "12"}));
    // Not a list: no earlier question.
    Knowledge none;
    // A single object instead of a list gives no earlier question, so only the question itself is
    // asked.
    _assistant_local_fallback(none.lookups(), "还是不行", Json{{"role", "user"}, {"content", "a"}});
    EXPECT_EQ(none.asked, std::vector<std::string>{"还是不行"});
}

TEST(LocalFallback, SuggestionsAreTheFirstThreeDistinctRelatedTitles) {
    const struct {
        std::vector<std::string> titles;
        Json labels;
    } cases[] = {
        {{" 打印偏移 ", "打印偏移", "", "  ", "批量打印", "第三个", "第四个"},
         Json::array({"打印偏移", "批量打印", "第三个"})},
        {{}, Json::array()},
    };
    for (const auto& c : cases) {
        Knowledge k;
        k.answers["打印偏了"] = "调整整体位置。";
        // Only the title, the entry's second member, matters to the suggestions.
        for (const std::string& title : c.titles) k.related.push_back({{}, title, ""});
        const Json reply = _assistant_local_fallback(k.lookups(), "打印偏了");
        Json labels = Json::array();
        for (const Json& s : reply["suggestions"]) {
            // Each suggestion's label and prompt are the same title.
            EXPECT_EQ(s["label"], s["prompt"]);
            labels.push_back(s["label"]);
        }
        EXPECT_EQ(labels, c.labels);
    }

    Knowledge failing;
    failing.answers["打印偏了"] = "调整整体位置。";
    KnowledgeLookups lookups = failing.lookups();
    // A related lookup that throws still leaves the answer in place; only the suggestions become
    // empty.
    lookups.related = [](std::string_view, int) -> std::vector<const knowledge::KnowledgeEntry*> {
        throw std::runtime_error("classifier model missing");
    };
    const Json reply = _assistant_local_fallback(lookups, "打印偏了");
    EXPECT_EQ(reply["message"], "云端暂时不可用，以下为本地知识回答：\n调整整体位置。");
    EXPECT_EQ(reply["suggestions"], Json::array());
}

TEST(LocalFallback, AnUnboundKnowledgeBaseGivesNothingAndAFailingAnswerPassesOn) {
    Knowledge k;
    k.answers["打印偏了"] = "调整整体位置。";
    KnowledgeLookups half = k.lookups();
    // With related unset, the whole fallback gives null, even though answer would match. Both
    // lookups must be bound.
    half.related = nullptr;
    EXPECT_TRUE(_assistant_local_fallback(half, "打印偏了").is_null());
    EXPECT_TRUE(_assistant_local_fallback(KnowledgeLookups{}, "打印偏了").is_null());

    KnowledgeLookups failing = k.lookups();
    failing.answer = [](std::string_view) -> std::string { throw std::runtime_error("broken"); };
    // Unlike a failing related lookup, an exception from answer is not caught and reaches the
    // caller.
    EXPECT_THROW(_assistant_local_fallback(failing, "打印偏了"), std::runtime_error);

    // A blank answer is no answer.
    KnowledgeLookups blank = k.lookups();
    blank.answer = [](std::string_view) { return std::string(" \n "); };
    // An answer of only whitespace is treated as no answer.
    EXPECT_TRUE(_assistant_local_fallback(blank, "打印偏了").is_null());
}

TEST(LocalFallback, TheProgramsKnowledgeBase) {
    // These are the program's own knowledge base lookups. Its wording is not pinned, so only the
    // reply's shape is checked.
    const KnowledgeLookups program = program_knowledge_lookups();
    const Json reply = _assistant_local_fallback(program, "打印偏移怎么调整");
    ASSERT_TRUE(reply.is_object());
    EXPECT_TRUE(core::starts_with(core::to_str(reply["message"]), LOCAL_FALLBACK_PREFIX));
    EXPECT_LE(reply["suggestions"].size(), 3u);
    EXPECT_FALSE(reply["suggestions"].empty());
    // An empty question gives null here too.
    EXPECT_TRUE(_assistant_local_fallback(program, "").is_null());
    const std::string long_text(100000, 'a');
    // A 100000-character question must not throw.
    EXPECT_NO_THROW(_assistant_local_fallback(program, long_text));
}

}  // namespace
}  // namespace vornel::assistant::chat::testing
