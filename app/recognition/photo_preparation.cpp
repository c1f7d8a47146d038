#include "recognition/photo_preparation.h"

#include "core/base64.h"
#include "core/pyvalue.h"
#include "recognition/document_image.h"
#include "recognition/ocr_text.h"

#include <fmt/format.h>
#include <fmt/printf.h>

#include <atomic>
#include <vector>

namespace vornel::recognition {

namespace {

// Steps shared by both preparations: decode, upright, reduce, crop, orient, enhance.
image::Image prepare(const core::Json& data_uri) {
    const std::string text = core::text_or_empty(data_uri);
    const std::size_t comma = text.find(',');
    if (!text.starts_with("data:image") || comma == std::string::npos) {
        throw PhotoFormatError(NOT_AN_IMAGE_URI);
    }
    const std::string bytes =
        core::base64_decode(std::string_view(text).substr(comma + 1), core::NonAscii::fail);
    image::Image img = image::decode_image(bytes);  // upright by EXIF, 8-bit RGB, alpha dropped
    img = image::downscale_to_fit(img, PREPARE_MAX_SIDE);
    img = _ocr_crop_content(img);
    img = _ocr_auto_orient(img);
    return _ocr_enhance_document_color(img);
}

// The qualities to try, in order, without a quality repeated right after itself (an equal
// quality gives the same encoding, so a repeat could only give the same answer).
std::vector<int> ladder(int first) {
    std::vector<int> qualities{first};
    for (int q : JPEG_LADDER) {
        if (q != qualities.back()) qualities.push_back(q);
    }
    return qualities;
}

// The JPEG candidate: the first encoding of the ladder within the budget, else the last. The
// first attempt runs alone (most photographs fit at once); when it does not fit, the rest
// run side by side and the first that fits in ladder order wins, as if they had run in turn.
std::string jpeg_candidate(const image::Image& img, int quality, const PhotoEncoders& encoders) {
    const std::vector<int> qualities = ladder(quality);
    std::string first = encoders.jpeg(img, qualities[0]);
    if (first.size() <= JPEG_SIZE_BUDGET || qualities.size() == 1) return first;

    const std::size_t rest = qualities.size() - 1;
    std::vector<std::optional<std::string>> results(rest);
    std::vector<std::exception_ptr> errors(rest);
    // An attempt after one that fits is not needed; later attempts skip once one has fitted.
    std::atomic<std::size_t> fitted{rest};
    image::for_each_parallel(rest, [&](std::size_t i) {
        if (i > fitted.load()) return;
        try {
            results[i] = encoders.jpeg(img, qualities[i + 1]);
            if (results[i]->size() <= JPEG_SIZE_BUDGET) {
                std::size_t seen = fitted.load();
                while (i < seen && !fitted.compare_exchange_weak(seen, i)) {
                }
            }
        } catch (...) {
            errors[i] = std::current_exception();
        }
    });
    // In ladder order: the first that fits, or the first error met before it, or the last.
    for (std::size_t i = 0; i < rest; ++i) {
        if (errors[i]) std::rethrow_exception(errors[i]);
        if (results[i] && results[i]->size() <= JPEG_SIZE_BUDGET) return std::move(*results[i]);
    }
    return std::move(*results[rest - 1]);
}

std::string data_uri(const char* subtype, const std::string& bytes) {
    return fmt::sprintf(DATA_URI_FORMAT, subtype, core::base64_encode(bytes));
}

}  // namespace

std::string _cloud_compress_image(const image::Image& image, int max_side, int quality,
                                  const PhotoEncoders& encoders) {
    (void)max_side;  // accepted for its callers; the image keeps its own size
    const image::Image img = image::to_rgb(image);
    std::string jpeg = jpeg_candidate(img, quality, encoders);
    // The PNG is always encoded; it can only be chosen while shorter than the JPEG.
    const std::optional<std::string> png = encoders.png(img, jpeg.size());
    if (png && png->size() < jpeg.size()) return data_uri("png", *png);
    return data_uri("jpeg", jpeg);
}

std::string _cloud_optimize_data_uri(const core::Json& data_uri, const PhotoEncoders& encoders) {
    return _cloud_compress_image(prepare(data_uri), ENCODER_MAX_SIDE, PREPARE_FIRST_QUALITY, encoders);
}

std::string _cloud_ocr_retry_data_uri(const core::Json& data_uri, const PhotoEncoders& encoders) {
    image::Image img = prepare(data_uri);
    try {
        img = image::contrast(img, RETRY_CONTRAST);
        img = image::sharpness(img, RETRY_SHARPNESS);
    } catch (...) {
        // Both steps only strengthen the photograph: it goes on as far as it got.
    }
    img = image::downscale_to_fit(img, RETRY_MAX_SIDE);
    return _cloud_compress_image(img, ENCODER_MAX_SIDE, RETRY_FIRST_QUALITY, encoders);
}

}  // namespace vornel::recognition
