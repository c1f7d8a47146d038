// The dynamic-language value rules the system's behaviour is written against:
// truthiness, conversion to text, whole-number and float conversion.
#pragma once

#include "core/json.h"

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace vornel::core {

// A false value: null, false, 0, 0.0, "", [], {}. Everything else is true.
bool truthy(const Json& value);

// Conversion to text as str() does: true -> "True", null -> "None", 5 -> "5", 1.0 -> "1.0",
// 1e16 -> "1e+16", texts as they are, lists and maps as repr of their items.
std::string to_str(const Json& value);
// As to_str and repr, with lists and maps nested deeper than max_depth levels (the outermost
// counting as level 1) written as "[...]" or "{...}", the mark that language gives a list it
// does not expand again: for values that did not come from the JSON reader, whose nesting is
// not bounded, so that writing one cannot exhaust the stack.
std::string to_str(const Json& value, std::size_t max_depth);
std::string repr(const Json& value, std::size_t max_depth);
// str(value or ""): the empty text for a false value (null, false, 0, "", [], {}), else
// to_str(value).
std::string text_or_empty(const Json& value);

// The repr form: texts quoted as that language quotes them ('a', "it's", escapes for
// control characters), lists "[1, 'a']", maps "{'k': 1}", null "None", booleans "True".
std::string repr(const Json& value);

// Shortest round-trip text of a float in repr form: "1.0", "0.1", "1e+16", "1e-05",
// "inf", "-inf", "nan".
std::string float_repr(double value);

// Whole-number conversion as int() does it:
//  - booleans give 0/1; integers as they are; floats are truncated toward zero (3.9 -> 3,
//    -2.9 -> -2); NaN and infinities fail;
//  - texts: surrounding white space and one sign allowed, digits of any script (full-width
//    "１５" -> 15); "15.0", "1_000" (underscores are not taken, unlike int()), empty text,
//    and values beyond 64 bits fail; the white space is str.strip's less U+001C-U+001F,
//    which int() does not take off ("\x1c15" fails, "\u300015" is 15);
//  - null, lists and maps fail.
// Returns nullopt on failure.
std::optional<std::int64_t> to_int(const Json& value);
std::optional<std::int64_t> to_int(std::string_view text);
// A std::string or literal converts to both Json and std::string_view: these pick the text form.
inline std::optional<std::int64_t> to_int(const std::string& text) {
    return to_int(std::string_view(text));
}
inline std::optional<std::int64_t> to_int(const char* text) {
    return to_int(std::string_view(text));
}

// As to_int, but a whole number beyond 64 bits, in a text or as a number (a float beyond the
// range included), gives the nearest 64-bit bound instead of failing; NaN, infinities and
// everything else to_int refuses still fail. For readers that bound the value anyway.
std::optional<std::int64_t> to_int_saturating(const Json& value);
std::optional<std::int64_t> to_int_saturating(std::string_view text);
inline std::optional<std::int64_t> to_int_saturating(const std::string& text) {
    return to_int_saturating(std::string_view(text));
}
inline std::optional<std::int64_t> to_int_saturating(const char* text) {
    return to_int_saturating(std::string_view(text));
}

// Float conversion as float() does it: numbers, booleans, texts with surrounding white space
// ("  1.5 ", "1e3", "inf", "nan", full-width digits; U+001C-U+001F are not taken off, as
// for to_int). Returns nullopt on failure.
std::optional<double> to_float(const Json& value);
std::optional<double> to_float(std::string_view text);
inline std::optional<double> to_float(const std::string& text) {
    return to_float(std::string_view(text));
}
inline std::optional<double> to_float(const char* text) {
    return to_float(std::string_view(text));
}

// round(value, places) for places >= 0: the exact binary value rounded to that many decimal
// places with exact ties to even (2.675 -> 2.67, 0.125 -> 0.12), read back as the nearest
// float. NaN, infinities and places above 400 give value itself. Throws std::invalid_argument
// for negative places.
double round_places(double value, int places);

// True for an integer or float JSON number (not a boolean).
bool is_number(const Json& value);

}  // namespace vornel::core
