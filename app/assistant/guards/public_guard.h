// The answer boundary for ordinary users: the program's internals (development, cloud,
// recognition, caching, interfaces) are not explained to them.
//
// answer_public_query gives a fixed deflection to a question about the implementation and a
// fixed pointer to the photo entry points to a question about sending photos; the chat turn
// asks it before its local handlers. sanitize_message looks at every finished answer just
// before it is shown and replaces it by a fixed sentence when it names an internal term; code
// blocks, tables and JSON pass untouched.
//
// Word tests are plain substring tests on the fully lower-cased text, without word boundaries
// or any other normalisation. Pure functions over constant tables; any thread. No text makes
// them fail: a missing or non-text value gives no answer (sanitize_message: its text form),
// and a text that is not valid UTF-8 is tested with its bad bytes read as U+FFFD (as the
// toolkit's lower-casing reads them); the words around them still count.
#pragma once

#include "core/json.h"

#include <array>
#include <optional>
#include <span>
#include <string>
#include <string_view>

namespace vornel::assistant::public_guard {

// Words that mark a question about the implementation. Every Latin word of these tables is
// lower case, so only the text needs lower-casing.
inline constexpr std::array<std::string_view, 22> _DEV_ASK = {
    "怎么实现", "如何实现", "实现原理", "原理",   "源码", "代码",   "开发", "接口",
    "api",      "云端",     "服务器",   "数据库", "缓存", "模型",   "算法", "ocr",
    "glm",      "压缩",     "切片",     "预处理", "架构", "提示词",
};
// Words that mark a question about photos.
inline constexpr std::array<std::string_view, 6> _IMAGE_TERMS = {
    "图片", "拍照", "照片", "识图", "识别图片", "扫描图片",
};
// Words that ask where the photo function starts.
inline constexpr std::array<std::string_view, 5> OPENING_WORDS = {
    "打开", "进入", "启动", "开始", "切换到",
};
// Internal terms that an answer must not show.
inline constexpr std::array<std::string_view, 28> _DEV_TERMS = {
    "glm",    "ocr",      "layout_parsing", "api",      "endpoint", "token",    "prompt",
    "提示词", "源码",     "代码",           "开发",     "接口",     "服务器",   "数据库",
    "缓存",   "算法",     "模型",           "云端",     "预处理",   "压缩",     "切片",
    "去阴影", "方向校正", "本地识别",       "本地 ocr", "1mb",      "pipeline", "架构",
};
// Starts of a structured answer: a fenced code block, a table row, a JSON object or array.
inline constexpr std::array<std::string_view, 4> CODE_START_MARKERS = {"```", "|", "{", "["};

inline constexpr std::string_view INTERNAL_DEFLECTION =
    "这部分属于内部实现，我不展开。直接说要做的操作，我按界面步骤回答。";
inline constexpr std::string_view PHOTO_ENTRY_POINTER =
    "手机打印页点「打开拍照识别」；电脑AI助手点输入框左侧图片按钮，或直接把图片粘贴到输入框。";
inline constexpr std::string_view PHOTO_SENDING_POINTER =
    "直接把图片发进来即可，识别后会整理成表格；图片不清晰时换一张清楚的照片。";
inline constexpr std::string_view UNAVAILABLE_SENTENCE =
    "这一步暂时不可用，请稍后再试。直接说要做的操作，我按界面步骤回答。";

// True when one of the words (lower-cased; empty words skipped) occurs anywhere in the
// lower-cased text.
bool _contains(std::string_view text, std::span<const std::string_view> words);

// The fixed answer for the request, or nothing when the guard has no objection. The internal
// words are tested first, so a question naming an internal word and a photo word is deflected.
std::optional<std::string_view> answer_public_query(std::string_view user_text);
std::optional<std::string_view> answer_public_query(const core::Json& user_text);
inline std::optional<std::string_view> answer_public_query(const char* user_text) {
    return answer_public_query(std::string_view(user_text ? user_text : ""));
}
inline std::optional<std::string_view> answer_public_query(const std::string& user_text) {
    return answer_public_query(std::string_view(user_text));
}

// The text to show: the message as it came (surrounding white space included), or the
// unavailable sentence. The JSON form takes null as the empty text and any other value that is
// not a text (a number) by its text form.
std::string sanitize_message(std::string_view message);
std::string sanitize_message(const core::Json& message);
inline std::string sanitize_message(const char* message) {
    return sanitize_message(std::string_view(message ? message : ""));
}
inline std::string sanitize_message(const std::string& message) {
    return sanitize_message(std::string_view(message));
}

}  // namespace vornel::assistant::public_guard
