// Print-array field expansion: one template's fields copied into every cell of its print
// array, each copy with its own id and label and its position moved into its cell. A plain
// function without state; the phone service lists fields and fills values through it.
#pragma once

#include "core/json.h"

namespace vornel::mobile {

using core::Json;

inline constexpr int MAX_ARRAY_CELLS_PER_SIDE = 10;
inline constexpr double DEFAULT_TEMPLATE_WIDTH_MM = 125.0;
inline constexpr double DEFAULT_TEMPLATE_HEIGHT_MM = 360.0;
inline constexpr double EDITOR_PIXELS_PER_MM = 3.0;

// The expanded field list of t (a template record whose `array_settings` holds the print
// array as a record or its JSON text); t's own `fields` when it has no array of more than one
// cell; an empty list when t is no record or its fields no list. Throws std::invalid_argument
// when a template or cell size is given but is not a number.
Json _expand_template_fields(const Json& t);

// A side of the array: a false value counts as 1, then the whole number of the value clamped
// to 1..10; nothing when the value is no whole number.
std::optional<int> array_side(const Json& value);

// A cell size kept across changes of the array: the value as a number (the fallback when it is
// missing, no number or not positive), ten times larger when below 50.
double norm(const Json& value, const Json& fallback);

}  // namespace vornel::mobile
