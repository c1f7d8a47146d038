// The frame so far: the card's rounded rectangle in the theme's first card colour, the rest
// transparent; and where the splash goes on monitors of several sizes.
#include "launcher/painter.h"
#include "launcher/splash_window.h"
#include "launcher/state.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>

namespace vornel::launcher {
namespace {

std::uint32_t pixel(cairo_surface_t* s, int x, int y) {
    cairo_surface_flush(s);
    const unsigned char* data = cairo_image_surface_get_data(s);
    std::uint32_t value;
    std::memcpy(&value, data + y * cairo_image_surface_get_stride(s) + x * 4, 4);
    return value;
}

TEST(LauncherPainter, CardInTheThemeColourWithRoundCorners) {
    for (const bool light : {false, true}) {
        SCOPED_TRACE(light ? "light" : "dark");
        LauncherState state;
        state.light_theme = light;
        SplashPainter painter;
        painter.paint(state, 0);
        cairo_surface_t* f = painter.frame();
        ASSERT_EQ(cairo_image_surface_get_format(f), CAIRO_FORMAT_ARGB32);
        ASSERT_EQ(cairo_image_surface_get_width(f), FRAME_WIDTH);
        ASSERT_EQ(cairo_image_surface_get_height(f), FRAME_HEIGHT);
        const std::uint32_t card = light ? LIGHT_CARD_COLOUR : DARK_CARD_COLOUR;
        EXPECT_EQ(pixel(f, 390, 257), card);       // centre
        EXPECT_EQ(pixel(f, 18 + 28, 16), card);    // top edge past the corner arc
        EXPECT_EQ(pixel(f, 18, 16 + 28), card);    // left edge below the arc
        EXPECT_EQ(pixel(f, 761, 497 - 28), card);  // right edge
        // Outside the card, and inside the bounding box but outside the round corners.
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
    }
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
