// The pictures the clipboard bridge's tests put on the clipboard.
#pragma once

#include "image/fixtures.h"

#include <string>

namespace vornel::shell::testing {

// A 2 × 1 RGBA PNG: a half-transparent red and a wholly transparent blue. Without its alpha
// channel it is red, blue: clipboard_rgb_pixels().
inline std::string rgba_png() {
    return image::testing::png_file(2, 1, 6, 8, std::string("\xff\x00\x00\x80\x00\x00\xff\x00", 8));
}
inline image::Image clipboard_rgb_pixels() {
    return image::testing::make(2, 1, 3, {255, 0, 0, 0, 0, 255});
}

}  // namespace vornel::shell::testing
