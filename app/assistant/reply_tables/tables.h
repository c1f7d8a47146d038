// The fixed data of the assistant's local reply tables: word lists, rule tables and the
// texts of the replies, one named constant each.
//
// Every list and table keeps the order in which its handler tries it: the first rule whose
// words occur gives the reply, so reordering a table changes answers. A word is tested as a
// plain, case-sensitive substring of the question unless the table says it compares whole
// texts. Names in 「」 in the answers are buttons and areas of the user-interface page.
#pragma once

#include <cstddef>
#include <string_view>
#include <vector>

namespace vornel::assistant::reply_tables {

using Words = std::vector<std::string_view>;

// A word list and the answer it gives.
struct WordsAnswer {
    Words words;
    std::string_view answer;
};

// --- shared by the where-to-click guide, the current-screen gate and the feature answer

// "编号" together with one of these makes a question about the numbering field's settings.
inline constexpr std::string_view NUMBERING_WORD = "编号";
extern const Words NUMBERING_COMPANION_WORDS;  // 9

// --- where-to-click page answers

// One page's table: entries tried in order, then the overview answer.
struct PageTable {
    std::vector<WordsAnswer> entries;
    std::string_view overview;
};

// The words of the page name that select a table, tested in this order; batch rows present
// select the batch window table before any of them.
extern const Words BATCH_PAGE_WORDS;
extern const Words HISTORY_PAGE_WORDS;
extern const Words SETTINGS_PAGE_WORDS;
extern const Words TEMPLATE_PAGE_WORDS;
extern const Words PRINT_PAGE_WORDS;
extern const Words FEEDBACK_PAGE_WORDS;

extern const PageTable BATCH_WINDOW_TABLE;
extern const PageTable HISTORY_TABLE;
extern const PageTable SETTINGS_TABLE;
extern const PageTable TEMPLATE_MANAGEMENT_TABLE;
extern const PageTable PRINT_PAGE_TABLE;
extern const PageTable VERSION_FEEDBACK_TABLE;

// --- where-to-click guide

extern const Words GUIDE_QUESTION_WORDS;  // 8: a question must hold one
extern const Words TUTORIAL_WORDS;        // 9: with "模板", a question on making templates
inline constexpr std::string_view TEMPLATE_WORD = "模板";
extern const Words TROUBLE_WORDS;  // 14: a fault report, left to the troubleshooting handlers

// Answers that hold on every screen, before the editor's own.
extern const std::vector<WordsAnswer> EVERY_SCREEN_RULES;

// How an editor rule decides beyond its words.
enum class EditorRuleKind {
    plain,           // the words decide
    unless_printer,  // the words, and the question does not name the printer
    numbering,       // "编号" with a companion word, or one of the words
    shape,           // the shape command when an adding word occurs, else the answer
    panel,           // the answer names the right-hand panel's open tab
};
struct EditorRule {
    EditorRuleKind kind;
    Words words;
    std::string_view answer;  // empty for the panel rule, whose answer is built
};
extern const std::vector<EditorRule> EDITOR_RULES;  // 22, in order

// The link rule steps aside for questions on the printer.
inline constexpr std::string_view LINK_RULE_EXCEPTION = "打印机";
// With one of these, a shape question asks for a new shape, not for help.
extern const Words SHAPE_ADDING_WORDS;
// The shape's kind: the first row whose word occurs, else SHAPE_KIND_DEFAULT.
struct WordKind {
    std::string_view word;
    std::string_view kind;
};
extern const std::vector<WordKind> SHAPE_KINDS;
inline constexpr std::string_view SHAPE_KIND_DEFAULT = "rect";
inline constexpr std::string_view SHAPE_COMMAND = "editor_add_shape";
// The panel answer: PANEL_ANSWER_HEAD, the panel, PANEL_ANSWER_TAIL; the panel is
// PANEL_TAB_HEAD, the tab, PANEL_TAB_TAIL, or PANEL_DEFAULT without a tab.
inline constexpr std::string_view PANEL_ANSWER_HEAD = "先选中字段，再到";
inline constexpr std::string_view PANEL_ANSWER_TAIL =
    "里设置字体、字号、颜色、对齐和方向；改完看画布预览，最后点「保存模板」。";
inline constexpr std::string_view PANEL_TAB_HEAD = "右侧「";
inline constexpr std::string_view PANEL_TAB_TAIL = "」面板";
inline constexpr std::string_view PANEL_DEFAULT = "右侧「属性」面板";

// The open dialog's answers.
extern const Words DIALOG_ADDING_WORDS;  // 4: the generic dialog answer
inline constexpr std::string_view DIALOG_HEAD = "当前打开的是「";
inline constexpr std::string_view DIALOG_GENERIC_TAIL =
    "」窗口，按窗口里的按钮操作即可；说“关闭”可以关掉当前窗口。";
inline constexpr std::string_view DIALOG_MATCH_MIDDLE = "」窗口，直接点窗口里的「";
inline constexpr std::string_view DIALOG_MATCH_LIST = "」；其他可见按钮：";
inline constexpr std::string_view DIALOG_MATCH_TAIL = "。";
inline constexpr std::string_view DIALOG_LIST_MIDDLE = "」窗口。可见操作：";
inline constexpr std::string_view DIALOG_NO_BUTTONS = "按窗口内按钮操作";
inline constexpr std::string_view DIALOG_LIST_TAIL = "；说“关闭”可以关掉当前窗口。";
inline constexpr std::size_t DIALOG_MATCH_BUTTONS = 8;

// The visible-button answers and the named page's last answer.
inline constexpr std::string_view UNNAMED_PLACE = "当前界面";
inline constexpr std::string_view PLACE_HEAD = "当前在「";
inline constexpr std::string_view PLACE_MATCH_MIDDLE = "」，直接点「";
inline constexpr std::string_view PLACE_MATCH_LIST = "」。这个界面可见的操作有：";
inline constexpr std::string_view PLACE_MATCH_TAIL = "。";
inline constexpr std::string_view PLACE_LIST_MIDDLE = "」。可见操作：";
inline constexpr std::string_view PLACE_LIST_TAIL = "。请点对应按钮，或告诉我具体要做的操作。";
inline constexpr std::string_view PAGE_ONLY_TAIL =
    "」界面。请告诉我具体要添加、保存、删除或调整什么，我按这个界面说明位置。";
inline constexpr std::size_t VISIBLE_BUTTONS = 10;
inline constexpr std::string_view BUTTON_SEPARATOR = "、";

// --- current-screen description

extern const Words SURFACE_FEATURE_WORDS;  // 9: the newer features, left to their answers
inline constexpr std::string_view FONT_SIZE_WORD = "字号";
extern const Words FONT_SIZE_COMPANION_WORDS;  // 6
extern const Words TRIGGERS;                   // 30: a question about the current screen
extern const Words SURFACE_FAULT_WORDS;        // 9: a fault report

// Description line heads, in the order the lines are appended.
inline constexpr std::string_view LINE_PAGE = "当前页面：";
inline constexpr std::string_view LINE_TEMPLATE = "当前模板：";
inline constexpr std::string_view LINE_EDITOR = "当前在：";
inline constexpr std::string_view LINE_MODAL = "打开窗口：";
inline constexpr std::string_view LINE_MODAL_BUTTONS = "窗口按钮：";
// "打印阵列：%s 列 × %s 行，共 %s 张"
inline constexpr std::string_view LINE_ARRAY_HEAD = "打印阵列：";
inline constexpr std::string_view LINE_ARRAY_COLS = " 列 × ";
inline constexpr std::string_view LINE_ARRAY_ROWS = " 行，共 ";
inline constexpr std::string_view LINE_ARRAY_TAIL = " 张";
inline constexpr std::string_view LINE_FIELDS = "可填写字段：";
inline constexpr std::string_view LINE_FOCUS = "光标位置：";
inline constexpr std::string_view LINE_CONTROLS = "当前可用按钮：";
inline constexpr std::string_view LINE_MATCHED = "当前界面有这个按钮：";
inline constexpr std::size_t MODAL_BUTTONS_SHOWN = 12;
inline constexpr std::size_t FIELDS_SHOWN = 12;
inline constexpr std::size_t CONTROLS_SHOWN = 14;
inline constexpr std::size_t MATCHED_SHOWN = 4;
// Up to this many characters, a question also matches the controls that contain it.
inline constexpr std::size_t SHORT_QUESTION_CHARS = 12;
inline constexpr std::string_view SURFACE_UNREADABLE =
    "我暂时读不到当前界面信息，请说具体页面或操作。";

extern const Words FEATURE_QUESTION_WORDS;  // 4: the tail lists the screen's features
extern const Words HOWTO_QUESTION_WORDS;    // 4: the tail is the screen's how-to line
inline constexpr std::string_view FEATURE_LINES_HEAD = "主要功能：";
inline constexpr std::size_t FEATURE_LINES_SHOWN = 10;
inline constexpr std::string_view SURFACE_HINT = "需要我解释怎么操作，直接问“这个界面怎么操作”。";

// Which screen a row of the feature and how-to tables stands for.
enum class Screen {
    editor,          // `editor` non-empty
    modal_contains,  // `modal` holds one of the words
    modal,           // `modal` non-empty
    array,           // `array` a non-empty record
    page_contains,   // `page` holds one of the words
    otherwise,
};
struct ScreenLines {
    Screen screen;
    Words words;  // for the two "contains" screens
    Words lines;
};
extern const std::vector<ScreenLines> FEATURE_LINES;  // 11 rows
struct ScreenLine {
    Screen screen;
    Words words;
    std::string_view line;
};
extern const std::vector<ScreenLine> HOWTO_LINES;  // 8 rows

// --- small talk

// Trimmed from both ends after the white space.
inline constexpr std::string_view SMALLTALK_TRIM = "。！!？?，,；;";
extern const Words ACTION_WORDS;           // 21
extern const Words SMALLTALK_HOWTO_WORDS;  // 5
// The continue phrases: a whole text asking where the conversation stood. The chat
// pipeline's conversation memory keeps its last turn unchanged after them.
extern const Words CONTINUE_PHRASES;  // 8
extern const Words GREETINGS;         // 19

enum class SmalltalkTest {
    exact,           // the text is one of the phrases
    equals,          // the lower-cased text is one of the phrases, lower-cased
    contains,        // the text holds one of the phrases
    contains_short,  // as contains, for texts of at most SHORT_PRAISE_CHARS characters
};
// How a rule's message comes about.
enum class SmalltalkReply {
    fixed,          // `message`
    last_turn,      // the previous-turn summary
    what_now,       // `message` with the page, or WHAT_NOW_NO_PAGE
    page_state,     // the page-state summary
    examples,       // the example requests
    repeat_answer,  // the newest assistant answer of the history
};
struct SmalltalkRule {
    SmalltalkTest test;
    bool task_gated;  // steps aside for a text that asks for a task
    SmalltalkReply reply;
    Words phrases;
    std::string_view message;
};
extern const std::vector<SmalltalkRule> SMALLTALK_RULES;  // 27, in order
inline constexpr std::size_t SHORT_PRAISE_CHARS = 10;

// Rule 2: WHAT_NOW_HEAD, the page, WHAT_NOW_TAIL; WHAT_NOW_NO_PAGE without a page.
inline constexpr std::string_view WHAT_NOW_HEAD = "当前在";
inline constexpr std::string_view WHAT_NOW_TAIL =
    "。直接说要处理哪一项：填内容、换模板、批量预览、阵列设置还是打印。";
inline constexpr std::string_view WHAT_NOW_NO_PAGE =
    "先告诉我要处理哪一项：牌位录入、模板、批量、打印还是手机问题。";

// Rule 1, the previous-turn summary.
inline constexpr std::string_view LAST_USER = "刚才你说：";
inline constexpr std::string_view LAST_PAGE = "当前页面：";
inline constexpr std::string_view LAST_TEMPLATE = "当前模板：";
inline constexpr std::string_view LAST_ACTION = "刚才执行的动作：";
inline constexpr std::string_view LAST_RESULT = "刚才结果：";
inline constexpr std::size_t LAST_USER_CHARS = 120;
inline constexpr std::size_t LAST_RESULT_CHARS = 180;
extern const Words RETRY_PHRASES;  // the continue phrases that ask for a repeat
inline constexpr std::string_view RETRY_CLOSING =
    "需要重复时，直接说要执行的操作；删除、清空、打印等危险操作不会自动重复。";
inline constexpr std::string_view CONTINUE_CLOSING =
    "下一步直接说要处理哪一项：填内容、换模板、批量预览、阵列设置还是打印。";

// Rule 7, the page-state summary.
inline constexpr std::string_view STATE_PAGE = "当前页面：";
inline constexpr std::string_view STATE_TEMPLATE = "当前模板：";
inline constexpr std::string_view STATE_ARRAY = "打印阵列：";  // cols "×" rows
inline constexpr std::string_view STATE_ARRAY_BY = "×";
inline constexpr std::string_view STATE_BATCH_ROWS = "批量表格行数：";
inline constexpr std::string_view STATE_CLOSING =
    "下一步可以直接说要填内容、切换模板、生成批量预览或打印。";
inline constexpr std::string_view STATE_NONE =
    "先告诉我要处理哪一项：牌位录入、模板、批量打印、手机扫码还是打印故障。";

// Rule 21: EXAMPLES_HEAD, each example in “”, EXAMPLES_TAIL.
inline constexpr std::string_view EXAMPLES_HEAD = "可以直接说：";
extern const Words EXAMPLE_REQUESTS;  // 6
inline constexpr std::string_view EXAMPLES_TAIL = "。";

// Rule 22.
inline constexpr std::string_view REPEAT_HEAD = "刚才说的是：";
inline constexpr std::string_view REPEAT_NONE = "请把要查询、填写或打印的内容再说一次。";

// --- feature answers

extern const Words FEATURE_WORDS;               // 22
extern const Words PRINT_PAGE_EXCEPTION_WORDS;  // 7
inline constexpr std::string_view PRINT_SWITCH_WORD = "打印开关";
inline constexpr std::string_view QUICK_TICK_WORD = "便捷勾选";
inline constexpr std::string_view PRINT_PAGE_WORD = "打印页";
inline constexpr std::string_view PRINT_SWITCH_ANSWER =
    "文字、段落、编号字段的「属性」里都有打印开关和便捷勾选模式。关闭打印开关后，编辑和预览照常显示"
    "，"
    "打印时跳过该字段；开启便捷勾选后，打印页会出现开关，关闭开关本次不输出该内容。如果属性面板没看"
    "到"
    "这两个开关，先确认选中的是文字、段落或编号字段，图片字段没有这两项。";

}  // namespace vornel::assistant::reply_tables
