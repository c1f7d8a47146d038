// Preparation of a photograph for the cloud recognition service: decoded from its image data
// URI, put upright, reduced, cut to its content, turned, cleaned of shadows, and encoded again
// as a compact JPEG (within a size budget) or PNG image data URI.
#pragma once

#include "core/json.h"
#include "image/image.h"

#include <functional>
#include <optional>
#include <stdexcept>
#include <string>

namespace vornel::recognition {

// The longer side before cropping (both preparations).
inline constexpr int PREPARE_MAX_SIDE = 2600;
// The retry's longer side after its enhancement.
inline constexpr int RETRY_MAX_SIDE = 2000;
inline constexpr double RETRY_CONTRAST = 1.28;
inline constexpr double RETRY_SHARPNESS = 1.25;
// The first JPEG quality of the preparation (also the template generator's) and of the retry.
inline constexpr int PREPARE_FIRST_QUALITY = 88;
inline constexpr int RETRY_FIRST_QUALITY = 90;
// The max_side every caller passes to the encoder; it does not change the result.
inline constexpr int ENCODER_MAX_SIDE = 1800;
// Defaults of _cloud_compress_image; no caller relies on them.
inline constexpr int COMPRESS_DEFAULT_MAX_SIDE = 2200;
inline constexpr int COMPRESS_DEFAULT_QUALITY = 92;
// The JPEG qualities tried after the first one.
inline constexpr int JPEG_LADDER[] = {88, 84, 80, 76, 72, 68, 64, 60};
// A JPEG of at most this many bytes ends the ladder.
inline constexpr std::size_t JPEG_SIZE_BUDGET = 1'000'000;

// The text of the error for an argument that is not an image data URI.
inline constexpr const char* NOT_AN_IMAGE_URI = "图片格式不正确";
// The prepared image data URI: subtype ("jpeg" or "png") and Base64 of the file.
inline constexpr const char* DATA_URI_FORMAT = "data:image/%s;base64,%s";

// An argument that is not an image data URI; the text is NOT_AN_IMAGE_URI.
struct PhotoFormatError : std::runtime_error {
    using std::runtime_error::runtime_error;
};

// The two encoders, replaceable for tests. The PNG encoder may stop and give nothing once its
// output reaches stop_at bytes (it could no longer be chosen).
struct PhotoEncoders {
    std::function<std::string(const image::Image&, int quality)> jpeg = image::encode_jpeg;
    std::function<std::optional<std::string>(const image::Image&,
                                             std::optional<std::size_t> stop_at)>
        png = image::encode_png;
};

// Prepares a photograph before its first cloud recognition. Throws PhotoFormatError for an
// argument that is not an image data URI, core::Base64Error for malformed Base64, and
// image::ImageError for bytes that are no decodable image or a failed encoding.
std::string _cloud_optimize_data_uri(const core::Json& data_uri,
                                     const PhotoEncoders& encoders = {});

// The stronger preparation for the one retry after weak text: the same, then contrast 1.28 and
// sharpness 1.25, at most 2000 pixels, a first JPEG quality of 90. The same errors.
std::string _cloud_ocr_retry_data_uri(const core::Json& data_uri,
                                      const PhotoEncoders& encoders = {});

// The image as a JPEG (the first of quality, 88, 84, ..., 60 within the budget, else the one
// at 60) or, when strictly shorter, a PNG image data URI, at its own size: max_side has no
// effect. Encoder errors are raised.
std::string _cloud_compress_image(const image::Image& image,
                                  int max_side = COMPRESS_DEFAULT_MAX_SIDE,
                                  int quality = COMPRESS_DEFAULT_QUALITY,
                                  const PhotoEncoders& encoders = {});

}  // namespace vornel::recognition
