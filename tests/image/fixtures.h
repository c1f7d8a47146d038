// Image files written by the tests themselves: PNGs of any colour type and depth with extra
// chunks, JPEGs with an EXIF block, CMYK JPEGs and WebPs, and small images built from values.
#pragma once

#include "image/image.h"

#include <cstdint>
#include <string>
#include <vector>

namespace vornel::image::testing {

struct PngChunk {
    std::string type;
    std::string data;
};

// A PNG from raw scanline bytes (packed as the colour type and depth say; no filter byte).
std::string png_file(std::uint32_t width, std::uint32_t height, int colour_type, int bit_depth,
                     const std::string& rows, const std::vector<PngChunk>& before_data = {},
                     const std::vector<PngChunk>& after_data = {});
// Only the signature and an IHDR declaring the size (nothing after it).
std::string png_header_only(std::uint32_t width, std::uint32_t height);

// A TIFF block with one IFD0 entry: Orientation (SHORT) = value, big- or little-endian.
std::string exif_orientation_block(int value, bool big_endian = true);

// An encoded JPEG with an APP1 EXIF segment inserted after its start marker.
std::string with_exif_app1(const std::string& jpeg, const std::string& tiff);
// A baseline JPEG header (SOI, DQT-free SOF0) declaring a size, and nothing after it.
std::string jpeg_header_only(std::uint16_t width, std::uint16_t height);
// A CMYK JPEG of one colour (values as stored), with or without libjpeg's Adobe marker.
std::string cmyk_jpeg(int width, int height, const std::uint8_t cmyk[4], bool adobe);

// A lossless WebP of the image (RGB or RGBA), optionally with an EXIF chunk.
std::string webp_file(const Image& image, const std::string& exif = "");

// An image from values row by row.
Image make(int width, int height, int channels, const std::vector<int>& values);
// An RGB image whose pixel (x, y) is (x, y, 7) for the corner checks of turns and mirrors.
Image coordinates(int width, int height);

}  // namespace vornel::image::testing
