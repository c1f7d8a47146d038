// The self commands (catalogue, knowledge search, rewrite, troubleshooting request) and the
// guided troubleshooting dialogue, on the real capability catalogue and workflow tables, with
// a scripted rewriter and, where a case needs it, scripted knowledge lookups or workflows.
#include "assistant/chat/conversation_handlers.h"
#include "assistant/chat/stages.h"
#include "assistant/knowledge/capabilities.h"
#include "chat_fixture.h"
#include "core/pyvalue.h"
#include "core/text.h"

#include <gtest/gtest.h>

#include <stdexcept>
#include <string>
#include <vector>

namespace vornel::assistant::chat::testing {
namespace {

using decision_tree::DecisionTreeStep;

// One call to the scripted rewriter, with the text, context and timeout it received.
struct Rewrite {
    Json text;
    Json context;
    std::int64_t timeout = 0;
};

// Handlers over the fixture's neighbours and memory with a default-constructed policy. The
// rewriter is scripted, and the knowledge lookups and workflows are the real ones unless a test
// replaces them.
struct SelfFixture : ChatFixture {
    std::vector<Rewrite> rewrites;
    std::string rewritten = "打印位置偏移怎么调整？";
    ConversationHandlers handlers{n, memory, [] { return permissions::AssistantPolicy{}; }};

