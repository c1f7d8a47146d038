// The word tables and patterns of the editor layout grammars, as data.
//
// Every table keeps the order in which the grammars test it: the first row that matches wins,
// so reordering a table changes results. The patterns are quoted in the backtracking notation
// of core::Regex (leftmost match, alternatives in written order, Unicode "\s" and "\d").
#pragma once

#include <string_view>
#include <vector>

namespace vornel::assistant::layout_commands {

using Words = std::vector<std::string_view>;

// A phrase or word list and the value it stands for.
struct WordValue {
    std::string_view word;
    std::string_view value;
};
struct WordsValue {
    Words words;
    std::string_view value;
};

// --- whole-sentence phrases and contained words (main grammar; the first grammar shares the
// help phrases, the how-to words, the layer table and the alignment tables)

// Add-field phrases: the sentence must be exactly one of them.
inline const std::vector<WordValue> add_map = {
    {"添加文字", "text"},      {"新增文字", "text"},        {"加文字", "text"},
    {"插入文字", "text"},      {"加一个文字", "text"},      {"添加一个文字", "text"},
    {"添加字段", "paragraph"}, {"新增字段", "paragraph"},   {"添加段落", "paragraph"},
    {"新增段落", "paragraph"}, {"加一个字段", "paragraph"}, {"添加编号", "number"},
    {"新增编号", "number"},
};

inline const Words HELP_PHRASES = {"帮我排版", "给我排版", "排版",
                                   "模板排版", "怎么排版", "如何排版"};
inline const Words UNDO_PHRASES = {"撤销", "撤销一步", "返回上一步", "撤回"};
inline const Words SAVE_PHRASES = {"保存模板", "保存一下模板", "保存当前模板"};
// A sentence holding one of these is a question about how to do something, not a command.
inline const Words HOW_TO_WORDS = {"怎么", "如何", "为什么", "教程", "说明"};
inline const Words ORDINAL_SELECT_WORDS = {"选中", "选择", "定位到"};
inline const Words RESET_PHRASES = {"复位", "重置位置", "恢复位置"};
inline const Words FONT_BIGGER_WORDS = {"大一点", "大一些", "调大", "放大"};
inline const Words FONT_SMALLER_WORDS = {"小一点", "小一些", "调小", "缩小"};

// Scope words, tested row by row: the text row comes before the `all` row, which holds the
// bare "全部".
struct ScopeWords {
    std::string_view scope;
    Words words;
};
inline const std::vector<ScopeWords> SCOPE_WORDS = {
    {"text", {"所有文字", "全部文字", "文字全部", "所有文本"}},
    {"paragraph", {"所有段落", "全部段落", "段落全部"}},
    {"number", {"所有编号", "全部编号", "编号全部"}},
    {"image", {"所有图片", "全部图片"}},
    {"all", {"所有字段", "全部字段", "所有图层", "全部图层", "整体", "全部"}},
};
// The scope's name in messages ("全部" + name).
inline const std::vector<WordValue> scope_names = {
    {"text", "文字"}, {"paragraph", "段落"}, {"number", "编号"}, {"image", "图片"}, {"all", "字段"},
};

inline const std::vector<WordValue> LAYER_PHRASES = {
    {"置顶", "top"}, {"置底", "bottom"}, {"上移一层", "up"}, {"下移一层", "down"}};

inline const std::vector<WordValue> color_map = {
    {"红", "#d32f2f"}, {"黑", "#000000"}, {"白", "#ffffff"}, {"金", "#d4af37"}, {"黄", "#facc15"},
    {"蓝", "#2563eb"}, {"绿", "#16a34a"}, {"灰", "#64748b"}, {"紫", "#7c3aed"}, {"橙", "#f97316"},
};

// Font-family lists as the page's style takes them.
inline const std::vector<WordValue> font_map = {
    {"楷体", "'KaiTi', '楷体', serif"},    {"黑体", "'SimHei', '黑体', sans-serif"},
    {"宋体", "'SimSun', '宋体', serif"},   {"微软雅黑", "'Microsoft YaHei', sans-serif"},
    {"仿宋", "'FangSong', '仿宋', serif"},
};

// Named fields aligned to each other (only with two or more named fields).
inline const std::vector<WordsValue> MULTI_ALIGN_WORDS = {
    {{"左对齐", "靠左"}, "left"},
    {{"右对齐", "靠右"}, "right"},
    {{"水平居中"}, "center"},
    {{"顶部对齐", "上对齐", "顶部"}, "top"},
    {{"底部对齐", "下对齐", "底部"}, "bottom"},
    {{"垂直居中", "中间对齐"}, "middle"},
    {{"居中对齐", "对齐居中"}, "center"},
};
// The word captured by a text-alignment pattern -> where the text sits inside its field.
inline const std::vector<WordsValue> TEXT_ALIGN_WORDS = {
    {{"居中"}, "center"}, {{"左对齐"}, "left"}, {{"右对齐"}, "right"}, {{"靠左"}, "left"},
    {{"靠右"}, "right"},  {{"靠上"}, "top"},    {{"靠下"}, "bottom"},
};
// Where the field sits on the template.
inline const std::vector<WordsValue> FIELD_ALIGN_WORDS = {
    {{"水平居中"}, "center_h"},
    {{"垂直居中"}, "center_v"},
    {{"居中"}, "center"},
    {{"靠左", "左对齐"}, "left"},
    {{"靠右", "右对齐"}, "right"},
    {{"靠上", "顶对齐", "顶部"}, "top"},
    {{"靠下", "底对齐", "底部"}, "bottom"},
};

// Digit words of spoken ordinals ("十" is handled apart as ten).
struct DigitWord {
    std::string_view word;
    int value;
};
inline const std::vector<DigitWord> ORDINAL_DIGIT_WORDS = {
    {"零", 0}, {"一", 1}, {"二", 2}, {"两", 2}, {"三", 3}, {"四", 4},
    {"五", 5}, {"六", 6}, {"七", 7}, {"八", 8}, {"九", 9},
};

// --- patterns of the main grammar, in the order its steps use them

inline constexpr std::string_view TARGET_NAME_PATTERN =
    R"re((?:把|将|给|选中|选择|定位到)\s*([\u4e00-\u9fa5A-Za-z0-9_]{1,12}?)(?=向|往|左|右|上|下|字号|宽度|高度|宽|高|旋转|居中|靠|加粗|置顶|置底|上移|下移|复位|重置|颜色|字体|横排|竖排|$))re";
inline constexpr std::string_view RENAME_PATTERN =
    R"re((?:把|将)?\s*([^\s，,。]+?)\s*(?:名称|标签|字段名|图层名)\s*(?:改成|改为|设为|换成)\s*(.+)$)re";
inline constexpr std::string_view ORDINAL_PATTERN =
    R"re(第\s*([0-9零一二三四五六七八九十两]+)\s*(?:个)?(?:字段|文字|图层))re";
inline constexpr std::string_view CONTENT_PATTERN =
    R"re((?:内容|默认内容|文字内容|文字|文本)\s*(?:改成|改为|设为|换成|替换为)\s*(.+)$)re";
inline constexpr std::string_view LETTER_SPACING_PATTERN =
    R"re((?:字间距|字距)\s*(?:改成|设为|调到|调成|到|为|成)?\s*(-?\d+(?:\.\d+)?))re";
inline constexpr std::string_view LINE_SPACING_PATTERN =
    R"re((?:行距|行间距)\s*(?:改成|设为|调到|调成|到|为|成)?\s*(-?\d+(?:\.\d+)?))re";
inline constexpr std::string_view OPACITY_PATTERN =
    R"re(透明度\s*(?:改成|设为|调到|到|为)?\s*(\d+(?:\.\d+)?))re";
inline constexpr std::string_view ROTATE_PATTERN = R"re(旋转\s*(-?\d+(?:\.\d+)?)\s*度?)re";
inline constexpr std::string_view FONT_SIZE_PATTERN =
    R"re(字号\s*(?:改成|设为|调到|调成|调整到|到|为|成)?\s*(\d+(?:\.\d+)?))re";
inline constexpr std::string_view WIDTH_PATTERN =
    R"re((?:宽度|宽)\s*(?:改成|设为|调到|调成|到|为|成)?\s*(\d+(?:\.\d+)?))re";
inline constexpr std::string_view HEIGHT_PATTERN =
    R"re((?:高度|高)\s*(?:改成|设为|调到|调成|到|为|成)?\s*(\d+(?:\.\d+)?))re";
inline constexpr std::string_view CLEAR_SIZE_PATTERN = R"re((?:宽度|高度)\s*(?:自动|清除|取消))re";
inline constexpr std::string_view TEXT_ALIGN_PATTERN =
    R"re((?:文字|内容)\s*(?:水平|垂直)?\s*(居中|左对齐|右对齐|靠左|靠右|靠上|靠下))re";
inline constexpr std::string_view MOVE_PATTERN =
    R"re((左|右|上|下)\s*(?:移|移动|挪|调)?\s*(\d+(?:\.\d+)?)?\s*(毫米|mm|像素|px)?)re";

// --- the first grammar's own patterns (its others are the main grammar's)

// The main target-name pattern without the stop words "颜色", "字体", "横排", "竖排".
inline constexpr std::string_view FIRST_TARGET_NAME_PATTERN =
    R"re((?:把|将|给|选中|选择|定位到)\s*([\u4e00-\u9fa5A-Za-z0-9_]{1,12}?)(?=向|往|左|右|上|下|字号|宽度|高度|宽|高|旋转|居中|靠|加粗|置顶|置底|上移|下移|复位|重置|$))re";
// Also the bare "宽" and "高".
inline constexpr std::string_view FIRST_CLEAR_SIZE_PATTERN =
    R"re((?:宽度|高度|宽|高)\s*(?:自动|清除|取消))re";
// Decides between width and height once the clearing pattern matched.
inline constexpr std::string_view FIRST_CLEAR_WIDTH_TEST = R"re(宽度|(?:^|\s)宽)re";
// No "水平" or "垂直" before the alignment word.
inline constexpr std::string_view FIRST_TEXT_ALIGN_PATTERN =
    R"re((?:文字|内容)\s*(居中|左对齐|右对齐|靠左|靠右|靠上|靠下))re";

// Words the main grammar's operation rules test before reading a table.
inline const Words HORIZONTAL_WORDS = {"横排", "横向", "横着"};
inline const Words VERTICAL_WORDS = {"竖排", "纵向", "竖着"};
inline const Words COLOR_WORDS = {"颜色", "字色", "字体颜色"};
inline const Words FONT_WORDS = {"字体", "字形"};
inline const Words RENAME_KEYWORDS = {"名称", "标签", "字段名", "图层名"};

// --- the first grammar's words

inline const Words FIRST_ADD_WORDS = {"添加", "新增", "加一个", "加个", "插入"};
inline const Words FIRST_PICTURE_WORDS = {"图片", "照片"};

// --- helpers that keep long sentences linear; they cannot change a result

// A direction character counts for a move only when "往" or "向" stands right before it, or
// a verb, "边", "一点" or a digit follows it: without this, the 下 of a label such as 下款, or
// of 一下, would be read as a move.
inline constexpr std::string_view MOVE_DIRECTION_PATTERN =
    R"re((?<=往|向)(?:左|右|上|下)|(?:左|右|上|下)(?=\s*(?:移|挪|调|边|一点|\d)))re";
// Runs of white space, which the rules that capture no white space read as one blank: their
// "\s*" pieces would otherwise retry every split of a long run when nothing follows it.
inline constexpr std::string_view SPACE_RUN_PATTERN = R"re(\s{2,})re";
// The tail that every rename match ends with: the keyword, the verb and the new name. Where
// it is not found, the rename pattern cannot match.
inline constexpr std::string_view RENAME_TAIL_PATTERN =
    R"re((?:名称|标签|字段名|图层名)\s*(?:改成|改为|设为|换成)\s*(.+)$)re";

}  // namespace vornel::assistant::layout_commands
