// Feature answers, with the real knowledge base and scripted ones, and the print-offset
// advice.
#include "assistant/knowledge/knowledge.h"
#include "assistant/reply_tables/tables.h"
#include "reply_fixture.h"

#include <gtest/gtest.h>

#include <stdexcept>

namespace vornel::assistant::reply_tables::test {
namespace {

// The real knowledge-base callable is built once and shared. The second test checks it against
// knowledge::answer called directly on the same text.
const KnowledgeAnswer real = knowledge_base_answer();

// Covers three paths through the handler: the fixed print-switch reply, texts that pass no gate,
// and questions forwarded to the knowledge base. A counting stub records which of these paths
// reached the base.
TEST(FeatureAnswer, PrintSwitchAnswerAndTheGate) {
    int asked = 0;
    const KnowledgeAnswer counting = [&asked](std::string_view) {
        ++asked;
        return std::string("知识库答案");
    };
    for (const char* text : {"打印开关在哪里", "便捷勾选是什么", "打印页的便捷勾选开关不见了",
                             " 打印页便捷勾选属性 "}) {
        EXPECT_EQ(shown(_assistant_new_feature_answer(text, counting)),
                  answer_reply(std::string(PRINT_SWITCH_ANSWER)))
            << text;
    }
    // Nothing that passes no gate asks the knowledge base.
    for (const char* text : {"", "   ", "编号", "编号是多少", "怎么设置字号", "打印"}) {
        // Empty and blank texts, bare subject words and a lone "打印" all give no reply.
        EXPECT_EQ(shown(_assistant_new_feature_answer(text, counting)), "null") << text;
    }
    // Zero shows that neither the fixed print-switch reply nor the refused texts called the base.
    EXPECT_EQ(asked, 0);
    for (const char* text : {"打印页便捷勾选怎么用", "编号怎么设置", "编号日期", "字号0是什么意思",
                             "关联字段怎么用"}) {
        EXPECT_EQ(message_of(_assistant_new_feature_answer(text, counting)), "知识库答案") << text;
    }
    // Five texts give exactly five calls, so each question is sent to the base once.
    EXPECT_EQ(asked, 5);
}

TEST(FeatureAnswer, KnowledgeAnswerUnchangedOrNothing) {
    for (const char* text : {"字号0是什么意思", "关联字段怎么用", "打印页便捷勾选怎么用",
                             "编号怎么设置", "编辑中删除字段会怎样"}) {
        // The expected reply comes from the knowledge library itself. The ASSERT stops the test if
        // it is empty, since an empty expectation would not test the pass-through.
        const std::string expected = knowledge::answer(text);
        ASSERT_FALSE(expected.empty()) << text;
        EXPECT_EQ(shown(_assistant_new_feature_answer(text, real)), answer_reply(expected)) << text;
    }
    // The trimmed question is asked.
    std::string seen;
    const KnowledgeAnswer recording = [&seen](std::string_view q) {
        seen = std::string(q);
        return std::string();
    };
    EXPECT_EQ(shown(_assistant_new_feature_answer("  编号日期\n", recording)), "null");
    // The leading spaces and trailing newline were stripped before the base was asked.
    EXPECT_EQ(seen, "编号日期");
    // Unbound, failing or empty: nothing, and the chat turn goes on.
    const KnowledgeAnswer failing = [](std::string_view) -> std::string {
        throw std::runtime_error("knowledge base missing");
    };
    // This stub throws an int rather than a std::exception, so the handler has to catch any
    // exception type.
    const KnowledgeAnswer throwing_other = [](std::string_view) -> std::string { throw 3; };
    // A default-constructed KnowledgeAnswer holds no callable. Like the two throwing stubs, it
    // gives no reply instead of letting an error escape.
    for (const KnowledgeAnswer& answer : {KnowledgeAnswer{}, failing, throwing_other}) {
        EXPECT_EQ(shown(_assistant_new_feature_answer("字号0是什么意思", answer)), "null");
    }
}

TEST(PrintOffsetAdvice, PreviewRightPrintSkewed) {
    // The full reply is an app_command that opens the layout with empty args, plus the explanatory
    // message.
    const std::string advice =
        R"({"ok": true, "action": "app_command", "args": {"name": "open_layout", "args": {}}, )"
        R"("message": "预览正常但打印歪属于整体输出偏移，不是进纸问题。正在打开“整体位置微调”，按偏移方向调整 X/Y 后打一张测试页。"})";
    // Each text pairs a normal preview with skewed output. The last one says "不要打开" and still gets
    // the same opening command.
    for (const char* text : {"预览正常但打印歪了", "预览没问题，打出来歪", "预览对的，出纸偏",
                             "预览正常，为什么位置偏？不要打开"}) {
        EXPECT_EQ(shown(_assistant_preview_normal_offset(text)), advice) << text;
    }
    // Either half on its own, or a preview said to be abnormal, gives nothing.
    for (const char* text : {"打印歪了", "预览正常", "预览不正常，打印歪", ""}) {
        EXPECT_EQ(shown(_assistant_preview_normal_offset(text)), "null") << text;
    }
    // A JSON null text gives nothing.
    EXPECT_EQ(shown(_assistant_preview_normal_offset(nullptr)), "null");
    // Each reply is its own record.
    auto first = _assistant_preview_normal_offset("预览正常但打印歪了");
    (*first)["args"]["args"]["x"] = 1;
    // The first reply was modified and the same advice still comes back, so each call builds a new
    // record.
    EXPECT_EQ(shown(_assistant_preview_normal_offset("预览正常但打印歪了")), advice);
}

}  // namespace
}  // namespace vornel::assistant::reply_tables::test
