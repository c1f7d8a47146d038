// The main layout grammar: sentence, reported labels -> the reply as JSON text.
#include "layout_fixture.h"

#include <gtest/gtest.h>

namespace vornel::assistant::layout_commands::test {
namespace {

constexpr std::string_view MAIN_HELP =
    "可以指挥排版，例如：选中姓名、姓名左移5、地址右移5毫米、姓名和地址左对齐、所有文字加粗、"
    "所有文字字号30、姓名字号改成30、姓名颜色红色、姓名横排、所有文字行距10、姓名复制、撤销。"
    "数字默认像素，带毫米会换算。";

void expect_main_grammar_cases(const std::vector<Case>& cases) {
    for (const auto& c : cases) {
        EXPECT_EQ(shown(_assistant_layout_command_v2(c.sentence, editor_with(c.labels))),
                  c.expected)
            << c.sentence;
    }
}

TEST(MainLayoutGrammar, WholeSentencePhrasesComeBeforeEverythingElse) {
    const std::string undo =
        R"({"ok": true, "action": "app_command", "args": {"name": "editor_undo", "args": {}}, "message": "正在撤销模板编辑的最近一步。"})";
    const std::string save =
        R"({"ok": true, "action": "app_command", "args": {"name": "editor_save", "args": {}}, "message": "正在保存当前模板。"})";
    expect_main_grammar_cases({
        {"添加文字", {}, add_field("text", "文字")},
        {"  添加一个文字 ", {}, add_field("text", "文字")},
        {"添加字段", {}, add_field("paragraph", "段落")},
        {"加一个字段", {}, add_field("paragraph", "段落")},
        {"新增编号", {}, add_field("number", "编号")},
        {"添加一个文字字段", {}, "nothing"},  // no whole phrase, and no rule takes it
        {"怎么排版", {}, answer(MAIN_HELP)},  // before the how-to words
        {"排版", {}, answer(MAIN_HELP)},
        {"撤销", {}, undo},
        {"返回上一步", {}, undo},
        {"保存当前模板", {}, save},
        {"姓名怎么左移", {"姓名"}, "nothing"},
        {"为什么姓名加粗", {"姓名"}, "nothing"},
        {"", {}, "nothing"},
    });
}

TEST(MainLayoutGrammar, LabelHitsGiveFieldAndFields) {
    expect_main_grammar_cases({
        {"姓名和地址左对齐",
         {"姓名", "地址"},
         layout(
             R"({"field": "姓名", "fields": ["姓名", "地址"], "align": "left", "action": "align_multi"})",
             "姓名")},
        // Order of mention, not the page's order.
        {"地址和姓名加粗",
         {"姓名", "地址"},
         layout(
             R"({"field": "地址", "fields": ["地址", "姓名"], "enabled": true, "action": "bold"})",
             "地址")},
        // Overlapping labels both count, the longer one first.
        {"姓名2加粗",
         {"姓名", "姓名2"},
         layout(
             R"({"field": "姓名2", "fields": ["姓名2", "姓名"], "enabled": true, "action": "bold"})",
             "姓名2")},
        // A label the page repeats is one hit.
        {"姓名加粗",
         {"姓名", " 姓名 "},
         layout(R"({"field": "姓名", "enabled": true, "action": "bold"})", "姓名")},
        // Labels match after normalisation and keep their own spelling.
        {"姓名右移3毫米",
         {"（姓名）"},
         layout(R"({"field": "（姓名）", "dx": 9.0, "dy": 0, "action": "move"})", "（姓名）")},
        {"NAME 加粗",
         {"Name"},
         layout(R"({"field": "Name", "enabled": true, "action": "bold"})", "Name")},
        // Two hits but not aligned to each other: the field alignment rule.
        {"姓名和地址居中",
         {"姓名", "地址"},
         layout(
             R"({"field": "姓名", "fields": ["姓名", "地址"], "align": "center", "action": "align_field"})",
             "姓名")},
        // Content keeps one field.
        {"姓名和地址内容改成张三。",
         {"姓名", "地址"},
         layout(R"({"field": "姓名", "value": "张三。", "action": "content"})", "姓名")},
    });
}

TEST(MainLayoutGrammar, NameFromTheSentenceWhenNoLabelIsHit) {
    expect_main_grammar_cases({
        {"把地址右移",
         {},
         layout(R"({"field": "地址", "dx": 5.0, "dy": 0, "action": "move"})", "地址")},
        // "颜色" and "字体" end the name in this grammar.
        {"把落款颜色红色",
         {},
         layout(R"({"field": "落款", "value": "#d32f2f", "action": "color"})", "落款")},
        {"将称谓字体黑体",
         {"姓名"},
         layout(R"({"field": "称谓", "value": "'SimHei', '黑体', sans-serif", "action": "font"})",
                "称谓")},
        // A label hit wins over the pattern.
        {"把姓名右移",
         {"姓名"},
         layout(R"({"field": "姓名", "dx": 5.0, "dy": 0, "action": "move"})", "姓名")},
        {"姓名往下", {}, layout(R"({"dx": 0, "dy": 5.0, "action": "move"})", "当前字段")},
    });
}

TEST(MainLayoutGrammar, ScopesReplaceTheNamedFields) {
    expect_main_grammar_cases({
        {"所有文字加粗",
         {},
         layout(R"({"scope": "text", "enabled": true, "action": "bold"})", "全部文字")},
        // The text row is tested before the all row, which holds "全部".
        {"全部文字字号30",
         {},
         layout(R"({"scope": "text", "value": 30.0, "action": "font_size"})", "全部文字")},
        {"全部左移5",
         {},
         layout(R"({"scope": "all", "dx": -5.0, "dy": 0, "action": "move"})", "全部字段")},
        {"所有文字左对齐",
         {},
         layout(R"({"scope": "text", "align": "left", "action": "align_text"})", "全部文字")},
        {"全部图片置顶",
         {},
         layout(R"({"scope": "image", "direction": "top", "action": "layer"})", "全部图片")},
        {"姓名和地址全部段落居中",
         {"姓名", "地址"},
         layout(R"({"scope": "paragraph", "align": "center", "action": "align_field"})",
                "全部段落")},
        // Copy and content need a field, which a scope takes away.
        {"所有编号复制", {}, "nothing"},
    });
}

TEST(MainLayoutGrammar, OrdinalSelection) {
    const auto select = [](int n) {
        return R"({"ok": true, "action": "app_command", "args": {"name": "layout_field", "args": {"fields": [], "index": )" +
               std::to_string(n) + R"(, "action": "select"}}, "message": "正在选中第 )" +
               std::to_string(n) + R"( 个字段。"})";
    };
    expect_main_grammar_cases({
        {"选中第二十三个字段", {"姓名"}, select(23)},
        {"选中第十个图层", {}, select(10)},
        {"选择第十三个字段", {}, select(13)},
        {"定位到第二十个文字", {}, select(20)},
        {"选中第 12 个字段", {}, select(12)},
        {"选中第三字段", {}, select(3)},
        {"选中第十二三个字段", {}, select(10)},  // the rest after 十 is no single digit word
        {"选中第两个字段", {}, select(2)},
        // Zero is no ordinal: the sentence goes on and no rule takes it.
        {"选中第零个字段", {}, "nothing"},
        // Without a selecting word the ordinal is not read.
        {"第三个字段加粗", {}, layout(R"({"enabled": true, "action": "bold"})", "当前字段")},
    });
}

TEST(MainLayoutGrammar, Rename) {
    expect_main_grammar_cases({
        {"把姓名的名称改成亡者姓名",
         {"姓名"},
         R"({"ok": true, "action": "app_command", "args": {"name": "layout_field", "args": {"field": "姓名", "action": "rename_label", "value": "亡者姓名"}}, "message": "正在把“姓名”的名称改为“亡者姓名”。"})"},
        // No label: the old name itself; the new name loses its end punctuation.
        {"将落款标签改为敬启！",
         {},
         R"({"ok": true, "action": "app_command", "args": {"name": "layout_field", "args": {"field": "落款", "action": "rename_label", "value": "敬启"}}, "message": "正在把“落款”的名称改为“敬启”。"})"},
        // An empty new name goes on with the later steps.
        {"姓名名称改成。", {"姓名"}, "nothing"},
    });
}

TEST(MainLayoutGrammar, OperationRules) {
    const std::vector<std::string> name = {"姓名"};
    expect_main_grammar_cases({
        {"姓名上移一层", name,
         layout(R"({"field": "姓名", "direction": "up", "action": "layer"})", "姓名")},
        {"姓名复制", name, layout(R"({"field": "姓名", "action": "copy"})", "姓名")},
        {"复制", name, "nothing"},
        {"姓名文字改成 张三 ", name,
         layout(R"({"field": "姓名", "value": "张三", "action": "content"})", "姓名")},
        {"姓名横排", name,
         layout(R"({"field": "姓名", "value": "horizontal", "action": "direction"})", "姓名")},
        {"姓名竖着", name,
         layout(R"({"field": "姓名", "value": "vertical", "action": "direction"})", "姓名")},
        {"姓名颜色红色", name,
         layout(R"({"field": "姓名", "value": "#d32f2f", "action": "color"})", "姓名")},
        {"姓名颜色粉色", name, "nothing"},
        {"姓名字体楷体", name,
         layout(R"({"field": "姓名", "value": "'KaiTi', '楷体', serif", "action": "font"})",
                "姓名")},
        {"所有文字行距10",
         {},
         layout(R"({"scope": "text", "value": 10.0, "action": "line_spacing"})", "全部文字")},
        {"姓名字间距-1.5", name,
         layout(R"({"field": "姓名", "value": -1.5, "action": "letter_spacing"})", "姓名")},
        {"姓名透明度改成50", name,
         layout(R"({"field": "姓名", "value": 50.0, "action": "opacity"})", "姓名")},
        {"姓名取消加粗", name,
         layout(R"({"field": "姓名", "enabled": false, "action": "bold"})", "姓名")},
        {"姓名旋转-90度", name,
         layout(R"({"field": "姓名", "value": -90.0, "action": "rotate"})", "姓名")},
        {"姓名转正", name, layout(R"({"field": "姓名", "value": 0, "action": "rotate"})", "姓名")},
        {"姓名字号改成30", name,
         layout(R"({"field": "姓名", "value": 30.0, "action": "font_size"})", "姓名")},
        {"姓名字号大一点", name,
         layout(R"({"field": "姓名", "delta": 2, "action": "font_delta"})", "姓名")},
        {"字号缩小", {}, layout(R"({"delta": -2, "action": "font_delta"})", "当前字段")},
        {"姓名大一点", name, "nothing"},
        {"姓名宽度50", name,
         layout(R"({"field": "姓名", "value": 50.0, "action": "width"})", "姓名")},
        {"姓名高为12.5", name,
         layout(R"({"field": "姓名", "value": 12.5, "action": "height"})", "姓名")},
        {"宽度自动", {}, layout(R"({"value": null, "action": "width"})", "当前字段")},
        {"高度取消", {}, layout(R"({"value": null, "action": "height"})", "当前字段")},
        {"宽自动", {}, "nothing"},  // the bare 宽 is the first grammar's
        {"姓名文字靠右", name,
         layout(R"({"field": "姓名", "align": "right", "action": "align_text"})", "姓名")},
        {"姓名内容水平居中", name,
         layout(R"({"field": "姓名", "align": "center", "action": "align_text"})", "姓名")},
        {"姓名左对齐", name,
         layout(R"({"field": "姓名", "align": "left", "action": "align_field"})", "姓名")},
        {"姓名水平居中", name,
         layout(R"({"field": "姓名", "align": "center_h", "action": "align_field"})", "姓名")},
        {"姓名复位", name, layout(R"({"field": "姓名", "action": "reset"})", "姓名")},
    });
}

TEST(MainLayoutGrammar, MoveStepsAndUnits) {
    const std::vector<std::string> labels = {"姓名", "地址"};
    expect_main_grammar_cases({
        {"地址右移5毫米", labels,
         layout(R"({"field": "地址", "dx": 15.0, "dy": 0, "action": "move"})", "地址")},
        {"姓名上移", labels,
         layout(R"({"field": "姓名", "dx": 0, "dy": -5.0, "action": "move"})", "姓名")},
        {"姓名左移2.5像素", labels,
         layout(R"({"field": "姓名", "dx": -2.5, "dy": 0, "action": "move"})", "姓名")},
        {"姓名下移2mm", labels,
         layout(R"({"field": "姓名", "dx": 0, "dy": 6.0, "action": "move"})", "姓名")},
        // Units are case-sensitive: MM is none.
        {"姓名左移5MM", labels,
         layout(R"({"field": "姓名", "dx": -5.0, "dy": 0, "action": "move"})", "姓名")},
        // A full-width digit converts by its value.
        {"姓名左移５", labels,
         layout(R"({"field": "姓名", "dx": -5.0, "dy": 0, "action": "move"})", "姓名")},
        {"姓名左边一点", labels,
         layout(R"({"field": "姓名", "dx": -5.0, "dy": 0, "action": "move"})", "姓名")},
        {"往左", {}, layout(R"({"dx": -5.0, "dy": 0, "action": "move"})", "当前字段")},
    });
}

// A direction character inside a word or a label is no direction.
TEST(MainLayoutGrammar, DirectionCharactersInsideWordsDoNotMove) {
    expect_main_grammar_cases({
        {"下款左移5",
         {"下款"},
         layout(R"({"field": "下款", "dx": -5.0, "dy": 0, "action": "move"})", "下款")},
        {"上联往下3",
         {"上联", "下联"},
         layout(R"({"field": "上联", "dx": 0, "dy": 3.0, "action": "move"})", "上联")},
        {"下联向左",
         {"上联", "下联"},
         layout(R"({"field": "下联", "dx": -5.0, "dy": 0, "action": "move"})", "下联")},
        {"保存一下", {}, "nothing"},
        {"上一步", {}, "nothing"},
        {"下联", {"上联", "下联"}, "nothing"},
    });
}

TEST(MainLayoutGrammar, TheEditorGateAndOddContexts) {
    const Json closed[] = {
        Json(nullptr),
        Json::object(),
        Json::array({"editor_open"}),
        Json("editor"),
        Json::parse(R"({"editor_open": false, "editor": "", "fields": ["姓名"]})"),
        Json::parse(R"({"editor_open": 0, "editor": []})")};
    for (const Json& ctx : closed) {
        for (const char* sentence : {"撤销", "添加文字", "姓名左移5"}) {
            EXPECT_EQ(shown(_assistant_layout_command_v2(sentence, ctx)), "nothing") << ctx.dump();
        }
    }
    // The editor is open when either key is set.
    EXPECT_NE(shown(_assistant_layout_command_v2("撤销", Json::parse(R"({"editor": "open"})"))),
              "nothing");
    // Odd `fields` values only mean that no label is hit; entries are read as text.
    for (const char* fields :
         {R"("姓名")", R"({"姓名": 1})", R"(null)", R"([null, {"a": 1}, 3, "", "  "])"}) {
        Json ctx = Json::parse(std::string(R"({"editor_open": true, "fields": )") + fields + "}");
        EXPECT_EQ(shown(_assistant_layout_command_v2("姓名加粗", ctx)),
                  layout(R"({"enabled": true, "action": "bold"})", "当前字段"))
            << fields;
    }
    EXPECT_EQ(shown(_assistant_layout_command_v2(
                  "3加粗", Json::parse(R"({"editor_open": true, "fields": [3, null]})"))),
              layout(R"({"field": "3", "enabled": true, "action": "bold"})", "3"));
    // A text that is not a string is read as its text; a false one as the empty sentence.
    EXPECT_EQ(shown(_assistant_layout_command_v2(Json(nullptr), editor_with())), "nothing");
    EXPECT_EQ(shown(_assistant_layout_command_v2(Json(0), editor_with())), "nothing");
}

}  // namespace
}  // namespace vornel::assistant::layout_commands::test
