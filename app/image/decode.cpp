// Decoding: JPEG (libjpeg-turbo), PNG (libpng) and WebP (libwebp), told apart by their
// signatures; the size is read from the header and checked against the pixel cap before any
// pixel is decoded; EXIF orientation through libexif.
#include "image/image.h"

#include "image/detail/jpeg_errors.h"
#include "image/detail/mat.h"

#include <jerror.h>
#include <jpeglib.h>
#include <libexif/exif-data.h>
#include <png.h>
#include <webp/decode.h>
#include <webp/encode.h>
#include <webp/demux.h>

#include <opencv2/core.hpp>

#include <csetjmp>
#include <cstring>
#include <memory>

namespace vornel::image {

namespace {

// The signatures carry explicit lengths. probe_image compares each one against a prefix of the
// input that is cut to the same length.
constexpr std::string_view PNG_SIGNATURE{"\x89PNG\r\n\x1a\n", 8};
constexpr std::string_view JPEG_SIGNATURE{"\xFF\xD8\xFF", 3};
// The explicit length of 6 keeps the two trailing NUL bytes. A view built from the literal alone
// would stop at the first NUL.
constexpr std::string_view EXIF_HEADER{"Exif\0\0", 6};

// Thrown by probe_image when none of the three signatures matches.
const char* const NOT_AN_IMAGE = "无法识别的图片格式（只读 JPEG、PNG 和 WebP）";
// Shared by the probes and the decoders whenever the input ends before a header or the pixel data
// is complete.
const char* const CUT_SHORT = "图片文件不完整";

// Being [[noreturn]] lets functions such as probe_jpeg and probe_image end on a call to fail with
// no return value after it.
[[noreturn]] void fail(const std::string& text) {
    throw ImageError(text);
}

std::string size_text(long long w, long long h) {
    return std::to_string(w) + "×" + std::to_string(h);
}

// Run twice: on the probed header size before any decoding starts, and again by the WebP decoder
// on the sizes the library reports.
void check_size(long long width, long long height, long long max_pixels) {
    if (width <= 0 || height <= 0) fail("图片尺寸无效：" + size_text(width, height));
    // The width and height tests short-circuit first, so the product is only computed with both
    // sides at most 2^30. It then stays below 2^60 and cannot overflow a long long.
    if (width > (1LL << 30) || height > (1LL << 30) || width * height > max_pixels) {
        fail("图片像素过多：" + size_text(width, height));
    }
}

// Reads a big-endian 32-bit value, the byte order PNG uses for chunk lengths and for the IHDR
// width and height.
std::uint32_t be32(const unsigned char* p) {
    return (std::uint32_t{p[0]} << 24) | (std::uint32_t{p[1]} << 16) | (std::uint32_t{p[2]} << 8) |
           p[3];
}

// ---- JPEG ---------------------------------------------------------------------------

using detail::jpeg_on_error;
using detail::JpegErrors;

// libjpeg pads a file that ends early with an end marker and only warns; a file cut short is
// an error here. Other warnings (stray bytes between markers) are of no interest.
void jpeg_on_message(j_common_ptr cinfo, int level) {
    // A negative level marks a libjpeg warning. Routing the early-end warning to jpeg_on_error
    // longjmps out with msg_code still set to JWRN_JPEG_EOF, and decode_jpeg uses that code to
    // report a truncated file.
    if (level < 0 && cinfo->err->msg_code == JWRN_JPEG_EOF) jpeg_on_error(cinfo);
}

// One decompressor, destroyed on every path. The error manager must outlive it.
struct JpegDecompress {
    jpeg_decompress_struct cinfo{};
    JpegErrors errors{};
    JpegDecompress() {
        cinfo.err = jpeg_std_error(&errors.mgr);
        errors.mgr.error_exit = jpeg_on_error;
        errors.mgr.emit_message = jpeg_on_message;
    }
    // The destroy call runs in the destructor body, before any member is destroyed, so the error
    // manager in errors is still alive while libjpeg tears down.
    ~JpegDecompress() { jpeg_destroy_decompress(&cinfo); }
};

// Adobe CMYK JPEGs store inverted inks; RGB = (255 − C)(255 − K) / 255 on true inks.
void cmyk_to_rgb(const std::uint8_t* in, std::uint8_t* out, std::size_t pixels, bool inverted) {
    // The +127 rounds to the nearest value. For example, with inverted data v = 200 and k = 255
    // give (51000 + 127) / 255 = 200, so a pixel with no black ink keeps its channel value.
    for (std::size_t i = 0; i < pixels; ++i, in += 4, out += 3) {
        const unsigned k = inverted ? in[3] : 255u - in[3];
        for (int c = 0; c < 3; ++c) {
            const unsigned v = inverted ? in[c] : 255u - in[c];
            out[c] = static_cast<std::uint8_t>((v * k + 127) / 255);
        }
    }
}

// Rows decoded together before they are put in their turned places: the writes of a batch
// into one row of the turned picture are neighbours.
constexpr int TURN_BATCH = 32;

// Puts count decoded RGB rows of a width × height picture, the first of them row y0, where
// the EXIF orientation (2..8) sends them in out (already of the turned size). Pixel (x, y)
// goes where apply_exif_orientation puts it.
void place_turned_rows(const std::uint8_t* rows, int width, int height, int y0, int count,
                       int orientation, Image& out) {
    // rows holds count packed RGB rows back to back, each of this stride. These are the batch
    // buffer's rows, not rows of out.
    const std::size_t stride = static_cast<std::size_t>(width) * 3;
    if (orientation <= 4) {
        // Rows stay rows: mirrored (2, 3) and/or moved to the other end (3, 4).
        for (int i = 0; i < count; ++i) {
            const int y = y0 + i;
            const std::uint8_t* src = rows + i * stride;
            // Orientation 2 keeps row y in place and mirrors it. Orientations 3 and 4 send it to
            // row height − 1 − y, where 4 copies it as is and 3 also mirrors it.
            std::uint8_t* dst = out.row(orientation == 2 ? y : height - 1 - y);
            if (orientation == 4) {
                std::memcpy(dst, src, stride);
                continue;
            }
            for (int x = 0; x < width; ++x) {
                const std::uint8_t* p = src + static_cast<std::size_t>(width - 1 - x) * 3;
                dst[x * 3] = p[0];
                dst[x * 3 + 1] = p[1];
                dst[x * 3 + 2] = p[2];
            }
        }
        return;
    }
    // Columns become rows: column x goes to row x (5, 6) or width − 1 − x (7, 8); within it,
    // row y goes to column y (5, 8) or height − 1 − y (6, 7).
    const bool reversed = orientation == 6 || orientation == 7;
    // A batch of count rows fills a run of count neighbouring pixels in each output row, which is
    // what TURN_BATCH groups together.
    for (int x = 0; x < width; ++x) {
        std::uint8_t* dst = out.row(orientation <= 6 ? x : width - 1 - x);
        const std::uint8_t* src = rows + static_cast<std::size_t>(x) * 3;
        for (int i = 0; i < count; ++i, src += stride) {
            const int y = y0 + i;
            // For example, with orientation 6 on a 4 × 3 picture, pixel (1, 0) lands in out row 1
            // at column 3 − 1 − 0 = 2. The out width is 3, the source height.
            std::uint8_t* p = dst + static_cast<std::size_t>(reversed ? height - 1 - y : y) * 3;
            p[0] = src[0];
            p[1] = src[1];
            p[2] = src[2];
        }
    }
}

// Decodes into *out; returns false (with the message in the error manager) on failure. Kept
// free of C++ objects that a longjmp would skip: everything lives in the caller's frame. With
// orient, an RGB picture is put upright by its EXIF orientation as its rows are decoded (no
// second picture-sized buffer) and *turned says so; a CMYK one is turned by the caller.
bool jpeg_decode_into(JpegDecompress& d, std::string_view bytes, long long max_pixels, bool orient,
                      Image* out, std::vector<std::uint8_t>* cmyk, std::vector<std::uint8_t>* batch,
                      std::string* exif, bool* turned, std::string* size_error) {
    // setjmp returns 0 on the first pass. jpeg_on_error longjmps back here with a nonzero value,
    // and the decompressor is then left for JpegDecompress's destructor to free.
    if (setjmp(d.errors.jump)) return false;
    jpeg_create_decompress(&d.cinfo);
    jpeg_mem_src(&d.cinfo, reinterpret_cast<const unsigned char*>(bytes.data()),
                 static_cast<unsigned long>(bytes.size()));
    // Keeps each APP1 segment up to 0xFFFF bytes, the largest a JPEG segment can hold, so the
    // whole EXIF block survives for the loop below.
    jpeg_save_markers(&d.cinfo, JPEG_APP0 + 1, 0xFFFF);
    jpeg_read_header(&d.cinfo, TRUE);
    const long long w = d.cinfo.image_width, h = d.cinfo.image_height;
    // The size is checked before jpeg_start_decompress allocates anything. The message goes out
    // through size_error because a C++ exception must not be thrown across this setjmp frame.
    if (w <= 0 || h <= 0 || w * h > max_pixels) {
        *size_error = size_text(w, h);
        return false;
    }
    // Takes the first APP1 segment that starts with the EXIF header, header included. APP1
    // segments without that header are passed over.
    for (jpeg_saved_marker_ptr m = d.cinfo.marker_list; m; m = m->next) {
        if (m->marker == JPEG_APP0 + 1 && m->data_length >= EXIF_HEADER.size() &&
            std::memcmp(m->data, EXIF_HEADER.data(), EXIF_HEADER.size()) == 0) {
            exif->assign(reinterpret_cast<const char*>(m->data), m->data_length);
            break;
        }
    }
    const bool is_cmyk =
        d.cinfo.jpeg_color_space == JCS_CMYK || d.cinfo.jpeg_color_space == JCS_YCCK;
    d.cinfo.out_color_space = is_cmyk ? JCS_CMYK : JCS_RGB;
    // A CMYK picture still yields its EXIF here, but it is not turned during decoding. It comes
    // back with turned false, and decode_image turns it after the conversion to RGB.
    const int orientation = orient && !is_cmyk && !exif->empty() ? exif_orientation(*exif) : 1;
    jpeg_start_decompress(&d.cinfo);
    const int comps = d.cinfo.output_components;
    const int width = static_cast<int>(d.cinfo.output_width);
    const int height = static_cast<int>(d.cinfo.output_height);
    // Orientation 1 and the no-orient case skip to the plain path below. Orientations 5 to 8 swap
    // width and height in the output.
    if (orientation >= 2) {
        const bool swaps = orientation >= 5;
        *out = Image(swaps ? height : width, swaps ? width : height, 3);
        const std::size_t stride = static_cast<std::size_t>(width) * 3;
        // The batch buffer lives in the caller's frame, so a longjmp out of libjpeg skips no
        // destructor here.
        batch->resize(stride * TURN_BATCH);
        JSAMPROW rows[TURN_BATCH];
        for (int i = 0; i < TURN_BATCH; ++i) rows[i] = batch->data() + i * stride;
        while (d.cinfo.output_scanline < d.cinfo.output_height) {
            const int y0 = static_cast<int>(d.cinfo.output_scanline);
            int count = 0;
            // jpeg_read_scanlines may return fewer rows than asked for, so the batch is refilled
            // until it is full or the picture ends. The last batch can therefore hold fewer than
            // TURN_BATCH rows.
            while (count < TURN_BATCH && d.cinfo.output_scanline < d.cinfo.output_height) {
                count += static_cast<int>(
                    jpeg_read_scanlines(&d.cinfo, rows + count, TURN_BATCH - count));
            }
            // y0 is the scanline number read before the batch, so each row keeps its true y in the
            // source picture.
            place_turned_rows(batch->data(), width, height, y0, count, orientation, *out);
        }
        jpeg_finish_decompress(&d.cinfo);
        *turned = true;
        return true;
    }
    *out = Image(width, height, 3);
    std::uint8_t* base;
    std::size_t stride;
    // CMYK rows decode into a separate width × height × 4 buffer, which decode_jpeg converts into
    // the three-channel image afterwards. RGB rows go straight into the image.
    if (is_cmyk) {
        cmyk->resize(static_cast<std::size_t>(out->width) * out->height * comps);
        base = cmyk->data();
        stride = static_cast<std::size_t>(out->width) * comps;
    } else {
        base = out->pixels.data();
        stride = out->stride();
    }
    // Rows are read one at a time, each into its own place in the chosen buffer.
    while (d.cinfo.output_scanline < d.cinfo.output_height) {
        JSAMPROW row = base + static_cast<std::size_t>(d.cinfo.output_scanline) * stride;
        jpeg_read_scanlines(&d.cinfo, &row, 1);
    }
    jpeg_finish_decompress(&d.cinfo);
    return true;
}

// The picture, and whether it was already put upright by its EXIF orientation.
struct JpegPicture {
    Image image;
    bool turned = false;
};

JpegPicture decode_jpeg(std::string_view bytes, long long max_pixels, bool orient,
                        std::string& exif) {
    JpegDecompress d;
    JpegPicture out;
    std::vector<std::uint8_t> cmyk, batch;
    std::string size_error;
    if (!jpeg_decode_into(d, bytes, max_pixels, orient, &out.image, &cmyk, &batch, &exif,
                          &out.turned, &size_error)) {
        if (!size_error.empty()) fail("图片像素过多或尺寸无效：" + size_error);
        // Checked in order: the size error first, then a truncated file, then libjpeg's formatted
        // message for any other fatal error.
        if (d.cinfo.err->msg_code == JWRN_JPEG_EOF) fail(CUT_SHORT);
        fail(std::string("JPEG 解码失败：") + d.errors.message);
    }
    // cmyk is filled only on the CMYK path, so an empty buffer means the image already holds RGB.
    // A saw_Adobe_marker value of true selects the inverted-ink formula.
    if (!cmyk.empty()) {
        cmyk_to_rgb(cmyk.data(), out.image.pixels.data(),
                    static_cast<std::size_t>(out.image.width) * out.image.height,
                    d.cinfo.saw_Adobe_marker);
    }
    return out;
}

// Walks the markers from the start of the file to the first frame header (SOFn) and reads
// its size; nothing is decoded.
ImageInfo probe_jpeg(std::string_view bytes) {
    const auto* p = reinterpret_cast<const unsigned char*>(bytes.data());
    const std::size_t n = bytes.size();
    // Each marker needs four bytes (0xFF, code, two length bytes) before it is read. Running out
    // of bytes before a frame header ends in CUT_SHORT.
    std::size_t at = 2;  // after SOI
    while (at + 4 <= n) {
        if (p[at] != 0xFF) fail("JPEG 头无效：标记错误");
        const unsigned marker = p[at + 1];
        // A 0xFF after 0xFF is padding, so the walk moves on by one byte to find the real marker
        // code.
        if (marker == 0xFF) {  // fill byte
            ++at;
            continue;
        }
        // SOI, RST0 to RST7 and TEM stand alone, with no length field, so only their two marker
        // bytes are skipped.
        if (marker == 0xD8 || (marker >= 0xD0 && marker <= 0xD7) || marker == 0x01) {
            at += 2;
            continue;
        }
        if (marker == 0xD9 || marker == 0xDA) break;  // end of image or scan data before a frame
        const std::size_t length = (std::size_t{p[at + 2]} << 8) | p[at + 3];
        if (length < 2) fail("JPEG 头无效：段长度错误");
        // SOF0 to SOF15 except DHT (C4), JPG (C8) and DAC (CC), which share that code range but
        // are not frame headers.
        const bool frame =
            marker >= 0xC0 && marker <= 0xCF && marker != 0xC4 && marker != 0xC8 && marker != 0xCC;
        if (frame) {
            // The frame segment reads FF Cn, Lh Ll, precision, then height and width as big-endian
            // 16-bit values. Its last byte is at at + 8, so fewer than at + 9 bytes means
            // truncation.
            if (length < 8 || at + 2 + 7 > n) break;
            const int h = (p[at + 5] << 8) | p[at + 6];
            const int w = (p[at + 7] << 8) | p[at + 8];
            if (w <= 0 || h <= 0) fail("图片尺寸无效：" + size_text(w, h));
            return {ImageFormat::jpeg, w, h};
        }
        at += 2 + length;
    }
    // Reached on a truncated file and also on a scan or end marker found before any frame header.
    fail(CUT_SHORT);
}

// ---- PNG ----------------------------------------------------------------------------

struct PngReader {
    // The whole input, and how far png_read_bytes has consumed it.
    std::string_view bytes;
    std::size_t at = 0;
    // Holds libpng's error text, copied before the longjmp so decode_png can report it.
    char message[256] = {};
    // Set only when a read runs past the input, so decode_png can tell truncation apart from other
    // errors.
    bool cut_short = false;
};

void png_on_error(png_structp png, png_const_charp text) {
    auto* reader = static_cast<PngReader*>(png_get_error_ptr(png));
    // The copy is made before png_longjmp, since control does not return here.
    std::snprintf(reader->message, sizeof reader->message, "%s", text ? text : "");
    png_longjmp(png, 1);
}
void png_on_warning(png_structp, png_const_charp) {}

void png_read_bytes(png_structp png, png_bytep data, png_size_t length) {
    auto* reader = static_cast<PngReader*>(png_get_io_ptr(png));
    // at never exceeds the input size, so the subtraction cannot wrap. A request for more than
    // remains is reported as truncation.
    if (reader->bytes.size() - reader->at < length) {
        reader->cut_short = true;
        png_error(png, "cut short");
    }
    std::memcpy(data, reader->bytes.data() + reader->at, length);
    reader->at += length;
}

struct PngDecompress {
    png_structp png = nullptr;
    png_infop info = nullptr;
    // info is passed only if it was created. A null pointer tells libpng there is no info struct
    // to free.
    ~PngDecompress() { png_destroy_read_struct(&png, info ? &info : nullptr, nullptr); }
};

struct PngResult {
    Image image;
    // Row pointers into image, kept in the caller's frame so a longjmp skips no vector destructor.
    std::vector<png_bytep> rows;
    std::string exif;
    std::string size_error;
};

bool png_decode_into(PngDecompress& d, PngReader& reader, bool keep_alpha, long long max_pixels,
                     PngResult* r) {
    // The same setjmp pattern as the JPEG decoder: png_on_error longjmps here after saving its
    // message.
    if (setjmp(png_jmpbuf(d.png))) return false;
    png_set_read_fn(d.png, &reader, png_read_bytes);
    // Sets libpng's width and height limits to the PNG maximum, leaving max_pixels to decide the
    // size.
    png_set_user_limits(d.png, 0x7fffffff, 0x7fffffff);
    png_read_info(d.png, d.info);
    png_uint_32 w = 0, h = 0;
    int depth = 0, color = 0;
    png_get_IHDR(d.png, d.info, &w, &h, &depth, &color, nullptr, nullptr, nullptr);
    // The product is taken in long long so large sizes do not wrap. For example, 70000 × 70000 =
    // 4.9 × 10^9 exceeds 32 bits.
    if (static_cast<long long>(w) * h > max_pixels) {
        r->size_error = size_text(w, h);
        return false;
    }
    const bool has_trns = png_get_valid(d.png, d.info, PNG_INFO_tRNS) != 0;
    // These transforms bring every colour type down to 8-bit RGB, with alpha only when keep_alpha
    // is set, so exactly 3 or 4 channels remain.
    if (color == PNG_COLOR_TYPE_PALETTE) png_set_palette_to_rgb(d.png);
    if (color == PNG_COLOR_TYPE_GRAY && depth < 8) png_set_expand_gray_1_2_4_to_8(d.png);
    if (has_trns && keep_alpha) png_set_tRNS_to_alpha(d.png);
    if (depth == 16) png_set_strip_16(d.png);
    if (color == PNG_COLOR_TYPE_GRAY || color == PNG_COLOR_TYPE_GRAY_ALPHA)
        png_set_gray_to_rgb(d.png);
    // Expanding a palette also turns its transparency into alpha; dropped here with the rest.
    if (((color & PNG_COLOR_MASK_ALPHA) || has_trns) && !keep_alpha) png_set_strip_alpha(d.png);
    // Lets png_read_image run all the Adam7 passes of an interlaced file into the full rows.
    png_set_interlace_handling(d.png);
    png_read_update_info(d.png, d.info);
    const int channels = png_get_channels(d.png, d.info);
    if (channels != 3 && channels != 4) png_error(d.png, "unexpected channel count");
    r->image = Image(static_cast<int>(w), static_cast<int>(h), channels);
    // libpng writes each row straight into the image, so its row size must equal the image stride
    // exactly.
    if (png_get_rowbytes(d.png, d.info) != r->image.stride())
        png_error(d.png, "unexpected row size");
    r->rows.resize(h);
    for (png_uint_32 y = 0; y < h; ++y) r->rows[y] = r->image.row(static_cast<int>(y));
    png_read_image(d.png, r->rows.data());
    png_read_end(d.png, d.info);
#ifdef PNG_eXIf_SUPPORTED
    // Read after png_read_end because an eXIf chunk may come after the image data.
    png_uint_32 exif_size = 0;
    png_bytep exif = nullptr;
    if (png_get_eXIf_1(d.png, d.info, &exif_size, &exif) && exif && exif_size > 0) {
        r->exif.assign(reinterpret_cast<const char*>(exif), exif_size);
    }
#endif
    return true;
}

Image decode_png(std::string_view bytes, bool keep_alpha, long long max_pixels, std::string& exif) {
    // The reader is both libpng's error pointer and its I/O pointer, so png_on_error and
    // png_read_bytes reach the same state.
    PngReader reader{bytes};
    PngDecompress d;
    d.png = png_create_read_struct(PNG_LIBPNG_VER_STRING, &reader, png_on_error, png_on_warning);
    if (!d.png) fail("PNG 解码器无法启动");
    d.info = png_create_info_struct(d.png);
    if (!d.info) fail("PNG 解码器无法启动");
    PngResult r;
    if (!png_decode_into(d, reader, keep_alpha, max_pixels, &r)) {
        if (!r.size_error.empty()) fail("图片像素过多或尺寸无效：" + r.size_error);
        if (reader.cut_short) fail(CUT_SHORT);
        fail(std::string("PNG 解码失败：") + reader.message);
    }
    exif = std::move(r.exif);
    return std::move(r.image);
}

ImageInfo probe_png(std::string_view bytes) {
    // Signature, then the IHDR chunk: length 13, "IHDR", width, height.
    if (bytes.size() < 8 + 8 + 8) fail(CUT_SHORT);
    const auto* p = reinterpret_cast<const unsigned char*>(bytes.data()) + 8;
    if (be32(p) != 13 || std::memcmp(p + 4, "IHDR", 4) != 0) fail("PNG 头无效：缺少 IHDR");
    const std::uint32_t w = be32(p + 8), h = be32(p + 12);
    // PNG caps each side at 2^31 − 1, which also keeps the casts to int below in range.
    if (w == 0 || h == 0 || w > 0x7fffffffu || h > 0x7fffffffu) {
        fail("图片尺寸无效：" + size_text(w, h));
    }
    return {ImageFormat::png, static_cast<int>(w), static_cast<int>(h)};
}

// ---- WebP ---------------------------------------------------------------------------

bool is_webp(std::string_view bytes) {
    // RIFF container: the "RIFF" tag, a four-byte size, then the "WEBP" form type.
    return bytes.size() >= 12 && bytes.substr(0, 4) == "RIFF" && bytes.substr(8, 4) == "WEBP";
}

ImageInfo probe_webp(std::string_view bytes) {
    int w = 0, h = 0;
    if (!WebPGetInfo(reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size(), &w, &h)) {
        fail("WebP 头无效");
    }
    if (w <= 0 || h <= 0) fail("图片尺寸无效：" + size_text(w, h));
    return {ImageFormat::webp, w, h};
}

std::string webp_exif(std::string_view bytes) {
    const WebPData data{reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size()};
    WebPDemuxer* demux = WebPDemux(&data);
    if (!demux) return {};
    std::string exif;
    WebPChunkIterator it;
    // Index 1 is the first EXIF chunk. An unreadable container or a missing chunk yields an empty
    // string, which means no orientation.
    if (WebPDemuxGetChunk(demux, "EXIF", 1, &it)) {
        exif.assign(reinterpret_cast<const char*>(it.chunk.bytes), it.chunk.size);
        WebPDemuxReleaseChunkIterator(&it);
    }
    WebPDemuxDelete(demux);
    return exif;
}

// rgba is w × h tightly packed four-byte pixels. Without keep_alpha, the fourth byte of each pixel
// is dropped.
Image copy_rgba(const std::uint8_t* rgba, int w, int h, bool keep_alpha) {
    Image out(w, h, keep_alpha ? 4 : 3);
    const std::size_t n = static_cast<std::size_t>(w) * h;
    if (keep_alpha) {
        std::memcpy(out.pixels.data(), rgba, n * 4);
    } else {
        std::uint8_t* o = out.pixels.data();
        for (std::size_t i = 0; i < n; ++i, rgba += 4, o += 3) {
            o[0] = rgba[0];
            o[1] = rgba[1];
            o[2] = rgba[2];
        }
    }
    return out;
}

Image decode_webp(std::string_view bytes, bool keep_alpha, long long max_pixels,
                  std::string& exif) {
    const auto* data = reinterpret_cast<const std::uint8_t*>(bytes.data());
    WebPBitstreamFeatures features;
    const VP8StatusCode status = WebPGetFeatures(data, bytes.size(), &features);
    if (status == VP8_STATUS_NOT_ENOUGH_DATA) fail(CUT_SHORT);
    if (status != VP8_STATUS_OK) fail("WebP 解码失败：头无效");
    // Checked before any pixel buffer is allocated.
    check_size(features.width, features.height, max_pixels);
    Image out;
    // Only the first frame is kept, as it appears on the full canvas. The canvas can differ from
    // the bitstream size, so it is checked again.
    if (features.has_animation) {
        WebPAnimDecoderOptions options;
        if (!WebPAnimDecoderOptionsInit(&options)) fail("WebP 解码器无法启动");
        options.color_mode = MODE_RGBA;
        options.use_threads = 0;
        const WebPData whole{data, bytes.size()};
        std::unique_ptr<WebPAnimDecoder, void (*)(WebPAnimDecoder*)> decoder(
            WebPAnimDecoderNew(&whole, &options), WebPAnimDecoderDelete);
        if (!decoder) fail("WebP 动画解码失败");
        WebPAnimInfo info;
        if (!WebPAnimDecoderGetInfo(decoder.get(), &info)) fail("WebP 动画解码失败");
        check_size(info.canvas_width, info.canvas_height, max_pixels);
        std::uint8_t* canvas = nullptr;
        int timestamp = 0;
        // A null canvas after a successful call is treated the same as having no frame.
        if (!WebPAnimDecoderGetNext(decoder.get(), &canvas, &timestamp) || !canvas) {
            fail("WebP 动画解码失败：没有帧");
        }
        out = copy_rgba(canvas, static_cast<int>(info.canvas_width),
                        static_cast<int>(info.canvas_height), keep_alpha);
    } else {
        // Four channels only when alpha is both wanted and present. Otherwise libwebp decodes
        // straight to RGB at the image's stride.
        const bool alpha = keep_alpha && features.has_alpha;
        out = Image(features.width, features.height, alpha ? 4 : 3);
        const auto* ok = alpha
                             ? WebPDecodeRGBAInto(data, bytes.size(), out.pixels.data(),
                                                  out.pixels.size(), static_cast<int>(out.stride()))
                             : WebPDecodeRGBInto(data, bytes.size(), out.pixels.data(),
                                                 out.pixels.size(), static_cast<int>(out.stride()));
        if (!ok) fail("WebP 解码失败：数据无效或不完整");
    }
    // The EXIF block is read in a separate pass over the container, after decoding.
    exif = webp_exif(bytes);
    return out;
}

}  // namespace

const char* format_name(ImageFormat format) {
    switch (format) {
        case ImageFormat::jpeg:
            return "jpeg";
        case ImageFormat::png:
            return "png";
        case ImageFormat::webp:
            return "webp";
    }
    // Reached only for a value outside the three enumerators.
    return "";
}

ImageInfo probe_image(std::string_view bytes) {
    // On input shorter than a signature, substr just returns a shorter view, so the comparison
    // fails without throwing.
    if (bytes.substr(0, PNG_SIGNATURE.size()) == PNG_SIGNATURE) return probe_png(bytes);
    if (bytes.substr(0, JPEG_SIGNATURE.size()) == JPEG_SIGNATURE) return probe_jpeg(bytes);
    if (is_webp(bytes)) return probe_webp(bytes);
    fail(NOT_AN_IMAGE);
}

bool can_decode(ImageFormat format) {
    try {
        // Round-trips a 2 × 2 RGB picture through this build's encoder and decoder. The values i ×
        // 20 for i up to 11 stay within 0 to 220, inside a byte.
        Image sample(2, 2, 3);
        for (std::size_t i = 0; i < sample.pixels.size(); ++i) {
            sample.pixels[i] = static_cast<std::uint8_t>(i * 20);
        }
        std::string bytes;
        switch (format) {
            case ImageFormat::jpeg:
                bytes = encode_jpeg(sample, 90);
                break;
            case ImageFormat::png:
                bytes = encode_png(sample).value_or("");
                break;
            case ImageFormat::webp: {
                std::uint8_t* out = nullptr;
                // The stride is 6, two pixels of three bytes each. A failed encode gives size 0,
                // an empty input that decode_image rejects with ImageError.
                const std::size_t size = WebPEncodeLosslessRGB(sample.pixels.data(), 2, 2, 6, &out);
                bytes.assign(reinterpret_cast<const char*>(out), size);
                WebPFree(out);
                break;
            }
        }
        // Only ImageError is caught, so any other exception leaves can_decode.
        const Image back = decode_image(bytes);
        return back.width == 2 && back.height == 2 && back.channels == 3;
    } catch (const ImageError&) {
        return false;
    }
}

int exif_orientation(std::string_view exif) {
    std::string block;
    // A JPEG APP1 block already starts with the EXIF header. Blocks from PNG and WebP are given
    // one so each reaches the loader in the same form.
    if (exif.substr(0, EXIF_HEADER.size()) != EXIF_HEADER) block.assign(EXIF_HEADER);
    block.append(exif);
    ExifData* data = exif_data_new();
    if (!data) return 1;
    // Load as it stands: no entries added or fixed up.
    exif_data_unset_option(data, EXIF_DATA_OPTION_FOLLOW_SPECIFICATION);
    exif_data_load_data(data, reinterpret_cast<const unsigned char*>(block.data()),
                        static_cast<unsigned int>(block.size()));
    int value = 1;
    // Only a SHORT Orientation entry in IFD 0 with at least two bytes of data is read. Anything
    // else leaves 1.
    ExifEntry* entry = exif_content_get_entry(data->ifd[EXIF_IFD_0], EXIF_TAG_ORIENTATION);
    if (entry && entry->format == EXIF_FORMAT_SHORT && entry->components >= 1 && entry->size >= 2 &&
        entry->data) {
        value = exif_get_short(entry->data, exif_data_get_byte_order(data));
    }
    exif_data_unref(data);
    // Values outside 2..8 become 1, which apply_exif_orientation leaves untouched.
    return value >= 2 && value <= 8 ? value : 1;
}

Image apply_exif_orientation(Image image, int orientation) {
    // The image is taken by value, so this early return hands back the same pixels without a copy
    // into a new Image.
    if (orientation < 2 || orientation > 8 || image.empty()) return image;
    const cv::Mat in = detail::view(image);
    const bool swaps = orientation >= 5;
    // Orientations 5 to 8 swap the sides. The OpenCV calls write into out's own buffer through the
    // view.
    Image out(swaps ? image.height : image.width, swaps ? image.width : image.height,
              image.channels);
    cv::Mat o = detail::view(out);
    switch (orientation) {
        case 2:
            cv::flip(in, o, 1);
            break;
        case 3:
            cv::rotate(in, o, cv::ROTATE_180);
            break;
        case 4:
            cv::flip(in, o, 0);
            break;
        case 5:
            cv::transpose(in, o);
            break;
        case 6:
            cv::rotate(in, o, cv::ROTATE_90_CLOCKWISE);
            break;
        // Transposing and then flipping both axes maps pixel (x, y) to row width − 1 − x, column
        // height − 1 − y, as place_turned_rows does for 7.
        case 7: {
            cv::Mat t;
            cv::transpose(in, t);
            cv::flip(t, o, -1);
            break;
        }
        case 8:
            cv::rotate(in, o, cv::ROTATE_90_COUNTERCLOCKWISE);
            break;
    }
    return out;
}

Image decode_image(std::string_view bytes, const DecodeOptions& options) {
    // Probing and the size check come before any decoder allocates pixels. The decoders then check
    // the size again from their own headers.
    const ImageInfo info = probe_image(bytes);
    check_size(info.width, info.height, options.max_pixels);
    std::string exif;
    Image out;
    switch (info.format) {
        case ImageFormat::jpeg: {
            JpegPicture picture = decode_jpeg(bytes, options.max_pixels,
                                              options.apply_orientation, exif);
            // A JPEG already turned while decoding returns here, so the orientation is not applied
            // twice.
            if (picture.turned) return std::move(picture.image);
            out = std::move(picture.image);
            break;
        }
        case ImageFormat::png:
            out = decode_png(bytes, options.keep_alpha, options.max_pixels, exif);
            break;
        case ImageFormat::webp:
            out = decode_webp(bytes, options.keep_alpha, options.max_pixels, exif);
            break;
    }
    // When EXIF is present, it is parsed once here, after decoding, for every format that did not
    // turn its pixels while decoding.
    if (options.apply_orientation && !exif.empty()) {
        out = apply_exif_orientation(std::move(out), exif_orientation(exif));
    }
    return out;
}

}  // namespace vornel::image
