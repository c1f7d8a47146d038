// The splash picture: the pixel rules on the working canvas before the final resampling,
// the blur and the resampling, and a rendered frame written as PNG and read back.
#include "shell/splash_drawing.h"

#include "support/temp_dir.h"

#include <cairo.h>
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <memory>
#include <numbers>

namespace vornel::shell::splash {
namespace {

constexpr Rgba TRANSPARENT{0, 0, 0, 0};
constexpr Rgba FILL{59, 130, 246, 255};
constexpr Rgba TRACK{30, 41, 59, 255};
constexpr int BAR_MIDDLE_ROW = 766;  // the bar spans rows 760..772 of the working canvas

// A renderer's first frame, and the working canvas it was resampled from.
RgbaImage render_canvas(double progress, double elapsed) {
    SplashRenderer renderer(780, 520);
    renderer.render(progress, elapsed);
    return renderer.canvas();
}
RgbaImage render_frame(double progress, double elapsed, int width, int height) {
    SplashRenderer renderer(width, height);
    return renderer.render(progress, elapsed);
}

// The working canvas is 1560 x 1028 and the card the pixel box (44, 40, 1516, 988).
bool inside_card_box(int x, int y) {
    return x >= 44 && x <= 1516 && y >= 40 && y <= 988;
}

// The pixel at a distance and clockwise angle from the spinner's centre pixel (780, 414).
Rgba spinner_pixel(const RgbaImage& img, double degrees, double distance) {
    const double t = degrees * std::numbers::pi / 180;
    return img.pixel(int(std::floor(780.5 + distance * std::cos(t))),
                     int(std::floor(414.5 + distance * std::sin(t))));
}

bool near(Rgba a, Rgba b, int tolerance) {
    return std::abs(a.r - b.r) <= tolerance && std::abs(a.g - b.g) <= tolerance &&
           std::abs(a.b - b.b) <= tolerance && std::abs(a.a - b.a) <= tolerance;
}

// Pixels in a rectangle close to a colour.
int count_near(const RgbaImage& img, int x0, int y0, int x1, int y1, Rgba colour, int tolerance) {
    int n = 0;
    for (int y = y0; y < y1; ++y)
        for (int x = x0; x < x1; ++x) n += near(img.pixel(x, y), colour, tolerance);
    return n;
}

class SplashCanvas : public ::testing::Test {
  protected:
    // One canvas for the pixel-rule checks: progress 45.9 at the start of the animation.
    static void SetUpTestSuite() { canvas_ = new RgbaImage(render_canvas(45.9, 0)); }
    static void TearDownTestSuite() {
        delete canvas_;
        canvas_ = nullptr;
    }
    static const RgbaImage& canvas() { return *canvas_; }

