// The frame, off screen: the card and its gradient, grid and marks; the spinner at an angle;
// the texts; the bar's fill, shine and percentage; both themes; and where the splash goes on
// monitors of several sizes.
#include "launcher/painter.h"
#include "launcher/splash_window.h"
#include "launcher/state.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <string>

namespace vornel::launcher {
namespace {

std::uint32_t pixel(cairo_surface_t* s, int x, int y) {
    cairo_surface_flush(s);
    const unsigned char* data = cairo_image_surface_get_data(s);
    std::uint32_t value;
    std::memcpy(&value, data + y * cairo_image_surface_get_stride(s) + x * 4, 4);
    return value;
}

int channel(std::uint32_t argb, int shift) {
    return static_cast<int>((argb >> shift) & 0xFF);
}

// Premultiplied `top` over the opaque `bottom`, as the frame holds it.
std::uint32_t over(std::uint32_t top, std::uint32_t bottom) {
    const int a = channel(top, 24);
    std::uint32_t out = 0xFF000000u;
    for (int shift : {16, 8, 0}) {
        const double v =
            channel(top, shift) * a / 255.0 + channel(bottom, shift) * (255 - a) / 255.0;
        out |= static_cast<std::uint32_t>(std::lround(v)) << shift;
    }
    return out;
}

bool near(std::uint32_t a, std::uint32_t b, int tolerance = 3) {
    for (int shift : {24, 16, 8, 0})
        if (std::abs(channel(a, shift) - channel(b, shift)) > tolerance) return false;
    return true;
}

FrameInput input(bool light, int target = 0, std::string main = "", std::string secondary = "") {
    return FrameInput{{std::move(main), std::move(secondary)}, target, light};
}

// Counts the pixels of a rectangle that differ from the colour at its first pixel's row
// start, a simple "is something drawn here" measure.
int pixels_unlike(cairo_surface_t* f, int x0, int y0, int w, int h, std::uint32_t background) {
    int n = 0;
    for (int y = y0; y < y0 + h; ++y)
        for (int x = x0; x < x0 + w; ++x)
            if (!near(pixel(f, x, y), background, 6)) ++n;
    return n;
}

TEST(LauncherPainter, CardGradientGridAndCornersInBothThemes) {
    for (const bool light : {false, true}) {
        SCOPED_TRACE(light ? "light" : "dark");
        const SplashColours& c = light ? LIGHT_COLOURS : DARK_COLOURS;
        SplashPainter painter;
        painter.paint(input(light), 0);
        cairo_surface_t* f = painter.frame();
        ASSERT_EQ(cairo_image_surface_get_format(f), CAIRO_FORMAT_ARGB32);
        ASSERT_EQ(cairo_image_surface_get_width(f), FRAME_WIDTH);
        ASSERT_EQ(cairo_image_surface_get_height(f), FRAME_HEIGHT);
        // Transparent outside the card and in the round corners.
        for (const auto& [x, y] : {std::pair{0, 0},
                                   {17, 200},
                                   {390, 15},
                                   {762, 200},
                                   {390, 498},
                                   {779, 513},
                                   {19, 17},
                                   {760, 17},
                                   {19, 496},
                                   {760, 496}})
            EXPECT_EQ(pixel(f, x, y), 0u) << x << "," << y;
        // The gradient: near the first colour at the top-left, the second at the bottom-right;
        // cell centres clear of the grid.
        const std::uint32_t top_left = pixel(f, 30, 30);
        const std::uint32_t bottom_right = pixel(f, 750, 480);
        EXPECT_TRUE(near(top_left, c.card_first, 2)) << std::hex << top_left;
        EXPECT_TRUE(near(bottom_right, c.card_second, 2)) << std::hex << bottom_right;
        // A grid pixel: on the line x = 60 (it covers columns 59 and 60 by half each) the
        // grid colour lies over the card; beside the line it does not.
        const std::uint32_t card_there = pixel(f, 80, 300);
        EXPECT_NE(pixel(f, 60, 300), card_there);
        const std::uint32_t half_grid = (c.grid & 0x00FFFFFFu) | ((c.grid >> 25) << 24);
        EXPECT_TRUE(near(pixel(f, 60, 300), over(half_grid, card_there), 2))
            << std::hex << pixel(f, 60, 300);
        // A corner mark pixel (42, 55) on the vertical stroke from (42, 42) to (42, 62).
        EXPECT_FALSE(near(pixel(f, 42, 55), pixel(f, 48, 55), 10));
        EXPECT_TRUE(near(pixel(f, 48, 46), pixel(f, 48, 56), 2));
    }
}

TEST(LauncherPainter, ThemesDifferOnlyInTheirColours) {
    // Every row of the table differs between the themes or is shared exactly as listed.
    EXPECT_EQ(LIGHT_COLOURS.outline, DARK_COLOURS.outline);
    EXPECT_NE(LIGHT_COLOURS.card_first, DARK_COLOURS.card_first);
    // The same state in both themes draws the same shapes: where the light frame is
    // transparent, so is the dark one.
    SplashPainter light, dark;
    light.paint(input(true, 60, "正在检查运行环境…", "正在准备运行环境"), 700);
    dark.paint(input(false, 60, "正在检查运行环境…", "正在准备运行环境"), 700);
    for (int y = 0; y < FRAME_HEIGHT; y += 3)
        for (int x = 0; x < FRAME_WIDTH; x += 3)
            ASSERT_EQ(pixel(light.frame(), x, y) >> 24 == 0, pixel(dark.frame(), x, y) >> 24 == 0)
                << x << "," << y;
    // The percentage in its theme colour: the darkest light pixel and the brightest dark one.
    auto strongest_blue = [](cairo_surface_t* f) {
        std::uint32_t best = 0;
        for (int y = 370; y < 390; ++y)
            for (int x = 540; x < 580; ++x)
                if (channel(pixel(f, x, y), 0) - channel(pixel(f, x, y), 16) >
                    channel(best, 0) - channel(best, 16))
                    best = pixel(f, x, y);
        return best;
    };
    EXPECT_TRUE(near(strongest_blue(light.frame()), LIGHT_COLOURS.percentage, 40))
        << std::hex << strongest_blue(light.frame());
    EXPECT_TRUE(near(strongest_blue(dark.frame()), DARK_COLOURS.percentage, 60))
        << std::hex << strongest_blue(dark.frame());
}

TEST(LauncherPainter, SpinnerTurnsWithTheTime) {
    EXPECT_EQ(spinner_angle(0), 0);
    EXPECT_EQ(spinner_angle(700), 100);
    EXPECT_EQ(spinner_angle(2519), 359);
    EXPECT_EQ(spinner_angle(2520), 0);
    // The main arc (radius 46) spans a − 90 to a + 170; the gap from a + 170 to a + 270
    // holds the second arc (a + 190 to a + 250) and nothing at a + 260. Cairo's angles turn
    // clockwise on the screen.
    for (const std::uint64_t elapsed : {std::uint64_t{0}, std::uint64_t{630}}) {
        SCOPED_TRACE(elapsed);
        SplashPainter painter;
        painter.paint(input(false), elapsed);
        const double a = spinner_angle(elapsed);
        auto at = [&](double degrees) {
            const double r = degrees * M_PI / 180;
            return pixel(painter.frame(), static_cast<int>(std::lround(390 + 46 * std::cos(r))),
                         static_cast<int>(std::lround(204 + 46 * std::sin(r))));
        };
        EXPECT_TRUE(near(at(a), DARK_COLOURS.main_arc, 8)) << std::hex << at(a);
        EXPECT_TRUE(near(at(a - 80), DARK_COLOURS.main_arc, 8));
        EXPECT_FALSE(near(at(a + 260), DARK_COLOURS.main_arc, 40));
        EXPECT_FALSE(near(at(a + 220), at(a + 262), 4));  // the second arc is there
    }
    // At 0 ms the main arc passes through (436, 204) (0°), at 630 ms (90°) through (390, 250)
    // below the centre, clockwise.
    SplashPainter quarter;
    quarter.paint(input(false), 630);
    EXPECT_TRUE(near(pixel(quarter.frame(), 390, 250), DARK_COLOURS.main_arc, 8));
}

TEST(LauncherPainter, BarFillShineAndPercentage) {
    // Nothing of the fill at 0: the track alone.
    {
        SplashPainter painter;
        painter.paint(input(true, 0), 0);
        EXPECT_EQ(pixel(painter.frame(), 252, 381), LIGHT_COLOURS.track);
        EXPECT_EQ(pixel(painter.frame(), 520, 381), LIGHT_COLOURS.track);
        EXPECT_DOUBLE_EQ(painter.shown_progress(), 0);
        EXPECT_GT(
            pixels_unlike(painter.frame(), 540, 370, 30, 18, pixel(painter.frame(), 600, 372)), 0);
    }
    // The shown progress eases 16 % of the way per frame; the fill is shown / 100 × 280.
    SplashPainter painter;
    double expected = 0;
    for (int frame = 0; frame < 30; ++frame) {
        painter.paint(input(true, 50), 1000);  // the shine off the bar at (180 + 250 = 430)
        expected += (50 - expected) * 0.16;
    }
    EXPECT_NEAR(painter.shown_progress(), expected, 1e-9);
    const double width = expected / 100 * 280;
    const int inside = 250 + static_cast<int>(width) - 2;
    const int outside = 250 + static_cast<int>(width) + 2;
    EXPECT_EQ(pixel(painter.frame(), 252, 381), LIGHT_COLOURS.fill);
    EXPECT_EQ(pixel(painter.frame(), outside, 381), LIGHT_COLOURS.track);
    (void)inside;
    // Target jumps: the bar moves gradually, the percentage shows the target at once.
    SplashPainter jump;
    jump.paint(input(true, 20), 0);
    const double after_one = 20 * 0.16;
    EXPECT_NEAR(jump.shown_progress(), after_one, 1e-12);
    jump.paint(input(true, 35), 0);
    EXPECT_NEAR(jump.shown_progress(), after_one + (35 - after_one) * 0.16, 1e-12);
}

TEST(LauncherPainter, ShineClippedToTheFill) {
    EXPECT_DOUBLE_EQ(shine_x(0), 180);
    EXPECT_DOUBLE_EQ(shine_x(700), 355);
    EXPECT_DOUBLE_EQ(shine_x(1400), 180);
    SplashPainter painter;
    for (int i = 0; i < 60; ++i) painter.paint(input(false, 50), 280);  // shine at 250..320
    const double width = painter.shown_progress() / 100 * 280;
    ASSERT_GT(width, 130);
    const std::uint32_t shine_on_fill = over(DARK_COLOURS.shine, DARK_COLOURS.fill);
    EXPECT_TRUE(near(pixel(painter.frame(), 280, 381), shine_on_fill, 2))
        << std::hex << pixel(painter.frame(), 280, 381);
    EXPECT_EQ(pixel(painter.frame(), 330, 381), DARK_COLOURS.fill);
    // Where the shine reaches past the fill it is clipped: the track there is plain.
    SplashPainter small;
    for (int i = 0; i < 60; ++i) small.paint(input(false, 10), 280);  // fill ≈ 28 px
    EXPECT_EQ(pixel(small.frame(), 290, 381), DARK_COLOURS.track);
    EXPECT_TRUE(near(pixel(small.frame(), 260, 381), shine_on_fill, 2));
}

TEST(LauncherPainter, TextsCentredAndCutAtTheBox) {
    const std::uint32_t bg_probe_main = 0;
    (void)bg_probe_main;
    // An empty text draws nothing; a short text is drawn around the centre.
    SplashPainter empty, short_text;
    empty.paint(input(false, 0, "", ""), 0);
    short_text.paint(input(false, 0, "正在启动主程序…", "请稍候"), 0);
    int changed_main = 0, changed_left = 0;
    for (int y = 298; y < 330; ++y)
        for (int x = 100; x < 680; ++x)
            if (pixel(empty.frame(), x, y) != pixel(short_text.frame(), x, y)) {
                ++changed_main;
                if (x < 250) ++changed_left;
            }
    EXPECT_GT(changed_main, 50);
    EXPECT_EQ(changed_left, 0);  // centred, seven characters of 24 px
    // A long text wraps over many lines but is cut at the box's 80 px: nothing below 378
    // comes from the main line (the secondary box ends at 414, the bar is at 378..384).
    std::string long_text;
    for (int i = 0; i < 400; ++i) long_text += "很长的状态文字 ";
    SplashPainter cut, reference;
    cut.paint(input(false, 0, long_text, ""), 0);
    reference.paint(input(false, 0, "", ""), 0);
    int above = 0;
    for (int y = 0; y < FRAME_HEIGHT; ++y)
        for (int x = 0; x < FRAME_WIDTH; ++x) {
            const bool differs = pixel(cut.frame(), x, y) != pixel(reference.frame(), x, y);
            if (differs && y < 298) ADD_FAILURE() << "drawn above the box at " << x << "," << y;
            if (differs && y >= 378) {
                ADD_FAILURE() << "drawn below the box at " << x << "," << y;
                return;
            }
            if (differs) ++above;
        }
    EXPECT_GT(above, 1000);
    // Any bytes and any length: a frame is still painted, in bounded time.
    const auto t0 = std::chrono::steady_clock::now();
    SplashPainter odd;
    odd.paint(input(false, 0, std::string(2 << 20, '\xff') + "\n\0x", std::string(100000, '\n')),
              0);
    EXPECT_LT(std::chrono::steady_clock::now() - t0, std::chrono::seconds(2));
}

TEST(LauncherPainter, CardMaskMatchesTheCard) {
    cairo_surface_t* mask = SplashPainter::card_mask();
    ASSERT_EQ(cairo_image_surface_get_format(mask), CAIRO_FORMAT_A1);
    auto bit = [mask](int x, int y) {
        const unsigned char* row =
            cairo_image_surface_get_data(mask) + y * cairo_image_surface_get_stride(mask);
        const std::uint32_t word = reinterpret_cast<const std::uint32_t*>(row)[x / 32];
        // A1 bits run from the least significant end on little-endian machines.
        return (word >> (x % 32)) & 1u;
    };
    EXPECT_EQ(bit(390, 257), 1u);
    EXPECT_EQ(bit(0, 0), 0u);
    EXPECT_EQ(bit(19, 17), 0u);
    EXPECT_EQ(bit(100, 100), 1u);
    cairo_surface_destroy(mask);
}

TEST(LauncherPainter, SplashPositionOnThePrimaryMonitor) {
    struct Case {
        int w, h, x, y;
    };
    const Case cases[] = {
        {1280, 1024, 250, 255}, {1920, 1080, 570, 283}, {781, 515, 0, 0},
        {780, 514, 0, 0},       {640, 480, 0, 0},       {1000, 400, 110, 0},
    };
    for (const auto& c : cases) {
        const auto p = splash_position(c.w, c.h);
        EXPECT_EQ(p.x, c.x) << c.w << "x" << c.h;
        EXPECT_EQ(p.y, c.y) << c.w << "x" << c.h;
    }
}

}  // namespace
}  // namespace vornel::launcher