    SelfFixture() {
        // Records each call and returns `rewritten`, which a test may change between calls.
        n.rewrite = [this](const Json& text, const Json& context, std::int64_t timeout) {
            rewrites.push_back({text, context, timeout});
            return rewritten;
        };
    }
    // The history is a mixed array, so every self-command check also shows that a malformed
    // history is accepted.
    Json self(const std::string& text, const Json& context = nullptr) {
        return handlers._assistant_self_command(text, context, Json::array({1, "odd"}));
    }
    Json tree(const std::string& text) { return handlers._assistant_decision_tree(text); }
};

Json self_answer_of(const std::string& message) {
    return Json{{"ok", true}, {"action", "answer"}, {"message", message}};
}

// The suggestions expected for a list of knowledge entries. Entries with an empty title are
// skipped, and each title serves as both label and prompt.
Json titles_of(const std::vector<const knowledge::KnowledgeEntry*>& entries) {
    Json out = Json::array();
    for (const auto* entry : entries)
        if (!entry->title.empty())
            out.push_back(Json{{"label", entry->title}, {"prompt", entry->title}});
    return out;
}

const std::string OFFSET_QUESTION = "【打印偏移】是整张纸偏，还是模板里的字段偏？";
const Json OFFSET_SUGGESTIONS = Json::array({Json{{"label", "整张"}, {"prompt", "整张"}},
                                             Json{{"label", "字段"}, {"prompt", "字段"}},
                                             Json{{"label", "不确定"}, {"prompt", "不确定"}}});
// The dialogue record stored once the offset workflow starts: workflow, current node and the
// options offered there.
const Json OFFSET_RECORD{
    {"workflow", "offset"}, {"node", "scope"}, {"options", {"整张", "字段", "不确定"}}};

// The offset workflow's first question. Its suggestions are the record's options, each used as
// both label and prompt.
Json offset_question() {
    Json reply{{"ok", true}, {"action", "get_current_state"}, {"message", OFFSET_QUESTION}};
    reply["suggestions"] = OFFSET_SUGGESTIONS;
    return reply;
}

Json self_command_state(const std::string& message) {
    return Json{{"ok", true}, {"action", "get_current_state"}, {"message", message}};
}

// The catalogue, knowledge search, and the inputs that leave a search to later handlers.
TEST(SelfCommand, CatalogueAndKnowledgeSearch) {
    SelfFixture f;
    const Json catalogue = self_answer_of(capabilities::catalog_text());
    EXPECT_EQ(f.self("你能做什么"), catalogue);
    // The catalogue test runs before the search, so a search for "你会什么" answers with the
    // catalogue.
    EXPECT_EQ(f.self("查知识库 你会什么"), catalogue);  // the catalogue test comes first
    EXPECT_EQ(f.self("查知识库"), self_answer_of(std::string(MESSAGE_EMPTY_SEARCH)));
    // A query made only of punctuation and spaces strips to empty and gets the empty-search
    // message.
    EXPECT_EQ(f.self("查知识库：，。 "), self_answer_of(std::string(MESSAGE_EMPTY_SEARCH)));

    struct Case {
        const char* text;
        const char* query;
    };
    // Query derivation: the keyword is cut out wherever it stands and outer punctuation is
    // dropped. So "查知识库：打印偏移。" searches "打印偏移", and "帮我查知识库打印偏移" searches "帮我打印偏移".
    for (const Case& c : std::vector<Case>{{"查知识库：打印偏移。", "打印偏移"},
                                           {"帮我查知识库打印偏移", "帮我打印偏移"},
                                           {"检索知识 WebView2", "WebView2"},
                                           {"查知识库 zzqq没有这个词", "zzqq没有这个词"}}) {
        const std::string query = c.query;
        // The expected reply comes from the real table; a blank answer gives the no-match message
        // with the query quoted.
        const std::string answer = core::strip(knowledge::answer(query));
        Json expected = self_answer_of(answer.empty() ? "知识库暂时没有直接匹配「" + query +
                                                       "」。可以换个关键词，或说“用决策树排查”。"
                                                 : "知识库「" + query + "」：\n" + answer);
        // Up to three related entries are offered as suggestions.
        expected["suggestions"] = titles_of(knowledge::related(query, 3));
        EXPECT_EQ(f.self(c.text), expected) << c.text;
    }
    EXPECT_NE(f.self("查知识库：打印偏移。")["message"].get<std::string>().find("：\n"),
              std::string::npos);  // the table has an answer for it

    // other capabilities and no capability are left to later handlers
    EXPECT_EQ(f.self("查知识库 模板排版"), Json());
    EXPECT_EQ(f.self("打印当前"), Json());
    EXPECT_EQ(f.self("   "), Json());
    EXPECT_EQ(f.self(""), Json());
    // None of the search or catalogue texts used the rewriter.
    EXPECT_TRUE(f.rewrites.empty());

    // a knowledge base that cannot be had leaves a search to the later handlers
    f.handlers.knowledge.related = nullptr;
    EXPECT_EQ(f.self("查知识库 打印偏移"), Json());
}

TEST(SelfCommand, RewriteWithAScriptedRewriter) {
    SelfFixture f;
    const Json page{{"page", "单张"}};
    // the rewritten question with its local answer and related entries
    const Json reply = f.self("DeepSeek改写：那个打印位置歪了。", page);
    ASSERT_EQ(f.rewrites.size(), 1u);
    EXPECT_EQ(f.rewrites[0].text, "那个打印位置歪了");
    EXPECT_EQ(f.rewrites[0].context, page);
    EXPECT_EQ(f.rewrites[0].timeout, 8);
    const std::string local = core::strip(knowledge::answer(f.rewritten));
    ASSERT_FALSE(local.empty());
    // The reply shows the rewritten question, then the local answer for it after a blank line,
    // plus up to three related suggestions.
    Json expected = self_answer_of("DeepSeek 改写为：" + f.rewritten + "\n\n本地知识：" + local);
    expected["suggestions"] = titles_of(knowledge::related(f.rewritten, 3));
    EXPECT_EQ(reply, expected);

    // the prefix alone: no request
    EXPECT_EQ(f.self("DeepSeek改写"), self_answer_of(std::string(MESSAGE_EMPTY_REWRITE)));
    EXPECT_EQ(f.self(" 问题改写： "), self_answer_of(std::string(MESSAGE_EMPTY_REWRITE)));
    // lower case is no rewrite request
    EXPECT_NE(f.self("deepseek改写 打印歪了")["message"], Json(std::string(MESSAGE_EMPTY_REWRITE)));
    EXPECT_EQ(f.rewrites.size(), 1u);

    // nothing back, a failing or a missing rewriter: the failure reply
    const Json failed = self_answer_of(std::string(MESSAGE_REWRITE_FAILED));
    // An empty rewrite, a throwing rewriter and an unset rewriter all give the same failure reply.
    f.rewritten = "";
    EXPECT_EQ(f.self("语义改写 打印歪了"), failed);
    f.n.rewrite = [](const Json&, const Json&, std::int64_t) -> std::string {
        throw std::runtime_error("malformed configuration");
    };
    EXPECT_EQ(f.self("语义改写 打印歪了"), failed);
    f.n.rewrite = nullptr;
    EXPECT_EQ(f.self("语义改写 打印歪了"), failed);

    // a rewrite that nothing local matches, and a failing knowledge base: the question alone
    // with an empty suggestion list
    f.n.rewrite = [](const Json&, const Json&, std::int64_t) {
        return std::string("改写后的问题");
    };
    Json alone = self_answer_of("DeepSeek 改写为：改写后的问题");
    alone["suggestions"] = Json::array();
    f.handlers.knowledge.answer = [](std::string_view) { return std::string(" "); };
    f.handlers.knowledge.related = [](std::string_view, int) {
        return std::vector<const knowledge::KnowledgeEntry*>{};
    };
    EXPECT_EQ(f.self("扩充问题 打印歪了"), alone);
    // When `related` throws, the local answer is dropped too, and the reply equals the no-match
    // case.
    f.handlers.knowledge.related = [](std::string_view,
                                      int) -> std::vector<const knowledge::KnowledgeEntry*> {
        throw std::runtime_error("knowledge base broken");
    };
    f.handlers.knowledge.answer = [](std::string_view) { return std::string("本地答案"); };
    EXPECT_EQ(f.self("扩充问题 打印歪了"), alone);
}

// Troubleshooting requests reset or replace the dialogue record kept in memory.
TEST(SelfCommand, TroubleshootingRequests) {
    SelfFixture f;
    // the prefix alone leaves an open dialogue as it was
    f.memory.set_assistant_diag(OFFSET_RECORD);
    // The prefix alone gets the empty-troubleshooting message and leaves the open record
    // untouched.
    EXPECT_EQ(f.self("用决策树排查"), self_answer_of(std::string(MESSAGE_EMPTY_TROUBLESHOOTING)));
    EXPECT_EQ(f.memory._assistant_diag(), OFFSET_RECORD);

    // a request ends the open dialogue first: the same workflow starts again at its start
    f.memory.set_assistant_diag(
        Json{{"workflow", "offset"}, {"node", "field"}, {"options", Json::array()}});
    EXPECT_EQ(f.self("用决策树排查打印偏移"), offset_question());
    EXPECT_EQ(f.memory._assistant_diag(), OFFSET_RECORD);

    // A topic no workflow matches gets the no-match message and clears the record.
    EXPECT_EQ(f.self("用决策树排查：天气"),
              self_answer_of("决策树还没有匹配「天气」。可以直接描述现象，例如“打印空白”“打印机脱机”“二"
                        "维码打不开”。"));
    EXPECT_EQ(f.memory._assistant_diag(), Json());
}

// Starting the offset workflow, then answering "整张", which reaches a result and clears the record.
TEST(DecisionTree, WorkedExampleOnTheRealTables) {
    SelfFixture f;
    EXPECT_EQ(f.tree("打印偏移"), offset_question());
    EXPECT_EQ(f.memory._assistant_diag(), OFFSET_RECORD);
    EXPECT_EQ(f.tree("整张"),
              self_command_state("整张纸偏，用打印页的“整体位置微调”上下左右移动，先看预览再打印。"));
    EXPECT_EQ(f.memory._assistant_diag(), Json());
    // no dialogue, nothing matched
    EXPECT_EQ(f.tree("算了"), Json());
    EXPECT_EQ(f.tree(""), Json());
}

// Cancel, a cancel text with a full stop, a switch to another workflow, and that workflow followed
// to its end.
TEST(DecisionTree, CancelSwitchAndAnInvalidPick) {
    SelfFixture f;
    f.tree("打印偏移");
    // The cancel phrase matches after outer spaces are trimmed, and it clears the record.
    EXPECT_EQ(f.tree(" 取消排查 "), self_command_state("已退出排查。"));
    EXPECT_EQ(f.memory._assistant_diag(), Json());

    // with the full stop it is an answer, and one that picks no option: the dialogue closes
    // without a reply of its own
    f.tree("打印偏移");
    // With the full stop the text is not the cancel phrase. As an answer it picks no option, so
    // the record is cleared and null is returned.
    EXPECT_EQ(f.tree("取消排查。"), Json());
    EXPECT_EQ(f.memory._assistant_diag(), Json());

    // another problem switches workflows at once
    f.tree("打印偏移");
    // A text naming another problem starts that workflow at once, replacing the offset record.
    const Json blank = f.tree("打印空白");
    EXPECT_EQ(blank["message"], "【打印空白或漏字】左侧预览图里有内容吗？");
    EXPECT_EQ(blank["suggestions"].size(), 2u);
    EXPECT_EQ(
        f.memory._assistant_diag(),
        (Json{{"workflow", "print_blank"}, {"node", "preview"}, {"options", {"有", "没有"}}}));
    // and goes on from there: a question node, then a result
    EXPECT_EQ(f.tree("有")["message"], "【打印空白或漏字】打印机自检页正常吗？");
    EXPECT_EQ(f.memory._assistant_diag()["node"], "selftest");
    // "不正常" reaches a result, which returns `get_current_state` and clears the record.
    EXPECT_EQ(f.tree("不正常")["action"], "get_current_state");
    EXPECT_EQ(f.memory._assistant_diag(), Json());
}

// Malformed dialogue records never raise an error. Each case checks both the reply and the record
// left behind.
TEST(DecisionTree, DialogueRecordsOfAnyShape) {
    struct Case {
        const char* what;
        Json record;
        const char* text;
        Json reply;
        Json after;
    };
    // A record missing its fields, or given as plain text, is replaced when the text starts a
    // workflow. An empty record keeps itself and returns null even for "取消排查". An unknown node is
    // kept when nothing matches, and numeric fields still allow cancelling.
    const std::vector<Case> cases = {
        {"fields missing", Json{{"options", 3}}, "打印偏移", offset_question(), OFFSET_RECORD},
        {"a text", "offset", "打印偏移", offset_question(), OFFSET_RECORD},
        {"an empty record", Json::object(), "取消排查", Json(), Json::object()},
        {"unknown node", Json{{"workflow", "offset"}, {"node", "gone"}}, "打印偏移",
         offset_question(), OFFSET_RECORD},
        {"unknown node, no match", Json{{"workflow", "offset"}, {"node", "gone"}}, "你好", Json(),
         Json{{"workflow", "offset"}, {"node", "gone"}}},
        {"numbers", Json{{"workflow", 5}, {"node", true}}, "取消排查", self_command_state("已退出排查。"),
         Json()},
    };
    for (const Case& c : cases) {
        SelfFixture f;
        f.memory.set_assistant_diag(c.record);
        EXPECT_EQ(f.tree(c.text), c.reply) << c.what;
        EXPECT_EQ(f.memory._assistant_diag(), c.after) << c.what;
    }
}

// Scripted workflows whose steps have no title, options or message, to show the defaults the
// handler fills in.
TEST(DecisionTree, StepsWithoutTitleOptionsOrMessage) {
    SelfFixture f;
    DecisionTreeStep bare;
    bare.workflow = "w";
    bare.node = "n1";
    // "没有" matches nothing, "空" matches an empty workflow id, and every other text matches "w".
    f.handlers.workflows.match = [](std::string_view text) -> std::optional<std::string> {
        if (text == "没有") return std::nullopt;
        return text == "空" ? std::optional<std::string>("") : std::optional<std::string>("w");
    };
    // Only "w" has a start step: a bare step at node "n1".
    f.handlers.workflows.start = [bare](std::string_view id) -> std::optional<DecisionTreeStep> {
        if (id != "w") return std::nullopt;
        return bare;
    };
    // Every answer leads to a final step with nothing else set.
    f.handlers.workflows.answer = [](std::string_view, std::string_view,
                                     std::string_view) -> std::optional<DecisionTreeStep> {
        DecisionTreeStep done;
        done.kind = DecisionTreeStep::Kind::final;
        return done;
    };
    // With no title the question reads "【排查】", and with no options the suggestions are an empty
    // list.
    Json question = self_command_state("【排查】");
    question["suggestions"] = Json::array();
    EXPECT_EQ(f.tree("开始"), question);
    EXPECT_EQ(f.memory._assistant_diag(),
              (Json{{"workflow", "w"}, {"node", "n1"}, {"options", Json::array()}}));
    // A final step without a message gives "排查完成。" and clears the record.
    EXPECT_EQ(f.tree("好"), self_command_state("排查完成。"));
    EXPECT_EQ(f.memory._assistant_diag(), Json());
    // An empty workflow id and no match both return null without starting a dialogue.
    EXPECT_EQ(f.tree("空"), Json());
    EXPECT_EQ(f.tree("没有"), Json());

    // workflows that cannot be had: null, the record left alone
    f.memory.set_assistant_diag(OFFSET_RECORD);
    // With `answer` unset, an open dialogue gets null and the record is kept as it was.
    f.handlers.workflows.answer = nullptr;
    EXPECT_EQ(f.tree("取消排查"), Json());
    EXPECT_EQ(f.memory._assistant_diag(), OFFSET_RECORD);
}

// Through the chat turn: an invalid pick closes the dialogue and hands the turn on; the
// stages are the program's own.
TEST(DecisionTree, InTheChatTurn) {
    // The program's own stages, with the cloud scripted to answer "云端答复".
    ChatFixture f;
    f.cloud_answers("云端答复");
    bind_program_stages(f.pipeline());
    const Json first = f.pipeline().assistant_chat("打印偏移了");
    EXPECT_EQ(first["message"], OFFSET_QUESTION);
    EXPECT_EQ(first["_source"], "local");
    EXPECT_EQ(f.memory._assistant_diag(), OFFSET_RECORD);
    // A text unrelated to the offset dialogue closes it and goes on down the chain, giving a
    // different reply.
    const Json handed_on = f.pipeline().assistant_chat("今天的香火钱怎么记账");
    EXPECT_EQ(f.memory._assistant_diag(), Json());
    EXPECT_NE(handed_on["message"], first["message"]);

    // the dispatcher reaches the self commands at chain position 3
    EXPECT_EQ(f.pipeline()._assistant_chat_impl("你能做什么"),
              self_answer_of(capabilities::catalog_text()));
}

// Bad input reaches every handler as text: the Parts' replies or null, never an error.
TEST(ConversationHandlers, BadInput) {
    // Non-text Json values are first turned into text with `text_or_empty`; the other texts add
    // invalid UTF-8 and 100000-character inputs.
    std::string long_text(100000, 'x');
    const std::vector<std::string> texts = {
        core::text_or_empty(Json(12)),
        core::text_or_empty(Json(true)),
        core::text_or_empty(Json::array({"不对", 1})),
        core::text_or_empty(Json{{"text", "然后呢"}}),
        "不对\xff\xfe",
        "\xc3(查知识库\xff",
        "用决策树排查\xe4\xb8",
        "DeepSeek改写 \xff",
        long_text,
        "不对" + long_text,
        "查知识库" + long_text,
        "然后呢" + long_text,
        "用决策树排查打印偏移" + long_text,
    };
    // Contexts and histories are paired by index, three pairs per text, not every combination.
    const std::vector<Json> contexts = {nullptr, Json::array({1}), Json{{"page", Json::array()}}};
    const std::vector<Json> histories = {nullptr, "text", Json::array({1, Json{{"role", 5}}})};
    for (const std::string& text : texts) {
        for (std::size_t i = 0; i < contexts.size(); ++i) {
            SelfFixture f;
            f.n._assistant_cloud_context = [](const Json& c, const Json&) { return c; };
            // Only the second pair starts with a dialogue record, one whose node is a number.
            f.memory.set_assistant_diag(i == 1 ? Json{{"node", 1}} : Json());
            // A handler may decline with null; any reply it gives must be a record holding a
            // message.
            const auto reply_or_null = [&](const Json& reply) {
                EXPECT_TRUE(reply.is_null() || (reply.is_object() && reply.contains("message")))
                    << core::slice(text, 0, 20);
            };
            EXPECT_NO_THROW(
                reply_or_null(f.handlers._assistant_self_command(text, contexts[i], histories[i])));
            EXPECT_NO_THROW(reply_or_null(f.handlers._assistant_decision_tree(text)));
            EXPECT_NO_THROW(reply_or_null(
                f.handlers._assistant_correction_request(text, contexts[i], histories[i])));
            EXPECT_NO_THROW(
                reply_or_null(f.handlers._assistant_followup(text, contexts[i], histories[i])));
        }
    }
}

}  // namespace
}  // namespace vornel::assistant::chat::testing
