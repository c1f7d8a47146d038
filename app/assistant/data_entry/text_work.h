// Shared pieces of the data-entry readers: arguments as text, pattern calls that treat a
// matching limit as no match, and the reply and chip records. The command resolver links this
// library, so these helpers are this library's own and not the resolver's.
#pragma once

#include "core/json.h"
#include "core/regex.h"

#include <array>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace vornel::assistant::data_entry::detail {

// An argument as text: the empty text for a false value, else its text form; bad UTF-8
// bytes read as U+FFFD, so that no pattern can fail on them.
std::string text_arg(const core::Json& value);

// The pattern calls of the readers. A matching limit (core::RegexError) counts as no match:
// search gives nothing, full_match false, sub the text unchanged, split the whole text.
std::optional<core::Match> search(const core::Regex& re, std::string_view text);
bool full_match(const core::Regex& re, std::string_view text);
std::string sub(const core::Regex& re, std::string_view replacement, std::string_view text,
                int count = 0);
std::vector<std::string> split(const core::Regex& re, std::string_view text);

// The text up to the first match of the pattern (the whole text when it does not match).
std::string cut_at_first(const core::Regex& re, const std::string& text);

// Whether text contains one of the words.
bool contains_any(std::string_view text, const std::vector<std::string_view>& words);
template <std::size_t N>
bool contains_any(std::string_view text, const std::array<std::string_view, N>& words) {
    for (std::string_view word : words) {
        if (text.find(word) != std::string_view::npos) return true;
    }
    return false;
}

// {"ok": true, "action": action}: a new record, other keys to follow in the reply's order.
core::Json reply(std::string_view action);
// One answer chip, its label as its prompt.
core::Json chip(std::string_view label);

}  // namespace vornel::assistant::data_entry::detail
