// The program's one image layer: a small raster type of our own, the decoders and encoders,
// and the standard image operations the document and photo code is built from.
//
// Pixels are 8 bits per channel, row-major, rows packed without padding. An image has one
// channel (grey) or three (RGB); four (RGBA) only come from a decode that is asked to keep
// the alpha channel (the print path flattens it itself). OpenCV is used inside the .cpp
// files only, over views of these buffers.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

namespace vornel::image {

// Bytes that are no image this layer reads, an image above the pixel cap, a file cut short,
// or an encoder that failed. The text says which.
struct ImageError : std::runtime_error {
    using std::runtime_error::runtime_error;
};

struct Image {
    int width = 0;
    int height = 0;
    int channels = 0;  // 1 grey, 3 RGB, 4 RGBA
    std::vector<std::uint8_t> pixels;

    Image() = default;
    Image(int w, int h, int c)
        : width(w),
          height(h),
          channels(c),
          pixels(static_cast<std::size_t>(w) * static_cast<std::size_t>(h) *
                 static_cast<std::size_t>(c)) {}

    bool empty() const { return width <= 0 || height <= 0; }
    std::size_t stride() const { return static_cast<std::size_t>(width) * channels; }
    std::uint8_t* row(int y) { return pixels.data() + static_cast<std::size_t>(y) * stride(); }
    const std::uint8_t* row(int y) const {
        return pixels.data() + static_cast<std::size_t>(y) * stride();
    }
    std::uint8_t& at(int x, int y, int c = 0) { return row(y)[x * channels + c]; }
    std::uint8_t at(int x, int y, int c = 0) const { return row(y)[x * channels + c]; }
    bool operator==(const Image&) const = default;
};

// ---- Decoding -------------------------------------------------------------------------

enum class ImageFormat { jpeg, png, webp };

// "jpeg", "png", "webp".
const char* format_name(ImageFormat format);

// A larger image is refused as undecodable before any of its pixels is decoded. It admits
// the 108-megapixel photos of current phone cameras; a small PNG can declare gigapixels.
inline constexpr long long MAX_DECODED_PIXELS = 120'000'000;

struct ImageInfo {
    ImageFormat format = ImageFormat::png;
    int width = 0;
    int height = 0;
};

// The format (by its signature) and the size, read from the header alone; no pixel is
// decoded. Throws ImageError for bytes of any other kind or a header without a valid size.
ImageInfo probe_image(std::string_view bytes);

struct DecodeOptions {
    // Keep an alpha channel (result RGBA when the file has one, RGB otherwise).
    bool keep_alpha = false;
    // Turn the picture upright by its EXIF orientation.
    bool apply_orientation = true;
    long long max_pixels = MAX_DECODED_PIXELS;
};

// JPEG, PNG or WebP (the first frame of an animation), told apart by their signatures,
// as 8-bit RGB: alpha dropped (the colours under transparent pixels show), grey, palette,
// 16-bit and CMYK converted, turned by the EXIF orientation (values 2 to 8; any other value
// counts as 1). A file cut short, a corrupt one, or one above max_pixels throws ImageError.
Image decode_image(std::string_view bytes, const DecodeOptions& options = {});

// Whether the decoder of a format works: a small image of that format is decoded (for JPEG
// and PNG one the encoders just wrote).
bool can_decode(ImageFormat format);

// The EXIF orientation tag of an EXIF block (TIFF data, with or without the "Exif\0\0"
// header), or 1 when there is none or it is not 2..8.
int exif_orientation(std::string_view exif);

// Applies an EXIF orientation (2..8) to an image; other values return it unchanged.
Image apply_exif_orientation(Image image, int orientation);

// ---- Encoding -------------------------------------------------------------------------

// A progressive JPEG with optimised Huffman tables and 4:2:0 chroma; quality is clamped to
// 1..100 as libjpeg does. Grey images are written as one-channel JPEGs.
std::string encode_jpeg(const Image& image, int quality);

// A PNG at zlib level 9 with an adaptive filter per row. When stop_at is given and the
// output reaches that many bytes, encoding stops and nothing is returned: a caller that only
// wants the PNG when it is shorter than something else need not finish it. The bytes do not
// depend on the number of threads.
std::optional<std::string> encode_png(const Image& image,
                                      std::optional<std::size_t> stop_at = std::nullopt);

// The same at zlib level 1, the fastest write: for files that are read once and deleted,
// such as the local recogniser's working images.
std::string encode_png_fast(const Image& image);

// ---- Standard operations (new images; the argument is never changed) --------------------

// Grey by the BT.601 luma 0.299 R + 0.587 G + 0.114 B to the nearest integer (fixed point:
// (v, v, v) gives v). A grey image is returned as is; RGBA ignores alpha.
Image to_grey(const Image& image);
// RGB from grey (v, v, v); RGB as is; RGBA without its alpha channel.
Image to_rgb(const Image& image);

// Convolution with a Gaussian of standard deviation radius, edge pixels repeated (from radius
// 3 on, approximated by three box blurs of the same total variance).
Image gaussian_blur(const Image& image, double radius);

// Per channel: floor(n × cutoff / 100) pixels taken away at each end of the histogram;
// v -> 255 × (v − lo) div (hi − lo), clamped; unchanged when hi <= lo.
Image autocontrast(const Image& image, int cutoff_percent);
// The auto-contrast without cut-off: with d the darkest and b the brightest level present
// (per channel), v -> (v − d) × 255 div (b − d); a channel with a single level is unchanged.
Image contrast_stretch(const Image& image);

// Every sample through a 256-entry table (a threshold, a level mapping).
Image map_levels(const Image& image, const std::array<std::uint8_t, 256>& table);
// The table of a threshold: levels above t become 255, all others 0.
std::array<std::uint8_t, 256> threshold_table(int t);

// Each sample the median of its 3 × 3 neighbourhood, edge pixels repeated.
Image median_3x3(const Image& image);
// Each sample the lowest of its 3 × 3 neighbourhood; at the border only the pixels that
// exist count.
Image minimum_3x3(const Image& image);

Image invert(const Image& image);
// a − b per sample, negative results 0.
Image difference(const Image& a, const Image& b);
// a + alpha × (b − a) per sample in double precision, truncated towards zero.
Image blend(const Image& a, const Image& b, double alpha);
// m + k × (v − m) in double precision, clamped and truncated; m is the mean grey level
// rounded half up.
Image contrast(const Image& image, double factor);
// s + k × (v − s), clamped and truncated; s is the image smoothed by 1 1 1 / 1 5 1 / 1 1 1
// over 13 (rounded to 8 bits; the outermost rows and columns are not smoothed).
Image sharpness(const Image& image, double factor);
// Where |v − b| > threshold (b the Gaussian blur of radius): v + (v − b) × percent / 100 in
// integers, truncating, clamped; elsewhere v.
Image unsharp_mask(const Image& image, double radius, int percent, int threshold);

struct Size {
    int width = 0;
    int height = 0;
    bool operator==(const Size&) const = default;
};
// The size that fits limit × limit: unchanged when the longer side is at most limit;
// otherwise the longer side becomes limit and the shorter one whichever of the two whole
// numbers next to its exact proportional length keeps the aspect ratio closer (the smaller
// on a tie), at least 1.
Size fit_size(int width, int height, int limit);
// Separable three-lobe Lanczos resampling to exactly width × height (enlarging too), its
// support widened with a reduction.
Image lanczos_resize(const Image& image, int width, int height);
// Downscales to fit_size(limit) when the longer side exceeds limit; otherwise a copy.
Image downscale_to_fit(const Image& image, int limit);

// Quarter turn counter-clockwise: pixel (x, y) goes to (y, width − 1 − x).
Image rotate_ccw(const Image& image);

// Rotation counter-clockwise by degrees about the centre on a canvas enlarged to hold the
// whole turned picture, uncovered pixels filled with fill (per channel), nearest-neighbour
// sampling. Multiples of 90 are exact turns (nothing filled).
Image rotate_expand(const Image& image, double degrees, std::uint8_t fill = 255);

// ---- Canvas work --------------------------------------------------------------------

// An image of the size filled with one level in every channel.
Image canvas(int width, int height, int channels, std::uint8_t fill);
// The columns left .. right − 1 and rows top .. bottom − 1 (a box inside the image).
Image crop(const Image& image, int left, int top, int right, int bottom);
// The same cut made in the image's own buffer (rows moved to the front, the buffer kept). A
// box outside the image throws before anything is moved.
Image crop(Image&& image, int left, int top, int right, int bottom);
// Copies source into target with its top-left corner at (x, y); what falls outside the
// target is left out. Both must have the same number of channels.
void paste(Image& target, const Image& source, int x, int y);
// The image with a border of border pixels of the fill level on every side.
Image add_frame(const Image& image, int border, std::uint8_t fill);

// Full-range BT.601 YCbCr as JPEG uses it: planes Y, Cb, Cr (three channels in that order).
Image rgb_to_ycbcr(const Image& rgb);
Image ycbcr_to_rgb(const Image& ycbcr);
// The RGB image with its Y plane replaced by luma (one channel, the same size) and its Cb and
// Cr planes kept: exactly ycbcr_to_rgb of rgb_to_ycbcr(rgb) with luma as Y, in one pass over
// bands of rows, without picture-sized intermediates.
Image with_luma(const Image& rgb, const Image& luma);

// ---- Work on the layer's worker threads -------------------------------------------------

// Runs task(0) .. task(count − 1) on the layer's worker threads (in any order, some at the
// same time) and returns when all have run. Tasks must not throw.
void for_each_parallel(std::size_t count, const std::function<void(std::size_t)>& task);

// The number of worker threads the layer uses (1: everything on the calling thread; 0 or
// less: one per processor). Results never depend on it.
void set_worker_threads(int count);

}  // namespace vornel::image
