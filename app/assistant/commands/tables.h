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
// check box), blocked as well; so are the help, tutorial, manual, shortcut and font screens
// and the assistant itself ("关闭AI"; compared case-sensitively, as the close phrase is).
inline constexpr Words<14> TOGGLE_BLOCKED_SCREEN_WORDS{
    "打印页"sv, "牌位打印"sv, "位置微调"sv, "版本"sv,   "深色"sv,   "夜间"sv, "主题"sv,
    "扫码"sv,   "帮助"sv,     "教程"sv,     "使用说明"sv, "快捷键"sv, "字体"sv, "AI"sv};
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

// --- template, history, statistics, diagnosis and tag commands
// Compared whole with the request.
inline constexpr Words<7> SAVE_TO_BATCH_PHRASES{
    "加入批量"sv, "加入批量表格"sv, "保存到批量"sv, "保存当前到批量"sv,
    "保存批量"sv, "存批量"sv,       "批量保存"sv};
inline constexpr Words<3> PRINT_CURRENT_WORDS{"打印当前"sv, "立即打印"sv, "打印这一张"sv};
// Where the printer name starts, tried in this order; the first that occurs cuts the request.
inline constexpr Words<3> PRINTER_NAME_SEPARATORS{"切换到"sv, "选择"sv, "换成"sv};
inline constexpr Words<2> CLEAR_HISTORY_WORDS{"清空历史"sv, "清空所有记录"sv};
inline constexpr Words<2> OPEN_STATS_WORDS{"打开统计"sv, "查看统计"sv};
// Asking how to use something is no fault to diagnose.
inline constexpr Words<4> USAGE_WORDS{"怎么用"sv, "如何用"sv, "怎么设置"sv, "如何使用"sv};
inline constexpr Words<4> STATS_OPEN_QUESTIONS{"怎么打开"sv, "如何打开"sv, "怎么查看"sv,
                                               "如何查看"sv};
inline constexpr Words<5> STATS_REPORT_WORDS{"报告"sv, "这个月"sv, "本月"sv, "统计一下"sv,
                                             "数据"sv};
// The page's `modal` while the tag manager is open.
inline constexpr std::string_view TAG_MANAGER_MODAL = "标签管理";
inline constexpr Words<4> ADD_TAG_VERBS{"添加"sv, "新增"sv, "加个"sv, "加一个"sv};
// Removed from the add-tag request in this order, every occurrence, all six.
inline constexpr Words<6> ADD_TAG_PREFIXES{"添加标签"sv, "新增标签"sv, "添加"sv,
                                           "新增"sv,     "加个标签"sv, "加一个标签"sv};
inline constexpr Words<4> DELETE_BY_DATE_WORDS{"某天"sv, "按日期"sv, "一批记录"sv, "批量删除"sv};
inline constexpr Words<3> DELETE_RECORD_WORDS{"第一条"sv, "记录"sv, "第一条记录"sv};

// The messages of the page commands, the add-tag reply and the two explanations, in the order
// of the rules that give them.
inline constexpr std::string_view SAVE_TO_BATCH_MESSAGE = "正在保存到批量。";
inline constexpr std::string_view PRINT_CURRENT_MESSAGE = "请先查看预览再确认打印。";
inline constexpr std::string_view NEW_TEMPLATE_MESSAGE = "正在打开新建模板。";
inline constexpr std::string_view DELETE_TEMPLATE_MESSAGE = "请确认删除当前模板。";
inline constexpr std::string_view SET_PRINTER_MESSAGE = "正在选择打印机。";
inline constexpr std::string_view CLEAR_HISTORY_MESSAGE = "请确认清空历史。";
inline constexpr std::string_view OPEN_STATS_MESSAGE = "正在打开统计。";
inline constexpr std::string_view STATS_QUESTION_MESSAGE = "正在打开数据统计。";
inline constexpr std::string_view ADD_TAG_MESSAGE = "正在添加标签：%s";
inline constexpr std::string_view DELETE_BY_DATE_MESSAGE =
    "按日期删除记录：先在历史记录筛选日期，确认后逐条删除；删除不可恢复，批量清空会删除全部记录。";
inline constexpr std::string_view DELETE_RECORD_MESSAGE =
    "删除记录需要先打开历史记录，选择具体记录并确认；我不会按“第一条”盲删。";

// --- navigation, maintenance, theme, field list, record and phone-access commands
inline constexpr Words<7> OPEN_WORDS{"打开"sv, "进入"sv, "切换到"sv, "跳到"sv,
                                     "看下"sv, "查看"sv, "看看"sv};
