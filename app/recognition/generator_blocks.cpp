#include "recognition/generator_blocks.h"

#include "core/base64.h"
#include "core/pyvalue.h"
#include "image/image.h"
#include "recognition/document_image.h"
#include "recognition/ocr_messages.h"
#include "recognition/photo_preparation.h"

#include <exception>
#include <optional>
#include <stdexcept>
#include <string>

namespace vornel::recognition {

namespace {

using core::Json;

Json format_record() {
    return {{"ok", false}, {"message", GENERATOR_BAD_FORMAT_MESSAGE}};
}
Json failed_record() {
    return {{"ok", false}, {"message", OCR_FAILED_MESSAGE}};
}
Json network_record() {
    return {{"ok", false}, {"message", OCR_NETWORK_MESSAGE}, {"network", true}};
}

bool says_no_text(std::string_view detail) {
    for (std::string_view marker : OCR_NO_TEXT_MARKERS) {
        if (detail.find(marker) != std::string_view::npos) return true;
    }
    return false;
}

struct Recognised {
    std::optional<RecognitionResult> result;
    int width = 0;
    int height = 0;
};

// Decodes, shrinks, enhances and encodes the photograph, then has it read once. Every error
// here (Base64, image, encoder, request, service) is raised with its text.
Recognised recognise(std::string_view value, const CloudOcrServices& services) {
    const std::size_t comma = value.find(',');
    if (comma == std::string_view::npos) throw std::invalid_argument("no comma in the data URI");
    const std::string bytes = core::base64_decode(value.substr(comma + 1), core::NonAscii::fail);
    // Upright by its EXIF orientation, 24-bit RGB (alpha dropped), within the pixel cap.
    image::Image img = image::decode_image(bytes);
    if (img.width > GENERATOR_MAX_SIDE || img.height > GENERATOR_MAX_SIDE) {
        img = image::downscale_to_fit(img, GENERATOR_MAX_SIDE);
    }
    Recognised out;
    out.width = img.width;
    out.height = img.height;
    // The enhancement keeps the size and gives its argument back when it fails.
    const image::Image enhanced = _ocr_enhance_document_color(img);
    img = image::Image();
    const std::string prepared =
        _cloud_compress_image(enhanced, GENERATOR_MAX_SIDE, GENERATOR_JPEG_QUALITY);
    out.result = _glm_ocr_data(prepared, services);
    return out;
}

}  // namespace

Json generator_ocr_blocks(const Json& data_uri, const CloudOcrServices& services) {
    const std::string value = core::text_or_empty(data_uri);
    if (!value.starts_with(IMAGE_DATA_URI_PREFIX)) return format_record();
    // A malformed timeout is raised from here, not turned into a record.
    if (!_glm_ocr_config(services.config)) return network_record();

    Recognised recognised;
    try {
        recognised = recognise(value, services);
    } catch (const std::exception& error) {
        return says_no_text(error.what()) ? failed_record() : network_record();
    }
    const std::optional<RecognitionResult>& result = recognised.result;
    if (!result || result->text.empty()) return failed_record();
    Json ignored = Json::array();
    for (const std::string& line : result->ignored) ignored.push_back(line);
    return {{"ok", true},
            {"text", result->text},
            {"blocks", result->blocks_json()},
            {"width", recognised.width},
            {"height", recognised.height},
            {"ignored", std::move(ignored)}};
}

}  // namespace vornel::recognition
