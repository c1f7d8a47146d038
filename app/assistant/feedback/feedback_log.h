// The assistant's local feedback log: one line of JSON per rating of an answer as helpful or
// wrong, appended to "assistant_feedback.jsonl" in the log folder. The log stays on the
// computer and holds no name or address: the rating, the time, and the surface and action
// of the rated answer, both cut short. It is only ever appended to.
#pragma once

#include "core/json.h"

#include <array>
#include <cstddef>
#include <filesystem>
#include <string_view>

namespace vornel::core {
class Clock;
}

namespace vornel::assistant::feedback {

inline constexpr const char* FEEDBACK_LOG_NAME = "assistant_feedback.jsonl";
inline constexpr std::array<std::string_view, 2> FEEDBACK_KINDS = {"helpful", "wrong"};
// Code points kept of the page's surface and action texts.
inline constexpr std::size_t VALUE_CHARS = 40;
// Code points kept of the text of a failed write.
inline constexpr std::size_t ERROR_CHARS = 120;
inline constexpr std::string_view MESSAGE_INVALID_KIND = "无效的反馈类型";

std::filesystem::path feedback_log_path(const std::filesystem::path& log_dir);

// Api.assistant_feedback: records one rating in log_dir (made with its parents when
// missing). kind is taken as text and trimmed, and must then be exactly "helpful" or
// "wrong"; surface and action are taken as text untrimmed and cut to VALUE_CHARS. The line
// {time, kind, surface, action} goes to the log in one appending write, without a lock:
// concurrent ratings each add one whole line. Answers {ok: true}, {ok: false, error:
// MESSAGE_INVALID_KIND} with nothing written, or {ok: false, error} with the failure's text
// cut to ERROR_CHARS. Never throws.
core::Json assistant_feedback(const std::filesystem::path& log_dir, const core::Clock& clock,
                              const core::Json& kind, const core::Json& surface,
                              const core::Json& action);

}  // namespace vornel::assistant::feedback