// One row of the screens an opening word leads to: the words of its test (empty: unused), a
// whole trimmed request that also holds it (empty: none), the page command and its `tab`
// (empty: an empty arguments record). The first row whose test holds wins.
struct NavigationRow {
    Words<3> words;
    std::string_view exact;
    std::string_view command;
    std::string_view tab;
};
inline constexpr std::array<NavigationRow, 10> NAVIGATION{{
    {{"系统设置"sv, ""sv, ""sv}, "打开设置"sv, "open_tab"sv, "settings"sv},
    {{"历史"sv, "记录"sv, ""sv}, ""sv, "open_tab"sv, "history"sv},
    {{"模板管理"sv, ""sv, ""sv}, ""sv, "open_tab"sv, "template"sv},
    {{"更新"sv, "关于"sv, "版本"sv}, ""sv, "open_tab"sv, "about"sv},
    {{"在线模板"sv, ""sv, ""sv}, ""sv, "open_online_templates"sv, ""sv},
    {{"在线图片"sv, ""sv, ""sv}, ""sv, "open_online_images"sv, ""sv},
    {{"标签管理"sv, ""sv, ""sv}, ""sv, "open_tag_manager"sv, ""sv},
    {{"打印阵列"sv, ""sv, ""sv}, ""sv, "open_print_array"sv, ""sv},
    {{"位置微调"sv, ""sv, ""sv}, ""sv, "open_layout"sv, ""sv},
    {{"批量"sv, ""sv, ""sv}, ""sv, "open_batch"sv, ""sv},
}};
inline constexpr std::string_view OPEN_SCREEN_MESSAGE = "正在打开。";
inline constexpr Words<5> UPDATE_CHECK_BLOCK_WORDS{"自动"sv, "开关"sv, "关闭"sv, "开启"sv,
                                                   "设置"sv};
inline constexpr Words<5> PRINTER_CHECK_WORDS{"打印机诊断"sv, "检查打印机"sv, "打印机自检"sv,
                                              "打印自检"sv, "自检打印机"sv};
inline constexpr Words<5> BACKUP_VERBS{"做"sv, "生成"sv, "导出"sv, "现在"sv, "一下"sv};
inline constexpr Words<2> EXPORT_HISTORY_WORDS{"历史"sv, "打印记录"sv};
inline constexpr Words<3> EXPORT_WORDS{"表格"sv, "批量"sv, "记录"sv};
inline constexpr std::string_view EXPORT_HISTORY_MESSAGE =
    "导出历史记录：打开“历史记录”，先按日期或标签筛选，再使用导出功能生成表格；导出前建议先备份。";
inline constexpr Words<4> THEME_WORDS{"浅色"sv, "深色"sv, "夜间模式"sv, "主题"sv};
inline constexpr Words<4> THEME_BLOCK_WORDS{"系统主题"sv, "主题是什么"sv, "主题说明"sv,
                                            "主题怎么"sv};
inline constexpr Words<2> DARK_THEME_WORDS{"深色"sv, "夜间"sv};
inline constexpr std::string_view THEME_MESSAGE = "正在切换为%s模式。";
inline constexpr std::string_view THEME_HINT = "可以说“打开浅色模式”或“切换到深色模式”。";
inline constexpr Words<7> MAKE_TEMPLATE_WORDS{"做模板"sv,      "制作模板"sv, "新建模板"sv,
                                              "创建模板"sv,    "加模板"sv,   "模板怎么制作"sv,
                                              "模板怎么保存"sv};
inline constexpr std::string_view MAKE_TEMPLATE_MESSAGE =
    "模板制作：进入“模板管理”→“新建模板”，填写模板名称、宽高和底色，可导入底图；"
    "点“添加文字/段落/图片”增加字段；选中字段后在字段样式里设置字体、字号、字宽、方向、颜色和位置；"
    "最后点“保存模板”。需要代做模板或排版，说“帮我做模板”或“帮我排版”，会打开联系方式二维码。";
inline constexpr Words<2> FIELD_LIST_WORDS{"字段"sv, "哪些"sv};
inline constexpr Words<5> FIELD_LIST_BLOCK_WORDS{"怎么"sv, "如何"sv, "添加"sv, "增加"sv, "新增"sv};
inline constexpr std::size_t FIELD_LIST_LIMIT = 20;
inline constexpr std::string_view FIELD_LIST_MESSAGE = "当前模板字段：";
inline constexpr std::string_view PAGE_STATE_READ_MESSAGE = "已读取当前页面状态。";
inline constexpr Words<4> FIND_WORDS{"找"sv, "查"sv, "搜索"sv, "牌位"sv};
inline constexpr Words<9> FIND_OBJECT_WORDS{"牌位"sv, "记录"sv, "这个月"sv, "本月"sv, "信"sv,
                                            "叫"sv,   "法会"sv, "搜索"sv,   "查找"sv};
