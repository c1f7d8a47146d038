#include "printing/geometry.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace vornel::printing {
namespace {

// The worked example: a 125 × 360 mm tablet on a 600 dpi printer with a printable area of
// 4960 × 7014 pixels, offsets 10 and −10 editor pixels.
TEST(PrintGeometry, ReproducesTheWorkedExampleExactly) {
    const PrintTarget t = print_target({4960, 7014, 600, 600}, 125, 360);
    EXPECT_EQ(t.target_w, 2952);
    EXPECT_EQ(t.target_h, 8503);
    const Placement p = place(t, 10, -10);
    EXPECT_EQ(p.start_x, 1004);
    EXPECT_EQ(p.start_y, -745);
    EXPECT_EQ(p.final_offset_x, 78);
    EXPECT_EQ(p.final_offset_y, -78);
    EXPECT_EQ(p.dest.left, 1082);
    EXPECT_EQ(p.dest.top, -823);
    EXPECT_EQ(p.dest.right, 4034);
    EXPECT_EQ(p.dest.bottom, 7680);
}

TEST(PrintGeometry, FallbacksForAResolutionOrPrintableAreaOfZero) {
    // LOGPIXELSX 0 is 300 dpi; HORZRES 0 takes the image's width, so it starts at 0.
    const PrintTarget t = print_target({0, 3508, 0, -5}, 100, 100);
    EXPECT_EQ(t.dpi_x, 300);
    EXPECT_EQ(t.dpi_y, 300);
    EXPECT_EQ(t.target_w, 1181);  // 100 / 25.4 × 300 = 1181.1
    EXPECT_EQ(t.printable_w, 1181);
    EXPECT_EQ(place(t, 0, 0).start_x, 0);
}

TEST(PrintGeometry, CentresByFloorDivisionAndTruncatesOffsetsTowardZero) {
    struct Case {
        long long printable;
        double mm;
        double offset;
        long long start;
        long long final_offset;
    };
    const Case cases[] = {
        {1000, 25.4, 0, 200, 0},       // 600 px image: (1000 − 600) / 2
        {1001, 25.4, 0, 200, 0},       // odd difference: one pixel more on the right
        {599, 25.4, 0, -1, 0},         // wider than the area: −1 / 2 floors to −1
        {4960, 25.4, 10, 2180, 78},    // 78.74 → 78
        {4960, 25.4, -10, 2180, -78},  // −78.74 → −78 (not −79)
        {4960, 25.4, 0.1, 2180, 0},    // 0.79 → 0
    };
    for (const auto& c : cases) {
        const PrintTarget t =
            print_target({static_cast<int>(c.printable), 7000, 600, 600}, c.mm, c.mm);
        const Placement p = place(t, c.offset, 0);
        EXPECT_EQ(p.start_x, c.start) << c.printable << " " << c.offset;
        EXPECT_EQ(p.final_offset_x, c.final_offset) << c.offset;
        EXPECT_EQ(p.dest.right - p.dest.left, t.target_w);
    }
}

TEST(PrintGeometry, SizesBelowOnePixelGiveAnEmptyTarget) {
    EXPECT_EQ(print_target({4960, 7014, 600, 600}, 0, 360).target_w, 0);
    EXPECT_EQ(print_target({4960, 7014, 600, 600}, 0.04, 360).target_w, 0);  // 0.94 px
    EXPECT_LT(print_target({4960, 7014, 600, 600}, -10, 360).target_w, 0);
}

TEST(PrintGeometry, FiguresTooLargeToCountAreRefused) {
    const double inf = std::numeric_limits<double>::infinity();
    EXPECT_THROW(print_target({4960, 7014, 600, 600}, 1e300, 10), std::domain_error);
    EXPECT_THROW(print_target({4960, 7014, 600, 600}, 10, std::nan("")), std::domain_error);
    const PrintTarget t = print_target({4960, 7014, 600, 600}, 10, 10);
    EXPECT_THROW(place(t, inf, 0), std::domain_error);
}

}  // namespace
}  // namespace vornel::printing
