// Matching the user's words to a visible button, so that an answer can name the very
// button to click. A fixed table of user words and the labels they may mean adds a weaker
// match to the literal one. A pure function over a constant table; any thread.
#pragma once

#include "core/json.h"

#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace vornel::assistant::ui_map {

// User word → the button labels it may mean, in table order.
extern const std::vector<std::pair<std::string, std::vector<std::string>>> CONTROL_ALIASES;

inline constexpr int EXACT_SCORE = 100;
inline constexpr int CONTAINMENT_SCORE = 50;  // plus the label's length, counted up to 10
inline constexpr int CONTAINMENT_LENGTH_CAP = 10;
inline constexpr int ALIAS_SCORE = 30;  // plus the key's length
inline constexpr int THRESHOLD = 30;

// The best-fitting visible label, trimmed and in its own letter case, or the empty text.
std::string best_control(std::string_view query, const std::vector<std::string>& controls);
// The same over the page's list as it arrives: entries that are not texts are taken in
// their text form; anything but a list counts as an empty list.
std::string best_control(std::string_view query, const core::Json& controls);

}  // namespace vornel::assistant::ui_map
