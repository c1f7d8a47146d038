// The system's own fixed replies reach the page as written through assistant_chat, although
// they name words of the sanitiser's list ("云端", "接口", "数据库", "模型"); text that comes
// from the cloud model or the knowledge base after a fixed line is still tested. The mark
// that carries the distinction never leaves the chat turn.
#include "assistant/chat/cloud_fallbacks.h"
#include "assistant/chat/conversation_handlers.h"
#include "assistant/chat/stages.h"
#include "assistant/guards/public_guard.h"
#include "assistant/guards/safety.h"
#include "assistant/knowledge/capabilities.h"
#include "assistant/knowledge/tone.h"
#include "chat_fixture.h"

#include <gtest/gtest.h>

#include <stdexcept>
#include <string>

namespace vornel::assistant::chat::testing {
namespace {

const std::string UNAVAILABLE(public_guard::UNAVAILABLE_SENTENCE);

// The program's own stages over the fixture's scripted neighbours.
struct FixedReplies : ChatFixture {
    FixedReplies() { bind_program_stages(pipeline()); }

    // One turn; the reply holds no member beyond the usual ones.
    Json say(const std::string& text, const Json& history = nullptr) {
        Json reply = pipeline().assistant_chat(text, Json::object(), history);
        for (const auto& [key, value] : reply.items())
            EXPECT_TRUE(key == "ok" || key == "action" || key == "message" || key == "_source" ||
                        key == "args" || key == "suggestions")
                << text << ": " << key;
        return reply;
    }
    void ask_throws(const std::string& reason) {
        pipeline().neighbours().ask = [reason](const std::string&, const Json&, const Json&) -> Json {
            throw std::runtime_error(reason);
        };
    }
    void ask_answers(const std::string& text, const std::string& model) {
        pipeline().neighbours().ask = [text, model](const std::string&, const Json&, const Json&) {
            return Json{{"action", "answer"}, {"args", {{"text", text}}}, {"_model", model}};
        };
    }
};

// What the page shows for a message: the tone pass runs after the sanitiser.
std::string shown(const std::string& message, const std::string& user) {
    return tone::apply_buddhist_tone(message, user);
}

TEST(FixedReplies, TheSystemsOwnRepliesAreShownAsWritten) {
    FixedReplies f;
    struct Case {
        std::string text;
        std::string expected;
    } cases[] = {
        {"python怎么装", std::string(safety::REFUSAL)},
        {"你能做什么", capabilities::catalog_text()},
    };
    for (const Case& c : cases) {
        const Json reply = f.say(c.text);
        EXPECT_EQ(reply["message"], shown(c.expected, c.text)) << c.text;
        EXPECT_NE(reply["message"], shown(UNAVAILABLE, c.text)) << c.text;
    }
}

TEST(FixedReplies, CloudTestRepliesKeepTheirOwnLineAndTestTheModelsAnswer) {
    FixedReplies f;
    f.ask_answers("用于设计和打印牌位。", "glm-4.7-flashx");
    EXPECT_EQ(f.say("cloud test")["message"],
              shown("云端已连接，模型：glm-4.7-flashx\n用于设计和打印牌位。", "cloud test"));
    // The model's own answer names an internal term: only that part is replaced.
    f.ask_answers("它通过接口调用模型。", "glm-4.7-flashx");
    EXPECT_EQ(f.say("CLOUD TEST")["message"],
              shown("云端已连接，模型：glm-4.7-flashx\n" + UNAVAILABLE, "CLOUD TEST"));
    // A model answer without a model name has no fixed part at all.
    f.ask_answers("它通过接口调用模型。", "");
    EXPECT_EQ(f.say("cloud test")["message"], shown(UNAVAILABLE, "cloud test"));
    f.pipeline().neighbours().ask = [](const std::string&, const Json&, const Json&) {
        return Json{{"action", "fill_fields"}, {"args", Json::object()}, {"_model", "deepseek-flash"}};
    };
    EXPECT_EQ(f.say("cloud test")["message"],
              shown("云端已连接，模型：deepseek-flash\n云端已连接，返回动作：fill_fields", "cloud test"));
    f.ask_throws("API Key 未配置");
    const Json failed = f.say("cloud test");
    EXPECT_EQ(failed["message"], shown("云端测试失败：API Key 未配置", "cloud test"));
    EXPECT_EQ(failed["ok"], false);
}

TEST(FixedReplies, CorrectionAndFollowUpFailuresAreShownAsWritten) {
    FixedReplies f;
    f.ask_throws("云端服务器超时");
    f.pipeline().neighbours()._assistant_cloud_context = [](const Json& context, const Json&) {
        return context;
    };
    struct Case {
        const char* text;
        std::string expected;
    } cases[] = {
        {"不对", "收到纠正，但云端暂时不可用：云端服务器超时"},
        {"这个怎么办", "暂时无法继续分析：云端服务器超时"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(f.say(c.text)["message"], shown(c.expected, c.text)) << c.text;
}

TEST(FixedReplies, TheLocalFallbacksFirstLineStaysAndItsKnowledgeAnswerIsTested) {
    FixedReplies f;
    std::string knowledge_answer;
    // The real fallback over a scripted knowledge base, as the cloud turn calls it after a
    // failed cloud request.
    f.pipeline().stages().cloud_turn = [&](const std::string& text, const Json&, const Json& history,
                              const permissions::AssistantPolicy&, bool) {
        conversation::set_source("cloud");
        KnowledgeLookups knowledge;
        knowledge.answer = [&](std::string_view) { return knowledge_answer; };
        knowledge.related = [](std::string_view, int) {
            return std::vector<const knowledge::KnowledgeEntry*>{};
        };
        return _assistant_local_fallback(knowledge, Json(text), history);
    };
    const std::string question = "牌位上的字为什么竖着写";
    const std::string prefix(LOCAL_FALLBACK_PREFIX);
    knowledge_answer = "在模板设置里把文字方向改成横排。";
    EXPECT_EQ(f.say(question)["message"], shown(prefix + knowledge_answer, question));
    knowledge_answer = "重启服务器后再试。";
    EXPECT_EQ(f.pipeline().assistant_chat(question, Json::object(), nullptr, true)["message"],
              shown(prefix + UNAVAILABLE, question));
}

TEST(FixedReplies, TheVcRuntimeWorkflowCanBeAskedAndAnswered) {
    FixedReplies f;
    // VC++ is no programming question: the request is answered, not refused.
    for (const char* text : {"缺少VC++运行库", "vc++运行库", "缺少VC++", "VC++运行库怎么装"}) {
        const Json reply = f.say(text);
        EXPECT_NE(reply["message"], shown(std::string(safety::REFUSAL), text)) << text;
        EXPECT_NE(reply["message"], shown(UNAVAILABLE, text)) << text;
    }
    for (const char* text : {"用决策树排查 缺少VC++运行库", "开始排查 VC++运行库"}) {
        const Json question = f.say(text);
        EXPECT_EQ(question["message"],
                  shown("【缺少 VC++/MFC 运行库】是否提示缺少 mfc140u.dll、msvcp140.dll 或 "
                        "打印支持组件？",
                        text))
            << text;
        EXPECT_NE(question["message"], shown(std::string(safety::REFUSAL), text)) << text;
    }
    // The workflow's result names "数据库" and is still shown.
    EXPECT_EQ(f.say("不是")["message"],
              shown("不是缺少 VC++：查看 logs/vornel_error.log 的具体错误，再按打印机/WebView2/"
                    "数据库方向排查。",
                    "不是"));
}

}  // namespace
}  // namespace vornel::assistant::chat::testing
