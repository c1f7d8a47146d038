// Decoding (formats, conversions, EXIF orientation, the pixel cap, cut-short and corrupt files)
// and encoding, on files the tests write themselves.
#include "fixtures.h"
#include "image/image.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <sys/resource.h>

#include <chrono>
#include <random>

namespace vornel::image {
namespace {

using namespace testing;

std::string bytes_of(std::initializer_list<int> v) {
    std::string s;
    for (int b : v) s += static_cast<char>(b);
    return s;
}

Image noise(int w, int h, int channels, unsigned seed = 1) {
    Image image(w, h, channels);
    std::mt19937 rng(seed);
    for (auto& p : image.pixels) p = static_cast<std::uint8_t>(rng() & 0xFF);
    return image;
}

// Smooth content with some noise: compresses, but not to nothing.
Image photo_like(int w, int h) {
    Image image(w, h, 3);
    std::mt19937 rng(7);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x)
            for (int c = 0; c < 3; ++c)
                image.at(x, y, c) =
                    static_cast<std::uint8_t>((x * (c + 1) + y * 2) / 5 % 256 + (rng() % 5));
    return image;
}

TEST(Decode, PngColourTypesBecomeRgbAndAlphaIsDroppedNotComposited) {
    // Grey 8-bit, grey 1-bit, palette, 16-bit RGB (high byte), RGBA, grey + alpha.
    EXPECT_EQ(decode_image(png_file(2, 1, 0, 8, bytes_of({0x40, 0xC0}))),
              make(2, 1, 3, {0x40, 0x40, 0x40, 0xC0, 0xC0, 0xC0}));
    EXPECT_EQ(decode_image(png_file(2, 1, 0, 1, bytes_of({0x80}))),
              make(2, 1, 3, {255, 255, 255, 0, 0, 0}));
    const std::vector<PngChunk> palette = {{"PLTE", bytes_of({1, 2, 3, 40, 50, 60})},
                                           {"tRNS", bytes_of({0})}};
    EXPECT_EQ(decode_image(png_file(2, 1, 3, 8, bytes_of({0, 1}), palette)),
              make(2, 1, 3, {1, 2, 3, 40, 50, 60}));
    EXPECT_EQ(decode_image(png_file(1, 1, 2, 16, bytes_of({0x12, 0xFF, 0x34, 0x01, 0x56, 0x80}))),
              make(1, 1, 3, {0x12, 0x34, 0x56}));
    // A fully transparent pixel shows its hidden colour.
    const std::string rgba = png_file(2, 1, 6, 8, bytes_of({10, 20, 30, 0, 200, 100, 50, 128}));
    EXPECT_EQ(decode_image(rgba), make(2, 1, 3, {10, 20, 30, 200, 100, 50}));
    EXPECT_EQ(decode_image(png_file(1, 1, 4, 8, bytes_of({90, 0}))), make(1, 1, 3, {90, 90, 90}));

    DecodeOptions keep;
    keep.keep_alpha = true;
    EXPECT_EQ(decode_image(rgba, keep), make(2, 1, 4, {10, 20, 30, 0, 200, 100, 50, 128}));
    EXPECT_EQ(decode_image(png_file(2, 1, 3, 8, bytes_of({0, 1}), palette), keep),
              make(2, 1, 4, {1, 2, 3, 0, 40, 50, 60, 255}));
}

TEST(Decode, JpegRgbGreyAndCmyk) {
    const Image flat = make(16, 16, 3, std::vector<int>(16 * 16 * 3, 0));
    Image orange(16, 16, 3);
    for (int i = 0; i < 256; ++i) {
        orange.pixels[i * 3] = 240;
        orange.pixels[i * 3 + 1] = 120;
        orange.pixels[i * 3 + 2] = 20;
    }
    const Image back = decode_image(encode_jpeg(orange, 95));
    ASSERT_EQ(back.channels, 3);
    EXPECT_NEAR(back.at(5, 5, 0), 240, 3);
    EXPECT_NEAR(back.at(5, 5, 1), 120, 3);
    EXPECT_NEAR(back.at(5, 5, 2), 20, 3);
    const Image grey = decode_image(encode_jpeg(make(8, 8, 1, std::vector<int>(64, 77)), 95));
    EXPECT_EQ(grey.channels, 3);
    EXPECT_NEAR(grey.at(3, 3, 0), 77, 1);
    EXPECT_EQ(grey.at(3, 3, 0), grey.at(3, 3, 2));
    (void)flat;
    // Stored inks: without the Adobe marker as they are, with it inverted (as Adobe writes
    // them). C = 255, K = 0 is cyan: red 0.
    const std::uint8_t cyan[4] = {255, 0, 0, 0};
    const Image plain = decode_image(cmyk_jpeg(8, 8, cyan, false));
    EXPECT_NEAR(plain.at(2, 2, 0), 0, 3);
    EXPECT_NEAR(plain.at(2, 2, 1), 255, 3);
    const Image adobe = decode_image(cmyk_jpeg(8, 8, cyan, true));
    EXPECT_NEAR(adobe.at(2, 2, 0), 0, 3);  // 255 · 0 / 255 with the inverted K
}

TEST(Decode, WebpStillWithAlphaDroppedAndItsExifOrientation) {
    Image rgba = make(2, 1, 4, {10, 20, 30, 0, 200, 100, 50, 255});
    EXPECT_EQ(decode_image(webp_file(rgba)), make(2, 1, 3, {10, 20, 30, 200, 100, 50}));
    const Image coords = coordinates(6, 4);
    EXPECT_EQ(decode_image(webp_file(coords)), coords);
    const Image turned = decode_image(webp_file(coords, exif_orientation_block(6)));
    EXPECT_EQ(turned, apply_exif_orientation(coords, 6));
    EXPECT_EQ(turned.width, 4);
    EXPECT_EQ(probe_image(webp_file(coords)).format, ImageFormat::webp);
}

// Where the stored top-left and top-right pixels land in the upright picture for every
// EXIF orientation (the standard's row-0 / column-0 table).
struct Corner {
    bool right;
    bool bottom;
};
struct OrientationCase {
    int value;
    Corner first;  // stored (0, 0)
    Corner end;    // stored (width − 1, 0)
};
const OrientationCase ORIENTATIONS[] = {
    {1, {false, false}, {true, false}}, {2, {true, false}, {false, false}},
    {3, {true, true}, {false, true}},   {4, {false, true}, {true, true}},
    {5, {false, false}, {false, true}}, {6, {true, false}, {true, true}},
    {7, {true, true}, {true, false}},   {8, {false, true}, {false, false}},
};

void expect_corners(const Image& upright, int stored_w, int stored_h, const OrientationCase& c,
                    int tolerance) {
    const bool swaps = c.value >= 5;
    ASSERT_EQ(upright.width, swaps ? stored_h : stored_w) << c.value;
    ASSERT_EQ(upright.height, swaps ? stored_w : stored_h) << c.value;
    auto at = [&](Corner k, int ch) {
        return upright.at(k.right ? upright.width - 1 : 0, k.bottom ? upright.height - 1 : 0, ch);
    };
    // Stored (0, 0) is (0, 0, 7), stored (w − 1, 0) is (255, 0, 7).
    EXPECT_NEAR(at(c.first, 0), 0, tolerance) << c.value;
    EXPECT_NEAR(at(c.first, 1), 0, tolerance) << c.value;
    EXPECT_NEAR(at(c.end, 0), 255, tolerance) << c.value;
    EXPECT_NEAR(at(c.end, 1), 0, tolerance) << c.value;
}

TEST(ExifOrientation, EveryValueOnPngAndJpeg) {
    const Image stored = coordinates(48, 32);
    const std::string rows(reinterpret_cast<const char*>(stored.pixels.data()),
                           stored.pixels.size());
    const std::string jpeg = encode_jpeg(stored, 98);
    for (const auto& c : ORIENTATIONS) {
        const std::string tiff = exif_orientation_block(c.value, c.value % 2 == 0);
        // eXIf after the image data (where a writer may put it) and before.
        expect_corners(decode_image(png_file(48, 32, 2, 8, rows, {}, {{"eXIf", tiff}})), 48, 32, c,
                       0);
        expect_corners(decode_image(png_file(48, 32, 2, 8, rows, {{"eXIf", tiff}})), 48, 32, c, 0);
        expect_corners(decode_image(with_exif_app1(jpeg, tiff)), 48, 32, c, 12);
    }
    // Other values count as 1; the print path can ask for the stored picture.
    for (int odd : {0, 9, 255, 65535}) {
        EXPECT_EQ(
            decode_image(png_file(48, 32, 2, 8, rows, {{"eXIf", exif_orientation_block(odd)}})),
            stored);
    }
    DecodeOptions as_stored;
    as_stored.apply_orientation = false;
    EXPECT_EQ(decode_image(png_file(48, 32, 2, 8, rows, {{"eXIf", exif_orientation_block(6)}}),
                           as_stored),
              stored);
    EXPECT_EQ(exif_orientation("not exif at all"), 1);
}

// A JPEG is turned while its rows are decoded; every orientation gives exactly the pixels of
// the stored picture turned afterwards, also across several batches of rows and odd sizes.
TEST(ExifOrientation, JpegTurnedWhileDecodingEqualsTheTurnAfterwards) {
    std::mt19937 rng(11);
    for (const auto& [w, h] : {std::pair{37, 23}, std::pair{29, 101}, std::pair{130, 67}}) {
        Image stored(w, h, 3);
        for (auto& p : stored.pixels) p = static_cast<std::uint8_t>(rng() & 0xFF);
        const std::string jpeg = encode_jpeg(stored, 90);
        DecodeOptions as_stored;
        as_stored.apply_orientation = false;
        const Image plain = decode_image(jpeg, as_stored);
        for (int value = 1; value <= 8; ++value) {
            const std::string turned = with_exif_app1(jpeg, exif_orientation_block(value));
            EXPECT_EQ(decode_image(turned), apply_exif_orientation(plain, value))
                << w << "x" << h << " orientation " << value;
            EXPECT_EQ(decode_image(turned, as_stored), plain) << value;
        }
    }
}

long peak_rss_kb() {
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return usage.ru_maxrss;
}

TEST(PixelCap, HeadersDeclaringTooManyPixelsAreRefusedAtOnce) {
    // A PNG that declares 400 megapixels and holds their (tiny) compressed rows.
    const std::string big = png_file(20000, 20000, 0, 1, std::string(2500 * 20000, '\0'));
    const long before = peak_rss_kb();
    const auto start = std::chrono::steady_clock::now();
    for (const std::string& file :
         {png_header_only(20000, 20000), jpeg_header_only(20000, 20000)}) {
        const ImageInfo info = probe_image(file);
        EXPECT_EQ(info.width, 20000);
        EXPECT_EQ(info.height, 20000);
        EXPECT_THROW(decode_image(file), ImageError);
    }
    EXPECT_THROW(decode_image(big), ImageError);
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(200));
    EXPECT_LT(peak_rss_kb() - before, 200 * 1024);  // no 1.2 GB buffer
    // Just under the cap's border a header is accepted by the probe and the size check.
    EXPECT_EQ(MAX_DECODED_PIXELS, 120'000'000);
    DecodeOptions small;
    small.max_pixels = 5;
    EXPECT_THROW(decode_image(png_file(3, 2, 0, 8, std::string(6, 'x')), small), ImageError);
    small.max_pixels = 6;
    EXPECT_EQ(decode_image(png_file(3, 2, 0, 8, std::string(6, 'x')), small).width, 3);
}

