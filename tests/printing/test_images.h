// Test images as bytes and data URIs: a small PNG writer (every colour type the print path
// must take, palette transparency included, and headers no decoder accepts), and JPEG.
#pragma once

#include "core/base64.h"

#include <cstdint>
#include <string>
#include <vector>

namespace vornel::printing::testing {

enum class PngType : std::uint8_t { grey = 0, rgb = 2, palette = 3, grey_alpha = 4, rgba = 6 };

struct PngSpec {
    std::uint32_t width = 1;
    std::uint32_t height = 1;
    PngType type = PngType::rgb;
    // Samples row by row, as many per pixel as the type has (1 index for palette).
    std::vector<std::uint8_t> samples;
    std::vector<std::uint8_t> palette;       // RGB triples (palette images)
    std::vector<std::uint8_t> transparency;  // tRNS: alpha per palette entry
};

std::string png_bytes(const PngSpec& spec);

// A solid RGB image (w × h) as a PNG.
std::string solid_png(std::uint32_t width, std::uint32_t height, std::uint8_t r, std::uint8_t g,
                      std::uint8_t b);
std::string jpeg_bytes(int width, int height, std::uint8_t r, std::uint8_t g, std::uint8_t b);

inline std::string data_uri(const std::string& bytes, const std::string& type = "image/png") {
    return "data:" + type + ";base64," + core::base64_encode(bytes);
}

}  // namespace vornel::printing::testing
