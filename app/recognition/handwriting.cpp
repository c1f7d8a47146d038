/*
 * Prepares a handwritten page for the line-oriented recognition engine and keeps the best reading.
 * _ocr_handwriting runs the steps in order. _ocr_remove_rules erases long dark rows and columns,
 * and _ocr_line_boxes finds text bands from the row ink profile. line_crop enlarges short bands,
 * line_sheet stacks at most SHEET_MAX_LINES crops on a white canvas, and each of the three sheet
 * variants is written to a temporary PNG and read by the engine. Readings are filtered and scored,
 * the highest quality wins, and the temporary files are removed on every exit path.
 */
#include "recognition/handwriting.h"

#include "core/random.h"
#include "recognition/ocr_variants.h"
#include "recognition/text_cleanup.h"

#include <algorithm>
#include <optional>

namespace vornel::recognition {

namespace fs = std::filesystem;

namespace {

// Sheet variant names, in the order they are read.
constexpr const char* SHEET_VARIANTS[] = {"gray", "sharp", "thr"};

// One line crop: the box of G, short lines brought to about SHEET_LINE_HEIGHT, framed white.
image::Image line_crop(const image::Image& g, const LineBox& box) {
    image::Image crop = image::crop(g, box.left, box.top, box.right, box.bottom);
    if (crop.height < SHEET_SHORT_LINE) {
        // The scale lifts a line towards SHEET_LINE_HEIGHT but never beyond SHEET_MAX_ENLARGE. A
        // 30-pixel line gives min(3, 120/30 = 4) = 3, so 90 pixels; a 60-pixel line gives 2 and
        // reaches 120. max(1, height) keeps a zero-height crop from dividing by zero.
        const double s = std::min(SHEET_MAX_ENLARGE, SHEET_LINE_HEIGHT / std::max(1, crop.height));
        // max(1, ...) keeps each side at least one pixel after the truncation to int.
        crop = image::lanczos_resize(crop, std::max(1, static_cast<int>(crop.width * s)),
                                     std::max(1, static_cast<int>(crop.height * s)));
    }
    return image::add_frame(crop, SHEET_FRAME, 255);
}

// The crops stacked at column 30 with 36 white rows above, between and below them.
image::Image line_sheet(const std::vector<image::Image>& crops) {
    int widest = 0;
    // Heights are summed as long long so that many tall crops cannot overflow int before the gaps
    // are added.
    long long heights = 0;
    for (const image::Image& crop : crops) {
        widest = std::max(widest, crop.width);
        heights += crop.height;
    }
    // e.g. two crops of 168 and 100 rows give 268 + 36 * 3 = 376 rows.
    const long long height = heights + static_cast<long long>(SHEET_GAP) * (crops.size() + 1);
    // The width leaves SHEET_LEFT free on both sides of the widest crop, and the height never
    // drops below SHEET_MIN_HEIGHT.
    image::Image sheet =
        image::canvas(widest + 2 * SHEET_LEFT,
                      static_cast<int>(std::max<long long>(SHEET_MIN_HEIGHT, height)), 1, 255);
    int y = SHEET_GAP;
    for (const image::Image& crop : crops) {
        image::paste(sheet, crop, SHEET_LEFT, y);
        y += crop.height + SHEET_GAP;
    }
    return sheet;
}

image::Image sheet_variant(const std::string& name, const image::Image& s) {
    if (name == "sharp") return image::unsharp_mask(s, 1.4, 180, 2);
    if (name == "thr")
        return image::minimum_3x3(image::map_levels(s, image::threshold_table(SHEET_THRESHOLD)));
    // Any other name, including "gray", gets the sheet unchanged.
    return s;
}

}  // namespace

core::Json HandwritingResult::to_json() const {
    return core::Json{{"text", text}, {"ignored", ignored}, {"quality", quality}};
}

image::Image _ocr_remove_rules(const image::Image& img) {
    // RULE_DARK_LEVEL is compared after the contrast stretch, not on the raw grey values.
    image::Image g = image::contrast_stretch(image::to_grey(img));
    const int w = g.width, h = g.height;
    for (int y = 0; y < h; ++y) {
        std::uint8_t* row = g.row(y);
        const auto dark =
            std::count_if(row, row + w, [](std::uint8_t v) { return v < RULE_DARK_LEVEL; });
        // e.g. a 1000-pixel row is painted white only when more than 800 of its pixels are below
        // 90.
        if (w != 0 && static_cast<double>(dark) > w * RULE_SHARE) std::fill(row, row + w, 255);
    }
    // Columns are counted on the image the rows left: pixels of painted rows no longer count.
    for (int x = 0; x < w; ++x) {
        int dark = 0;
        for (int y = 0; y < h; ++y) dark += g.at(x, y) < RULE_DARK_LEVEL;
        if (h != 0 && static_cast<double>(dark) > h * RULE_SHARE) {
            for (int y = 0; y < h; ++y) g.at(x, y) = 255;
        }
    }
    return g;
}

std::vector<LineBox> _ocr_line_boxes(const image::Image& gray) {
    const image::Image g = image::contrast_stretch(image::to_grey(gray));
    const int w = g.width, h = g.height;
    // Each margin is a share of the size with a floor: a 1000-pixel-wide page gets mx 60, a
    // 100-pixel-wide one gets 8.
    const int mx = std::max(LINE_MIN_MARGIN_X, static_cast<int>(w * LINE_MARGIN_X));
    const int my = std::max(LINE_MIN_MARGIN_Y, static_cast<int>(h * LINE_MARGIN_Y));
    // A page too narrow for a band still has the column mx; columns beyond the image hold
    // no ink rather than being read past its end.
    const int band_end = std::min(w, std::max(mx + 1, w - mx));
    auto ink = [&](int x, int y) { return g.at(x, y) < LINE_INK_LEVEL; };

    // Rows inside the top and bottom margins keep a count of zero, so they never open a group.
    std::vector<int> counts(static_cast<std::size_t>(h), 0);
    for (int y = my; y < h - my; ++y) {
        int n = 0;
        for (int x = mx; x < band_end; ++x) n += ink(x, y);
        counts[static_cast<std::size_t>(y)] = n;
    }
    // The threshold scales with the band width: w 1000 and mx 60 give int(880 * 0.004) = 3, and
    // narrow pages fall back to LINE_MIN_INK. A row must have more ink pixels than t to count.
    const int t = std::max(LINE_MIN_INK, static_cast<int>((w - 2 * mx) * LINE_INK_SHARE));

    std::vector<std::pair<int, int>> groups;
    int top = -1;  // the open group's first row; -1 while none is open
    int gap = 0;
    for (int y = 0; y < h; ++y) {
        if (counts[static_cast<std::size_t>(y)] > t) {
            if (top < 0) top = y;
            gap = 0;
        } else if (top >= 0) {
            ++gap;
            // Up to LINE_MAX_GAP quiet rows are bridged; the fourth quiet row closes the group at
            // its last inked row, y - gap. The zero-count bottom margin, at least six rows, closes
            // any group still open before the loop ends.
            if (gap > LINE_MAX_GAP) {
                groups.emplace_back(top, y - gap);
                top = -1;
                gap = 0;
            }
        }
    }

    std::vector<LineBox> boxes;
    for (const auto& [first, last] : groups) {
        // Groups spanning fewer than LINE_MIN_SPAN rows are dropped.
        if (last - first < LINE_MIN_SPAN) continue;
        int left = w, right = 0;
        for (int y = first; y < last; ++y) {
            for (int x = mx; x < band_end; ++x) {
                if (ink(x, y)) {
                    left = std::min(left, x);
                    right = std::max(right, x);
                }
            }
        }
        // Boxes are padded and then clamped to the margins; e.g. ink from x 100 to 700 on a
        // 1000-wide page gives left 90 and right 710, both inside 60..940.
        boxes.push_back({std::max(mx, left - LINE_PAD_X), std::max(my, first - LINE_PAD_Y),
                         std::min(w - mx, right + LINE_PAD_X),
                         std::min(h - my, last + LINE_PAD_Y)});
    }
    return boxes;
}

HandwritingResult _ocr_handwriting(const image::Image& base, const fs::path& temp_dir,
                                   OcrEngine& engine) {
    std::vector<fs::path> paths;
    try {
        const image::Image g = _ocr_remove_rules(base);
        // Boxes are found on the rule-free image g, and the crops are cut from the same g, so
        // their coordinates agree.
        const std::vector<LineBox> boxes = _ocr_line_boxes(g);
        // This return comes before any file is written, so there is nothing to remove.
        if (boxes.empty()) return {};
        std::vector<image::Image> crops;
        // Only the first SHEET_MAX_LINES boxes, from the top of the page, are placed on the sheet.
        for (std::size_t i = 0; i < boxes.size() && i < SHEET_MAX_LINES; ++i)
            crops.push_back(line_crop(g, boxes[i]));
        const image::Image s = image::contrast_stretch(line_sheet(crops));

        std::optional<HandwritingResult> best;
        // A later variant replaces the best only with strictly higher quality, so on a tie the
        // earlier variant in SHEET_VARIANTS stays.
        for (const std::string name : SHEET_VARIANTS) {
            const image::Image variant = sheet_variant(name, s);
            const fs::path path =
                temp_dir / ("ocr_hand_" + core::uuid4_hex() + "_" + name + ".png");
            paths.push_back(path);  // recorded first: a write that fails half-way is removed too
            detail::write_working_image(path, variant);
            std::string raw;
            try {
                raw = engine._windows_ocr_image(path);
            } catch (const std::exception&) {
                continue;  // this variant contributes nothing
            }
            auto [text, ignored] = _ocr_filter_text(raw);
            const int quality = _ocr_text_quality(text);
            if (!best || quality > best->quality)
                best = HandwritingResult{std::move(text), std::move(ignored), quality};
        }
        detail::remove_working_files(paths);
        return best.value_or(HandwritingResult{});
    } catch (...) {
        // Files are removed on the error path too, and the error is then passed on unchanged.
        detail::remove_working_files(paths);
        throw;
    }
}

}  // namespace vornel::recognition