inline constexpr Words<5> COUNT_WORDS{"多少"sv, "几张"sv, "几份"sv, "打了多少"sv, "打印了多少"sv};
inline constexpr Words<7> COUNT_OBJECT_WORDS{"记录"sv, "打印"sv, "张"sv,  "份"sv,
                                             "成功"sv, "失败"sv, "统计"sv};
inline constexpr Words<6> COUNT_BLOCK_WORDS{"名字"sv, "姓名"sv, "地址"sv,
                                            "写法"sv, "种类"sv, "几种"sv};
inline constexpr Words<7> PHONE_WORDS{"手机"sv,   "二维码"sv,   "扫码"sv,    "扫码打印"sv,
                                      "手机端"sv, "手机打印"sv, "手机访问"sv};
inline constexpr Words<10> PHONE_SWITCH_WORDS{"关闭"sv,     "关掉"sv,    "停止"sv,   "打开"sv,
                                              "开启"sv,     "扫码"sv,    "二维码"sv, "手机端"sv,
                                              "手机打印"sv, "手机访问"sv};
inline constexpr Words<13> PHONE_BLOCK_WORDS{
    "怎么"sv,   "如何"sv,   "教程"sv,   "帮助"sv,   "步骤"sv,   "不显示"sv,  "空白"sv,
    "连不上"sv, "没反应"sv, "扫不开"sv, "扫不了"sv, "扫不上"sv, "无法扫码"sv};
inline constexpr Words<3> PHONE_OFF_WORDS{"关闭"sv, "关掉"sv, "停止"sv};
inline constexpr std::string_view PHONE_ACCESS_MESSAGE = "正在%s手机扫码。";
inline constexpr Words<6> EACH_POSITION_WORDS{"每张"sv,   "每一张"sv, "每页"sv,
                                              "每一页"sv, "每格"sv,   "每个位置"sv};
inline constexpr Words<4> DIFFERENT_CONTENT_WORDS{"不一样"sv, "不同"sv, "不同内容"sv, "分别填"sv};
inline constexpr std::string_view ARRAY_CONTENTS_MESSAGE =
    "打印阵列的每个位置可以填不同内容。设置阵列后，打印页会为每个位置生成独立输入框，"
    "字段名后面带 ·1、·2 等编号，分别填写即可。批量打印则是每一行对应一套完整内容。";

// --- knowledge suggestions, how-to answers and closing rules
inline constexpr Words<5> WHERE_HOW_WORDS{"怎么"sv, "如何"sv, "哪里"sv, "教程"sv, "帮助"sv};
inline constexpr std::size_t RELATED_LIMIT = 3;
inline constexpr std::string_view SUGGESTION_LABEL = "相关功能";
inline constexpr std::string_view SUGGESTION_PROMPT_TAIL = "怎么操作";
inline constexpr Words<4> POSITION_ADJUST_WORDS{"微调"sv, "调整"sv, "怎么调"sv, "调位置"sv};
inline constexpr Words<6> SAVE_TO_BATCH_HOWTO_WORDS{"怎么"sv, "如何"sv, "哪里"sv,
                                                    "教程"sv, "帮助"sv, "干什么"sv};
inline constexpr Words<7> BATCH_HELP_WORDS{"怎么"sv, "如何"sv, "使用"sv, "打开"sv,
                                           "导入"sv, "CSV"sv,  "csv"sv};
inline constexpr Words<8> TEMPLATE_HELP_WORDS{"怎么"sv, "如何"sv, "编辑"sv, "管理"sv,
                                              "新增"sv, "修改"sv, "教程"sv, "帮助"sv};
inline constexpr Words<6> EXPORT_HELP_WORDS{"怎么"sv, "如何"sv, "哪里"sv,
                                            "按钮"sv, "教程"sv, "帮助"sv};
inline constexpr Words<2> BACKUP_RESTORE_WORDS{"备份"sv, "恢复"sv};
inline constexpr Words<2> PHONE_OR_QR_WORDS{"手机"sv, "二维码"sv};
inline constexpr Words<5> PHONE_SWITCH_VERBS{"关闭"sv, "关掉"sv, "停止"sv, "打开"sv, "开启"sv};
inline constexpr Words<6> PHONE_HELP_WORDS{"打印"sv, "扫码"sv, "连接"sv,
                                           "怎么"sv, "如何"sv, "设置"sv};
