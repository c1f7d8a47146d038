/*
 * Implements the photograph clean-up steps: cropping to the inked area, turning pictures whose
 * writing runs down the page, removing shading while keeping the original colours, and an Otsu
 * threshold. shadow_free is shared by orientation and enhancement; orientation also uses the
 * threshold and the row and column variance. Cropping and orientation each come in a copying form
 * and in a form taking an rvalue image, which is passed on without a copy when nothing changes.
 * Errors inside the improving steps are caught and the input returned; the threshold instead
 * throws for a non-grey image.
 */
#include "recognition/document_image.h"

#include <array>
#include <algorithm>
#include <cstdint>
#include <optional>
#include <vector>

namespace vornel::recognition {

namespace {

// The inversion of (background − grey), auto-contrasted: paper and slow shading become white,
// strokes darker than their surroundings stay dark.
image::Image shadow_free(const image::Image& gray) {
    // The wide blur keeps only slow changes such as paper tone and shadows, so subtracting the
    // grey from it leaves mainly the strokes.
    const image::Image background = image::gaussian_blur(gray, BACKGROUND_BLUR_RADIUS);
    return image::autocontrast(image::invert(image::difference(background, gray)),
                               AUTOCONTRAST_CUTOFF);
}

}  // namespace

double variance(const std::vector<long long>& values) {
    // n is at least 1, so an empty vector gives 0 instead of a division by zero. Example: 0, 2, 4
    // has mean 2 and squares 4 + 0 + 4 = 8, so the variance is 8 / 3 ≈ 2.67.
    const double n = static_cast<double>(std::max<std::size_t>(1, values.size()));
    double sum = 0.0;
    for (long long v : values) sum += static_cast<double>(v);
    const double mean = sum / n;
    double squares = 0.0;
    for (long long v : values)
        squares += (static_cast<double>(v) - mean) * (static_cast<double>(v) - mean);
    return squares / n;
}

namespace {

struct Box {
    int left, top, right, bottom;
};

// The box _ocr_crop_content cuts (the content box with its margin), or nothing when the
// image stays as it is. Throws on an image that cannot be made grey.
std::optional<Box> content_box(const image::Image& img) {
    const image::Image gray = image::to_grey(img);
    // Bands of rows are scanned side by side, each for its own bounds, then joined.
    constexpr int BAND = 64;
    // Rounded up: a height of 130 gives three bands, rows 0–63, 64–127 and 128–129.
    const int bands = (gray.height + BAND - 1) / BAND;
    // Each band starts as an empty box (left past right) and writes only its own entry, so the
    // parallel bands need no locking.
    std::vector<Box> found(bands, Box{gray.width, gray.height, 0, 0});
    image::for_each_parallel(static_cast<std::size_t>(bands), [&](std::size_t band) {
        Box& b = found[band];
        const int end = std::min(gray.height, static_cast<int>(band + 1) * BAND);
        for (int y = static_cast<int>(band) * BAND; y < end; ++y) {
            const std::uint8_t* row = gray.row(y);
            int first = -1, last = -1;
            for (int x = 0; x < gray.width; ++x) {
                if (row[x] < CROP_CONTENT_LEVEL) {
                    first = x;
                    break;
                }
            }
            if (first < 0) continue;
            // The backward scan stops at first, so last is never before first.
            for (int x = gray.width - 1; x >= first; --x) {
                if (row[x] < CROP_CONTENT_LEVEL) {
                    last = x;
                    break;
                }
            }
            b.left = std::min(b.left, first);
            b.right = std::max(b.right, last + 1);
            b.top = std::min(b.top, y);
            // Rows go downward, so the latest content row is the band's bottom.
            b.bottom = y + 1;
        }
    });
    int left = gray.width, top = gray.height, right = 0, bottom = 0;
    for (const Box& b : found) {
        left = std::min(left, b.left);
        right = std::max(right, b.right);
        top = std::min(top, b.top);
        bottom = std::max(bottom, b.bottom);
    }
    if (right <= left || bottom <= top) return std::nullopt;  // no content pixel
    // The size test is on the content itself, before the margin. Example: content in columns
    // 100–299 gives left 100 and right 300; the margin makes the cut 88 to 312, limited to the
    // image.
    if (right - left < CROP_MIN_WIDTH || bottom - top < CROP_MIN_HEIGHT) return std::nullopt;
    return Box{std::max(0, left - CROP_MARGIN), std::max(0, top - CROP_MARGIN),
               std::min(img.width, right + CROP_MARGIN), std::min(img.height, bottom + CROP_MARGIN)};
}

// Whether _ocr_auto_orient turns the image (it is tall enough and its writing runs down).
bool writing_runs_down(const image::Image& image) {
    // Works on a copy reduced to 900 pixels on its longer side, so the cost does not grow with the
    // photograph.
    image::Image work = image::downscale_to_fit(image::to_grey(image), ORIENT_WORK_SIDE);
    work = shadow_free(work);
    const int threshold = _ocr_otsu_threshold(work);
    std::vector<long long> rows(work.height, 0), cols(work.width, 0);
    for (int y = 0; y < work.height; ++y) {
        const std::uint8_t* row = work.row(y);
        for (int x = 0; x < work.width; ++x) {
            // Dark pixels are counted per row and per column. Lines of writing across the page
            // make the row counts swing between full and empty, while writing in vertical columns
            // does the same to the column counts.
            if (row[x] < threshold) {
                ++rows[y];
                ++cols[x];
            }
        }
    }
    const double row_score = variance(rows);
    const double col_score = variance(cols);
    // Example: a row variance of 100 and a column variance of 140 turn the image, since 140 > 1.35
    // × 100 = 135.
    return col_score > ORIENT_TURN_RATIO * row_score;
}

bool tall_enough(const image::Image& image) {
    // Example: a 1000-pixel-wide image needs a height of at least 1150.
    return static_cast<double>(image.height) >= ORIENT_TALL_RATIO * static_cast<double>(image.width);
}

}  // namespace

image::Image _ocr_crop_content(const image::Image& img) {
    try {
        const std::optional<Box> box = content_box(img);
        if (!box) return img;
        return image::crop(img, box->left, box->top, box->right, box->bottom);
    } catch (...) {
        return img;  // cropping only improves a photograph; any failure passes it on
    }
}

image::Image _ocr_crop_content(image::Image&& img) {
    try {
        const std::optional<Box> box = content_box(img);
        if (!box) return std::move(img);
        return image::crop(std::move(img), box->left, box->top, box->right, box->bottom);
    } catch (...) {
        return std::move(img);  // the in-place cut checks the box before it moves a byte
    }
}

image::Image _ocr_auto_orient(const image::Image& image) {
    if (!tall_enough(image)) return image;
    try {
        return writing_runs_down(image) ? image::rotate_ccw(image) : image;
    } catch (...) {
        return image;  // orientation only improves a photograph; any failure passes it on
    }
}

image::Image _ocr_auto_orient(image::Image&& image) {
    if (!tall_enough(image)) return std::move(image);
    try {
        // A failed analysis is swallowed, and the image is passed on as it came.
        if (writing_runs_down(image)) return image::rotate_ccw(image);
    } catch (...) {
    }
    return std::move(image);
}

image::Image _ocr_enhance_document_color(const image::Image& image) {
    try {
        const image::Image gray = image::to_grey(image);
        const image::Image cleaned = shadow_free(gray);
        const image::Image base = image::autocontrast(gray, AUTOCONTRAST_CUTOFF);
        // The shadow-free image gets weight 0.72 against the auto-contrasted grey; only luminance
        // is built here, and with_luma puts it under the original's colours.
        image::Image luminance = image::blend(base, cleaned, SHADOW_FREE_WEIGHT);
        luminance = image::contrast(luminance, ENHANCE_CONTRAST);
        luminance =
            image::unsharp_mask(luminance, UNSHARP_RADIUS, UNSHARP_PERCENT, UNSHARP_THRESHOLD);
        return image::with_luma(image, luminance);
    } catch (...) {
        return image;  // enhancement only improves a photograph; any failure passes it on
    }
}

int _ocr_otsu_threshold(const image::Image& gray) {
    // An empty image passes this check and gets the default.
    if (gray.channels != 1 && !gray.empty()) throw image::ImageError("阈值：需要单通道灰度图");
    std::array<long long, 256> hist{};
    for (std::uint8_t v : gray.pixels) ++hist[v];
    long long total = 0;
    for (long long h : hist) total += h;
    if (total <= 0) return OTSU_DEFAULT;
    double sum_all = 0.0;
    for (int i = 0; i < 256; ++i) sum_all += static_cast<double>(i) * static_cast<double>(hist[i]);
    double sum_b = 0.0, best = 0.0;
    long long w_b = 0;
    int threshold = OTSU_DEFAULT;
    for (int i = 0; i < 256; ++i) {
        w_b += hist[i];
        // Levels below the darkest pixel are skipped, and the loop stops once every pixel is in
        // the dark class, so an image of one grey level never sets a threshold and gets 165.
        if (w_b == 0) continue;
        const long long w_f = total - w_b;
        if (w_f == 0) break;
        sum_b += static_cast<double>(i) * static_cast<double>(hist[i]);
        const double m_b = sum_b / static_cast<double>(w_b);
        const double m_f = (sum_all - sum_b) / static_cast<double>(w_f);
        const double between = static_cast<double>(w_b * w_f) * (m_b - m_f) * (m_b - m_f);
        // Strictly greater keeps the first level of a tie. Example: half the pixels at 50 and half
        // at 200 give the same score for every level from 50 to 199, so 50 is chosen, then raised
        // to 80 by the clamp.
        if (between > best) {
            best = between;
            threshold = i;
        }
    }
    return std::max(OTSU_MIN, std::min(OTSU_MAX, threshold));
}

}  // namespace vornel::recognition
