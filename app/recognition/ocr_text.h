// Small text helpers shared by the recognised-text operations.
//
// Every operation of recognised-text interpretation takes its arguments as text: a false
// value (null, false, 0, "", [], {}) is the empty text, a text is itself, anything else is
// its text form. Callers holding JSON values convert with core::text_or_empty at the boundary.
#pragma once

#include "core/json.h"

#include <string>
#include <string_view>

namespace vornel::recognition {

// The key under which a field's `id` stands in a row's `values` map: a text id as it is,
// any other id in its JSON text form (5 -> "5", null -> "null"), which is the key the page
// reads it under.
std::string field_key(const core::Json& id);

// A member of a field record, or null when the field is not a record or lacks the key.
const core::Json& field_get(const core::Json& field, const char* key);

namespace detail {

std::u32string to_u32(std::string_view text);
std::string to_utf8(std::u32string_view text);
// The text with every white-space character removed (white space as core::is_space).
std::string remove_space(std::string_view text);
std::u32string remove_space(std::u32string_view text);
bool has_space(std::string_view text);
// Whether c is one of the characters of set.
inline bool in_set(char32_t c, std::u32string_view set) {
    return set.find(c) != std::u32string_view::npos;
}

}  // namespace detail

}  // namespace vornel::recognition