TEST(Decode, CutShortCorruptAndForeignFilesAreErrors) {
    const Image picture = photo_like(64, 48);
    const std::string png = *encode_png(picture);
    const std::string jpeg = encode_jpeg(picture, 90);
    const std::string webp = webp_file(picture);
    for (const std::string* file : {&png, &jpeg, &webp}) {
        for (std::size_t keep :
             {file->size() - 1, file->size() / 2, std::size_t{40}, std::size_t{10}}) {
            EXPECT_THROW(decode_image(file->substr(0, keep)), ImageError) << keep;
        }
    }
    try {
        decode_image(jpeg.substr(0, jpeg.size() / 2));
        ADD_FAILURE();
    } catch (const ImageError& e) {
        EXPECT_STREQ(e.what(), "图片文件不完整");
    }
    std::string corrupt = png;
    corrupt[corrupt.size() / 2] ^= 0x55;  // inside the image data: its CRC fails
    EXPECT_THROW(decode_image(corrupt), ImageError);
    for (const std::string& foreign :
         {std::string(), std::string("GIF89a\x01\x00\x01\x00", 10), std::string("BM\x00\x00", 4),
          std::string("not an image"), png_file(0, 0, 2, 8, "")}) {
        EXPECT_THROW(decode_image(foreign), ImageError);
        EXPECT_THROW(probe_image(foreign), ImageError);
    }
}

