#include "recognition/photo_preparation.h"

#include "core/base64.h"
#include "core/pyvalue.h"
#include "recognition/document_image.h"
#include "recognition/ocr_text.h"

#include <fmt/format.h>
#include <fmt/printf.h>

#include <atomic>
#include <optional>
#include <vector>

namespace vornel::recognition {

namespace {

// The photograph's pixels, upright by EXIF, 8-bit RGB, alpha dropped. The text and the
// decoded bytes are gone before the caller goes on.
image::Image decoded(const core::Json& data_uri) {
    std::string bytes;
    {
        const std::string text = core::text_or_empty(data_uri);
        const std::size_t comma = text.find(',');
        if (!text.starts_with("data:image") || comma == std::string::npos) {
            throw PhotoFormatError(NOT_AN_IMAGE_URI);
        }
        bytes = core::base64_decode(std::string_view(text).substr(comma + 1), core::NonAscii::fail);
    }
    return image::decode_image(bytes);
}

// Steps shared by both preparations: decode, upright, reduce, crop, orient, enhance.
image::Image prepare(const core::Json& data_uri) {
    image::Image img = decoded(data_uri);
    img = image::downscale_to_fit(img, PREPARE_MAX_SIDE);
    img = _ocr_auto_orient(_ocr_crop_content(std::move(img)));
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

// Ladder attempts that may be under way at once. Each holds the whole image's coefficients
// (progressive, optimised coding), about twice the image's own size, so the number is kept
// small enough for the peak memory to stay near that of one attempt at a time.
constexpr std::size_t LADDER_WORKERS = 4;

// The JPEG candidate: the first encoding of the ladder within the budget, else the last.
// Attempts run side by side from the start, taken in ladder order; none is started after one
// that fits, and the first that fits in ladder order wins, as if they had run in turn. Only
// an attempt that could still be the answer keeps its bytes.
std::string jpeg_candidate(const image::Image& img, int quality, const PhotoEncoders& encoders) {
    const std::vector<int> qualities = ladder(quality);
    const std::size_t count = qualities.size();
    std::vector<std::optional<std::string>> results(count);
    std::vector<std::exception_ptr> errors(count);
    std::atomic<std::size_t> next{0};
    std::atomic<std::size_t> fitted{count};  // the earliest attempt known to fit
    image::for_each_parallel(std::min(LADDER_WORKERS, count), [&](std::size_t) {
        for (;;) {
            const std::size_t i = next.fetch_add(1);
            if (i >= count || i > fitted.load()) return;
            try {
                std::string out = encoders.jpeg(img, qualities[i]);
                if (out.size() <= JPEG_SIZE_BUDGET) {
                    results[i] = std::move(out);
                    std::size_t seen = fitted.load();
                    while (i < seen && !fitted.compare_exchange_weak(seen, i)) {
                    }
                } else if (i + 1 == count) {
                    results[i] = std::move(out);  // the answer when nothing fits
                }
            } catch (...) {
                errors[i] = std::current_exception();
            }
        }
    });
    // In ladder order: the first that fits, or the first error met before it, or the last.
    for (std::size_t i = 0; i < count; ++i) {
        if (errors[i]) std::rethrow_exception(errors[i]);
        if (results[i] && (results[i]->size() <= JPEG_SIZE_BUDGET || i + 1 == count)) {
            return std::move(*results[i]);
        }
    }
    throw image::ImageError("JPEG 编码失败");  // not reached: the last attempt always gives bytes
}

std::string data_uri(const char* subtype, const std::string& bytes) {
    return fmt::sprintf(DATA_URI_FORMAT, subtype, core::base64_encode(bytes));
}

}  // namespace

std::string _cloud_compress_image(const image::Image& image, int max_side, int quality,
                                  const PhotoEncoders& encoders) {
    (void)max_side;  // accepted for its callers; the image keeps its own size
    // An RGB image is used as it is; any other is converted once.
    const image::Image converted = image.channels == 3 ? image::Image() : image::to_rgb(image);
    const image::Image& img = image.channels == 3 ? image : converted;
    std::string jpeg = jpeg_candidate(img, quality, encoders);
    // The PNG is always encoded; it can only be chosen while shorter than the JPEG.
    const std::optional<std::string> png = encoders.png(img, jpeg.size());
    if (png && png->size() < jpeg.size()) return data_uri("png", *png);
    return data_uri("jpeg", jpeg);
}

std::string _cloud_optimize_data_uri(const core::Json& data_uri, const PhotoEncoders& encoders) {
    return _cloud_compress_image(prepare(data_uri), ENCODER_MAX_SIDE, PREPARE_FIRST_QUALITY,
                                 encoders);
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
