// The first layout grammar: one field, `field` always present (empty for the current field).
#include "layout_fixture.h"

#include <gtest/gtest.h>

namespace vornel::assistant::layout_commands::test {
namespace {

// The exact help text the first grammar returns; any change to the reply must be copied here.
constexpr std::string_view FIRST_HELP =
    "可以直接指挥排版，例如：选中姓名、姓名左移5、地址右移5毫米、名称居中、姓名水平居中、"
    "姓名字号改成30、字号大一点、姓名宽度改成50、姓名文字居中、姓名旋转90度、姓名转正、姓名置顶、"
    "姓名上移一层、姓名复位。数字默认按像素，带“毫米”会换算。";

// Runs the first grammar alone, not chained, with the editor open and the row's labels as fields.
void expect_cases(const std::vector<Case>& cases) {
    for (const auto& c : cases) {
        EXPECT_EQ(shown(_assistant_layout_command(c.sentence, editor_with(c.labels))), c.expected)
            << c.sentence;
    }
}

// Help answers only the bare word 排版 after trimming, so 排版吧 and how-to questions give nothing.
// Adding maps 编号 to number, 段落 or a bare 字段 to paragraph, and 文本 to text shown as 文字. A picture
// word cancels the add, yet later rules still run on the current field.
TEST(FirstLayoutGrammar, HelpQuestionsAndAddingFields) {
    expect_cases({
        {" 排版 ", {}, answer(FIRST_HELP)},
        {"排版吧", {}, "nothing"},
        {"怎么让姓名居中", {"姓名"}, "nothing"},
        {"", {}, "nothing"},
        {"添加编号字段", {}, add_field("number", "编号")},
        {"插入一个段落", {}, add_field("paragraph", "段落")},
        {"帮我加个文本", {}, add_field("text", "文字")},
        {"新增字段", {}, add_field("paragraph", "段落")},
        {"添加一张图片", {}, "nothing"},
        // A picture word stops the add, not the later rules.
        {"插入照片文字居中",
         {},
         layout(R"({"field": "", "align": "center", "action": "align_text"})", "当前字段")},
    });
}

// The longest label wins (姓名 over 名). Equal lengths follow the order of the fields list. Labels
// match after normalisation but keep their spelling in the reply. With no label hit, 把X supplies
// the name, running on through 颜色. Without 把, 姓名往下 targets the current field. A select word wins
// over later action words.
TEST(FirstLayoutGrammar, OneTargetByTheLongestLabel) {
    expect_cases({
        {"姓名左移5",
         {"名", "姓名"},
         layout(R"({"field": "姓名", "dx": -5.0, "dy": 0, "action": "move"})", "姓名")},
        // Equal lengths: the page's order, not the position in the sentence.
        {"地址和姓名加粗",
         {"姓名", "地址"},
         layout(R"({"field": "姓名", "enabled": true, "action": "bold"})", "姓名")},
        {"姓名右移3毫米",
         {"（姓名）"},
         layout(R"({"field": "（姓名）", "dx": 9.0, "dy": 0, "action": "move"})", "（姓名）")},
        {"把地址右移",
         {},
         layout(R"({"field": "地址", "dx": 5.0, "dy": 0, "action": "move"})", "地址")},
        // "颜色" ends no name here: the run goes on to the end.
        {"把落款颜色加粗",
         {},
         layout(R"({"field": "落款颜色", "enabled": true, "action": "bold"})", "落款颜色")},
        {"姓名往下",
         {},
         layout(R"({"field": "", "dx": 0, "dy": 5.0, "action": "move"})", "当前字段")},
        {"选中姓名", {"姓名"}, layout(R"({"field": "姓名", "action": "select"})", "姓名")},
        {"选中姓名加粗", {"姓名"}, layout(R"({"field": "姓名", "action": "select"})", "姓名")},
        {"定位到落款", {}, layout(R"({"field": "落款", "action": "select"})", "落款")},
    });
}

// A font step needs 字号, so 大一点 alone gives nothing. Clearing words set width or height to null.
// Millimetres convert only for moves (3 mm → 9.0 above), so 50毫米 of width stays 50.0. 水平居中 goes to
// field alignment even after 文字. Colour and undo belong only to the main grammar.
TEST(FirstLayoutGrammar, ActionRules) {
    const std::vector<std::string> name = {"姓名"};
    expect_cases({
        {"姓名上移一层", name,
         layout(R"({"field": "姓名", "direction": "up", "action": "layer"})", "姓名")},
        {"姓名不加粗", name,
         layout(R"({"field": "姓名", "enabled": false, "action": "bold"})", "姓名")},
        {"姓名旋转-90度", name,
         layout(R"({"field": "姓名", "value": -90.0, "action": "rotate"})", "姓名")},
        {"姓名回正", name, layout(R"({"field": "姓名", "value": 0, "action": "rotate"})", "姓名")},
        {"字号大一点",
         {},
         layout(R"({"field": "", "delta": 2, "action": "font_delta"})", "当前字段")},
        {"大一点", {}, "nothing"},
        {"姓名字号调到24", name,
         layout(R"({"field": "姓名", "value": 24.0, "action": "font_size"})", "姓名")},
        {"宽自动", {}, layout(R"({"field": "", "value": null, "action": "width"})", "当前字段")},
        {"姓名宽度清除", name,
         layout(R"({"field": "姓名", "value": null, "action": "width"})", "姓名")},
        {"姓名高取消", name,
         layout(R"({"field": "姓名", "value": null, "action": "height"})", "姓名")},
        {"姓名 宽自动", name,
         layout(R"({"field": "姓名", "value": null, "action": "width"})", "姓名")},
        // Millimetres convert only for a move.
        {"姓名宽度改成50毫米", name,
         layout(R"({"field": "姓名", "value": 50.0, "action": "width"})", "姓名")},
        {"姓名文字靠右", name,
         layout(R"({"field": "姓名", "align": "right", "action": "align_text"})", "姓名")},
        // No 水平 before the word here: the field alignment rule takes it.
        {"姓名文字水平居中", name,
         layout(R"({"field": "姓名", "align": "center_h", "action": "align_field"})", "姓名")},
        {"姓名靠右", name,
         layout(R"({"field": "姓名", "align": "right", "action": "align_field"})", "姓名")},
        {"姓名水平居中", name,
         layout(R"({"field": "姓名", "align": "center_h", "action": "align_field"})", "姓名")},
        {"复位", {}, layout(R"({"field": "", "action": "reset"})", "当前字段")},
        {"下款左移5",
         {"下款"},
         layout(R"({"field": "下款", "dx": -5.0, "dy": 0, "action": "move"})", "下款")},
        {"保存一下", {}, "nothing"},
        // The main grammar's words that this one does not have.
        {"姓名颜色红色", name, "nothing"},
        {"撤销", {}, "nothing"},
    });
}

// An empty object, an array or no context at all gives nothing, even for the help word.
TEST(FirstLayoutGrammar, TheEditorGate) {
    for (const char* sentence : {"排版", "姓名左移5", "添加编号"}) {
        EXPECT_EQ(shown(_assistant_layout_command(sentence, Json::object())), "nothing");
        EXPECT_EQ(shown(_assistant_layout_command(sentence, Json::array())), "nothing");
        EXPECT_EQ(shown(_assistant_layout_command(sentence)), "nothing");
    }
}

}  // namespace
}  // namespace vornel::assistant::layout_commands::test
