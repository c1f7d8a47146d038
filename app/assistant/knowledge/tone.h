// The reply tone pass: the last change to every chat reply before the page shows it.
//
// The answer comes first, without routine pleasantries; the salutation "阿弥陀佛。" is put in
// front only when the user greeted, thanked or used a Buddhist phrase; an answer reporting a
// failure is introduced by "可以这样处理：" on a line of its own; prose is laid out one
// sentence a line, long sentences broken after commas, stray blank lines removed. Code,
// tables, JSON, links and answers that already open with a Buddhist phrase pass unchanged.
// Pure functions over constant word lists; any thread.
#pragma once

#include <array>
#include <string>
#include <string_view>
#include <vector>

namespace vornel::assistant::tone {

inline constexpr std::array<std::string_view, 10> _GREETING_WORDS = {
    "你好", "您好", "师父", "法师", "阿弥陀佛", "在吗", "谢谢", "感恩", "辛苦了", "随喜"};
inline constexpr std::array<std::string_view, 11> _ERROR_WORDS = {
    "失败", "错误", "无法", "打不开", "卡住", "异常", "未找到", "不可用", "未安装", "脱机", "超时"};
inline constexpr std::array<std::string_view, 3> BUDDHIST_OPENERS = {"阿弥陀佛", "善哉", "随喜"};
inline constexpr std::string_view CODE_FENCE = "```";
inline constexpr std::array<std::string_view, 6> STRUCTURED_STARTS = {
    CODE_FENCE, "|", "{", "[", "http://", "https://"};
inline constexpr std::array<std::string_view, 6> HOW_TO_STARTS = {"先", "请",   "检查",
                                                                  "按", "排查", "处理"};
inline constexpr std::array<std::string_view, 3> VERBATIM_STARTS = {CODE_FENCE, "|", "#"};
inline constexpr std::array<std::string_view, 3> LIST_MARKERS = {"-", "•", "·"};
inline constexpr std::string_view SALUTATION = "阿弥陀佛。";
inline constexpr std::string_view HOW_TO_OPENER = "可以这样处理：";
inline constexpr std::array<std::string_view, 4> SENTENCE_ENDS = {"。", "！", "？", "；"};
inline constexpr std::array<std::string_view, 2> BREAK_POINTS = {"，", "、"};
inline constexpr int LINE_LIMIT = 54;
// Optional white space, decimal digits (full-width ones too), then "." or "、".
inline constexpr std::string_view NUMBERED_ITEM_PATTERN = R"(\s*\d+[.、])";

// The styled answer. Neither text may make it fail (empty, absent or not valid UTF-8).
std::string apply_buddhist_tone(std::string_view text, std::string_view user_text = "");

// The steps, for the tests.
bool _already_styled(std::string_view text);
std::vector<std::string> _split_sentences(std::string_view line);
std::vector<std::string> _wrap_long(std::string_view sentence, int limit = LINE_LIMIT);
std::string _format_body(std::string_view text);
bool _should_greet(std::string_view user_text);

}  // namespace vornel::assistant::tone
