// Elliptical commands: the batch rules only in the batch context (and each of its four
// tests), the template ordinal anywhere, the three screen questions, the number rules, the
// normalisation and its 28-character limit, and inputs of any kind.
#include "core/text.h"
#include "assistant/chat/context_handlers.h"
#include "assistant/chat/stages.h"
#include "chat_fixture.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace vornel::assistant::chat::testing {
namespace {

// Builds the reply expected for a recognised app command. The command name and its own arguments
// sit nested under "args", next to the spoken message.
Json command(const char* name, Json args, const char* message) {
    return Json{{"ok", true},
                {"action", "app_command"},
                {"args", {{"name", name}, {"args", std::move(args)}}},
                {"message", message}};
}

// The reply expected for a screen question is a get_current_state action that carries only a
// message and no arguments.
Json elliptical_state(const std::string& message) {
    return Json{{"ok", true}, {"action", "get_current_state"}, {"message", message}};
}

// The reply expected for a template ordinal. The index is one-based, and "第0个模板" expects 1, so
// zero is raised to the first template. "last" is false in every expectation built here.
Json ordinal(int index, const std::string& message) {
    return Json{{"ok", true},
                {"action", "select_template_ordinal"},
                {"args", {{"index", index}, {"last", false}}},
                {"message", message}};
}

// One input row. text and context are Json so that non-string inputs can be fed. topic is the
// assistant topic set on the memory before the call. An expected value of nullptr means the input
// is not recognised.
struct EllipticalCase {
    Json text;
    Json context;
    const char* topic;
    Json expected;
};

// Each case gets a fresh ConversationState, so one row's topic cannot leak into the next. On
// failure the message dumps text, context and topic to identify the row.
void run(const std::vector<EllipticalCase>& cases) {
    for (const EllipticalCase& c : cases) {
        conversation::ConversationState memory;
        memory.set_assistant_topic(c.topic);
        EXPECT_EQ(_assistant_elliptical_command(c.text, c.context, memory), c.expected)
            << c.text.dump() << " " << c.context.dump() << " topic " << c.topic;
    }
}

// A non-zero batch_page, which on its own opens the batch context in these cases. The page value 3
// is also what the page question reports back.
const Json BATCH = Json{{"batch_page", 3}};

TEST(EllipticalCommand, BatchRulesOnlyInTheBatchContext) {
    const Json next = command("batch_next_page", Json::object(), "正在翻到下一页。");
    const Json previous = command("batch_prev_page", Json::object(), "正在翻到上一页。");
    // The first rows try each of the four ways in, one at a time: the "batch" topic, a non-empty
    // batch_page (even the string "2"), a non-empty batch_rows, or the "批量打印表格" modal. The
    // "template" topic, a plain "打印" modal, zero, false, null and a non-object context all leave
    // it closed.
    run({
        // the four tests of the batch context, each alone
        {"下一页", nullptr, "batch", next},
        {"下一页", nullptr, "template", nullptr},
        {"下一页", Json{{"batch_page", "2"}}, "", next},
        {"下一页", Json{{"batch_rows", Json::array({1})}}, "", next},
        {"下一页", Json{{"modal", "批量打印表格"}}, "", next},
        // empty values do not count
        {"下一页", Json{{"batch_page", 0}, {"batch_rows", Json::array()}, {"modal", "打印"}}, "",
         nullptr},
        {"下一页", Json{{"batch_page", false}, {"modal", nullptr}}, "", nullptr},
        {"下一页", "batch", "", nullptr},
        {"后一页", BATCH, "", next},
        {"下页", BATCH, "", next},
        {"上一页", BATCH, "", previous},
        {"前一页", BATCH, "", previous},
        {"上页", BATCH, "", previous},
        {"上一页吧", BATCH, "", nullptr},
        {"删除它", BATCH, "", elliptical_state("请说是第几条或第几行，例如“删除第3条”；删除前会再次确认。")},
        {"删掉它", BATCH, "", elliptical_state("请说是第几条或第几行，例如“删除第3条”；删除前会再次确认。")},
        {"去掉它", nullptr, "", nullptr},
        // pages and rows outside the batch context are nothing, not template ordinals
        {"第2页", nullptr, "", nullptr},
        {"第3条", nullptr, "", nullptr},
    });
}

// Pages come back zero-based in args while the message stays one-based, so "第十二页" gives page 11
// and "第 12 页". Page 0 maps to index 0 and is shown as page 1. Chinese numerals are read here up
// to 二十, "一百" is refused, and "第一二页" reads as page 1. After the "批量" prefix a space is refused,
// though spaces around the digits pass.
TEST(EllipticalCommand, PageAndRowNumbers) {
    // Rows take full-width digits, so "第１行" gives index 0. They do not take Chinese numerals or
    // the "个" counter. A delete verb in front is optional.
    run({
        {"批量第 2 页！", BATCH, "",
         command("batch_goto_page", Json{{"page", 1}}, "正在打开批量第 2 页。")},
        {"第十二页", BATCH, "",
         command("batch_goto_page", Json{{"page", 11}}, "正在打开批量第 12 页。")},
        {"第两页", BATCH, "",
         command("batch_goto_page", Json{{"page", 1}}, "正在打开批量第 2 页。")},
        {"第0页", BATCH, "",
         command("batch_goto_page", Json{{"page", 0}}, "正在打开批量第 1 页。")},
        {"第二十页", BATCH, "",
         command("batch_goto_page", Json{{"page", 19}}, "正在打开批量第 20 页。")},
        {"第一百页", BATCH, "", nullptr},
        {"第３页", BATCH, "", nullptr},  // pages take ASCII digits only, rows any digit
        {"第一二页", BATCH, "",
         command("batch_goto_page", Json{{"page", 0}}, "正在打开批量第 1 页。")},
        {"批量 第2页", BATCH, "", nullptr},
        {"第3条", BATCH, "",
         command("batch_delete_row", Json{{"index", 2}}, "正在删除批量第 3 条。")},
        {"删掉第3行", BATCH, "",
         command("batch_delete_row", Json{{"index", 2}}, "正在删除批量第 3 条。")},
        {"删除 第 12 条。", BATCH, "",
         command("batch_delete_row", Json{{"index", 11}}, "正在删除批量第 12 条。")},
        {"去掉第１行", BATCH, "",
         command("batch_delete_row", Json{{"index", 0}}, "正在删除批量第 1 条。")},
        {"第0条", BATCH, "",
         command("batch_delete_row", Json{{"index", 0}}, "正在删除批量第 1 条。")},
        {"第三条", BATCH, "", nullptr},
        {"删除第3个", BATCH, "", nullptr},
    });
}

// Template ordinals match with no context and even under the batch topic. A leading "选" or a
// trailing "吧" rejects the whole input, so the pattern must cover the text from end to end.
TEST(EllipticalCommand, TemplateOrdinalInAnyContext) {
    run({
        {"第2个模板", nullptr, "", ordinal(2, "正在选择第 2 个模板。")},
        {"第二模板", BATCH, "batch", ordinal(2, "正在选择第 2 个模板。")},
        {"第 3 个 模板?", nullptr, "", ordinal(3, "正在选择第 3 个模板。")},
        {"第十一个模板", nullptr, "", ordinal(11, "正在选择第 11 个模板。")},
        {"第0个模板", nullptr, "", ordinal(1, "正在选择第 1 个模板。")},
        {"选第2个模板", nullptr, "", nullptr},
        {"第2个模板吧", nullptr, "", nullptr},
    });
}

// 35 labels are built but only the first 30 are expected in the listing, so the field list is cut
// after 30 names joined by "、".
TEST(EllipticalCommand, ScreenQuestions) {
    Json labels = Json::array();
    std::vector<std::string> first30;
    for (int i = 1; i <= 35; ++i) {
        labels.push_back("字段" + std::to_string(i));
        if (i <= 30) first30.push_back("字段" + std::to_string(i));
    }
    std::string listed = "当前模板字段：";
    for (std::size_t i = 0; i < first30.size(); ++i) listed += (i ? "、" : "") + first30[i];
    // The empty focused_field, blank labels and the number 0 are skipped, and the remaining labels
    // are trimmed. So " 姓名 " answers as the current field, and the list holds only 姓名 and 地址.
    const Json some =
        Json{{"focused_field", ""}, {"fields", Json::array({"", " 姓名 ", "地址", 0})}};
    // A fields value that is not an array (the string "姓名"), or one with no usable label, gives
    // the no-selected-field answer. batch_page " 2 " is trimmed. A zero page reports that no batch
    // table is open, even under the batch topic, and a trailing "呢" is not matched.
    run({
        {"当前字段是什么", some, "", elliptical_state("当前字段：姓名")},
        {"这个字段是什么", Json{{"focused_field", " 阳上 "}, {"fields", Json::array({"姓名"})}}, "",
         elliptical_state("当前字段：阳上")},
        {"这个字段叫什么", Json{{"fields", Json::array({"", nullptr})}}, "",
         elliptical_state("当前没有选中字段。")},
        {"当前字段叫什么", Json{{"fields", "姓名"}}, "", elliptical_state("当前没有选中字段。")},
        {"当前模板有哪些字段", some, "", elliptical_state("当前模板字段：姓名、地址")},
        {"这个模板有哪些字段", Json{{"fields", labels}}, "", elliptical_state(listed)},
        {"模板字段有哪些", nullptr, "", elliptical_state("当前没有读取到模板字段。")},
        {"现在批量第几页", BATCH, "", elliptical_state("当前批量页码：3")},
        {"批量第几页", Json{{"batch_page", " 2 "}}, "", elliptical_state("当前批量页码：2")},
        {"当前批量第几页", Json{{"batch_page", 0}}, "batch", elliptical_state("当前没有打开批量表格。")},
        {"当前批量第几页呢", BATCH, "", nullptr},
    });
}

TEST(EllipticalCommand, NormalisationAndItsLimit) {
    // Half-width and full-width punctuation plus spaces, repeated three times, are stripped from
    // both ends before matching.
    const std::string marks = core::repeat("。！!？?，,；; ", 3);
    // 28 characters after normalisation still count; 29 do not
    const std::string ok28 = "第" + core::repeat(" ", 23) + "2个模板";
    const std::string over29 = "第" + core::repeat(" ", 24) + "2个模板";
    // A tab, a newline and the ideographic space U+3000 trim at the ends like spaces. Non-string
    // texts, invalid UTF-8 at either end and a 120,000-character text all give nullptr and do not
    // throw.
    run({
        {marks + ok28 + marks, nullptr, "", ordinal(2, "正在选择第 2 个模板。")},
        {" \t" + over29 + "\n", nullptr, "", nullptr},
        {"  下一页！？ ", BATCH, "",
         command("batch_next_page", Json::object(), "正在翻到下一页。")},
        {"下一页\u3000", BATCH, "", command("batch_next_page", Json::object(), "正在翻到下一页。")},
        {"下一页。\u3000。", BATCH, "", nullptr},  // inner white space is not trimmed
        {"。！", BATCH, "", nullptr},
        {"", BATCH, "", nullptr},
        {nullptr, BATCH, "", nullptr},
        {false, BATCH, "", nullptr},
        {2, BATCH, "", nullptr},
        {Json::array({"下一页"}), BATCH, "", nullptr},
        {"\xff下一页", BATCH, "", nullptr},
        {"下一页\xc3", BATCH, "", nullptr},
        {core::repeat("下一页", 40000), BATCH, "", nullptr},
    });
}

// Through the full pipeline, the topic set on the fixture's memory alone opens the batch context
// for "下一页". With the topic "print", a template ordinal is still chosen when the context carries
// batch_rows.
TEST(EllipticalCommand, ChainPositionOneReadsTheConversationTopic) {
    ChatFixture f;
    bind_program_stages(f.pipeline());
    f.memory.set_assistant_topic("batch");
    conversation::TurnContext turn;
    conversation::TurnBinding bind(turn);
    EXPECT_EQ(f.pipeline()._assistant_chat_impl("下一页"),
              command("batch_next_page", Json::object(), "正在翻到下一页。"));
    f.memory.set_assistant_topic("print");
    EXPECT_EQ(f.pipeline()._assistant_chat_impl("第2个模板", Json{{"batch_rows", 4}}),
              ordinal(2, "正在选择第 2 个模板。"));
}

}  // namespace
}  // namespace vornel::assistant::chat::testing