inline constexpr Words<6> HISTORY_HELP_WORDS{"怎么"sv, "如何"sv, "哪里"sv,
                                             "教程"sv, "帮助"sv, "查看"sv};
inline constexpr Words<2> UPDATE_WORDS{"更新"sv, "升级"sv};
inline constexpr Words<8> FONT_WORDS{"字体"sv, "字号"sv, "字宽"sv,     "字间距"sv,
                                     "行距"sv, "加粗"sv, "文字颜色"sv, "字体颜色"sv};
inline constexpr Words<5> RECENT_RECORD_WORDS{"最近"sv, "查"sv, "找"sv, "查看"sv, "打印记录"sv};
inline constexpr std::size_t LATEST_RECORDS_LIMIT = 20;
inline constexpr Words<6> PRINT_HELP_WORDS{"怎么打印"sv, "如何打印"sv, "打印按钮"sv,
                                           "立即打印"sv, "打印在哪"sv, "按F8"sv};
inline constexpr Words<7> INSTALL_WORDS{"下载"sv,     "重装"sv,     "安装包"sv, "安装地址"sv,
                                        "哪里下载"sv, "重新安装"sv, "官网"sv};
inline constexpr Words<6> INSTALL_OBJECT_WORDS{"软件"sv, "牌位"sv, "系统"sv,
                                               "安装"sv, "重装"sv, "更新"sv};
inline constexpr Words<7> TUTORIAL_WORDS{"教材"sv,     "教程"sv,     "全部教材"sv, "全部教程"sv,
                                         "使用手册"sv, "操作手册"sv, "功能列表"sv};
inline constexpr Words<6> HELP_WORDS{"使用说明"sv, "帮助"sv,     "怎么用"sv,
                                     "功能"sv,     "能做什么"sv, "教程"sv};

// The fixed how-to answers, in the order of their rules.
inline constexpr std::string_view ARRAY_ANSWER =
    "打印阵列：用于一张纸排多个牌位。在打印页点击“打印阵列”，设置行数、列数和间距后预览，再打印。";
inline constexpr std::string_view POSITION_ANSWER =
    "整体位置微调：点击打印页“整体位置微调”，可上下左右调整牌位在纸张上的位置，调整后可预览。";
inline constexpr std::string_view SAVE_TO_BATCH_ANSWER =
    "保存到批量：点击“保存到批量”或按 "
    "F10，把当前填写内容加入批量表格；之后可在批量打印中统一处理。";
inline constexpr std::string_view BATCH_ANSWER =
    "批量打印：点击“批量打印”打开表格，粘贴内容或导入 CSV；确认后批量打印。"
    "单张内容可点“保存到批量”或按 F10 加入。";
inline constexpr std::string_view TEMPLATE_ANSWER =
    "模板管理：在“模板管理”中新增或编辑模板，设置字段和样式；在打印页顶部下拉框切换模板。";
inline constexpr std::string_view TAG_ANSWER =
    "标签：在打印页“记录标签”选择或新建标签，用于区分不同法会；历史记录中可按标签筛选。";
inline constexpr std::string_view EXPORT_ANSWER =
    "导出：在“历史记录”中选择记录，点击导出 CSV；导出的文件可用 Excel 打开。";
inline constexpr std::string_view BACKUP_ANSWER =
    "备份与恢复：在“系统设置”中使用数据备份/恢复；升级前建议先备份 data 目录。";
inline constexpr std::string_view PHONE_ANSWER =
    "手机打印：确保手机和电脑连接同一 "
    "WiFi，用手机扫描打印页右下角二维码，填写后提交到电脑打印队列。";
inline constexpr std::string_view HISTORY_ANSWER =
    "历史记录：在“历史记录”中查看、搜索、按标签筛选，可重新打印或导出 CSV。";
inline constexpr std::string_view SHORTCUT_ANSWER =
    "快捷键：F8 立即打印当前内容；F10 保存当前内容到批量；其他快捷键可在系统设置中查看。";
inline constexpr std::string_view STATS_ANSWER =
    "统计：在“历史记录”或“系统设置”中查看打印数量、模板使用和标签统计。";
inline constexpr std::string_view UPDATE_ANSWER =
    "更新：在“更新与反馈”中检查新版本；升级前建议备份 data 目录，更新不会删除业务数据。";
inline constexpr std::string_view FONT_ANSWER =
    "字体设置不是系统设置，而是在模板里设置：进入“模板管理”，编辑模板，选中要修改的字段，"
    "在字段样式中调整字体、字号、字宽、字间距、行距、颜色和粗细，然后保存模板。打印页会按模板设置渲"
    "染。";
