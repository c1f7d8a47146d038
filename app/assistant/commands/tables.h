// The local command resolver's fixed data: word tables, typo tables, guard lists, patterns,
// the short-command table and the vocabulary of actions and page commands it emits.
//
// Every list keeps its stored order, which is behaviour wherever a rule takes the first
// entry that applies (separators, typo pairs). A word is tested as a substring of the text,
// case kept, unless the rule compares whole texts.
#pragma once

#include "core/json.h"

#include <array>
#include <string_view>
#include <vector>

namespace vornel::assistant::commands {

using namespace std::string_view_literals;

template <std::size_t N>
using Words = std::array<std::string_view, N>;

struct TypoPair {
    std::string_view written;
    std::string_view becomes;
};

// --- entry, clean-up and first rules

// Requests for someone to make a template; tested on the text before any clean-up.
inline constexpr Words<14> TEMPLATE_SERVICE_WORDS{
    "免费制作模板"sv, "帮我做模板"sv, "帮我制作模板"sv, "可以给我做模板"sv, "给我做模板"sv,
    "帮我排版"sv,     "给我排版"sv,   "给我做排版"sv,   "帮我做排版"sv,     "可以给我做排版"sv,
    "帮我设计模板"sv, "定制模板"sv,   "代做模板"sv,     "做一套模板"sv};
inline constexpr Words<8> PAGE_QUESTION_WORDS{"当前界面"sv,   "现在界面"sv,      "当前页面"sv,
                                              "在哪个页面"sv, "打开了什么"sv,    "这个界面"sv,
                                              "界面状态"sv,   "现在是什么页面"sv};
// Compared whole with the trimmed request.
inline constexpr Words<4> ENTRY_PHRASES{"录入姓名"sv, "我要录入姓名"sv, "开始录入"sv, "录入内容"sv};
inline constexpr Words<5> INPUT_CHECK_WORDS{"检查录入"sv, "检查当前录入"sv, "录入检查"sv,
                                            "检查填写"sv, "纠错"sv};
inline constexpr Words<4> INPUT_CHECK_HOWTO_WORDS{"怎么"sv, "如何"sv, "教程"sv, "说明"sv};
inline constexpr Words<5> INPUT_CLEANUP_WORDS{"清理录入"sv, "整理录入"sv, "清理空格"sv,
                                              "去掉多余空格"sv, "清理内容"sv};
inline constexpr Words<3> PREPRINT_CHECK_WORDS{"打印前检查"sv, "打印检查"sv, "检查打印条件"sv};
inline constexpr Words<4> LAYOUT_CHECK_WORDS{"检查排版"sv, "排版检查"sv, "看看排版"sv,
                                             "排版有问题"sv};
inline constexpr Words<5> TEMPLATE_CHANGE_WORDS{"换一个模板"sv, "换个模板"sv, "换模板"sv,
                                                "更换模板"sv, "换一张模板"sv};
inline constexpr Words<6> TEMPLATE_CHANGE_HOWTO_WORDS{"怎么"sv, "如何"sv, "教程"sv,
                                                      "说明"sv, "区别"sv, "为什么"sv};
inline constexpr Words<3> PREVIEW_FINE_WORDS{"预览正常"sv, "预览没问题"sv, "预览对"sv};
inline constexpr Words<9> SKEWED_PRINT_WORDS{"打印歪"sv,     "打印偏"sv,   "打印出来歪"sv,
                                             "打印出来偏"sv, "打出来歪"sv, "出纸歪"sv,
                                             "出纸偏"sv,     "位置歪"sv,   "位置偏"sv};
// A right preview with a skewed print: the page command that opens the overall position
// adjustment, and its message. The reply tables' print-offset advice gives the same reply.
inline constexpr std::string_view OFFSET_COMMAND = "open_layout";
inline constexpr std::string_view SKEWED_PRINT_MESSAGE =
    "预览正常但打印歪属于整体输出偏移，不是进纸问题。正在打开“整体位置微调”，"
    "按偏移方向调整 X/Y 后打一张测试页。";

// Applied in order after the polite openings are removed.
inline constexpr std::array<TypoPair, 11> TYPO_TABLE_FIRST{{{"模版"sv, "模板"sv},
                                                            {"阵例"sv, "阵列"sv},
                                                            {"阵烈"sv, "阵列"sv},
                                                            {"字休"sv, "字体"sv},
                                                            {"记绿"sv, "记录"sv},
                                                            {"手几"sv, "手机"sv},
                                                            {"二围码"sv, "二维码"sv},
                                                            {"标鉴"sv, "标签"sv},
                                                            {"设制"sv, "设置"sv},
                                                            {"排板"sv, "排版"sv},
                                                            {"数居"sv, "数据"sv}}};
inline constexpr std::array<TypoPair, 5> TYPO_TABLE_SECOND{{{"整列"sv, "阵列"sv},
                                                            {"阵例"sv, "阵列"sv},
                                                            {"阵烈"sv, "阵列"sv},
                                                            {"正列"sv, "阵列"sv},
                                                            {"阵裂"sv, "阵列"sv}}};

// --- lists that several rule groups share
inline constexpr Words<4> HOWTO_WORDS_FOUR{"怎么"sv, "如何"sv, "教程"sv, "帮助"sv};
inline constexpr Words<9> HOWTO_WORDS_NINE{"怎么"sv, "如何"sv, "怎样"sv, "什么"sv, "为什么"sv,
                                           "步骤"sv, "方法"sv, "教程"sv, "帮助"sv};
inline constexpr Words<13> DIAGNOSE_WORDS{
    "诊断"sv,   "打印失败"sv, "打印没反应"sv, "偏位"sv, "重影"sv, "模糊"sv,      "闪退"sv,
    "打不开"sv, "启动失败"sv, "卡住"sv,       "报错"sv, "故障"sv, "打印机异常"sv};

// --- field edits, printer choice, toggles and fill confirmation
inline constexpr Words<5> EDIT_QUESTION_WORDS{"什么"sv, "怎么"sv, "多少"sv, "哪个"sv, "哪里"sv};
// Compared whole with the printer name asked for.
inline constexpr Words<5> PRINTER_NON_NAMES{"设置"sv, "自检"sv, "诊断"sv, "怎么"sv, "哪个"sv};
inline constexpr Words<11> CUSTOM_TEMPLATE_WORDS{
    "免费制作模板"sv, "帮我做模板"sv, "帮我制作模板"sv, "可以给我做模板"sv,
    "给我做模板"sv,   "帮我排版"sv,   "给我排版"sv,     "帮我设计模板"sv,
    "定制模板"sv,     "代做模板"sv,   "做一套模板"sv};
// Compared whole with the option name.
inline constexpr Words<3> HOUSEHOLD_OPTIONS{"合家"sv, "全家"sv, "阖家"sv};
inline constexpr Words<4> TOGGLE_OFF_VERBS{"取消"sv, "关闭"sv, "不要"sv, "去掉"sv};
// Option names holding any of these are no check box (`blocked`).
inline constexpr Words<40> TOGGLE_BLOCKED_WORDS{
    "当前"sv, "阵列"sv, "模板"sv, "记录"sv, "手机"sv, "二维码"sv, "批量"sv, "窗口"sv,
    "弹窗"sv, "助手"sv, "预览"sv, "纸张"sv, "设置"sv, "在线"sv,   "历史"sv, "数据"sv,
    "统计"sv, "关于"sv, "更新"sv, "反馈"sv, "联系"sv, "标签"sv,   "图表"sv, "队列"sv,
    "驱动"sv, "模型"sv, "任务"sv, "颜色"sv, "空白"sv, "出来"sv,   "机"sv,   "纸"sv,
    "偏"sv,   "浅"sv,   "卡"sv,   "脱机"sv, "拍照"sv, "图片"sv,   "识别"sv, "相册"sv};
// Names of screens and switches that later rules answer ("打开深色模式" is the theme, not a
// check box), blocked as well.
inline constexpr Words<8> TOGGLE_BLOCKED_SCREEN_WORDS{
    "打印页"sv, "牌位打印"sv, "位置微调"sv, "版本"sv, "深色"sv, "夜间"sv, "主题"sv, "扫码"sv};
// Compared whole with the lower-cased request.
inline constexpr Words<6> GREETINGS{"你好"sv, "您好"sv, "在吗"sv, "hello"sv, "hi"sv, "嗨"sv};
inline constexpr Words<3> PRINTING_PAGE_WORDS{"牌位打印"sv, "打印页"sv, "打印页面"sv};
inline constexpr Words<5> PAGE_VERBS{"切换"sv, "打开"sv, "进入"sv, "回到"sv, "去"sv};
inline constexpr Words<3> TEMPLATE_SWITCH_WORDS{"切换"sv, "选择"sv, "换成"sv};
inline constexpr Words<2> TEMPLATE_HOWTO_WORDS{"怎么"sv, "如何"sv};
// Tried in this order; the first that occurs splits the request.
inline constexpr Words<4> TEMPLATE_SEPARATORS{"切换到"sv, "切换为"sv, "选择"sv, "换成"sv};
// The word a template-switch request names (a tablet template).
inline constexpr std::string_view TABLET_WORD = "牌位";
// Compared whole with the bare request.
inline constexpr Words<7> CONFIRMATION_WORDS{"确认"sv, "确定"sv, "好的"sv, "可以"sv,
                                             "是的"sv, "嗯"sv,   "好"sv};
// Parts of the messages with which the assistant prepares a fill.
inline constexpr Words<2> FILL_MARKERS{"已识别姓名/地址，已填入"sv, "准备填入当前模板"sv};

// --- batch commands, short commands, contact, temple name and update
inline constexpr Words<6> BATCH_HOWTO_WORDS{"怎么"sv,   "如何"sv, "说明"sv,
                                            "为什么"sv, "教程"sv, "帮助"sv};
inline constexpr Words<7> CLEARING_HOWTO_WORDS{"怎么"sv, "如何"sv, "说明"sv, "为什么"sv,
                                               "教程"sv, "帮助"sv, "确认"sv};
inline constexpr Words<6> STEP_HOWTO_WORDS{"怎么"sv, "如何"sv, "步骤"sv,
                                           "方法"sv, "教程"sv, "帮助"sv};
inline constexpr Words<3> BATCH_PREVIEW_WORDS{"生成批量预览"sv, "批量生成预览"sv, "预览批量"sv};
inline constexpr Words<4> OPEN_BATCH_PREVIEW_WORDS{"打开批量预览"sv, "批量预览打开"sv,
                                                   "编辑阵列预览"sv, "逐格编辑阵列"sv};
inline constexpr Words<3> SAVE_BATCH_WORDS{"保存批量表格"sv, "保存整个批量"sv, "保存批量数据"sv};
inline constexpr Words<3> CLEAR_BATCH_WORDS{"清空批量表格"sv, "清空整个批量"sv, "清空批量数据"sv};
// The words of the row-delete pattern, for the quick test before it is searched.
inline constexpr std::string_view BATCH_WORD = "批量";
inline constexpr Words<3> ROW_DELETE_VERBS{"删除"sv, "删掉"sv, "去掉"sv};
inline constexpr Words<5> CONTACT_WORDS{"联系"sv, "客服"sv, "联系方式"sv, "加微信"sv, "微信号"sv};
inline constexpr Words<3> CONTACT_PHONE_WORDS{"手机打印"sv, "手机扫码"sv, "扫码打印"sv};
inline constexpr Words<6> TEMPLE_NAME_WORDS{"寺院"sv,     "系统名称"sv, "系统标题"sv,
                                            "软件名称"sv, "标题名称"sv, "寺院名称"sv};
inline constexpr Words<4> TEMPLE_CHANGE_VERBS{"改"sv, "设置"sv, "修改"sv, "换成"sv};
// Tried in this order; the first that occurs splits the request.
inline constexpr Words<3> TEMPLE_SEPARATORS{"为"sv, "成"sv, "叫"sv};
inline constexpr Words<7> UPDATE_QUESTION_WORDS{"有更新"sv,   "有没有更新"sv, "有新版本"sv,
                                                "最新版本"sv, "需要更新"sv,   "是不是最新"sv,
                                                "是否最新"sv};
// Compared whole with the trimmed request.
inline constexpr Words<6> UPDATE_COMMANDS{"更新"sv, "检查更新"sv, "检查新版本"sv,
                                          "升级"sv, "更新系统"sv, "软件更新"sv};

// --- print array, online libraries and template choice
// Orientation and layout words that, like "阵列", make a request about the print array.
inline constexpr Words<7> ARRAY_LAYOUT_WORDS{"横向"sv,     "纵向"sv, "横排"sv, "竖排"sv,
                                             "上下排列"sv, "上下"sv, "竖着"sv};
inline constexpr std::string_view ARRAY_WORD = "阵列";
inline constexpr std::string_view TIMES_SIGN = "×";
// The five how-to words of the array and template-choice rules.
inline constexpr Words<5> HOWTO_WORDS_FIVE{"怎么"sv, "如何"sv, "步骤"sv, "教程"sv, "帮助"sv};
inline constexpr Words<4> ARRAY_CANCEL_WORDS{"取消"sv, "关闭"sv, "清除"sv, "删除"sv};
// A single count laid out downwards (one column, n rows); "上下排列", "上下" and "竖着" as
// well, as they make the rule apply in the first place.
inline constexpr Words<6> ARRAY_VERTICAL_WORDS{"纵向"sv,     "竖排"sv, "行"sv,
                                               "上下排列"sv, "上下"sv, "竖着"sv};
inline constexpr Words<2> ONLINE_LIBRARY_WORDS{"在线模板"sv, "在线图片"sv};
inline constexpr Words<5> ONLINE_LIBRARY_VERBS{"更新"sv, "打开"sv, "查看"sv, "加载"sv, "刷新"sv};
inline constexpr Words<2> LAST_TEMPLATE_WORDS{"最后一张"sv, "最后一个"sv};
inline constexpr Words<4> TEMPLATE_NAME_VERBS{"切换到"sv, "切换为"sv, "换成"sv, "改用"sv};

// --- characters trimmed from both ends of extracted parts
// The bare request: the request without these at either end.
inline constexpr std::string_view BARE_TRIM = " \t\r\n，,。！!？?、：:";
// A new field value and a printer name.
inline constexpr std::string_view VALUE_TRIM = " ，,。";
inline constexpr std::string_view TEMPLATE_NAME_TRIM = " ：:，,。";
inline constexpr std::string_view TEMPLE_NAME_TRIM = " ：:，,。！!？?";

// --- patterns, as the rules write them
inline constexpr std::string_view POLITE_PREFIX_PATTERN =
    "^(?:谢谢|感谢|麻烦|请|帮我|帮忙|劳驾|辛苦了)\\s*[，,、:：]?\\s*";
// A field edit is EDIT_PATTERN_HEAD, the escaped label (or alias), EDIT_PATTERN_TAIL.
inline constexpr std::string_view EDIT_PATTERN_HEAD = "^(?:把)?";
inline constexpr std::string_view EDIT_PATTERN_TAIL =
    "\\s*(?:改成|改为|设置为|填为|填成|写成|换成|是|为)\\s*[:：]?\\s*(.+)$";
inline constexpr std::string_view PRINTER_CHOOSE_PATTERN =
    "^(?:选择|使用|切换到|换成|设置)\\s*打印机\\s*[:：]?\\s*(.+)$";
inline constexpr std::string_view PRINTER_CHANGE_PATTERN =
    "^打印机\\s*(?:改成|换成|设置为|使用)\\s*[:：]?\\s*(.+)$";
inline constexpr std::string_view TOGGLE_PATTERN =
    "^(取消|关闭|不要|去掉|打开|勾选|开启|要|打印)\\s*([\\u4e00-\\u9fa5A-Za-z0-9·]{2,12})$";
inline constexpr std::string_view BATCH_ROW_PATTERN =
    "(?:删除|删掉|去掉)\\s*批量\\s*第\\s*(\\d+)\\s*(?:条|行)";

// The counts of a print array: columns and rows, a times sign, rows and columns, one count.
inline constexpr std::string_view ARRAY_COLS_ROWS_PATTERN =
    "([零一二三四五六七八九十两\\d]+)\\s*列\\s*([零一二三四五六七八九十两\\d]+)\\s*行";
inline constexpr std::string_view ARRAY_TIMES_PATTERN =
    "([零一二三四五六七八九十两\\d]+)\\s*[×xX]\\s*([零一二三四五六七八九十两\\d]+)";
inline constexpr std::string_view ARRAY_ROWS_COLS_PATTERN =
    "([零一二三四五六七八九十两\\d]+)\\s*行\\s*([零一二三四五六七八九十两\\d]+)\\s*列";
inline constexpr std::string_view ARRAY_SINGLE_PATTERN =
    "([零一二三四五六七八九十两\\d]+)\\s*(?:张|个|列|行|位)";
// A template's position ("两" and "零" are not position numerals here).
inline constexpr std::string_view TEMPLATE_ORDINAL_PATTERN =
    "第\\s*([一二三四五六七八九十\\d]+)\\s*[张个]";
// Where a template's short name ends.
inline constexpr std::string_view SHORT_NAME_END_PATTERN = "[\\s（(]";

// --- the record queries
inline constexpr Words<3> THIS_MONTH_WORDS{"这个月"sv, "本月"sv, "当月"sv};
inline constexpr Words<2> TODAY_WORDS{"今天"sv, "今日"sv};
inline constexpr Words<2> YESTERDAY_WORDS{"昨天"sv, "昨日"sv};
// The finder's name patterns, tried in this order; the name is group 1.
inline constexpr Words<7> RECORD_NAME_PATTERNS{
    "信\\s*([\\u4e00-\\u9fa5]{2,4})"sv,
    "叫\\s*([\\u4e00-\\u9fa5]{2,4})"sv,
    "是\\s*([\\u4e00-\\u9fa5]{2,4})"sv,
    "找(?:一下|下)?\\s*(?:这个月|本月)?\\s*([\\u4e00-\\u9fa5]{2,4})"sv,
    "查(?:一下|下)?\\s*(?:这个月|本月)?\\s*([\\u4e00-\\u9fa5]{2,4})"sv,
    "搜索(?:一下|下)?\\s*([\\u4e00-\\u9fa5]{2,4})"sv,
    "查找(?:一下|下)?\\s*([\\u4e00-\\u9fa5]{2,4})"sv};
// A name before "的牌位", taken when no name pattern gave one.
inline constexpr std::string_view RECORD_NAME_FALLBACK_PATTERN = "([\\u4e00-\\u9fa5]{2,4})的牌位";
// A name ends before the first of these.
inline constexpr std::string_view RECORD_NAME_CUT_PATTERN = "的|牌位|记录|吗";
// Taken off the front of a name, each as often as it occurs there.
inline constexpr std::string_view RECORD_NAME_LEADING = "信叫是";
inline constexpr std::string_view SUCCESS_STATUS = "打印成功";
inline constexpr std::string_view FAILED_STATUS = "打印出错";

// --- the short-command table: a bare request equal to a phrase runs its page command
struct ShortCommand {
    std::string_view phrase;
    std::string_view command;
    core::Json args;  // the command's arguments record
};
// 95 phrases, grouped by page command; no phrase occurs twice.
const std::vector<ShortCommand>& short_commands();

// --- vocabulary of what the resolver emits
struct ActionRight {
    std::string_view action;
    std::string_view right;  // empty: no right needed
};
// The actions of the resolver's replies and the right the dispatcher's role check requires.
inline constexpr std::array<ActionRight, 16> ACTION_RIGHTS{
    {{"app_command"sv, "admin"sv},
     {"answer"sv, "read"sv},
     {"get_current_state"sv, "read"sv},
     {"out_of_scope"sv, ""sv},
     {"fill_fields"sv, "write"sv},
     {"toggle_field"sv, "write"sv},
     {"set_temple_name"sv, "settings"sv},
     {"set_print_array"sv, "write"sv},
     {"select_template_ordinal"sv, "write"sv},
     {"add_tag"sv, "admin"sv},
     {"set_theme"sv, "write"sv},
     {"set_mobile_access"sv, "write"sv},
     {"search_records"sv, "read"sv},
     {"stats_report"sv, "admin"sv},
     {"diagnose"sv, "admin"sv},
     {"delete_tag"sv, "admin"sv}}};
// The page commands (`AppCommand` names) the resolver emits.
inline constexpr Words<37> PAGE_COMMANDS{"open_contact"sv,
                                         "review_input"sv,
                                         "clean_input"sv,
                                         "preflight_print"sv,
                                         "review_layout"sv,
                                         "open_template_select"sv,
                                         "open_layout"sv,
                                         "set_printer"sv,
                                         "open_tab"sv,
                                         "select_template"sv,
                                         "generate_batch_preview"sv,
                                         "open_batch_preview"sv,
                                         "save_batch"sv,
                                         "clear_batch"sv,
                                         "batch_delete_row"sv,
                                         "batch_next_page"sv,
                                         "batch_prev_page"sv,
                                         "edit_template"sv,
                                         "open_model_selector"sv,
                                         "close_dialog"sv,
                                         "clear_fields"sv,
                                         "close_assistant"sv,
                                         "open_online_templates"sv,
                                         "open_online_images"sv,
                                         "open_batch"sv,
                                         "open_print_array"sv,
                                         "open_tag_manager"sv,
                                         "save_to_batch"sv,
                                         "print_current"sv,
                                         "new_template"sv,
                                         "open_history_stats"sv,
                                         "check_update"sv,
                                         "delete_template"sv,
                                         "clear_history"sv,
                                         "printer_diagnostics"sv,
                                         "backup"sv,
                                         "export_batch"sv};

}  // namespace vornel::assistant::commands
