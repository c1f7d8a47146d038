/*
 * Builds in memory the image files the tests decode. PNGs are put together chunk by chunk: ihdr
 * gives the header data, chunk frames each piece with a big-endian length from put32 and a zlib
 * CRC-32, and zlib deflates the scanlines. JPEGs come from libjpeg or from hand-written markers,
 * and WebPs from libwebp, with the mux API adding an EXIF chunk. The TIFF block from
 * exif_orientation_block can go into a PNG eXIf chunk, a JPEG APP1 segment or a WebP EXIF chunk.
 * No state is shared; each function returns a new value.
 */
#include "fixtures.h"

#include <jpeglib.h>
#include <webp/encode.h>
#include <webp/mux.h>
#include <zlib.h>

#include <cstdlib>
#include <memory>
#include <stdexcept>

namespace vornel::image::testing {

namespace {

// Most significant byte first, as PNG wants: 13 gives 00 00 00 0D.
void put32(std::string& out, std::uint32_t v) {
    for (int shift = 24; shift >= 0; shift -= 8) out += static_cast<char>((v >> shift) & 0xFF);
}

// The length counts only the data, while the CRC covers the type and the data but not the length,
// so the CRC is taken over body.
void chunk(std::string& out, const std::string& type, const std::string& data) {
    put32(out, static_cast<std::uint32_t>(data.size()));
    const std::string body = type + data;
    out += body;
    put32(out, static_cast<std::uint32_t>(
                   crc32(0, reinterpret_cast<const Bytef*>(body.data()), body.size())));
}

// The 13 IHDR bytes: width, height, depth, colour type, then zero compression, filter and
// interlace methods.
std::string ihdr(std::uint32_t width, std::uint32_t height, int colour_type, int bit_depth) {
    std::string h;
    put32(h, width);
    put32(h, height);
    h += static_cast<char>(bit_depth);
    h += static_cast<char>(colour_type);
    h += std::string(3, '\0');
    return h;
}

// RGB has 3 samples, grey + alpha 2 and RGBA 4; grey (0), palette (3) and any other value count as
// 1.
int samples_per_pixel(int colour_type) {
    switch (colour_type) {
        case 2:
            return 3;
        case 4:
            return 2;
        case 6:
            return 4;
        default:
            return 1;
    }
}

}  // namespace

std::string png_file(std::uint32_t width, std::uint32_t height, int colour_type, int bit_depth,
                     const std::string& rows, const std::vector<PngChunk>& before_data,
                     const std::vector<PngChunk>& after_data) {
    std::string out = "\x89PNG\r\n\x1a\n";
    chunk(out, "IHDR", ihdr(width, height, colour_type, bit_depth));
    for (const auto& c : before_data) chunk(out, c.type, c.data);
    // Bits are rounded up to whole bytes: width 2, grey, depth 1 gives (2 + 7) / 8 = 1; width 1,
    // RGB, depth 16 gives (48 + 7) / 8 = 6.
    const std::size_t row_bytes =
        (static_cast<std::size_t>(width) * samples_per_pixel(colour_type) * bit_depth + 7) / 8;
    std::string raw;
    for (std::uint32_t y = 0; y < height; ++y) {
        // Filter type 0 (None) on every scanline, so the given bytes reach the decoder unchanged;
        // if rows runs short, later scanlines are shorter, and a start past its end throws
        // std::out_of_range.
        raw += '\0';
        raw += rows.substr(y * row_bytes, row_bytes);
    }
    // compressBound is the worst case; compress sets size to the bytes it wrote, and resize trims
    // to that.
    uLongf size = compressBound(raw.size());
    std::string packed(size, '\0');
    compress(reinterpret_cast<Bytef*>(packed.data()), &size,
             reinterpret_cast<const Bytef*>(raw.data()), raw.size());
    packed.resize(size);
    chunk(out, "IDAT", packed);
    // after_data lands between IDAT and IEND; IEND's empty data gives it length 0.
    for (const auto& c : after_data) chunk(out, c.type, c.data);
    chunk(out, "IEND", "");
    return out;
}

// No IDAT or IEND: the size can be probed, but there are no pixels to decode.
std::string png_header_only(std::uint32_t width, std::uint32_t height) {
    std::string out = "\x89PNG\r\n\x1a\n";
    chunk(out, "IHDR", ihdr(width, height, 2, 8));
    return out;
}

// Writes all numbers in the byte order its mark ("MM" or "II") announces; bits above 16 in value
// are lost in the char casts.
std::string exif_orientation_block(int value, bool big_endian) {
    auto u16 = [&](std::string& s, unsigned v) {
        if (big_endian) {
            s += static_cast<char>(v >> 8);
            s += static_cast<char>(v & 0xFF);
        } else {
            s += static_cast<char>(v & 0xFF);
            s += static_cast<char>(v >> 8);
        }
    };
    auto u32 = [&](std::string& s, unsigned v) {
        if (big_endian) {
            u16(s, v >> 16);
            u16(s, v & 0xFFFF);
        } else {
            u16(s, v & 0xFFFF);
            u16(s, v >> 16);
        }
    };
    std::string t = big_endian ? "MM" : "II";
    u16(t, 42);
    // IFD0 starts at offset 8, right after the header.
    u32(t, 8);
    u16(t, 1);       // one entry
    u16(t, 0x0112);  // Orientation
    u16(t, 3);       // SHORT
    u32(t, 1);
    u16(t, static_cast<unsigned>(value));
    // The 4-byte value field: the SHORT fills its first two bytes, then two padding bytes. The
    // whole block is 8 + 2 + 12 + 4 = 26 bytes.
    u16(t, 0);
    u32(t, 0);  // no next IFD
    return t;
}

std::string with_exif_app1(const std::string& jpeg, const std::string& tiff) {
    const std::string payload = std::string("Exif\0\0", 6) + tiff;
    // The APP1 length counts its own two bytes and the payload, not the FF E1 marker.
    const std::size_t length = payload.size() + 2;
    std::string segment = "\xFF\xE1";
    segment += static_cast<char>(length >> 8);
    segment += static_cast<char>(length & 0xFF);
    segment += payload;
    // Placed right after SOI, so it comes before every other segment of the file.
    return jpeg.substr(0, 2) + segment + jpeg.substr(2);
}

// Length 17 = 2 length bytes + precision + 4 size bytes + count + 3 × 3 component bytes; component
// 1 samples 2 × 2 with table 0, the others 1 × 1 with table 1. No tables, scan or EOI follow.
std::string jpeg_header_only(std::uint16_t width, std::uint16_t height) {
    std::string out = "\xFF\xD8";
    // SOF0: length 17, precision 8, height, width, 3 components.
    out += "\xFF\xC0";
    out += '\0';
    out += static_cast<char>(17);
    out += static_cast<char>(8);
    out += static_cast<char>(height >> 8);
    out += static_cast<char>(height & 0xFF);
    out += static_cast<char>(width >> 8);
    out += static_cast<char>(width & 0xFF);
    out += static_cast<char>(3);
    for (int c = 1; c <= 3; ++c) {
        out += static_cast<char>(c);
        out += static_cast<char>(c == 1 ? 0x22 : 0x11);
        out += static_cast<char>(c == 1 ? 0 : 1);
    }
    return out;
}

std::string cmyk_jpeg(int width, int height, const std::uint8_t cmyk[4], bool adobe) {
    jpeg_compress_struct cinfo{};
    jpeg_error_mgr err{};
    cinfo.err = jpeg_std_error(&err);
    jpeg_create_compress(&cinfo);
    unsigned char* buffer = nullptr;
    unsigned long size = 0;
    jpeg_mem_dest(&cinfo, &buffer, &size);
    cinfo.image_width = width;
    cinfo.image_height = height;
    cinfo.input_components = 4;
    cinfo.in_color_space = JCS_CMYK;
    jpeg_set_defaults(&cinfo);
    // Set after jpeg_set_defaults so the file stays CMYK; libjpeg's colour-space call turns the
    // Adobe marker on for CMYK, so the flag is set after it.
    jpeg_set_colorspace(&cinfo, JCS_CMYK);
    cinfo.write_Adobe_marker = adobe ? TRUE : FALSE;
    jpeg_set_quality(&cinfo, 100, TRUE);
    jpeg_start_compress(&cinfo, TRUE);
    std::vector<std::uint8_t> row(static_cast<std::size_t>(width) * 4);
    // One row of the single colour, written again for every scanline.
    for (int x = 0; x < width; ++x) std::copy(cmyk, cmyk + 4, row.begin() + x * 4);
    while (cinfo.next_scanline < cinfo.image_height) {
        JSAMPROW r = row.data();
        jpeg_write_scanlines(&cinfo, &r, 1);
    }
    jpeg_finish_compress(&cinfo);
    jpeg_destroy_compress(&cinfo);
    std::string out(reinterpret_cast<const char*>(buffer), size);
    // jpeg_mem_dest allocated the buffer; it is copied out and freed once compression is done.
    std::free(buffer);
    return out;
}

std::string webp_file(const Image& image, const std::string& exif) {
    // Lossless and exact: the colours under transparent pixels are kept.
    WebPConfig config;
    WebPConfigInit(&config);
    config.lossless = 1;
    config.exact = 1;
    WebPPicture picture;
    WebPPictureInit(&picture);
    // Lossless WebP encoding works on ARGB pixels; any channel count but 4 is imported as RGB.
    picture.use_argb = 1;
    picture.width = image.width;
    picture.height = image.height;
    const int ok =
        image.channels == 4
            ? WebPPictureImportRGBA(&picture, image.pixels.data(), static_cast<int>(image.stride()))
            : WebPPictureImportRGB(&picture, image.pixels.data(), static_cast<int>(image.stride()));
    WebPMemoryWriter writer;
    WebPMemoryWriterInit(&writer);
    picture.writer = WebPMemoryWrite;
    picture.custom_ptr = &writer;
    if (!ok || !WebPEncode(&config, &picture)) throw std::runtime_error("WebP encoding failed");
    WebPPictureFree(&picture);
    std::uint8_t* out = writer.mem;
    const std::size_t size = writer.size;
    std::string bytes(reinterpret_cast<const char*>(out), size);
    // The writer's memory is copied into bytes before it is cleared.
    WebPMemoryWriterClear(&writer);
    if (exif.empty()) return bytes;
    // With copy_data set to 1 the mux keeps its own copy, so the temporary WebPData that goes away
    // at the end of the statement is no longer needed.
    WebPMux* mux = WebPMuxCreate(
        std::make_unique<WebPData>(
            WebPData{reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size()})
            .get(),
        1);
    const WebPData chunk{reinterpret_cast<const std::uint8_t*>(exif.data()), exif.size()};
    WebPMuxSetChunk(mux, "EXIF", &chunk, 1);
    WebPData assembled;
    WebPMuxAssemble(mux, &assembled);
    std::string result(reinterpret_cast<const char*>(assembled.bytes), assembled.size);
    WebPDataClear(&assembled);
    WebPMuxDelete(mux);
    return result;
}

Image make(int width, int height, int channels, const std::vector<int>& values) {
    Image image(width, height, channels);
    // Copies as many bytes as the shorter of the two holds: extra values are ignored, pixels
    // without a value keep what the constructor gave them, and values wrap modulo 256.
    for (std::size_t i = 0; i < image.pixels.size() && i < values.size(); ++i) {
        image.pixels[i] = static_cast<std::uint8_t>(values[i]);
    }
    return image;
}

Image coordinates(int width, int height) {
    Image image(width, height, 3);
    for (int y = 0; y < height; ++y) {
        for (int x = 0; x < width; ++x) {
            // Red runs from 0 to 255 across the row: width 48 gives 47 × 255 / 47 = 255 at x = 47;
            // max(1, …) keeps a width of 1 from dividing by zero, giving red 0.
            image.at(x, y, 0) = static_cast<std::uint8_t>(x * 255 / std::max(1, width - 1));
            image.at(x, y, 1) = static_cast<std::uint8_t>(y * 255 / std::max(1, height - 1));
            image.at(x, y, 2) = 7;
        }
    }
    return image;
}

}  // namespace vornel::image::testing
