// The two grammars as the chat pipeline chains them, and input that is no instruction at all.
#include "layout_fixture.h"

#include "core/text.h"

#include <gtest/gtest.h>

#include <string>

namespace vornel::assistant::layout_commands::test {
namespace {

TEST(LayoutCommandChain, TheFirstGrammarAnswersOnlyWhatTheMainOneLeaves) {
    const std::vector<Case> cases = {
        // Selecting by name, adding in free wording, clearing by the bare 宽 / 高.
        {"选中姓名", {"姓名"}, layout(R"({"field": "姓名", "action": "select"})", "姓名")},
        {"插入一个编号", {}, add_field("number", "编号")},
        {"宽自动", {}, layout(R"({"field": "", "value": null, "action": "width"})", "当前字段")},
        {"高取消", {}, layout(R"({"field": "", "value": null, "action": "height"})", "当前字段")},
        // Overlapping labels: the main grammar names both, the first grammar the longer.
        {"姓名2左移5",
         {"姓名", "姓名2"},
         layout(
             R"({"field": "姓名2", "fields": ["姓名2", "姓名"], "dx": -5.0, "dy": 0, "action": "move"})",
             "姓名2")},
        {"选中姓名2",
         {"姓名", "姓名2"},
         layout(R"({"field": "姓名2", "action": "select"})", "姓名2")},
        // The main grammar answers first wherever it can.
        {"姓名左移5",
         {"姓名"},
         layout(R"({"field": "姓名", "dx": -5.0, "dy": 0, "action": "move"})", "姓名")},
        {"添加文字", {}, add_field("text", "文字")},
        // Direction characters inside labels and words.
        {"下联左移5",
         {"上联", "下联", "左联"},
         layout(R"({"field": "下联", "dx": -5.0, "dy": 0, "action": "move"})", "下联")},
        {"左联上移",
         {"上联", "下联", "左联"},
         layout(R"({"field": "左联", "dx": 0, "dy": -5.0, "action": "move"})", "左联")},
        {"选中上联",
         {"上联", "下联", "左联"},
         layout(R"({"field": "上联", "action": "select"})", "上联")},
        {"上联调一下", {"上联", "下联", "左联"}, "nothing"},
        {"保存一下", {"上联", "下联"}, "nothing"},
        {"上一步", {"上联", "下联"}, "nothing"},
        {"回到上一步", {}, "nothing"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(shown(chained(c.sentence, editor_with(c.labels))), c.expected) << c.sentence;
    }
    // With the editor closed neither grammar answers.
    for (const char* sentence : {"选中姓名", "插入一个编号", "宽自动", "排版"}) {
        EXPECT_EQ(shown(chained(sentence, Json::parse(R"({"fields": ["姓名"]})"))), "nothing");
    }
}

// Long, blank, control and foreign-digit sentences, huge numbers and odd values: a reply or
// nothing, never an error.
TEST(LayoutCommandChain, BadInputGivesAReplyOrNothing) {
    const std::string digits400 = core::repeat("9", 400);
    const std::vector<Case> cases = {
        {core::repeat("甲", 100000), {"姓名"}, "nothing"},
        {core::repeat("甲 ", 50000) + "名称改成", {"姓名"}, "nothing"},
        {core::repeat(" \t\u3000", 1000), {}, "nothing"},
        {"\x01\x02\x1b\x7f", {}, "nothing"},
        {"姓名\x1c左移5",
         {"姓名"},
         layout(R"({"field": "姓名", "dx": -5.0, "dy": 0, "action": "move"})", "姓名")},
        // Long runs of white space read as one blank, except in a new content.
        {"姓名字号" + core::repeat(" ", 50000) + "30",
         {"姓名"},
         layout(R"({"field": "姓名", "value": 30.0, "action": "font_size"})", "姓名")},
        {"姓名文字" + core::repeat("\u3000", 50000) + "x", {"姓名"}, "nothing"},
        {"姓名文字改成张  \t三",
         {"姓名"},
         layout(R"({"field": "姓名", "value": "张  \t三", "action": "content"})", "姓名")},
        // Other scripts' digits are digits.
        {"姓名左移٣",
         {"姓名"},
         layout(R"({"field": "姓名", "dx": -3.0, "dy": 0, "action": "move"})", "姓名")},
        {"姓名字号१२",
         {"姓名"},
         layout(R"({"field": "姓名", "value": 12.0, "action": "font_size"})", "姓名")},
        // A number that is no finite double makes its rule not fire; later rules still may.
        {"姓名左移" + digits400, {"姓名"}, "nothing"},
        {"姓名字号" + digits400 + "复位",
         {"姓名"},
         layout(R"({"field": "姓名", "action": "reset"})", "姓名")},
        {"姓名宽度" + digits400, {"姓名"}, "nothing"},
        {"姓名左移0." + digits400,
         {"姓名"},
         layout(R"({"field": "姓名", "dx": -1.0, "dy": 0, "action": "move"})", "姓名")},
        // An ordinal of 400 digits is the largest index.
        {"选中第" + digits400 + "个字段",
         {},
         R"({"ok": true, "action": "app_command", "args": {"name": "layout_field", "args": {"fields": [], "index": 9223372036854775807, "action": "select"}}, "message": "正在选中第 9223372036854775807 个字段。"})"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(shown(chained(c.sentence, editor_with(c.labels))), c.expected)
            << c.sentence.substr(0, 60);
    }
    // Text that is not valid UTF-8 is no instruction.
    EXPECT_EQ(shown(chained(std::string("\xff\xfe左移5"), editor_with({"\xff"}))), "nothing");
}

TEST(LayoutCommandNorm, DropsSpaceBracketsAndQuotesAndLowerCases) {
    EXPECT_EQ(norm(Json("「姓 名」“A”（B）(c)\"d\"'E'\u3000")), "姓名abcde");
    EXPECT_EQ(norm(Json(nullptr)), "");
    EXPECT_EQ(norm(Json(0)), "");
    EXPECT_EQ(norm(Json(12)), "12");
}

}  // namespace
}  // namespace vornel::assistant::layout_commands::test
