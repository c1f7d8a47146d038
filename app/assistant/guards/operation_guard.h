// The operation guard: corrects common mistyped words of a command before it is interpreted,
// and asks back before a short destructive command that does not say what it acts on.
//
// The chat turn passes its stripped request to correct_command (the corrected text replaces
// the request) and then to ambiguous_operation; a question ends the turn as a read-only
// answer, so nothing is changed. All word tests are plain substring tests on the text as it
// stands: no lower-casing, no other normalisation. Pure functions over constant tables; any
// thread. No text makes them fail: a missing value is the empty text, a value that is not a
// text is left as it is and never questioned.
#pragma once

#include "core/json.h"

#include <array>
#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

namespace vornel::assistant::operation_guard {

struct Correction {
    std::string_view mistyped;
    std::string_view replacement;
};
// Applied one after another in this order, each to the result of the ones before. The sixth
// row can never fire: the fifth has already replaced every "位子".
inline constexpr std::array<Correction, 12> CORRECTIONS = {{
    {"模版", "模板"},
    {"摸板", "模板"},
    {"打应", "打印"},
    {"达印", "打印"},
    {"位子", "位置"},
    {"整体位子", "整体位置"},
    {"阵例", "阵列"},
    {"关调", "关闭"},
    {"关掉", "关闭"},
    {"打開", "打开"},
    {"刪除", "删除"},
    {"清除", "清空"},
}};

inline constexpr std::array<std::string_view, 7> _DESTRUCTIVE = {
    "删除", "删掉", "清空", "清除", "覆盖", "重置", "恢复",
};
// Words that name what a command acts on.
inline constexpr std::array<std::string_view, 18> _OBJECT_WORDS = {
    "记录", "历史", "批量", "表格", "标签", "模板", "位置", "偏移", "阵列",
    "编号", "字段", "图片", "数据", "设置", "备份", "缓存", "当前", "全部",
};
// Words that make the text a question rather than a command.
inline constexpr std::array<std::string_view, 8> _QUESTION_WORDS = {
    "怎么", "如何", "为什么", "哪里", "教程", "步骤", "帮助", "能不能",
};
// A numbered item: 第, the ASCII digits or the numerals 一 to 十 and 百, then a counter.
// Case-sensitive; full-width digits are not digits here.
inline constexpr std::string_view ORDINAL_PATTERN =
    R"(第\s*[0-9一二三四五六七八九十百]+\s*(?:条|行|页|个|张))";
// A longer text (in code points, corrected and stripped) is never questioned.
inline constexpr std::size_t LENGTH_LIMIT = 40;

inline constexpr std::string_view CLARIFYING_QUESTION =
    "请说清要操作的对象，例如“删除批量第3条”“清空批量表格”“重置整体位置”或“恢复备份”。";

// The corrected text; white space at the ends stays. The JSON form takes null as the empty
// text and gives any other value that is not a text back as its text form, uncorrected.
std::string correct_command(std::string_view text);
std::string correct_command(const core::Json& text);
inline std::string correct_command(const char* text) {
    return correct_command(std::string_view(text ? text : ""));
}
inline std::string correct_command(const std::string& text) {
    return correct_command(std::string_view(text));
}

// The clarifying question for a short destructive command without a question word and without
// an object, else nothing. The page context is accepted and not read.
std::optional<std::string_view> ambiguous_operation(std::string_view text,
                                                    const core::Json& context = nullptr);
std::optional<std::string_view> ambiguous_operation(const core::Json& text,
                                                    const core::Json& context = nullptr);
inline std::optional<std::string_view> ambiguous_operation(const char* text,
                                                           const core::Json& context = nullptr) {
    return ambiguous_operation(std::string_view(text ? text : ""), context);
}
inline std::optional<std::string_view> ambiguous_operation(const std::string& text,
                                                           const core::Json& context = nullptr) {
    return ambiguous_operation(std::string_view(text), context);
}

// True when the text holds one of _OBJECT_WORDS or a numbered item.
bool _has_specific_object(std::string_view value);

}  // namespace vornel::assistant::operation_guard
