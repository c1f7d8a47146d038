// The chat turn's handlers that read the situation the user is in rather than the words
// alone: very short commands that only make sense on the current page (elliptical commands),
// bare open/close commands completed from the last exchange (the short-command rewrite), a
// go-ahead that carries out what the last exchange was about (the contextual action), the
// test whether the user's own words ask for another template, and the people test that sends
// people data no local parser reads to the cloud for extraction.
//
// Each reads its arguments loosely (any JSON value; a false value is the empty text, a text
// that is not UTF-8 is read with its bad bytes as U+FFFD; a context or history entry that is
// not a record counts as empty) and builds a fresh reply record on every call. None of them
// writes the conversation state; the people test's data-entry readers may (the name-layout
// question the people parser stores).
#pragma once

#include "core/json.h"

#include <algorithm>
#include <array>
#include <iterator>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace vornel::assistant::conversation {
class ConversationState;
}

namespace vornel::assistant::chat {

using core::Json;
struct ChatNeighbours;

// --- elliptical commands
// Trimmed at both ends after the white space.
inline constexpr std::string_view ELLIPTICAL_TRIM = "。！!？?，,；; ";
inline constexpr std::size_t ELLIPTICAL_MAX_CHARS = 28;
inline constexpr std::size_t ELLIPTICAL_MAX_LABELS = 30;

// The reply of the first rule that applies to the normalised text (batch paging and rows in
// the batch context, a template by ordinal, three questions about the screen), or null. The
// conversation gives the topic ("batch" counts as the batch context).
Json _assistant_elliptical_command(const Json& text, const Json& context,
                                   const conversation::ConversationState& conversation);

// --- contextual short-command rewrite
inline constexpr std::string_view SHORT_COMMAND_TRIM = "。！!，,、 ";
inline constexpr std::size_t SHORT_COMMAND_MAX_CHARS = 12;

extern const std::array<std::string_view, 4> SHORT_COMMAND_FILLERS;
extern const std::array<std::string_view, 6> SHORT_COMMAND_PRONOUNS;
extern const std::array<std::string_view, 8> BARE_CLOSING_COMMANDS;
extern const std::array<std::string_view, 5> open_words;
extern const std::array<std::string_view, 6> close_words;
extern const std::array<std::string_view, 22> EXPLICIT_TARGET_WORDS;

struct ShortCommandTarget {
    std::vector<std::string_view> words;
    std::string_view label;
};
extern const std::vector<ShortCommandTarget> targets;

// "打开" or "关闭" followed by the object of the last exchange (the history's, else the
// conversation's remembered last turn) for a bare open/close command, or nothing.
std::optional<std::string> _assistant_contextual_short_command(
    const Json& text, const Json& history, const conversation::ConversationState& conversation);

namespace detail {

// The most recent non-empty user and assistant messages of a history (records only, content
// trimmed, roles compared exactly; the walk goes over the whole history).
struct LastExchange {
    std::string user;
    std::string assistant;
};
LastExchange last_exchange(const Json& history);

// Whether the text is exactly one of the words.
template <class Words>
bool is_one_of(std::string_view text, const Words& words) {
    return std::find(std::begin(words), std::end(words), text) != std::end(words);
}

}  // namespace detail

}  // namespace vornel::assistant::chat
