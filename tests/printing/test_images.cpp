/*
 * Builds test images as raw bytes. png_bytes writes an 8-bit PNG of any colour type from a
 * PngSpec: signature, IHDR, optional PLTE and tRNS, one zlib-compressed IDAT of unfiltered rows,
 * and IEND, each chunk framed with its length and CRC. solid_png fills a spec with one RGB colour.
 * jpeg_bytes encodes a solid colour through gdk-pixbuf instead.
 */
#include "test_images.h"

#include <gdk-pixbuf/gdk-pixbuf.h>
#include <zlib.h>

#include <stdexcept>

namespace vornel::printing::testing {

namespace {

// Writes v big-endian, most significant byte first, as PNG requires for lengths, sizes and CRCs.
void put32(std::string& out, std::uint32_t v) {
    for (int shift = 24; shift >= 0; shift -= 8) out += static_cast<char>((v >> shift) & 0xFF);
}

// A chunk is the data length, then the four-letter type and data, then a CRC-32 computed over the
// type and data but not over the length.
void chunk(std::string& out, const char* type, const std::string& data) {
    put32(out, static_cast<std::uint32_t>(data.size()));
    const std::string body = std::string(type, 4) + data;
    out += body;
    put32(out, static_cast<std::uint32_t>(
                   crc32(0, reinterpret_cast<const Bytef*>(body.data()), body.size())));
}

// Bytes per pixel at bit depth 8; a palette pixel is one index byte.
int channels(PngType type) {
    switch (type) {
        case PngType::grey:
            return 1;
        case PngType::rgb:
            return 3;
        case PngType::palette:
            return 1;
        case PngType::grey_alpha:
            return 2;
        case PngType::rgba:
            return 4;
    }
    return 1;
}

}  // namespace

std::string png_bytes(const PngSpec& spec) {
    std::string out = "\x89PNG\r\n\x1a\n";
    std::string header;
    put32(header, spec.width);
    put32(header, spec.height);
    // Bit depth 8, then the colour type. The three zero bytes select the only compression and
    // filter methods and no interlacing.
    header += static_cast<char>(8);
    header += static_cast<char>(spec.type);
    header += std::string(3, '\0');
    chunk(out, "IHDR", header);
    if (!spec.palette.empty())
        chunk(out, "PLTE", std::string(spec.palette.begin(), spec.palette.end()));
    if (!spec.transparency.empty()) {
        chunk(out, "tRNS", std::string(spec.transparency.begin(), spec.transparency.end()));
    }
    std::string raw;
    // Example: a 3×1 RGBA image has 12 bytes per row, so raw holds 13 bytes including the filter
    // byte.
    const std::size_t row = static_cast<std::size_t>(spec.width) * channels(spec.type);
    for (std::uint32_t y = 0; y < spec.height; ++y) {
        raw += '\0';  // no filter
        for (std::size_t i = 0; i < row; ++i) {
            const std::size_t at = y * row + i;
            // Samples missing from the spec are written as 0, so a short sample list still gives
            // complete rows.
            raw += static_cast<char>(at < spec.samples.size() ? spec.samples[at] : 0);
        }
    }
    // compress writes a zlib stream, which is the format IDAT data must use; size is shrunk to the
    // actual output afterwards.
    uLongf size = compressBound(raw.size());
    std::string packed(size, '\0');
    if (compress(reinterpret_cast<Bytef*>(packed.data()), &size,
                 reinterpret_cast<const Bytef*>(raw.data()), raw.size()) != Z_OK) {
        throw std::runtime_error("compress failed");
    }
    packed.resize(size);
    chunk(out, "IDAT", packed);
    chunk(out, "IEND", "");
    return out;
}

std::string solid_png(std::uint32_t width, std::uint32_t height, std::uint8_t r, std::uint8_t g,
                      std::uint8_t b) {
    // A 0×0 size yields no samples and no rows, so IDAT holds only an empty compressed stream.
    PngSpec spec{width, height, PngType::rgb, {}, {}, {}};
    spec.samples.reserve(static_cast<std::size_t>(width) * height * 3);
    for (std::size_t i = 0; i < static_cast<std::size_t>(width) * height; ++i) {
        spec.samples.insert(spec.samples.end(), {r, g, b});
    }
    return png_bytes(spec);
}

std::string jpeg_bytes(int width, int height, std::uint8_t r, std::uint8_t g, std::uint8_t b) {
    GdkPixbuf* pixbuf = gdk_pixbuf_new(GDK_COLORSPACE_RGB, FALSE, 8, width, height);
    // gdk_pixbuf_fill takes the colour packed as 0xRRGGBBAA; the alpha byte is ignored because the
    // pixbuf has no alpha channel.
    const guint32 pixel = (static_cast<guint32>(r) << 24) | (static_cast<guint32>(g) << 16) |
                          (static_cast<guint32>(b) << 8) | 0xFF;
    gdk_pixbuf_fill(pixbuf, pixel);
    gchar* buffer = nullptr;
    gsize size = 0;
    GError* error = nullptr;
    const bool ok =
        gdk_pixbuf_save_to_buffer(pixbuf, &buffer, &size, "jpeg", &error, "quality", "95", nullptr);
    // The pixbuf is released before the result is checked, so it is freed on both paths.
    g_object_unref(pixbuf);
    if (!ok) {
        if (error) g_error_free(error);
        throw std::runtime_error("jpeg encoding failed");
    }
    // The buffer is copied out and then freed with g_free, which gdk-pixbuf requires for the
    // memory it returns.
    std::string out(buffer, size);
    g_free(buffer);
    return out;
}

}  // namespace vornel::printing::testing