inline constexpr std::string_view SETTINGS_ANSWER =
    "系统设置：可修改打印机、纸张、手机打印、备份恢复和界面设置；修改后保存。";
inline constexpr std::string_view PRINT_ANSWER =
    "打印：选择模板，填写字段，点击“立即打印”或按 F8；批量内容在“批量打印”中处理。";

// The product's download and tutorial page, quoted by the installation and tutorial answers.
inline constexpr std::string_view DOWNLOAD_PAGE_URL = "https://www.vornel.example/download";
inline constexpr std::string_view INSTALL_ANSWER_FIRST = "安装包下载地址：";
inline constexpr std::string_view INSTALL_ANSWER_SECOND =
    "仅支持 Windows 10/11。重装时安装到原目录 D:\\VornelPrinter，data 数据会保留；重装前建议先备份 "
    "data。";
inline constexpr std::string_view TUTORIAL_ANSWER_FIRST = "完整教程和主程序下载页面：";
inline constexpr std::string_view TUTORIAL_ANSWER_SECOND =
    "这个页面包含完整教程、主程序下载和安装说明。";
inline constexpr Words<3> HELP_ANSWER_LINES{
    "我可以本地查询打印记录、查看当前模板字段。"sv,
    "常用功能：选择模板、填写内容、立即打印、批量打印、打印阵列、历史记录、标签管理、导出、备份、手机扫码打印。"sv,
    "第一阶段只开放查询，不会直接修改数据或打印。"sv};

// Single words that the later rules test on their own.
inline constexpr std::string_view NEW_TEMPLATE_WORD = "新建模板";
inline constexpr std::string_view DELETE_TEMPLATE_WORD = "删除模板";
inline constexpr std::string_view PRINTER_WORD = "打印机";
inline constexpr std::string_view STATS_WORD = "统计";
inline constexpr std::string_view TAG_WORD = "标签";
inline constexpr std::string_view DELETE_WORD = "删除";
inline constexpr std::string_view SAVE_TO_BATCH_WORD = "保存到批量";
inline constexpr std::string_view CHECK_UPDATE_WORD = "检查更新";
inline constexpr std::string_view BACKUP_WORD = "备份";
inline constexpr std::string_view EXPORT_WORD = "导出";
inline constexpr std::string_view LIGHT_THEME_WORD = "浅色";
inline constexpr std::string_view CURRENT_TEMPLATE_WORD = "当前模板";
inline constexpr std::string_view TEMPLATE_WORD = "模板";
inline constexpr std::string_view POSITION_ADJUST_WORD = "位置微调";
inline constexpr std::string_view POSITION_WORD = "位置";
inline constexpr std::string_view HISTORY_WORD = "历史";
inline constexpr std::string_view SHORTCUT_WORD = "快捷键";
inline constexpr std::string_view SETTINGS_WORD = "设置";
inline constexpr std::string_view RECORD_WORD = "记录";
inline constexpr std::string_view PRINT_WORD = "打印";
inline constexpr Words<21> LATER_SINGLE_WORDS{
    NEW_TEMPLATE_WORD, DELETE_TEMPLATE_WORD, PRINTER_WORD,       STATS_WORD,
    TAG_WORD,          DELETE_WORD,          SAVE_TO_BATCH_WORD, CHECK_UPDATE_WORD,
    BACKUP_WORD,       EXPORT_WORD,          LIGHT_THEME_WORD,   CURRENT_TEMPLATE_WORD,
    TEMPLATE_WORD,     POSITION_ADJUST_WORD, POSITION_WORD,      HISTORY_WORD,
    SHORTCUT_WORD,     SETTINGS_WORD,        RECORD_WORD,        PRINT_WORD,
    ARRAY_WORD};

// --- characters trimmed from both ends of extracted parts
// The bare request: the request without these at either end.
inline constexpr std::string_view BARE_TRIM = " \t\r\n，,。！!？?、：:";
// A new field value and a printer name.
inline constexpr std::string_view VALUE_TRIM = " ，,。";
inline constexpr std::string_view TEMPLATE_NAME_TRIM = " ：:，,。";
inline constexpr std::string_view TEMPLE_NAME_TRIM = " ：:，,。！!？?";
// A printer name spoken after a verb; a tag name to add.
inline constexpr std::string_view PRINTER_NAME_TRIM = TEMPLATE_NAME_TRIM;
inline constexpr std::string_view TAG_TRIM = TEMPLE_NAME_TRIM;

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
