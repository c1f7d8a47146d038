#include "printing/image.h"

#include "core/base64.h"
#include "core/text.h"
#include "printing/printing.h"

#include "image/image.h"

#include <cstdint>
#include <memory>
#include <utility>
#include <vector>

namespace vornel::printing {

namespace {

// The formats the page sends its renders in.
constexpr image::ImageFormat REQUIRED_FORMATS[] = {image::ImageFormat::png,
                                                   image::ImageFormat::jpeg};

// The white-background blend of a pixel through its alpha: (c·a + 255·(255 − a)) / 255,
// rounded as the image library's integer division by 255 does it.
inline std::uint32_t on_white(std::uint32_t c, std::uint32_t a) {
    const std::uint32_t tmp = 255 * (255 - a) + c * a + 128;
    return ((tmp >> 8) + tmp) >> 8;
}

// The decoded image becomes the printed one without a copy of its pixels: RGB rows are used
// as they are, RGBA rows are blended onto white and packed to RGB in place (each pixel is
// written no later than it is read), and the decoder's buffer is handed over as the storage.
std::shared_ptr<platform::OpaqueImage> to_opaque(image::Image&& decoded) {
    if (decoded.empty()) throw ImageError("图片尺寸为 0，无法打印");
    if (decoded.channels != 3 && decoded.channels != 4)
        throw ImageError("无法识别图片：不支持的像素格式");
    const int channels = decoded.channels;
    const std::size_t count = static_cast<std::size_t>(decoded.width) * decoded.height;
    auto buffer = std::make_shared<std::vector<std::uint8_t>>(std::move(decoded.pixels));
    std::uint8_t* pixels = buffer->data();
    if (channels == 4) {
        const std::uint8_t* in = pixels;
        std::uint8_t* out = pixels;
        for (std::size_t i = 0; i < count; ++i, in += 4, out += 3) {
            const std::uint32_t a = in[3];
            const std::uint32_t r = on_white(in[0], a), g = on_white(in[1], a),
                                b = on_white(in[2], a);
            out[0] = static_cast<std::uint8_t>(r);
            out[1] = static_cast<std::uint8_t>(g);
            out[2] = static_cast<std::uint8_t>(b);
        }
    }
    auto result = std::make_shared<platform::OpaqueImage>();
    result->width = decoded.width;
    result->height = decoded.height;
    result->stride = 3 * static_cast<std::size_t>(decoded.width);
    result->data = pixels;
    result->storage = std::move(buffer);
    return result;
}

}  // namespace

std::string data_uri_payload(const core::Json& data_uri) {
    if (!data_uri.is_string()) throw ImageError("图片数据不是文本");
    const auto pieces = core::split(data_uri.get_ref<const std::string&>(), ",", 2);
    if (pieces.size() < 2) throw ImageError("图片数据不是 data URI（缺少逗号）");
    try {
        return core::base64_decode(pieces[1]);
    } catch (const core::Base64Error& e) {
        throw ImageError(std::string("图片数据的 base64 编码无效：") + e.what());
    }
}

std::shared_ptr<platform::OpaqueImage> decode_image(std::string_view bytes) {
    // The size comes from the header, so a too-large image is refused before its pixels are
    // decoded. The print keeps the picture as stored (no EXIF turn) and its alpha channel,
    // which is flattened onto white.
    image::Image decoded;
    try {
        const image::ImageInfo info = image::probe_image(bytes);
        if (static_cast<long long>(info.width) * info.height > MAX_IMAGE_PIXELS) {
            throw ImageError("图片过大，无法打印");
        }
        image::DecodeOptions options;
        options.keep_alpha = true;
        options.apply_orientation = false;
        options.max_pixels = MAX_IMAGE_PIXELS;
        decoded = image::decode_image(bytes, options);
    } catch (const image::ImageError& e) {
        throw ImageError(std::string("无法识别图片：") + e.what());
    }
    return to_opaque(std::move(decoded));
}

bool print_support_available() {
    for (const image::ImageFormat format : REQUIRED_FORMATS) {
        if (!image::can_decode(format)) return false;
    }
    return true;
}

}  // namespace vornel::printing
