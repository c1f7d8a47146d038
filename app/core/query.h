// Query strings of request targets (urllib.parse.parse_qs with its default settings).
#pragma once

#include <map>
#include <string>
#include <string_view>
#include <vector>

namespace vornel::core {

// Parameter name → its values in order of appearance.
using QueryMap = std::map<std::string, std::vector<std::string>>;

// Splits at "&"; a pair without "=" or with an empty value is dropped; names and values
// have "+" read as a blank and %XX sequences decoded as UTF-8, bytes that do not decode
// becoming U+FFFD (a "%" not followed by two hex digits stays as it is).
QueryMap parse_query(std::string_view query);

// "+" as a blank, then %XX decoded as UTF-8 with replacement (unquote_plus).
std::string unquote_plus(std::string_view text);

}  // namespace vornel::core
