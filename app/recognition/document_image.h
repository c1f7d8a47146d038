// Document image operations on photographs of handwritten or printed lists: cutting away the
// empty paper, turning a photograph whose writing runs down the page, removing shading while
// keeping the colours, and the ink/paper threshold. The first three only improve a photograph:
// on any error they return their argument unchanged, so callers chain them without guards.
#pragma once

#include "image/image.h"

#include <vector>

namespace vornel::recognition {

// Crop: a content pixel is darker than this grey level.
inline constexpr int CROP_CONTENT_LEVEL = 245;
// Crop: a smaller content box is left alone.
inline constexpr int CROP_MIN_WIDTH = 40;
inline constexpr int CROP_MIN_HEIGHT = 20;
// Crop: the margin around the content box, stopped at the image edges.
inline constexpr int CROP_MARGIN = 12;
// Orientation: only photographs at least this much taller than wide are examined.
inline constexpr double ORIENT_TALL_RATIO = 1.15;
// Orientation: the working copy's longer side.
inline constexpr int ORIENT_WORK_SIDE = 900;
// Orientation and enhancement: the background estimate's Gaussian blur radius.
inline constexpr double BACKGROUND_BLUR_RADIUS = 24.0;
// Orientation and enhancement: the auto-contrast cut-off, percent of the pixels at each end.
inline constexpr int AUTOCONTRAST_CUTOFF = 1;
// Orientation: turn when the column score is above this many times the row score.
inline constexpr double ORIENT_TURN_RATIO = 1.35;
// Enhancement: the weight of the shadow-free image in the blend.
inline constexpr double SHADOW_FREE_WEIGHT = 0.72;
// Enhancement: the contrast factor.
inline constexpr double ENHANCE_CONTRAST = 1.12;
// Enhancement: the unsharp mask.
inline constexpr double UNSHARP_RADIUS = 1.0;
inline constexpr int UNSHARP_PERCENT = 110;
inline constexpr int UNSHARP_THRESHOLD = 3;
// Threshold: the value without a decision, and the range of the result.
inline constexpr int OTSU_DEFAULT = 165;
inline constexpr int OTSU_MIN = 80;
inline constexpr int OTSU_MAX = 220;

// The image cut to its content box with a margin, or img itself. Never raises.
image::Image _ocr_crop_content(const image::Image& img);
// The same for an image the caller gives up: cut in its own buffer, or passed on as it is.
image::Image _ocr_crop_content(image::Image&& img);

// image turned a quarter turn counter-clockwise when its writing runs down the page, or image
// itself. Photographs less than 1.15 times as tall as wide are never analysed.
image::Image _ocr_auto_orient(const image::Image& image);
// The same for an image the caller gives up: passed on as it is when it is not turned.
image::Image _ocr_auto_orient(image::Image&& image);

// The photograph with shading removed, more contrast and sharpened, in its own colours: a new
// RGB image of the same size, or image itself when a step fails. Never raises.
image::Image _ocr_enhance_document_color(const image::Image& image);

// Otsu's threshold of a one-channel grey image, clamped to 80..220 (165 without pixels or
// without a decision). Throws image::ImageError for an image that is not grey.
int _ocr_otsu_threshold(const image::Image& gray);

// The population variance (sum of squared deviations over max(1, n)) of the orientation's
// row and column counters.
double variance(const std::vector<long long>& values);

}  // namespace vornel::recognition
