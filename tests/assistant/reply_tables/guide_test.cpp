// The where-to-click guide and its page answer tables: gates, the rules on every screen,
// the template-editor rules, the dialog and visible-button answers, with the knowledge
// library's real matcher, scripted ones and none.
#include "assistant/reply_tables/tables.h"
#include "reply_fixture.h"

#include <gtest/gtest.h>

#include <stdexcept>

namespace vornel::assistant::reply_tables::test {
namespace {

const ControlMatcher real_matcher = ui_map_control_matcher();

std::string guide(const Json& text, const Json& context = nullptr,
                  const ControlMatcher& matcher = real_matcher) {
    return message_of(_assistant_ui_guide(text, context, matcher));
}

const std::string EDITOR = R"({"editor_open": true})";

TEST(UiGuide, GatesDeclineTutorialsFaultsAndNonQuestions) {
    const Json print_page = ctx(R"({"page": "打印页", "controls": ["打印"]})");
    for (const char* text :
         {"", "   ", "打印", "保存模板",                 // no question word
          "怎么新建模板", "模板怎么编辑", "怎么做模板",  // making templates
          "打印偏移在哪里调", "位置偏了怎么办", "打印机脱机怎么办", "怎么总是报错"}) {
        EXPECT_EQ(guide(text, print_page), "null") << text;
    }
    // "新建" without "模板" passes the gate: the template page's entry 2 answers.
    EXPECT_EQ(guide("新建在哪", ctx(R"({"page": "模板管理"})")),
              "模板管理页顶部点「新建模板」，填写名称、宽高和底色后进入编辑器；也可以点「免费制作」"
              "联系排版。");
}

TEST(UiGuide, EveryScreenRulesComeFirstAndKeepLetterCase) {
    const std::string picture(EVERY_SCREEN_RULES[0].answer);
    const std::string photo(EVERY_SCREEN_RULES[1].answer);
    // Also with the editor open, where editor rule 12 lists "导入图片" too.
    EXPECT_EQ(guide("导入图片在哪", ctx(EDITOR.c_str())), picture);
    EXPECT_EQ(guide("怎么导入图片"), picture);
    EXPECT_EQ(guide("OCR在哪里", ctx(R"({"page": "打印页"})")), photo);
    EXPECT_EQ(guide("拍照识别怎么用"), photo);
    // Lower-case letters are another word: without a context nothing else can answer.
    EXPECT_EQ(guide("ocr在哪里"), "null");
    EXPECT_EQ(guide("保存按钮在哪"), "null");
    EXPECT_EQ(guide("保存按钮在哪", "not a record"), "null");
}

TEST(UiGuide, ShapeRuleAddsAShapeOrExplainsShapes) {
    struct Case {
        const char* text;
        const char* kind;  // nullptr: the shape answer
    };
    const Case cases[] = {
        {"怎么加一个圆形", "ellipse"}, {"如何画一个圆角矩形", "roundRect"}, {"怎么加直线", "line"},
        {"边框怎么加", "rect"},        {"椭圆形状怎么添加", "ellipse"},     {"矩形在哪", nullptr},
        {"边框调整在哪里", nullptr},  // rule 8 holds "边框" and comes before the resizing rule
    };
    const Json editor = ctx(EDITOR.c_str());
    for (const Case& c : cases) {
        const auto reply = _assistant_ui_guide(c.text, editor, real_matcher);
        if (c.kind == nullptr) {
            EXPECT_EQ(message_of(reply), EDITOR_RULES[7].answer) << c.text;
        } else {
            EXPECT_EQ(shown(reply),
                      std::string(R"({"ok": true, "action": "app_command", "args": {"name": )"
                                  R"("editor_add_shape", "args": {"kind": ")") +
                          c.kind + "\"}}}")
                << c.text;
        }
    }
    // With the editor closed, shapes are nobody's business here.
    EXPECT_EQ(guide("怎么加一个圆形", ctx(R"({"editor_open": false, "editor": ""})")), "null");
}

TEST(UiGuide, EditorRulesInOrderWithTheirConditions) {
    const Json editor = ctx(R"({"editor": "模板编辑器", "page": "首页"})");
    // The editor counts as open through `editor` too.
    EXPECT_EQ(guide("关联字段怎么设置", editor), EDITOR_RULES[1].answer);
    // A question naming the printer skips the link rule and goes on; here to the numbering
    // rule through "设置", and with nothing later, to the page.
    EXPECT_EQ(guide("关联打印机怎么设置编号", editor), EDITOR_RULES[2].answer);
    EXPECT_EQ(
        guide("关联打印机在哪里", editor),
        "当前在「首页」界面。请告诉我具体要添加、保存、删除或调整什么，我按这个界面说明位置。");
    EXPECT_EQ(guide("编号怎么设置", editor), EDITOR_RULES[2].answer);
    EXPECT_EQ(guide("初始编号在哪", editor), EDITOR_RULES[2].answer);
    // "在哪" and "哪里" are no numbering companions.
    EXPECT_EQ(
        guide("编号在哪里", editor),
        "当前在「首页」界面。请告诉我具体要添加、保存、删除或调整什么，我按这个界面说明位置。");
    EXPECT_EQ(guide("自动字号在哪", editor), EDITOR_RULES[3].answer);
    EXPECT_EQ(guide("怎么把背景图换掉", editor), EDITOR_RULES[11].answer);
    EXPECT_EQ(guide("怎么返回", editor), EDITOR_RULES[13].answer);
    EXPECT_EQ(guide("怎么调大小", editor), EDITOR_RULES[17].answer);
    EXPECT_EQ(guide("图层顺序怎么调", editor), EDITOR_RULES[19].answer);
    EXPECT_EQ(guide("画布怎么放大", editor), EDITOR_RULES[20].answer);
    EXPECT_EQ(guide("这里怎么用", editor), EDITOR_RULES[21].answer);
}

TEST(UiGuide, PanelAnswerNamesTheOpenTab) {
    EXPECT_EQ(guide("字体在哪里改", ctx(R"({"editor_open": 1, "right_tab": " 内容图层 "})")),
              "先选中字段，再到右侧「内容图层」面板里设置字体、字号、颜色、对齐和方向；改完看画布预"
              "览，最后点「保存模板」。");
    EXPECT_EQ(guide("颜色怎么改", ctx(EDITOR.c_str())),
              "先选中字段，再到右侧「属性」面板里设置字体、字号、颜色、对齐和方向；改完看画布预览，"
              "最后点「保存模板」。");
}

TEST(UiGuide, OpenDialogAlwaysAnswers) {
    const Json dialog = ctx(R"({"modal": "标签管理", "page": "打印页",
        "controls": ["添加标签", "删除标签", "重命名", "确定", "取消", "关闭", "上移", "下移",
                     "导入", "导出", "帮助"]})");
    EXPECT_EQ(guide("怎么用", dialog),
              "当前打开的是「标签管理」窗口，按窗口里的按钮操作即可；说“关闭”可以关掉当前窗口。");
    // The editor's rule 22 answers "怎么用" first when the editor is open.
    Json editor_dialog = dialog;
    editor_dialog["editor_open"] = true;
    EXPECT_EQ(guide("怎么用", editor_dialog), EDITOR_RULES[21].answer);
    // A match lists the first 8 buttons, the match kept among them.
    EXPECT_EQ(guide("删除标签在哪", dialog),
              "当前打开的是「标签管理」窗口，直接点窗口里的「删除标签」；其他可见按钮：添加标签、删"
              "除标签、重命名、确定、取消、关闭、上移、下移。");
    // No match: the first 10.
    EXPECT_EQ(guide("颜色在哪里", dialog),
              "当前打开的是「标签管理」窗口。可见操作：添加标签、删除标签、重命名、确定、取消、关闭"
              "、上移、下移、导入、导出；说“关闭”可以关掉当前窗口。");
    EXPECT_EQ(
        guide("颜色在哪里", ctx(R"({"modal": "标签管理"})")),
        "当前打开的是「标签管理」窗口。可见操作：按窗口内按钮操作；说“关闭”可以关掉当前窗口。");
    // Unbound or failing matcher: the no-match form.
    const std::string no_match =
        "当前打开的是「标签管理」窗口。可见操作：添加标签、删除标签、重命名、确定、取消、关闭、上移"
        "、下移、导入、导出；说“关闭”可以关掉当前窗口。";
    EXPECT_EQ(guide("删除标签在哪", dialog, {}), no_match);
    const ControlMatcher failing = [](std::string_view,
                                      const std::vector<std::string>&) -> std::string {
        throw std::runtime_error("no alias table");
    };
    EXPECT_EQ(guide("删除标签在哪", dialog, failing), no_match);
}

TEST(UiGuide, VisibleButtonsAndTheNamedPage) {
    std::vector<std::string> asked;
    const ControlMatcher scripted = [&asked](std::string_view question,
                                             const std::vector<std::string>& controls) {
        asked.push_back(std::string(question) + "|" + std::to_string(controls.size()));
        return std::string("导出");
    };
    const Json buttons = ctx(R"({"controls": [" 新建 ", "", null, 7, "导出", "a", "b", "c", "d",
                                             "e", "f", "g", "h"]})");
    // Entries are texts, trimmed, empty ones dropped; `null` is written "None".
    EXPECT_EQ(guide(" 哪个按钮导出 ", buttons, scripted),
              "当前在「当前界面」，直接点「导出」。这个界面可见的操作有：新建、None、7、导出、a、b"
              "、c、d、e、f。");
    ASSERT_EQ(asked.size(), 1u);
    EXPECT_EQ(asked[0], "哪个按钮导出|12");  // the trimmed question, all the buttons
    Json named = buttons;
    named["page"] = "首页";
    EXPECT_EQ(guide("哪里能看帮助", named, {}),
              "当前在「首页」。可见操作：新建、None、7、导出、a、b、c、d、e、f。请点对应按钮，或告"
              "诉我具体要做的操作。");
    // The editor open with no rule of its own: the later steps still run.
    named["editor_open"] = true;
    EXPECT_EQ(guide("哪里能看帮助", named, {}),
              "当前在「首页」。可见操作：新建、None、7、导出、a、b、c、d、e、f。请点对应按钮，或告"
              "诉我具体要做的操作。");
    // A page that selects no table and no buttons: the page's own line; no page: nothing.
    EXPECT_EQ(
        guide("在哪", ctx(R"({"page": " 首页 ", "controls": "打印"})")),
        "当前在「首页」界面。请告诉我具体要添加、保存、删除或调整什么，我按这个界面说明位置。");
    EXPECT_EQ(guide("在哪", ctx(R"({"page": "", "controls": {"a": 1}})")), "null");
}