TEST(Encode, JpegIsProgressiveOptimisedAndClampsTheQuality) {
    const Image picture = photo_like(64, 48);
    const std::string jpeg = encode_jpeg(picture, 88);
    const auto sof2 = jpeg.find("\xFF\xC2");
    ASSERT_NE(sof2, std::string::npos);  // progressive
    // 4:2:0: the first component samples 2 × 2, the others 1 × 1.
    EXPECT_EQ(static_cast<unsigned char>(jpeg[sof2 + 11]), 0x22);
    EXPECT_EQ(static_cast<unsigned char>(jpeg[sof2 + 14]), 0x11);
    EXPECT_EQ(encode_jpeg(picture, 0), encode_jpeg(picture, 1));
    EXPECT_EQ(encode_jpeg(picture, -20), encode_jpeg(picture, 1));
    EXPECT_EQ(encode_jpeg(picture, 150), encode_jpeg(picture, 100));
    EXPECT_LT(encode_jpeg(picture, 60).size(), jpeg.size());
    EXPECT_THROW(encode_jpeg(Image(), 88), ImageError);
}

TEST(Encode, PngRoundTripsStopsEarlyAndDoesNotDependOnThreads) {
    // Large enough for several deflate chunks, joined by one Adler-32 the decoder checks.
    const Image picture = photo_like(1200, 900);
    set_worker_threads(1);
    const std::optional<std::string> one = encode_png(picture);
    set_worker_threads(8);
    const std::optional<std::string> many = encode_png(picture);
    set_worker_threads(0);
    ASSERT_TRUE(one && many);
    EXPECT_EQ(*one, *many);
    EXPECT_EQ(decode_image(*one), picture);
    for (int channels : {1, 3}) {
        const Image n = noise(37, 23, channels);
        const Image back = decode_image(*encode_png(n));
        EXPECT_EQ(channels == 1 ? to_grey(back) : back, n);
    }
    // Stopped exactly when the output would reach the limit.
    EXPECT_FALSE(encode_png(picture, one->size()));
    EXPECT_FALSE(encode_png(picture, 1000));
    EXPECT_EQ(encode_png(picture, one->size() + 1), one);
    // Level 9 with row filters: a flat picture is tiny.
    Image flat(500, 500, 3);
    EXPECT_LT(encode_png(flat)->size(), 2000u);
}

TEST(Decoders, AreAvailable) {
    for (ImageFormat f : {ImageFormat::jpeg, ImageFormat::png, ImageFormat::webp}) {
        EXPECT_TRUE(can_decode(f)) << format_name(f);
    }
}

}  // namespace
}  // namespace vornel::image
