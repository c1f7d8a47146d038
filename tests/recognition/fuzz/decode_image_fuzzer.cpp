// libFuzzer target over the image decoder: any bytes must give an image or the decoder's
// error, never a crash, a hang or an allocation beyond the pixel cap. The cap is lowered here
// so that a small input declaring a large (but admitted) size does not make every run slow.
#include "image/image.h"

#include <cstddef>
#include <cstdint>
#include <string_view>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view bytes(reinterpret_cast<const char*>(data), size);
    vornel::image::DecodeOptions options;
    options.max_pixels = 4'000'000;
    for (const bool keep_alpha : {false, true}) {
        options.keep_alpha = keep_alpha;
        try {
            const vornel::image::ImageInfo info = vornel::image::probe_image(bytes);
            (void)info;
            const vornel::image::Image image = vornel::image::decode_image(bytes, options);
            if (image.pixels.size() != image.stride() * static_cast<std::size_t>(image.height)) {
                __builtin_trap();
            }
        } catch (const vornel::image::ImageError&) {
        }
    }
    return 0;
}
