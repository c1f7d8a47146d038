// The assistant's reader of small numbers written in digits or Chinese numerals. The local
// command rules use it for row numbers, array sizes, counts and ordinals, the data-entry
// dialogues for names per line, the chat pipeline's follow-ups for page and row numbers:
// there is one reader for all of them.
#pragma once

#include "core/json.h"

#include <cstdint>
#include <optional>

namespace vornel::assistant::data_entry {

// The first number in the value's text form (a false value reads as the empty text): the
// first run of decimal digits (any script) or of the numerals 零一二三四五六七八九十两, a
// digit run winning where both could start. Digits give their value (a run beyond 64 bits
// gives the 64-bit bound); "十" alone is 10; a run with "十" is tens × 10 + units, each part
// read only when it is exactly one numeral (tens 1, units 0 otherwise); any other run is its
// single numeral's value, or nothing when it holds several. Nothing when no run occurs.
// Never throws.
std::optional<std::int64_t> _assistant_number(const core::Json& value);

}  // namespace vornel::assistant::data_entry
