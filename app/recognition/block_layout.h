// The layout of positioned text blocks into reading order: blocks at about the same height
// form one line, read left to right with a TAB between them, and lines are read top to
// bottom. The cloud recognition service returns such blocks beside its own text; the table
// entry prefers the text rebuilt here when it has at least as many lines, so that a name
// column beside an address column comes out as TAB-separated rows.
// Pure functions: any thread may call them.
#pragma once

#include "core/json.h"

#include <array>
#include <optional>
#include <string>

namespace vornel::recognition {

// (left, top, right, bottom) in the recognised image's coordinates, y growing downward.
using OcrBox = std::array<double, 4>;

// The box of one block record, from `bbox`, else the first true of `position` and `box`, else
// `coords`; in any of the forms the service uses: a record {x|left, y|top, width|w, height|h},
// four numbers (left, top, right, bottom) or a list of points (records {x, y} or pairs).
// Nothing when the item is no record, the form is unknown, or a coordinate does not convert
// to a finite number (such a block is unreadable, like any other, and never ends the layout).
std::optional<OcrBox> _ocr_bbox(const core::Json& item);

// The blocks' texts in reading order: lines joined with LF, blocks of a line with a TAB. The
// empty text when fewer than two blocks have a text and a box.
std::string _ocr_blocks_to_text(const core::Json& blocks);

}  // namespace vornel::recognition
