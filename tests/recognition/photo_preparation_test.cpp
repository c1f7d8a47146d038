// Photo preparation: the data URI checks, decoding and reduction, the JPEG ladder and budget
// with injected encoders, and whole preparations by the real encoders.
#include "recognition/photo_preparation.h"

#include "core/base64.h"
#include "fixtures.h"
#include "image/image.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <mutex>
#include <random>

namespace vornel::recognition {
namespace {

using image::Image;
using ::testing::ElementsAre;
using ::testing::StartsWith;

std::string uri(const std::string& bytes, const std::string& type = "image/png") {
    return "data:" + type + ";base64," + core::base64_encode(bytes);
}

// Texture over the whole frame (nothing to crop), in greys and a little colour.
Image texture(int w, int h, unsigned seed = 3) {
    Image image(w, h, 3);
    std::mt19937 rng(seed);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            const int base = 90 + ((x / 7 + y / 5) % 9) * 12 + static_cast<int>(rng() % 20);
            image.at(x, y, 0) = static_cast<std::uint8_t>(base);
            image.at(x, y, 1) = static_cast<std::uint8_t>(base - 10);
            image.at(x, y, 2) = static_cast<std::uint8_t>(base - 25);
        }
    return image;
}

// Encoders that record what they were asked and answer with bytes of a chosen length.
struct FakeEncoders {
    std::map<int, std::size_t> jpeg_sizes;  // quality -> length (default 10)
    std::optional<std::size_t> png_size;    // nothing: the PNG stops
    std::mutex mutex;
    std::vector<int> qualities;
    std::vector<std::pair<int, int>> sizes_seen;
    int png_calls = 0;
    std::optional<std::size_t> png_stop_at;

