/*
 * Turns a JSON list of text blocks into reading-order text. Each block with a non-empty stripped
 * text and a readable box becomes a PlacedBlock holding its vertical centre, its left edge and its
 * height. The blocks are sorted by centre, then left edge. They are grouped into lines by
 * comparing each centre with a moving reference height, within a tolerance taken from the median
 * block height. Each finished line is sorted left to right and joined with TABs, and the lines are
 * joined with LF.
 */
#include "recognition/block_layout.h"

#include "core/pyvalue.h"
#include "core/text.h"
#include "recognition/ocr_text.h"

#include <algorithm>
#include <cmath>
#include <vector>

namespace vornel::recognition {

namespace {

// A line's reference height may differ from a block's centre by this share of the typical
// block height, and never by less than the minimum.
constexpr double LINE_TOLERANCE_SHARE = 0.55;
// With a median height of 20 the tolerance is 20 × 0.55 = 11. With a median of 8 the product would
// be 4.4, so this floor of 6 is used instead.
constexpr double MIN_LINE_TOLERANCE = 6.0;
// A box whose bottom is not below its top still gets height 1, so it keeps a positive weight in
// the median.
constexpr double MIN_BLOCK_HEIGHT = 1.0;

struct PlacedBlock {
    std::string text;
    double x;
    double y;  // vertical centre
    double h;
};

using core::member;

// The first true of two members, else 0.
const core::Json& first_true(const core::Json& record, const char* key, const char* other) {
    // Static so that the reference returned below outlives the call.
    static const core::Json ZERO = 0;
    const core::Json& a = member(record, key);
    if (core::truthy(a)) return a;
    const core::Json& b = member(record, other);
    if (core::truthy(b)) return b;
    return ZERO;
}

// A number as the box rules read it: numbers and numeric text; NaN and infinities count as
// unreadable, so that no such value reaches the sorts.
std::optional<double> coordinate(const core::Json& value) {
    const std::optional<double> number = core::to_float(value);
    if (!number || !std::isfinite(*number)) return std::nullopt;
    return number;
}

std::optional<OcrBox> finite_box(double left, double top, double right, double bottom) {
    const OcrBox box{left, top, right, bottom};
    // Each of x + w and y + h can overflow to infinity even though both inputs were finite, and
    // this check turns that case into no box.
    for (double v : box) {
        if (!std::isfinite(v)) return std::nullopt;
    }
    return box;
}

std::optional<OcrBox> record_box(const core::Json& value) {
    const auto x = coordinate(first_true(value, "x", "left"));
    const auto y = coordinate(first_true(value, "y", "top"));
    const auto w = coordinate(first_true(value, "width", "w"));
    const auto h = coordinate(first_true(value, "height", "h"));
    if (!x || !y || !w || !h) return std::nullopt;
    return finite_box(*x, *y, *x + *w, *y + *h);
}

bool is_number_or_truth(const core::Json& value) {
    return value.is_number() || value.is_boolean();
}

std::optional<OcrBox> list_box(const core::Json& value) {
    // Exactly four numbers or booleans are taken as left, top, right and bottom in that order,
    // with no reordering. Any other list is read as points.
    if (value.size() == 4 && std::all_of(value.begin(), value.end(), is_number_or_truth)) {
        OcrBox box{};
        for (std::size_t i = 0; i < 4; ++i) {
            const auto v = coordinate(value[i]);
            if (!v) return std::nullopt;
            box[i] = *v;
        }
        return box;
    }
    // The box spans all points. Entries that are neither records nor lists of at least two items
    // are skipped. A list with no usable point gives no box.
    std::optional<OcrBox> bounds;
    for (const core::Json& entry : value) {
        std::optional<double> px, py;
        if (entry.is_object()) {
            static const core::Json ZERO = 0;
            const core::Json& ex = member(entry, "x");
            const core::Json& ey = member(entry, "y");
            // A missing or false x or y counts as 0.
            px = coordinate(core::truthy(ex) ? ex : ZERO);
            py = coordinate(core::truthy(ey) ? ey : ZERO);
        } else if (entry.is_array() && entry.size() >= 2) {
            px = coordinate(entry[0]);
            py = coordinate(entry[1]);
        } else {
            continue;
        }
        // A single unreadable point makes the whole box unreadable.
        if (!px || !py) return std::nullopt;
        if (!bounds) {
            bounds = OcrBox{*px, *py, *px, *py};
        } else {
            (*bounds)[0] = std::min((*bounds)[0], *px);
            (*bounds)[1] = std::min((*bounds)[1], *py);
            (*bounds)[2] = std::max((*bounds)[2], *px);
            (*bounds)[3] = std::max((*bounds)[3], *py);
        }
    }
    return bounds;
}

// The box value of a block record: `bbox` unless it is missing or null (a present false
// value counts), else the first true of `position` and `box`, else `coords` as it is.
const core::Json& box_value(const core::Json& item) {
    const core::Json& bbox = member(item, "bbox");
    if (!bbox.is_null()) return bbox;
    const core::Json& position = member(item, "position");
    if (core::truthy(position)) return position;
    const core::Json& box = member(item, "box");
    if (core::truthy(box)) return box;
    return member(item, "coords");
}

std::string close_line(std::vector<const PlacedBlock*>& line) {
    // Stable, so blocks with equal left edges keep their order by centre.
    std::stable_sort(line.begin(), line.end(),
                     [](const PlacedBlock* a, const PlacedBlock* b) { return a->x < b->x; });
    std::string out;
    for (std::size_t i = 0; i < line.size(); ++i) {
        if (i > 0) out += '\t';
        out += line[i]->text;
    }
    line.clear();
    return out;
}

}  // namespace

std::optional<OcrBox> _ocr_bbox(const core::Json& item) {
    if (!item.is_object()) return std::nullopt;
    const core::Json& value = box_value(item);
    if (value.is_object()) return record_box(value);
    if (value.is_array()) return list_box(value);
    return std::nullopt;
}

std::string _ocr_blocks_to_text(const core::Json& blocks) {
    if (!blocks.is_array()) return {};
    std::vector<PlacedBlock> placed;
    for (const core::Json& item : blocks) {
        if (!item.is_object()) continue;
        std::string text = core::strip(core::text_or_empty(member(item, "text")));
        if (text.empty()) continue;
        const std::optional<OcrBox> box = _ocr_bbox(item);
        if (!box) continue;
        const auto [left, top, right, bottom] = *box;
        placed.push_back({std::move(text), left, (top + bottom) / 2.0,
                          std::max(MIN_BLOCK_HEIGHT, bottom - top)});
    }
    if (placed.size() < 2) return {};

    // Sorting by centre means each block is compared only with the line formed by the blocks above
    // it.
    std::stable_sort(placed.begin(), placed.end(), [](const PlacedBlock& a, const PlacedBlock& b) {
        if (a.y != b.y) return a.y < b.y;
        return a.x < b.x;
    });

    std::vector<double> heights;
    heights.reserve(placed.size());
    for (const PlacedBlock& block : placed) heights.push_back(block.h);
    std::sort(heights.begin(), heights.end());
    // For an even count this takes the upper middle height: with heights 10, 12, 30 and 40 it
    // takes 30, giving a tolerance of 16.5.
    const double tolerance =
        std::max(MIN_LINE_TOLERANCE, heights[heights.size() / 2] * LINE_TOLERANCE_SHARE);

    std::vector<std::string> lines;
    std::vector<const PlacedBlock*> line;
    std::optional<double> reference;
    for (const PlacedBlock& block : placed) {
        // With a tolerance of 11, centres 100, 108 and 114 form one line: 108 moves the reference
        // to 104, then 114 is 10 away and joins, moving it to 109. A gently slanted row therefore
        // stays one line.
        if (!reference || std::fabs(block.y - *reference) <= tolerance) {
            line.push_back(&block);
            // Each joining block moves the reference half-way towards its own centre.
            reference = reference ? (*reference + block.y) / 2.0 : block.y;
        } else {
            // close_line empties the vector, so the current block starts the new line alone.
            lines.push_back(close_line(line));
            line.push_back(&block);
            reference = block.y;
        }
    }
    // Placed holds at least two blocks here, so this last line is never empty.
    lines.push_back(close_line(line));
    return core::join(lines, "\n");
}

}  // namespace vornel::recognition
