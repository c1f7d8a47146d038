// What the reply-table handlers share: reading the page state and building replies.
#pragma once

#include "assistant/reply_tables/tables.h"
#include "core/json.h"
#include "core/text.h"

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

namespace vornel::assistant::reply_tables::detail {

using core::Json;

// True when the text holds one of the words (plain, case-sensitive substring test).
template <typename List>
bool contains_any(std::string_view text, const List& words) {
    for (const std::string_view word : words) {
        if (core::contains(text, word)) return true;
    }
    return false;
}
bool contains(std::string_view text, std::string_view word);

// The value's text form, the empty text for a false value (null, false, 0, "", [], {}).
std::string text_of(const Json& value);
// The same, trimmed of white space.
std::string trimmed_text_of(const Json& value);

// A list value's entries in text form, empty ones (once trimmed) dropped, order kept;
// anything but a list gives no entries. `trim`: the entries are kept trimmed.
std::vector<std::string> text_entries(const Json& list, bool trim);

// The first `limit` items (all when there are fewer) joined with the separator.
std::string join_first(const std::vector<std::string>& items, std::size_t limit,
                       std::string_view separator);
std::string join_lines(const std::vector<std::string>& lines);

// {ok: true, action, message}.
Json message_reply(std::string_view action, std::string message);

}  // namespace vornel::assistant::reply_tables::detail