    PhotoEncoders encoders() {
        PhotoEncoders e;
        e.jpeg = [this](const Image& img, int q) {
            std::lock_guard lock(mutex);
            qualities.push_back(q);
            sizes_seen.emplace_back(img.width, img.height);
            const auto it = jpeg_sizes.find(q);
            std::string out = "J" + std::to_string(q) + ":";
            out.resize(it == jpeg_sizes.end() ? 10 : it->second, 'j');
            return out;
        };
        e.png = [this](const Image&,
                       std::optional<std::size_t> stop_at) -> std::optional<std::string> {
            std::lock_guard lock(mutex);
            ++png_calls;
            png_stop_at = stop_at;
            if (!png_size) return std::nullopt;
            std::string out = "P:";
            out.resize(*png_size, 'p');
            return out;
        };
        return e;
    }
};

std::string payload(const std::string& data_uri) {
    return core::base64_decode(data_uri.substr(data_uri.find(',') + 1));
}

TEST(PhotoPreparation, ArgumentsThatAreNoImageDataUri) {
    std::string png = *image::encode_png(texture(30, 20));
    png += std::string(png.size() % 3 == 0 ? 1 : 0, '\0');  // decoders stop at the end chunk
    const std::string b64 = core::base64_encode(png);
    struct Case {
        core::Json argument;
        const char* kind;  // "format", "base64", "image" or "ok"
    };
    std::string broken = "data:image/png;base64," + b64.substr(0, b64.size() - 1);
    const std::string wrapped = "data:image/png;base64," + b64.substr(0, 20) + "\n" +
                                b64.substr(20, 30) + " \r\n" + b64.substr(50);
    const Case cases[] = {
        {core::Json(""), "format"},
        {core::Json(nullptr), "format"},
        {core::Json(false), "format"},
        {core::Json("data:text/plain;base64," + b64), "format"},
        {core::Json("data:image/png;base64" + b64), "format"},   // no comma
        {core::Json("Data:image/png;base64," + b64), "format"},  // case-sensitive prefix
        {core::Json("data:imagex," + b64), "ok"},                // no slash needed
        {core::Json("data:imagex," + core::base64_encode("not an image")), "image"},
        {core::Json(wrapped), "ok"},     // line breaks dropped
        {core::Json(broken), "base64"},  // final = missing
        {core::Json("data:image/png;base64,iVBO\xE5\x9B\xBE" + b64), "base64"},  // not ASCII
        {core::Json("data:image/png;base64," + core::base64_encode(png.substr(0, png.size() / 2))),
         "image"},
        {core::Json("data:image/gif;base64," + core::base64_encode("GIF89a\x01\x00\x01\x00")),
         "image"},
    };
    ASSERT_NE(b64.back(), 'A');
    ASSERT_EQ(b64.back(), '=');
    for (const auto& c : cases) {
        const std::string kind = c.kind;
        for (int variant = 0; variant < 2; ++variant) {
            auto run = [&] {
                return variant == 0 ? _cloud_optimize_data_uri(c.argument)
                                    : _cloud_ocr_retry_data_uri(c.argument);
            };
            const std::string label = c.argument.dump().substr(0, 50);
            if (kind == "ok") {
                EXPECT_THAT(run(), StartsWith("data:image/")) << label;
            } else if (kind == "format") {
                try {
                    run();
                    ADD_FAILURE() << label;
                } catch (const PhotoFormatError& e) {
                    EXPECT_STREQ(e.what(), "图片格式不正确");
                }
            } else if (kind == "base64") {
                EXPECT_THROW(run(), core::Base64Error) << label;
            } else {
                EXPECT_THROW(run(), image::ImageError) << label;
            }
        }
    }
}

TEST(PhotoPreparation, ReducesBeforeCroppingAndTheRetryCapsAt2000) {
    struct Case {
        int w, h;
        bool retry;
        std::pair<int, int> encoded;
    };
    const Case cases[] = {
        {4000, 3000, false, {2600, 1950}},
        {2600, 1000, false, {2600, 1000}},
        {2600, 1950, true, {2000, 1500}},
        {2600, 1000, true, {2000, 769}},
    };
    for (const auto& c : cases) {
        FakeEncoders fake;
        const std::string data = uri(image::encode_jpeg(texture(c.w, c.h), 80), "image/jpeg");
        const auto e = fake.encoders();
        c.retry ? _cloud_ocr_retry_data_uri(data, e) : _cloud_optimize_data_uri(data, e);
        ASSERT_FALSE(fake.sizes_seen.empty());
        EXPECT_EQ(fake.sizes_seen.front(), c.encoded) << c.w << "x" << c.h;
        // The ladder's attempts run side by side, so the calls may arrive in any order; the
        // ladder descends, so its first quality is the highest one tried.
        EXPECT_EQ(*std::max_element(fake.qualities.begin(), fake.qualities.end()),
                  c.retry ? 90 : 88);
    }
}

TEST(PhotoPreparation, ACameraTurnedPhotoIsUprightBeforeItIsCropped) {
    // Stored 200 × 300 with a red patch in its top-left corner; orientation 6 means the
    // picture is 300 × 200 with the patch at its top right.
    Image stored = texture(200, 300);
    for (int y = 0; y < 30; ++y)
        for (int x = 0; x < 30; ++x) {
            stored.at(x, y, 0) = 220;
            stored.at(x, y, 1) = 30;
            stored.at(x, y, 2) = 30;
        }
    const std::string rows(reinterpret_cast<const char*>(stored.pixels.data()),
                           stored.pixels.size());
    const std::string png = image::testing::png_file(
        200, 300, 2, 8, rows, {{"eXIf", image::testing::exif_orientation_block(6)}});
    const Image out = image::decode_image(payload(_cloud_optimize_data_uri(uri(png))));
    ASSERT_EQ(out.width, 300);
    ASSERT_EQ(out.height, 200);
    EXPECT_GT(out.at(290, 10, 0), out.at(290, 10, 1) + 80);
    EXPECT_LT(out.at(10, 10, 0), out.at(10, 10, 1) + 40);
}

TEST(PhotoPreparation, TransparentPixelsShowTheirColours) {
    Image rgba(60, 40, 4);
    for (int y = 0; y < 40; ++y)
        for (int x = 0; x < 60; ++x) {
            rgba.at(x, y, 0) = 20;
            rgba.at(x, y, 1) = static_cast<std::uint8_t>(60 + x);
            rgba.at(x, y, 2) = 200;
            rgba.at(x, y, 3) = 0;
        }
    const std::string rows(reinterpret_cast<const char*>(rgba.pixels.data()), rgba.pixels.size());
    const Image out = image::decode_image(
        payload(_cloud_optimize_data_uri(uri(image::testing::png_file(60, 40, 6, 8, rows)))));
    EXPECT_GT(out.at(30, 20, 2), out.at(30, 20, 0) + 50);  // blue, not white
    EXPECT_LT(out.at(30, 20, 0), 200);
}

TEST(CompressImage, KeepsItsSizeWhateverMaxSideSays) {
    FakeEncoders fake;
    const std::string out = _cloud_compress_image(texture(240, 180), 18, 88, fake.encoders());
    EXPECT_EQ(fake.sizes_seen.front(), std::make_pair(240, 180));
    EXPECT_THAT(out, StartsWith("data:image/jpeg;base64,"));
    FakeEncoders big;
    _cloud_compress_image(Image(2400, 1800, 3), 1800, 88, big.encoders());
    EXPECT_EQ(big.sizes_seen.front(), std::make_pair(2400, 1800));
}

TEST(CompressImage, LadderBudgetAndChoice) {
    const Image img(4, 4, 3);
    // On one thread the attempts are exactly those of the ladder run in turn; on more, later
    // attempts may run ahead (checked below), without changing the answer.
    image::set_worker_threads(1);
    {  // 88 twice is one attempt; the PNG is asked even when the JPEG fits, with the JPEG's length.
        FakeEncoders fake;
        const std::string out = _cloud_compress_image(img, 1800, 88, fake.encoders());
        EXPECT_THAT(fake.qualities, ElementsAre(88));
        EXPECT_EQ(fake.png_calls, 1);
        EXPECT_EQ(fake.png_stop_at, std::optional<std::size_t>(10));
        EXPECT_EQ(payload(out).substr(0, 4), "J88:");
    }
    {  // Exactly the budget is accepted at the first attempt.
        FakeEncoders fake;
        fake.jpeg_sizes = {{90, 1'000'000}};
        EXPECT_EQ(payload(_cloud_compress_image(img, 1800, 90, fake.encoders())).size(),
                  1'000'000u);
        EXPECT_THAT(fake.qualities, ElementsAre(90));
    }
    {  // One byte over leads to 88.
        FakeEncoders fake;
        fake.jpeg_sizes = {{90, 1'000'001}, {88, 999'999}};
        EXPECT_EQ(payload(_cloud_compress_image(img, 1800, 90, fake.encoders())).substr(0, 4),
                  "J88:");
        EXPECT_EQ(fake.qualities.front(), 90);
    }
    {  // The first that fits in ladder order wins, even when later ones are smaller too.
        FakeEncoders fake;
        fake.jpeg_sizes = {
            {92, 2'000'000}, {88, 1'500'000}, {84, 1'200'000}, {80, 990'000}, {76, 10}};
        EXPECT_EQ(payload(_cloud_compress_image(img, 1800, 92, fake.encoders())).substr(0, 4),
                  "J80:");
    }
    const std::map<int, std::size_t> none_fits = {
        {88, 3'000'000}, {84, 2'900'000}, {80, 2'800'000}, {76, 2'700'000}, {72, 2'600'000},
        {68, 2'500'000}, {64, 2'400'000}, {60, 2'300'000}, {95, 3'100'000}};
    {  // Nothing fits: the JPEG at 60, over the budget.
        FakeEncoders fake;
        fake.jpeg_sizes = none_fits;
        fake.png_size = 2'300'001;
        const std::string out = _cloud_compress_image(img, 1800, 95, fake.encoders());
        EXPECT_THAT(out, StartsWith("data:image/jpeg;base64,"));
        EXPECT_EQ(payload(out).substr(0, 4), "J60:");
        EXPECT_EQ(fake.qualities.size(), 9u);
        EXPECT_EQ(fake.png_stop_at, std::optional<std::size_t>(2'300'000));
    }
    {  // ... or the PNG when it is shorter.
        FakeEncoders fake;
        fake.jpeg_sizes = none_fits;
        fake.png_size = 2'299'999;
        const std::string out = _cloud_compress_image(img, 1800, 95, fake.encoders());
        EXPECT_THAT(out, StartsWith("data:image/png;base64,"));
    }
    {  // A tie goes to the JPEG.
        FakeEncoders fake;
        fake.png_size = 10;
        EXPECT_THAT(_cloud_compress_image(img, 1800, 88, fake.encoders()),
                    StartsWith("data:image/jpeg;base64,"));
        fake.png_size = 9;
        EXPECT_THAT(_cloud_compress_image(img, 1800, 88, fake.encoders()),
                    StartsWith("data:image/png;base64,"));
    }
    {  // An encoder error is raised.
        PhotoEncoders failing;
        failing.jpeg = [](const Image&, int) -> std::string {
            throw image::ImageError("JPEG 编码失败");
        };
        EXPECT_THROW(_cloud_compress_image(img, 1800, 88, failing), image::ImageError);
    }
    image::set_worker_threads(8);
    {  // Attempts running ahead: still the first that fits in ladder order, or 60 when none does.
        FakeEncoders fake;
        fake.jpeg_sizes = {
            {92, 2'000'000}, {88, 1'500'000}, {84, 1'200'000}, {80, 990'000}, {76, 10}};
        EXPECT_EQ(payload(_cloud_compress_image(img, 1800, 92, fake.encoders())).substr(0, 4),
                  "J80:");
        EXPECT_EQ(std::count(fake.qualities.begin(), fake.qualities.end(), 88), 1);
        FakeEncoders none;
        none.jpeg_sizes = none_fits;
        EXPECT_EQ(payload(_cloud_compress_image(img, 1800, 95, none.encoders())).substr(0, 4),
                  "J60:");
        EXPECT_EQ(none.qualities.size(), 9u);
    }
    {  // An error before the first attempt that fits is raised, as in turn.
        PhotoEncoders failing;
        failing.jpeg = [](const Image&, int q) -> std::string {
            if (q == 84) throw image::ImageError("JPEG 编码失败");
            return std::string(q == 80 ? 10 : 2'000'000, 'j');
        };
        EXPECT_THROW(_cloud_compress_image(img, 1800, 88, failing), image::ImageError);
    }
    image::set_worker_threads(0);
}

// A photographed list: shaded paper, lines of dark strokes, a little sensor noise.
Image written_list(int w, int h) {
    Image image(w, h, 3);
    std::mt19937 rng(5);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            int v = 215 - (x + y) * 40 / (w + h) + static_cast<int>(rng() % 5);
            const int line = y % 120, column = x % 37;
            if (y > 100 && y < h - 100 && line > 40 && line < 80 && column < 4 + (x / 37) % 5)
                v = 40;
            image.at(x, y, 0) = static_cast<std::uint8_t>(v);
            image.at(x, y, 1) = static_cast<std::uint8_t>(v - 5);
            image.at(x, y, 2) = static_cast<std::uint8_t>(v - 15);
        }
    return image;
}

TEST(PhotoPreparation, A12MegapixelPhotoFitsTheBudgetAndThreadsChangeNoByte) {
    const std::string photo = uri(image::encode_jpeg(written_list(4000, 3000), 92), "image/jpeg");
    image::set_worker_threads(1);
    const std::string one = _cloud_optimize_data_uri(photo);
    image::set_worker_threads(8);
    const std::string many = _cloud_optimize_data_uri(photo);
    image::set_worker_threads(0);
    EXPECT_EQ(one, many);
    EXPECT_THAT(one, StartsWith("data:image/jpeg;base64,"));
    const std::string bytes = payload(one);
    EXPECT_LE(bytes.size(), JPEG_SIZE_BUDGET);
    const image::ImageInfo info = image::probe_image(bytes);
    EXPECT_EQ(info.width, 2600);
    EXPECT_EQ(info.height, 1950);
}

TEST(PhotoPreparation, AScreenshotPngComesBackAsPngWhenShorter) {
    Image shot(800, 600, 3);
    std::fill(shot.pixels.begin(), shot.pixels.end(), 250);
    for (int y = 40; y < 560; y += 30)
        for (int x = 40; x < 700; ++x)
            for (int c = 0; c < 3; ++c) shot.at(x, y, c) = 20;
    const std::string out = _cloud_optimize_data_uri(uri(*image::encode_png(shot)));
    EXPECT_THAT(out, StartsWith("data:image/png;base64,"));
}

}  // namespace
}  // namespace vornel::recognition