  private:
    static inline RgbaImage* canvas_ = nullptr;
};

TEST_F(SplashCanvas, HasTheWorkingSize) {
    EXPECT_EQ(canvas().width, 1560);
    EXPECT_EQ(canvas().height, 1028);
}

TEST_F(SplashCanvas, EverythingOutsideTheCardAndItsOutermostRingIsTransparent) {
    const RgbaImage& img = canvas();
    for (int y = 0; y < img.height; ++y)
        for (int x = 0; x < img.width; ++x)
            if (!inside_card_box(x, y)) {
                ASSERT_EQ(img.pixel(x, y), TRANSPARENT) << x << "," << y;
            }
    // The straight parts of the two-pixel edge ring, and the rounded corner's outside.
    for (int x = 100; x <= 1460; ++x)
        for (int y : {40, 41, 987, 988}) ASSERT_EQ(img.pixel(x, y), TRANSPARENT) << x << "," << y;
    for (int y = 96; y <= 932; ++y)
        for (int x : {44, 45, 1515, 1516}) ASSERT_EQ(img.pixel(x, y), TRANSPARENT) << x << "," << y;
    for (int y = 40; y < 60; ++y)
        for (int x = 44; x < 60; ++x)
            if (std::hypot(x + 0.5 - 100, y + 0.5 - 96) > 56.5) {
                ASSERT_EQ(img.pixel(x, y), TRANSPARENT) << x << "," << y;
            }
    // Just inside the ring the card is opaque.
    EXPECT_EQ(img.pixel(700, 42).a, 255);
    EXPECT_EQ(img.pixel(46, 500).a, 255);
}

TEST_F(SplashCanvas, DrawnShapesCarryExactlyTheAlphaOfTheirColours) {
    const RgbaImage& img = canvas();
    const Rgba inner_outline{59, 130, 246, 46};
    EXPECT_EQ(img.pixel(700, 44), inner_outline);
    EXPECT_EQ(img.pixel(700, 984), inner_outline);
    EXPECT_EQ(img.pixel(48, 500), inner_outline);
    EXPECT_EQ(img.pixel(1512, 500), inner_outline);

    const Rgba bracket{59, 130, 246, 190};
    for (auto [x, y] : {std::pair{120, 80},
                        {84, 100},
                        {1440, 80},
                        {1476, 100},
                        {120, 948},
                        {84, 930},
                        {1440, 948},
                        {1476, 930}})
        EXPECT_EQ(img.pixel(x, y), bracket) << x << "," << y;
    // Beyond the arms' ends the card goes on.
    EXPECT_NE(img.pixel(160, 80), bracket);
    EXPECT_NE(img.pixel(84, 125), bracket);

    // Arcs at elapsed 0 (band 84.5..92.5 and 120.5..124.5 pixels from the centre).
    EXPECT_EQ(spinner_pixel(img, 40, 88), (Rgba{59, 130, 246, 255}));
    EXPECT_EQ(spinner_pixel(img, 215, 88), (Rgba{96, 165, 250, 130}));
    EXPECT_EQ(spinner_pixel(img, 14, 122.5), (Rgba{34, 211, 238, 220}));
    // The gap between the first arc's end (170) and the second's start (180).
    EXPECT_NE(spinner_pixel(img, 175, 88).a, 130);
    EXPECT_NE(spinner_pixel(img, 175, 88), (Rgba{59, 130, 246, 255}));

    // Orbiting dots at their base angles: (-55, 76), (120, 80), (215, 70) design units.
    EXPECT_EQ(spinner_pixel(img, -55, 152), (Rgba{96, 165, 250, 220}));
    EXPECT_EQ(spinner_pixel(img, 120, 160), (Rgba{34, 211, 238, 180}));
    EXPECT_EQ(spinner_pixel(img, 215, 140), (Rgba{147, 197, 253, 150}));
    EXPECT_EQ(spinner_pixel(img, 0, 0), (Rgba{191, 219, 254, 255}));  // centre dot
}

// Pixels away from the glows, the spinner and the texts, at design x = 92 (a vertical grid
// line, pixel column 184) and 100 (none), rows 120 and 170 (no horizontal line) and 180
// (design y = 90, a horizontal line).
TEST_F(SplashCanvas, GradientAndGridAreCompositedWithTheirOwnAlphas) {
    const RgbaImage& img = canvas();
    // Gradient row 120: (8 + 8t, 16 + 12t, 32 + 20t) truncated, t = 120 / 1027.
    EXPECT_EQ(img.pixel(200, 120), (Rgba{8, 17, 34, 255}));
    EXPECT_EQ(img.pixel(1, 0), TRANSPARENT);
    // Vertical line (59, 130, 246, 12) over that row, source-over.
    EXPECT_EQ(img.pixel(184, 120), (Rgba{10, 22, 44, 255}));
    EXPECT_EQ(img.pixel(183, 120), img.pixel(200, 120));  // one pixel wide
    EXPECT_EQ(img.pixel(185, 120), img.pixel(200, 120));
    // Horizontal line (59, 130, 246, 10): where the lines cross, the horizontal one stands.
    EXPECT_EQ(img.pixel(200, 180), (Rgba{11, 22, 43, 255}));
    EXPECT_EQ(img.pixel(184, 180), img.pixel(200, 180));
    EXPECT_NE(img.pixel(184, 170), img.pixel(200, 170));
    // The last vertical line is at design x = 732 (row 700 is between horizontal lines).
    EXPECT_NE(img.pixel(1464, 700), img.pixel(1466, 700));
    // The card glow at the top right tints the card blue.
    const Rgba glow = img.pixel(1316, 190);
    EXPECT_GT(glow.b, 55);
    EXPECT_EQ(glow.a, 255);
}

TEST_F(SplashCanvas, HairlineBelowTheBarIsDrawnInTheTrackColour) {
    const RgbaImage& img = canvas();
    // The box (300, 432, 480, 433): pixel rows 864 to 866, columns 600 to 960.
    for (int y : {864, 865, 866}) EXPECT_EQ(img.pixel(700, y), TRACK) << y;
    EXPECT_NE(img.pixel(700, 863), TRACK);
    EXPECT_NE(img.pixel(700, 867), TRACK);
    EXPECT_EQ(img.pixel(610, 865), TRACK);
    EXPECT_NE(img.pixel(590, 865), TRACK);
    EXPECT_NE(img.pixel(970, 865), TRACK);
}

TEST_F(SplashCanvas, BarFillsToTheTruncatedShareOfItsSpan) {
    const RgbaImage& img = canvas();
    EXPECT_EQ(img.pixel(520, BAR_MIDDLE_ROW), FILL);
    EXPECT_EQ(img.pixel(757, BAR_MIDDLE_ROW), FILL);  // 500 + int(560 x 0.459)
    EXPECT_EQ(img.pixel(758, BAR_MIDDLE_ROW), TRACK);
    EXPECT_EQ(img.pixel(1060, BAR_MIDDLE_ROW), TRACK);
    EXPECT_NE(img.pixel(1061, BAR_MIDDLE_ROW), TRACK);

    const RgbaImage empty = render_canvas(0, 0);
    EXPECT_EQ(empty.pixel(500, BAR_MIDDLE_ROW), TRACK);
    EXPECT_EQ(count_near(empty, 500, 760, 1061, 773, FILL, 0), 0);
    const RgbaImage full = render_canvas(150, 0);
    EXPECT_EQ(full.pixel(1060, BAR_MIDDLE_ROW), FILL);
    EXPECT_EQ(count_near(full, 500, BAR_MIDDLE_ROW, 1061, BAR_MIDDLE_ROW + 1, TRACK, 0), 0);
}

TEST_F(SplashCanvas, TextsAreCentredAndTheLabelFollowsTheProgress) {
    const RgbaImage& img = canvas();
    // Title: near-white glyph pixels between its ascender line (600) and the subtitle.
    const Rgba title{241, 245, 249, 255};
    int left = img.width, right = -1;
    for (int y = 600; y < 665; ++y)
        for (int x = 0; x < img.width; ++x)
            if (near(img.pixel(x, y), title, 8))
                left = std::min(left, x), right = std::max(right, x);
    ASSERT_GE(right, 0) << "no title pixels";
    EXPECT_GT(right - left, 150);
    EXPECT_NEAR((left + right) / 2.0, 780, 12);
    // Placed by its ascender line, not its baseline: the glyphs hang below row 600.
    EXPECT_EQ(count_near(img, 0, 560, img.width, 600, title, 40), 0);
    EXPECT_GT(count_near(img, 600, 670, 960, 700, Rgba{100, 116, 139, 255}, 8), 30);  // subtitle

    // The label right of the bar: "150%" is wider than "45%".
    const auto label_width = [](const RgbaImage& canvas) {
        int end = -1;
        for (int y = 748; y < 780; ++y)
            for (int x = 1078; x < 1300; ++x)
                if (near(canvas.pixel(x, y), Rgba{147, 197, 253, 255}, 8)) end = std::max(end, x);
        return end - 1078;
    };
    const int narrow = label_width(img);
    EXPECT_GT(narrow, 20);
    // The label starts at design x = 539 (pixel 1078) and hangs below its ascender line
    // (design y = 374, pixel row 748).
    const Rgba label{147, 197, 253, 255};
    EXPECT_EQ(count_near(img, 1061, 700, 1078, 800, label, 40), 0);
    EXPECT_EQ(count_near(img, 1078, 700, 1300, 748, label, 40), 0);
    EXPECT_GT(count_near(img, 1078, 748, 1090, 800, label, 40), 0);
    EXPECT_GT(label_width(render_canvas(150, 0)), narrow + 10);
}

TEST_F(SplashCanvas, OneFullTurnOfTheSpinnerGivesTheSamePicture) {
    const RgbaImage turned = render_canvas(45.9, 360.0 / 170);
    EXPECT_EQ(turned.pixels, canvas().pixels);
    EXPECT_NE(render_canvas(45.9, 0.5).pixels, canvas().pixels);
}

TEST(SplashBlur, SpreadsLikeAGaussianAndKeepsTheTotal) {
    RgbaImage layer(400, 400);
    for (int y = 190; y < 210; ++y)
        for (int x = 190; x < 210; ++x) layer.set(x, y, {200, 100, 50, 255});
    gaussian_blur(layer, 20);
    double total = 0, spread = 0;
    for (int y = 0; y < 400; ++y)
        for (int x = 0; x < 400; ++x) {
            const double a = layer.pixel(x, y).a;
            total += a;
            spread += a * (x + 0.5 - 200) * (x + 0.5 - 200);
        }
    EXPECT_NEAR(total, 400.0 * 255, 400.0 * 255 * 0.02);
    // Variance of the block (20^2 / 12) plus that of the blur (20^2).
    EXPECT_NEAR(std::sqrt(spread / total), std::sqrt(400 + 400.0 / 12), 1.0);
    // Channels are blurred on their own: the colour keeps its proportions where it is dense.
    const Rgba middle = layer.pixel(200, 200);
    EXPECT_NEAR(middle.r / double(middle.a), 200.0 / 255, 0.02);
    EXPECT_NEAR(middle.b / double(middle.a), 50.0 / 255, 0.02);
    EXPECT_EQ(layer.pixel(0, 0), TRANSPARENT);  // far beyond the blur's reach
}

TEST(SplashResample, WorksOnPremultipliedColour) {
    // Opaque red on the left, transparent green on the right: no green reaches the edge.
    RgbaImage source(40, 20);
    for (int y = 0; y < 20; ++y)
        for (int x = 0; x < 40; ++x)
            source.set(x, y, x < 20 ? Rgba{255, 0, 0, 255} : Rgba{0, 255, 0, 0});
    const RgbaImage half = resample_lanczos3(source, 20, 10);
    ASSERT_EQ(half.width, 20);
    ASSERT_EQ(half.height, 10);
    for (int x = 0; x < 20; ++x) {
        const Rgba p = half.pixel(x, 5);
        if (p.a > 0) {
            EXPECT_GE(p.r, 250) << x;
            EXPECT_LE(p.g, 2) << x;
        }
    }
    EXPECT_EQ(half.pixel(2, 5), (Rgba{255, 0, 0, 255}));
    EXPECT_EQ(half.pixel(17, 5).a, 0);
    EXPECT_GT(half.pixel(10, 5).a, 0);
    EXPECT_LT(half.pixel(10, 5).a, 255);
}

TEST(SplashResample, PremultipliedBytesAreBlueGreenRedAlpha) {
    RgbaImage img(2, 1);
    img.set(0, 0, {200, 100, 50, 128});
    img.set(1, 0, {10, 20, 30, 255});
    EXPECT_EQ(premultiplied_bgra(img),
              (std::vector<std::uint8_t>{25, 50, 100, 128, 30, 20, 10, 255}));
    EXPECT_EQ(premultiplied_bgra(img, 127),
              (std::vector<std::uint8_t>{12, 24, 49, 63, 14, 9, 4, 127}));
}

// Writes a frame as PNG through cairo (premultiplied ARGB words) and reads it back.
RgbaImage png_round_trip(const RgbaImage& frame, const std::filesystem::path& path) {
    using Surface = std::unique_ptr<cairo_surface_t, decltype(&cairo_surface_destroy)>;
    Surface out(cairo_image_surface_create(CAIRO_FORMAT_ARGB32, frame.width, frame.height),
                &cairo_surface_destroy);
    const std::vector<std::uint8_t> bgra = premultiplied_bgra(frame);
    unsigned char* data = cairo_image_surface_get_data(out.get());
    const int stride = cairo_image_surface_get_stride(out.get());
    for (int y = 0; y < frame.height; ++y)
        for (int x = 0; x < frame.width; ++x) {
            const std::uint8_t* p = bgra.data() + (std::size_t(y) * frame.width + x) * 4;
            const std::uint32_t word = std::uint32_t(p[3]) << 24 | std::uint32_t(p[2]) << 16 |
                                       std::uint32_t(p[1]) << 8 | p[0];
            std::memcpy(data + std::size_t(y) * stride + x * 4, &word, 4);
        }
    cairo_surface_mark_dirty(out.get());
    EXPECT_EQ(cairo_surface_write_to_png(out.get(), path.c_str()), CAIRO_STATUS_SUCCESS);

    Surface in(cairo_image_surface_create_from_png(path.c_str()), &cairo_surface_destroy);
    EXPECT_EQ(cairo_surface_status(in.get()), CAIRO_STATUS_SUCCESS);
    RgbaImage back(cairo_image_surface_get_width(in.get()),
                   cairo_image_surface_get_height(in.get()));
    const unsigned char* read = cairo_image_surface_get_data(in.get());
    const int read_stride = cairo_image_surface_get_stride(in.get());
    for (int y = 0; y < back.height; ++y)
        for (int x = 0; x < back.width; ++x) {
            std::uint32_t word;
            std::memcpy(&word, read + std::size_t(y) * read_stride + x * 4, 4);
            const unsigned a = word >> 24;
            const auto un = [a](unsigned c) {
                return std::uint8_t(a ? std::min(255u, (c * 255 + a / 2) / a) : 0);
            };
            back.set(x, y,
                     {un((word >> 16) & 0xFF), un((word >> 8) & 0xFF), un(word & 0xFF),
                      std::uint8_t(a)});
        }
    return back;
}

TEST(SplashFrame, RenderedFrameAsPngShowsCardEdgeBarAndText) {
    vornel::test::TempDir dir("splash");
    const RgbaImage frame =
        png_round_trip(render_frame(45.9, 0.3, 780, 520), dir / "splash_frame.png");
    // Set SPLASH_PNG_KEEP to a folder to look at the picture.
    if (const char* keep = std::getenv("SPLASH_PNG_KEEP"))
        std::filesystem::copy_file(dir / "splash_frame.png",
                                   std::filesystem::path(keep) / "splash_frame.png",
                                   std::filesystem::copy_options::overwrite_existing);
    ASSERT_EQ(frame.width, 780);
    ASSERT_EQ(frame.height, 520);

    // Card edge: transparent around the card and in its rounded corner, opaque inside.
    EXPECT_EQ(frame.pixel(10, 260).a, 0);
    EXPECT_EQ(frame.pixel(390, 8).a, 0);
    EXPECT_EQ(frame.pixel(23, 21).a, 0);
    EXPECT_EQ(frame.pixel(390, 100).a, 255);
    EXPECT_EQ(frame.pixel(30, 260).a, 255);
    EXPECT_LT(frame.pixel(22, 260).a, 255);  // the transparent ring softens the edge

    // Bar: the fill ends at 757 / 2 on the frame's x axis, the track goes on to 530.
    const int bar_row = int(766 * 520.0 / 1028);
    EXPECT_TRUE(near(frame.pixel(300, bar_row), FILL, 12));
    EXPECT_TRUE(near(frame.pixel(370, bar_row), FILL, 12));
    EXPECT_TRUE(near(frame.pixel(390, bar_row), TRACK, 12));
    EXPECT_TRUE(near(frame.pixel(520, bar_row), TRACK, 12));

    // Texts: bright title strokes around the middle, label strokes right of the bar.
    EXPECT_GT(count_near(frame, 300, 300, 480, 335, Rgba{241, 245, 249, 255}, 20), 100);
    EXPECT_GT(count_near(frame, 539, 375, 600, 395, Rgba{147, 197, 253, 255}, 30), 10);
}

TEST(SplashFrame, AnotherWindowSizeGetsTheSamePictureStretched) {
    const RgbaImage frame = render_frame(45.9, 0, 390, 400);
    ASSERT_EQ(frame.width, 390);
    ASSERT_EQ(frame.height, 400);
    EXPECT_EQ(frame.pixel(2, 200).a, 0);
    EXPECT_EQ(frame.pixel(195, 60).a, 255);
    const int bar_row = int(766 * 400.0 / 1028);
    EXPECT_TRUE(near(frame.pixel(150, bar_row), FILL, 16));
    EXPECT_TRUE(near(frame.pixel(250, bar_row), TRACK, 16));
}

TEST(SplashFrame, NonFiniteInputIsAnError) {
    EXPECT_THROW(render_frame(std::nan(""), 0, 780, 520), SplashDrawingError);
    EXPECT_THROW(render_frame(10, INFINITY, 780, 520), SplashDrawingError);
}

}  // namespace
}  // namespace vornel::shell::splash
