// Crop, orientation, enhancement and threshold on small drawn pages.
#include "recognition/document_image.h"

#include <gtest/gtest.h>

namespace vornel::recognition {
namespace {

using image::Image;

Image page(int w, int h, int level = 255) {
    Image image(w, h, 3);
    std::fill(image.pixels.begin(), image.pixels.end(), static_cast<std::uint8_t>(level));
    return image;
}

void fill(Image& image, int x0, int y0, int x1, int y1, int level) {
    for (int y = y0; y < y1; ++y)
        for (int x = x0; x < x1; ++x)
            for (int c = 0; c < image.channels; ++c)
                image.at(x, y, c) = static_cast<std::uint8_t>(level);
}

Image region(const Image& image, int x0, int y0, int x1, int y1) {
    Image out(x1 - x0, y1 - y0, image.channels);
    for (int y = y0; y < y1; ++y)
        for (int x = x0; x < x1; ++x)
            for (int c = 0; c < image.channels; ++c) out.at(x - x0, y - y0, c) = image.at(x, y, c);
    return out;
}

// Crop and orientation in both forms: the argument kept, and an argument given up; the two
// always agree.
Image cropped(const Image& img) {
    const Image kept = _ocr_crop_content(img);
    Image given = img;
    EXPECT_EQ(_ocr_crop_content(std::move(given)), kept);
    return kept;
}

Image oriented(const Image& img) {
    const Image kept = _ocr_auto_orient(img);
    Image given = img;
    EXPECT_EQ(_ocr_auto_orient(std::move(given)), kept);
    return kept;
}

TEST(CropContent, CutsTheContentBoxWithItsMarginOrLeavesThePage) {
    const Image blank = page(120, 90, 245);  // 245 is not content
    EXPECT_EQ(cropped(blank), blank);

    Image narrow = page(120, 90);
    fill(narrow, 30, 30, 69, 60, 0);  // 39 wide
    EXPECT_EQ(cropped(narrow), narrow);
    Image low = page(120, 90);
    fill(low, 30, 30, 80, 49, 244);  // 19 high
    EXPECT_EQ(cropped(low), low);

    Image exact = page(120, 90);
    fill(exact, 30, 30, 70, 50, 100);  // exactly 40 × 20
    const Image cut = cropped(exact);
    EXPECT_EQ(cut, region(exact, 18, 18, 82, 62));

    Image edge = page(120, 90);
    fill(edge, 0, 40, 50, 90, 10);  // touches the left and bottom edges
    EXPECT_EQ(cropped(edge), region(edge, 0, 28, 62, 90));

    EXPECT_EQ(_ocr_crop_content(Image()), Image());  // no pixels: returned as it is
}

// A tall page with thin dark strokes: horizontal lines across it, or vertical stripes.
Image lines(int w, int h, bool vertical) {
    Image image = page(w, h, 235);
    if (vertical) {
        for (int x = 20; x + 2 < w - 20; x += 24) fill(image, x, 30, x + 3, h - 30, 30);
    } else {
        for (int y = 30; y + 2 < h - 30; y += 24) fill(image, 20, y, w - 20, y + 3, 30);
    }
    return image;
}

TEST(AutoOrient, TurnsOnlyTallPagesWhoseWritingRunsDown) {
    const Image stripes = lines(400, 700, true);
    const Image turned = oriented(stripes);
    EXPECT_EQ(turned, image::rotate_ccw(stripes));
    EXPECT_EQ(turned.width, 700);

    const Image across = lines(400, 700, false);
    EXPECT_EQ(oriented(across), across);
    // A blank page: every counter 0, both scores 0; 0 is not above 1.35 × 0.
    EXPECT_EQ(oriented(page(400, 700)), page(400, 700));

    // Below 1.15 × width nothing is analysed; at it the page is.
    const Image short_one = lines(1000, 1149, true);
    EXPECT_EQ(oriented(short_one), short_one);
    const Image tall_one = lines(1000, 1150, true);
    EXPECT_EQ(oriented(tall_one).width, 1150);
    // Larger than the working copy: the full-size page is turned.
    const Image big = lines(1000, 2000, true);
    EXPECT_EQ(oriented(big), image::rotate_ccw(big));
}

TEST(AutoOrient, VarianceIsThePopulationVariance) {
    EXPECT_EQ(variance({}), 0.0);
    EXPECT_EQ(variance({5}), 0.0);
    EXPECT_DOUBLE_EQ(variance({1, 2, 3, 4}), 1.25);
    EXPECT_DOUBLE_EQ(variance({0, 0, 10, 10}), 25.0);
}

TEST(EnhanceDocumentColor, UniformGreyBecomesItsCleanedLuminance) {
    const Image out = _ocr_enhance_document_color(page(40, 30, 100));
    ASSERT_EQ(out.width, 40);
    ASSERT_EQ(out.height, 30);
    ASSERT_EQ(out.channels, 3);
    for (std::uint8_t v : out.pixels) ASSERT_EQ(v, 211);  // 100 + 0.72 × 155, truncated
}

TEST(EnhanceDocumentColor, KeepsSizeAndColourAndNeverFails) {
    Image photo = page(64, 48, 200);
    fill(photo, 10, 10, 30, 20, 0);
    for (int y = 30; y < 40; ++y)
        for (int x = 40; x < 60; ++x) {
            photo.at(x, y, 0) = 200;
            photo.at(x, y, 1) = 40;
            photo.at(x, y, 2) = 40;
        }
    const Image out = _ocr_enhance_document_color(photo);
    ASSERT_EQ(out.width, 64);
    ASSERT_EQ(out.height, 48);
    EXPECT_GT(out.at(50, 35, 0), out.at(50, 35, 1) + 60);  // still red
    EXPECT_LT(out.at(20, 15, 0), 60);                      // the ink stays dark
    EXPECT_EQ(_ocr_enhance_document_color(Image()), Image());
    Image grey(8, 8, 1);
    EXPECT_EQ(_ocr_enhance_document_color(grey).channels, 3);
}

TEST(OtsuThreshold, EveryCase) {
    auto of = [](std::vector<int> levels) {
        Image grey(static_cast<int>(levels.size()), 1, 1);
        for (std::size_t i = 0; i < levels.size(); ++i)
            grey.pixels[i] = static_cast<std::uint8_t>(levels[i]);
        return _ocr_otsu_threshold(grey);
    };
    EXPECT_EQ(_ocr_otsu_threshold(Image()), 165);
    EXPECT_EQ(of({77, 77, 77}), 165);
    EXPECT_EQ(of({0, 255, 0, 255}), 80);
    EXPECT_EQ(of({100, 200, 200}), 100);
    EXPECT_EQ(of({230, 250}), 220);
    EXPECT_EQ(of({10, 20, 200, 210}), 80);
    EXPECT_EQ(of({90, 100, 180, 190, 190}), 100);
    EXPECT_THROW(_ocr_otsu_threshold(page(2, 2)), image::ImageError);
}

}  // namespace
}  // namespace vornel::recognition