TEST(PageAnswers, TableSelectionAndEntries) {
    struct Case {
        const char* question;
        const char* page;
        bool batch_rows;
        const char* expected;  // nullptr: nothing
    };
    const Case cases[] = {
        // Batch rows select the batch window on any page, before the print page's tags.
        {"标签在哪", "打印页", true,
         "当前是批量打印窗口：表格逐行编辑，左侧可删除行，底部翻页；导入、导出和打印按钮都在这个窗"
         "口里。"},
        {"怎么加行", "批量打印", false,
         "批量打印窗口里可以逐行填写，或点「导入 CSV」批量导入；每页 20 行，用底部翻页。"},
        {"在哪保存", "批量", false,
         "批量打印窗口可以导出当前批量表格；导出后在提示的文件夹查看，先用 CSV 留档再打印。"},
        {"报表在哪", "数据统计", false,
         "历史记录页点顶部「数据统计」查看年度/月度数量、模板分布和来源；统计只读，不改记录。"},
        {"删除全部在哪", "历史记录", false,
         "清空记录在历史记录页底部「清空所有历史记录」；操作不可恢复，先导出或备份 data。"},
        // "设置" comes before "打印", "模板" before "打印".
        {"在哪", "打印设置", false,
         "当前是系统设置页：打印机、纸张、手机访问、寺院名称/"
         "LOGO、主题和备份恢复都在这个页面分组里。"},
        {"在哪", "模板打印", false,
         "当前是模板管理页：顶部可以新建模板、打开在线模板；模板卡片上可以编辑、复制、删除和调整顺"
         "序。"},
        {"导入在哪", "系统设置", false,
         "系统设置页底部有「导出系统备份」和「导入系统备份」；导入会覆盖当前数据，先备份当前 "
         "data。"},
        {"LOGO在哪换", "系统设置", false,
         "系统设置页可以修改寺院名称、上传或清除 LOGO；LOGO 只影响界面，不会自动加入模板。"},
        {"logo在哪换", "系统设置", false,
         "当前是系统设置页：打印机、纸张、手机访问、寺院名称/"
         "LOGO、主题和备份恢复都在这个页面分组里。"},
        {"下载在哪", "模板管理", false,
         "模板管理页点「在线模板」打开模板库，选择后下载到本地；下载后检查纸张、字段和打印机绑定"
         "。"},
        {"excel怎么导", "打印页", false,
         "当前是牌位打印页：先选择模板，填写姓名、地址等内容，看左侧预览，确认后点打印；打印阵列、"
         "批量打印和手机扫码入口在工具栏。"},
        {"Excel怎么导", "打印页", false,
         "打印页点「批量打印」或「保存到批量」；批量表格支持导入 CSV、逐行编辑和分页打印。"},
        {"位置在哪调", "打印页", false,
         "打印页点「整体位置微调」调整 X/Y；只改输出位置，不改字段内容。"},
        {"改模板在哪", "打印页", false,
         "打印页点「编辑当前模板」进入模板编辑器；改完保存模板再打印。"},
        {"阵列在哪", "牌位打印", false,
         "打印页点「打印阵列」设置行列、间距和纸张；取消阵列就把行列改回 1×1。"},
        {"客服在哪", "关于", false,
         "更新与反馈页点「联系方式」打开二维码；也可以说“帮我做模板”打开联系入口。"},
        {"怎么升级", "问题反馈", false,
         "更新与反馈页点「检查更新」查看版本；安装更新前先备份 data，升级过程中不要关闭安装器。"},
        {"在哪", "首页", false, nullptr},
    };
    for (const Case& c : cases) {
        const auto reply = page_answer(c.question, c.page, c.batch_rows);
        if (c.expected == nullptr) {
            EXPECT_EQ(shown(reply), "null") << c.question << " / " << c.page;
        } else {
            EXPECT_EQ(shown(reply), answer_reply(c.expected)) << c.question << " / " << c.page;
        }
    }
    // Through the guide: "偏移" never reaches the print page's position entry, nor
    // "编辑模板" its entry 6; batch rows are read as set or not.
    EXPECT_EQ(guide("偏移在哪", ctx(R"({"page": "打印页"})")), "null");
    EXPECT_EQ(guide("编辑模板在哪", ctx(R"({"page": "打印页"})")), "null");
    EXPECT_EQ(guide("标签在哪", ctx(R"({"page": "打印页", "batch_rows": 3})")),
              "当前是批量打印窗口：表格逐行编辑，左侧可删除行，底部翻页；导入、导出和打印按钮都在这"
              "个窗口里。");
    EXPECT_EQ(guide("标签在哪", ctx(R"({"page": "打印页", "batch_rows": 0})")),
              "打印页的「标签管理」可以添加/重命名/删除标签；打印时选择标签，记录会归到该标签。");
}

}  // namespace
}  // namespace vornel::assistant::reply_tables::test
