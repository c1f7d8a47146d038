// The handwriting path of the local recognition engine: ruled lines erased, the page cut into
// text lines by its row profile, each short line brought to about 120 pixels high, the lines
// stacked on a clean sheet with wide white gaps, and the sheet read in three preparations.
#pragma once

#include "core/json.h"
#include "image/image.h"
#include "recognition/ocr_engine.h"

#include <filesystem>
#include <string>
#include <vector>

namespace vornel::recognition {

// Rule removal: a dark pixel, and the share of a row or column that makes it a rule.
inline constexpr int RULE_DARK_LEVEL = 90;
inline constexpr double RULE_SHARE = 0.8;
// Line cutting: an ink pixel, the margins, the ink threshold per band column, the bridged
// gap, the lowest kept group and the widening of a box.
inline constexpr int LINE_INK_LEVEL = 155;
inline constexpr double LINE_MARGIN_X = 0.06;
inline constexpr double LINE_MARGIN_Y = 0.04;
inline constexpr int LINE_MIN_MARGIN_X = 8;
inline constexpr int LINE_MIN_MARGIN_Y = 6;
inline constexpr double LINE_INK_SHARE = 0.004;
inline constexpr int LINE_MIN_INK = 2;
inline constexpr int LINE_MAX_GAP = 3;
inline constexpr int LINE_MIN_SPAN = 8;
inline constexpr int LINE_PAD_X = 10;
inline constexpr int LINE_PAD_Y = 8;
// The sheet: lines placed, the height short lines are brought to, the frame and gaps.
inline constexpr std::size_t SHEET_MAX_LINES = 20;
inline constexpr int SHEET_SHORT_LINE = 100;
inline constexpr double SHEET_LINE_HEIGHT = 120.0;
inline constexpr double SHEET_MAX_ENLARGE = 3.0;
inline constexpr int SHEET_FRAME = 24;
inline constexpr int SHEET_LEFT = 30;
inline constexpr int SHEET_GAP = 36;
inline constexpr int SHEET_MIN_HEIGHT = 100;
inline constexpr int SHEET_THRESHOLD = 195;

struct LineBox {
    int left = 0;
    int top = 0;
    int right = 0;
    int bottom = 0;
    bool operator==(const LineBox&) const = default;
};

struct HandwritingResult {
    std::string text;
    std::vector<std::string> ignored;
    int quality = 0;

    // {"text", "ignored", "quality"}, in this order.
    core::Json to_json() const;
};

// A grey, contrast-stretched copy of img in which every row, then every column, with more
// than 80 % dark pixels (below 90) is painted white.
image::Image _ocr_remove_rules(const image::Image& img);

// The text lines of a grey image, top to bottom (possibly none).
std::vector<LineBox> _ocr_line_boxes(const image::Image& gray);

// The best reading of the line sheet of base ("gray", "sharp", "thr"), or the empty result
// when no line is found or no variant is read. The sheet files ("ocr_hand_<uuid>_<name>.png"
// in temp_dir) are removed before it returns or throws; a failing recognition of one variant
// is skipped, every other error reaches the caller.
HandwritingResult _ocr_handwriting(const image::Image& base, const std::filesystem::path& temp_dir,
                                   OcrEngine& engine);

}  // namespace vornel::recognition
