// The standard operations on small images whose results are worked out by hand.
#include "fixtures.h"
#include "image/image.h"

#include <gtest/gtest.h>

#include <array>
#include <cmath>

namespace vornel::image {
namespace {

using testing::coordinates;
using testing::make;

std::vector<int> values(const Image& image) {
    return {image.pixels.begin(), image.pixels.end()};
}

Image filled(int w, int h, int channels, int v) {
    Image image(w, h, channels);
    std::fill(image.pixels.begin(), image.pixels.end(), static_cast<std::uint8_t>(v));
    return image;
}

TEST(Grey, Bt601LumaToTheNearestIntegerAndGreyStaysGrey) {
    const Image rgb = make(4, 1, 3, {255, 0, 0, 0, 255, 0, 0, 0, 255, 10, 20, 30});
    // 0.299·255 = 76.2, 0.587·255 = 149.7, 0.114·255 = 29.1, 2.99 + 11.74 + 3.42 = 18.15
    EXPECT_EQ(values(to_grey(rgb)), (std::vector<int>{76, 150, 29, 18}));
    Image all(256, 1, 3);
    for (int v = 0; v < 256; ++v) all.at(v, 0, 0) = all.at(v, 0, 1) = all.at(v, 0, 2) = v;
    const Image grey = to_grey(all);
    for (int v = 0; v < 256; ++v) EXPECT_EQ(grey.at(v, 0), v);
}

TEST(AutoContrast, OnePercentCutOffAtEachEnd) {
    // 256 pixels: c = 2. Two at 10 and two at 240 are cut away; lo = 100, hi = 200.
    Image image = filled(16, 16, 1, 100);
    for (int i = 128; i < 256; ++i) image.pixels[i] = 200;
    image.pixels[0] = image.pixels[1] = 10;
    image.pixels[254] = image.pixels[255] = 240;
    image.pixels[2] = 150;
    image.pixels[3] = 101;
    const Image out = autocontrast(image, 1);
    EXPECT_EQ(out.pixels[0], 0);
    EXPECT_EQ(out.pixels[2], 127);  // 255 × 50 div 100
    EXPECT_EQ(out.pixels[3], 2);    // 255 × 1 div 100
    EXPECT_EQ(out.pixels[4], 0);
    EXPECT_EQ(out.pixels[200], 255);
    EXPECT_EQ(out.pixels[255], 255);

    // Three dark pixels: one of them is left, so lo = 10.
    image.pixels[2] = 10;
    const Image three = autocontrast(image, 1);
    EXPECT_EQ(three.pixels[2], 0);
    EXPECT_EQ(three.pixels[4], 255 * 90 / 190);
}

TEST(AutoContrast, UnchangedWhenNothingIsLeftBetweenTheEnds) {
    // After the cut only level 100 is left (hi = lo): the image comes back as it was.
    Image image = filled(16, 16, 1, 100);
    image.pixels[0] = 0;
    image.pixels[1] = 255;
    EXPECT_EQ(autocontrast(image, 1), image);
    EXPECT_EQ(autocontrast(filled(4, 4, 1, 77), 1), filled(4, 4, 1, 77));
    // 4 × 4: nothing is cut (16 / 100 = 0).
    const Image small =
        make(4, 4, 1, {50, 60, 70, 80, 50, 50, 50, 50, 50, 50, 50, 50, 50, 50, 50, 250});
    const Image out = autocontrast(small, 1);
    EXPECT_EQ(out.pixels[0], 0);
    EXPECT_EQ(out.pixels[1], 12);  // 255 × 10 div 200
    EXPECT_EQ(out.pixels[15], 255);
}

TEST(PointOperations, InversionDifferenceAndBlendTruncate) {
    const Image a = make(4, 1, 1, {10, 20, 0, 255});
    const Image b = make(4, 1, 1, {20, 10, 255, 0});
    EXPECT_EQ(values(invert(a)), (std::vector<int>{245, 235, 255, 0}));
    EXPECT_EQ(values(difference(a, b)), (std::vector<int>{0, 10, 0, 255}));
    // 10 + 0.72 × 10 = 17.2; 20 − 7.2 = 12.8 -> 12; 0 + 183.6; 255 − 183.6 = 71.4
    EXPECT_EQ(values(blend(a, b, 0.72)), (std::vector<int>{17, 12, 183, 71}));
    // 100 + 0.72 × 155 = 211.6 -> 211
    EXPECT_EQ(blend(filled(1, 1, 1, 100), filled(1, 1, 1, 255), 0.72).pixels[0], 211);
}

TEST(Contrast, MeanRoundedHalfUpThenScaledAndTruncated) {
    // Mean 100.5 -> 101: 101 + 2 × (100 − 101) = 99, 101 stays 101.
    Image image(4, 4, 1);
    for (int i = 0; i < 16; ++i) image.pixels[i] = i < 8 ? 100 : 101;
    const Image out = contrast(image, 2.0);
    EXPECT_EQ(out.pixels[0], 99);
    EXPECT_EQ(out.pixels[15], 101);
    // 1.12: 101 + 1.12 × (−1) = 99.88 -> 99; clamped at both ends.
    EXPECT_EQ(contrast(image, 1.12).pixels[0], 99);
    const Image wide = make(4, 1, 1, {0, 255, 0, 255});  // mean 127.5 -> 128
    EXPECT_EQ(values(contrast(wide, 3.0)), (std::vector<int>{0, 255, 0, 255}));
    EXPECT_EQ(values(contrast(wide, 0.5)),
              (std::vector<int>{64, 191, 64, 191}));  // 128 − 64, 128 + 63.5
    // Colour: the mean of the grey conversion, every channel scaled.
    const Image rgb = make(2, 1, 3, {200, 0, 0, 0, 0, 0});  // greys 60 and 0: mean 30
    EXPECT_EQ(values(contrast(rgb, 2.0)), (std::vector<int>{255, 0, 0, 0, 0, 0}));
}

TEST(Sharpness, SmoothsTheInsideOnlyAndTruncates) {
    Image image = filled(4, 4, 1, 100);
    image.at(1, 1) = 200;
    const Image out = sharpness(image, 1.25);
    // (1,1): s = round((8·100 + 5·200) / 13) = 138; 138 + 1.25 × 62 = 215.5 -> 215
    EXPECT_EQ(out.at(1, 1), 215);
    // (2,1), (2,2): s = round(1400 / 13) = 108; 108 + 1.25 × (−8) = 98
    EXPECT_EQ(out.at(2, 1), 98);
    EXPECT_EQ(out.at(2, 2), 98);
    // Outermost rows and columns are not smoothed: they keep their values.
    for (int i = 0; i < 4; ++i) {
        EXPECT_EQ(out.at(i, 0), 100);
        EXPECT_EQ(out.at(0, i), 100);
        EXPECT_EQ(out.at(3, i), 100);
        EXPECT_EQ(out.at(i, 3), 100);
    }
    EXPECT_EQ(sharpness(image, 2.0).at(1, 1), 255);  // 138 + 124, clamped
    EXPECT_EQ(sharpness(image, 0.0).at(1, 1), 138);
}

TEST(UnsharpMask, OnlyWhereTheDifferenceExceedsTheThreshold) {
    // A single bright column: its blur is known from the blur itself; the rule on top of it
    // is checked for every pixel.
    Image image = filled(16, 16, 1, 100);
    for (int y = 0; y < 16; ++y) image.at(8, y) = 104;
    image.at(3, 3) = 103;  // |v − b| just around the threshold
    const Image b = gaussian_blur(image, 1.0);
    const Image out = unsharp_mask(image, 1.0, 110, 3);
    for (int y = 0; y < 16; ++y) {
        for (int x = 0; x < 16; ++x) {
            const int v = image.at(x, y), diff = v - b.at(x, y);
            const int expected = std::abs(diff) > 3 ? std::clamp(v + diff * 110 / 100, 0, 255) : v;
            EXPECT_EQ(out.at(x, y), expected) << x << "," << y;
        }
    }
    // Negative differences truncate towards zero: 100 − 1 × 110 / 100 = 100 − 1.
    Image dip = filled(16, 16, 1, 200);
    for (int y = 0; y < 16; ++y) dip.at(8, y) = 0;
    const Image sharpened = unsharp_mask(dip, 1.0, 110, 3);
    EXPECT_EQ(sharpened.at(8, 8), 0);
    EXPECT_GT(sharpened.at(7, 8), 200);
    EXPECT_EQ(sharpened.at(0, 8), 200);
    // A uniform image has no difference anywhere.
    EXPECT_EQ(unsharp_mask(filled(4, 4, 1, 90), 1.0, 110, 0), filled(4, 4, 1, 90));
}

TEST(GaussianBlur, RepeatsTheEdgePixelsBeyondTheBorder) {
    // Left column black, the rest white. With the edge repeated the black continues beyond
    // the border, so column 0 stays darker than half (mirroring would put white there).
    Image image = filled(16, 16, 1, 255);
    for (int y = 0; y < 16; ++y) image.at(0, y) = 0;
    const Image out = gaussian_blur(image, 1.0);
    // Weights of a unit Gaussian: half of it lies at x ≤ 0 -> (0.5 + w0/2) black.
    const double w0 = 1.0 / std::sqrt(2.0 * 3.14159265358979);
    EXPECT_NEAR(out.at(0, 8), 255.0 * (1.0 - (0.5 + w0 / 2)), 2.0);
    EXPECT_EQ(gaussian_blur(filled(8, 8, 3, 42), 24.0), filled(8, 8, 3, 42));
}

TEST(GaussianBlur, LargeRadiiFollowTheGaussianProfile) {
    // A step from 0 to 255 in the middle of a wide strip: at the step half way, one radius
    // further 255 × Φ(1) ≈ 214, two radii further 255 × Φ(2) ≈ 249.
    Image step(400, 3, 1);
    for (int y = 0; y < 3; ++y)
        for (int x = 200; x < 400; ++x) step.at(x, y) = 255;
    const Image out = gaussian_blur(step, 24.0);
    EXPECT_NEAR((out.at(199, 1) + out.at(200, 1)) / 2.0, 127.5, 3.0);
    EXPECT_NEAR(out.at(200 + 24, 1), 214.0, 5.0);
    EXPECT_NEAR(out.at(200 + 48, 1), 249.0, 4.0);
    EXPECT_NEAR(out.at(199 - 24, 1), 255 - 214.0, 5.0);
    EXPECT_EQ(out.at(0, 1), 0);  // the edge repeats the dark side
    EXPECT_EQ(out.at(399, 1), 255);
}

TEST(FitSize, NearestAspectSmallerOnATieAtLeastOne) {
    struct Case {
        int w, h, limit;
        Size expected;
    };
    const Case cases[] = {
        {4000, 3000, 2600, {2600, 1950}}, {3000, 4000, 2600, {1950, 2600}},
        {2600, 1000, 2600, {2600, 1000}},  // not larger: unchanged
        {100, 50, 900, {100, 50}},        {3000, 3000, 2600, {2600, 2600}},
        {1001, 2002, 901, {450, 901}},  // 450.5: a tie, the smaller one
        {2002, 1001, 901, {901, 451}},  // 450.5: 901/451 is the closer aspect
        {1000, 3, 900, {900, 3}},       // 2.7 -> 3
        {10000, 1, 900, {900, 1}},      // 0.09 -> at least 1
        {1, 10000, 900, {1, 900}},        {2401, 1801, 2000, {2000, 1500}},  // 1500.2 -> 1500
    };
    for (const auto& c : cases) {
        EXPECT_EQ(fit_size(c.w, c.h, c.limit), c.expected) << c.w << "x" << c.h;
    }
}

TEST(Lanczos, KeepsFlatAreasAndAveragesFineDetailWhenReducing) {
    EXPECT_EQ(lanczos_resize(filled(40, 30, 3, 180), 13, 7), filled(13, 7, 3, 180));
    // One-pixel stripes reduced tenfold: the widened support averages them to mid-grey
    // instead of picking some stripes (aliasing).
    Image stripes(1000, 4, 1);
    for (int y = 0; y < 4; ++y)
        for (int x = 0; x < 1000; ++x) stripes.at(x, y) = x % 2 ? 255 : 0;
    const Image out = lanczos_resize(stripes, 100, 4);
    for (int x = 1; x < 99; ++x) EXPECT_NEAR(out.at(x, 1), 127.5, 3.0) << x;
    EXPECT_NEAR(out.at(0, 1), 127.5, 10.0);  // the window is cut at the edges
    EXPECT_NEAR(out.at(99, 1), 127.5, 10.0);
    const Image down = downscale_to_fit(filled(4000, 3000, 3, 9), 2600);
    EXPECT_EQ(down.width, 2600);
    EXPECT_EQ(down.height, 1950);
}

TEST(QuarterTurn, TopEdgeBecomesTheLeftEdge) {
    const Image in = make(3, 2, 1, {1, 2, 3, 4, 5, 6});
    const Image out = rotate_ccw(in);
    ASSERT_EQ(out.width, 2);
    ASSERT_EQ(out.height, 3);
    for (int y = 0; y < 2; ++y)
        for (int x = 0; x < 3; ++x) EXPECT_EQ(out.at(y, 3 - 1 - x), in.at(x, y));
    EXPECT_EQ(values(out), (std::vector<int>{3, 6, 2, 5, 1, 4}));
}

TEST(YCbCr, GreyHasNeutralChromaAndComesBackExactly) {
    Image grey(256, 1, 3);
    for (int v = 0; v < 256; ++v) grey.at(v, 0, 0) = grey.at(v, 0, 1) = grey.at(v, 0, 2) = v;
    const Image ycc = rgb_to_ycbcr(grey);
    for (int v = 0; v < 256; ++v) {
        EXPECT_EQ(ycc.at(v, 0, 0), v);
        EXPECT_EQ(ycc.at(v, 0, 1), 128);
        EXPECT_EQ(ycc.at(v, 0, 2), 128);
    }
    EXPECT_EQ(ycbcr_to_rgb(ycc), grey);
    // Pure blue: Cb at the top, Cr a little below the centre (full-range BT.601).
    const Image blue = rgb_to_ycbcr(make(1, 1, 3, {0, 0, 255}));
    EXPECT_EQ(blue.at(0, 0, 0), 29);
    EXPECT_NEAR(blue.at(0, 0, 1), 255, 1);
    EXPECT_NEAR(blue.at(0, 0, 2), 107, 1);
    const Image back = ycbcr_to_rgb(rgb_to_ycbcr(make(1, 1, 3, {200, 100, 50})));
    EXPECT_NEAR(back.at(0, 0, 0), 200, 2);
    EXPECT_NEAR(back.at(0, 0, 1), 100, 2);
    EXPECT_NEAR(back.at(0, 0, 2), 50, 2);
}

// Every RGB colour once, with a luma of its own, in rows of an odd width so that no colour
// sits at the same place of a row twice: replacing the luma in one pass gives exactly the
// conversion there and back with the Y plane swapped.
TEST(YCbCr, ReplacingTheLumaEqualsTheConversionThereAndBack) {
    const int w = 4099, h = (1 << 24) / w + 1;
    Image rgb(w, h, 3), luma(w, h, 1);
    std::uint32_t state = 1;
    for (std::size_t i = 0; i < static_cast<std::size_t>(w) * h; ++i) {
        const std::uint32_t colour = static_cast<std::uint32_t>(i) & 0xFFFFFF;
        rgb.pixels[i * 3] = static_cast<std::uint8_t>(colour >> 16);
        rgb.pixels[i * 3 + 1] = static_cast<std::uint8_t>(colour >> 8);
        rgb.pixels[i * 3 + 2] = static_cast<std::uint8_t>(colour);
        state = state * 1664525u + 1013904223u;
        luma.pixels[i] = static_cast<std::uint8_t>(state >> 24);
    }
    Image ycc = rgb_to_ycbcr(rgb);
    for (std::size_t i = 0; i < luma.pixels.size(); ++i) ycc.pixels[i * 3] = luma.pixels[i];
    EXPECT_TRUE(with_luma(rgb, luma) == ycbcr_to_rgb(ycc));
    // A grey image is taken as RGB; a luma of another size is refused.
    const Image grey = make(2, 1, 1, {10, 200});
    EXPECT_EQ(values(with_luma(grey, make(2, 1, 1, {30, 40}))),
              (std::vector<int>{30, 30, 30, 40, 40, 40}));
    EXPECT_THROW(with_luma(rgb, make(2, 1, 1, {30, 40})), ImageError);
}

TEST(ContrastStretch, DarkestToZeroBrightestTo255Truncating) {
    // (v − 50) × 255 / 150: 100 -> 85, 149 -> 168.3 -> 168.
    EXPECT_EQ(values(contrast_stretch(make(4, 1, 1, {50, 100, 149, 200}))),
              (std::vector<int>{0, 85, 168, 255}));
    EXPECT_EQ(values(contrast_stretch(filled(3, 2, 1, 77))), std::vector<int>(6, 77));
}

TEST(LevelTables, ThresholdMapsAboveTTo255) {
    const Image ramp = make(4, 1, 1, {0, 100, 101, 255});
    EXPECT_EQ(values(map_levels(ramp, threshold_table(100))), (std::vector<int>{0, 0, 255, 255}));
    EXPECT_EQ(values(map_levels(ramp, threshold_table(255))), (std::vector<int>{0, 0, 0, 0}));
}

TEST(RankFilters, MedianRepeatsTheBorderMinimumCountsOnlyExistingPixels) {
    // A lone dark pixel goes under the median and spreads under the minimum.
    Image dot = filled(5, 5, 1, 200);
    dot.at(2, 2) = 10;
    EXPECT_EQ(values(median_3x3(dot)), std::vector<int>(25, 200));
    const Image grown = minimum_3x3(dot);
    for (int y = 0; y < 5; ++y)
        for (int x = 0; x < 5; ++x)
            EXPECT_EQ(grown.at(x, y), (std::abs(x - 2) <= 1 && std::abs(y - 2) <= 1) ? 10 : 200)
                << x << "," << y;
    // At the border no outside level takes part: a bright frame stays bright.
    EXPECT_EQ(values(minimum_3x3(filled(3, 3, 1, 250))), std::vector<int>(9, 250));
    // With the border repeated, two dark pixels at a corner fill 6 of its 9 samples.
    Image corner = filled(4, 4, 1, 200);
    corner.at(0, 0) = corner.at(1, 0) = 0;
    EXPECT_EQ(median_3x3(corner).at(0, 0), 0);
}

TEST(Canvas, CropPasteAndFrame) {
    const Image src = make(3, 2, 1, {1, 2, 3, 4, 5, 6});
    EXPECT_EQ(values(crop(src, 1, 0, 3, 2)), (std::vector<int>{2, 3, 5, 6}));
    EXPECT_THROW(crop(src, 0, 0, 4, 2), ImageError);
    EXPECT_THROW(crop(src, 1, 1, 1, 2), ImageError);
    Image target = canvas(4, 3, 1, 9);
    paste(target, src, 2, 2);  // what falls outside is left out
    EXPECT_EQ(values(target), (std::vector<int>{9, 9, 9, 9, 9, 9, 9, 9, 9, 9, 1, 2}));
    const Image framed = add_frame(src, 2, 255);
    EXPECT_EQ(framed.width, 7);
    EXPECT_EQ(framed.height, 6);
    EXPECT_EQ(framed.at(2, 2), 1);
    EXPECT_EQ(framed.at(4, 3), 6);
    EXPECT_EQ(framed.at(0, 0), 255);
    EXPECT_EQ(framed.at(6, 5), 255);
    // Cut in the image's own buffer: the same pixels; a box outside leaves the image alone.
    const Image rgb = coordinates(7, 5);
    for (const auto& [l, t, r, b] : {std::array{0, 0, 7, 5}, std::array{2, 1, 7, 4},
                                     std::array{0, 3, 1, 5}, std::array{3, 0, 6, 5}}) {
        Image given = rgb;
        EXPECT_EQ(crop(std::move(given), l, t, r, b), crop(rgb, l, t, r, b)) << l << t << r << b;
    }
    Image kept = rgb;
    EXPECT_THROW(crop(std::move(kept), 2, 1, 8, 4), ImageError);
    EXPECT_EQ(kept, rgb);
}

TEST(Lanczos, ExactSizesUpAndDown) {
    const Image flat = filled(44, 30, 1, 120);
    const Image up = lanczos_resize(flat, 119, 81);
    EXPECT_EQ(up.width, 119);
    EXPECT_EQ(up.height, 81);
    EXPECT_EQ(values(up), std::vector<int>(119 * 81, 120));
    const Image down = lanczos_resize(flat, 7, 3);
    EXPECT_EQ(values(down), std::vector<int>(21, 120));
}

// Resizing both sides at once gives exactly the rows pass then the columns pass (each a
// resize of one side), on one thread and on many, for reductions, enlargements and a mix,
// with more output rows than one band of work holds.
TEST(Lanczos, BothSidesAtOnceEqualOneSideAfterTheOther) {
    std::uint32_t state = 7;
    auto noise = [&](int w, int h, int channels) {
        Image image(w, h, channels);
        for (auto& p : image.pixels) {
            state = state * 1664525u + 1013904223u;
            p = static_cast<std::uint8_t>(state >> 24);
        }
        return image;
    };
    struct Case {
        int w, h, channels, to_w, to_h;
    };
    for (const Case c : {Case{1500, 1100, 3, 700, 530}, Case{300, 900, 3, 1000, 260},
                         Case{900, 400, 1, 350, 1030}, Case{64, 700, 4, 31, 333}}) {
        const Image in = noise(c.w, c.h, c.channels);
        const Image two_passes = lanczos_resize(lanczos_resize(in, c.to_w, c.h), c.to_w, c.to_h);
        for (int threads : {1, 0}) {
            set_worker_threads(threads);
            EXPECT_TRUE(lanczos_resize(in, c.to_w, c.to_h) == two_passes)
                << c.w << "x" << c.h << " -> " << c.to_w << "x" << c.to_h << " threads " << threads;
        }
    }
    set_worker_threads(0);
}

TEST(FastPng, DecodesToTheSameGreyPixels) {
    Image grey(61, 17, 1);
    for (std::size_t i = 0; i < grey.pixels.size(); ++i)
        grey.pixels[i] = static_cast<std::uint8_t>(i * 37 % 251);
    const std::string png = encode_png_fast(grey);
    EXPECT_EQ(probe_image(png).format, ImageFormat::png);
    EXPECT_EQ(to_grey(decode_image(png)), grey);
}

}  // namespace
}  // namespace vornel::image
