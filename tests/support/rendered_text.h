// Pages of text drawn with pango and cairo for the tests and benchmarks of the recognisers:
// lines of Chinese text in Noto Sans CJK SC, black on white, as an RGB image.
#pragma once

#include "image/image.h"

#include <string>
#include <vector>

namespace vornel::test {

struct TextPage {
    int width = 1240;  // A4 at 150 dpi
    int height = 1754;
    int font_px = 28;
    int margin = 80;
    double line_spacing = 1.8;  // line pitch in font sizes
};

// The lines drawn from the top-left margin down. Throws std::runtime_error when cairo fails.
image::Image render_text_page(const std::vector<std::string>& lines, const TextPage& page = {});

// True when fontconfig knows the family the pages are drawn in.
bool page_font_installed();

inline constexpr const char* PAGE_FONT = "Noto Sans CJK SC";

}  // namespace vornel::test
