// The splash's frame and window arithmetic: loop progress, label, bar fill, spinner angles,
// orbiting dots, window region, placement and constant alpha.
#include "shell/splash.h"
#include "shell/splash_drawing.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <numbers>

namespace vornel::shell {
namespace {

using namespace splash;

// The cases fit a rise of 95 per 1.8 seconds, truncated and then held at 95: 1.0 s gives 52.8, so
// 52, and 1.79 s gives 94.5, so 94; negative time gives 0.
TEST(SplashArithmetic, LoopProgressRisesToNinetyFiveOverTheFirstSecondsAndStays) {
    const struct {
        double elapsed;
        int progress;
    } cases[] = {
        {0, 0},    {0.045, 2}, {0.1, 5},  {0.5, 26}, {1.0, 52},
        {1.5, 79}, {1.79, 94}, {1.8, 95}, {30, 95},  {-2, 0},
    };
    for (const auto& c : cases) EXPECT_EQ(splash_loop_progress(c.elapsed), c.progress) << c.elapsed;
}

// The label truncates toward zero but is not clamped, so -0.5 gives "0%" and 150 gives "150%". The
// fill end is 500 plus the truncated share of the 560-pixel span, with progress clamped to 0..100:
// 45.9 gives 500 + int(257.04) = 757, and 0.2 gives 501.
TEST(SplashArithmetic, LabelTruncatesWithoutClampingAndBarClamps) {
    const struct {
        double progress;
        const char* label;
        int fill_end;  // working-canvas pixels; the bar starts at 500 and ends at 1060
    } cases[] = {
        {0, "0%", 500},     {100, "100%", 1060}, {150, "150%", 1060},  {-5, "-5%", 500},
        {45.9, "45%", 757}, {-0.5, "0%", 500},   {99.99, "99%", 1059}, {0.2, "0%", 501},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(percent_label(c.progress), c.label) << c.progress;
        EXPECT_EQ(bar_fill_end(c.progress), c.fill_end) << c.progress;
    }
    // Only NaN is checked here; finite out-of-range values still produce a label.
    EXPECT_THROW(percent_label(std::numeric_limits<double>::quiet_NaN()), SplashDrawingError);
}

// The cases fit 170 degrees per second taken modulo 360 into [0, 360): 3 s gives 510, so 150, and
// -1 s gives -170, so 190.
TEST(SplashArithmetic, SpinnerAngleTurnsClockwiseAndWrapsIntoOneTurn) {
    const struct {
        double elapsed;
        double angle;
    } cases[] = {
        {0, 0}, {1, 170}, {3, 150}, {360.0 / 170, 0}, {-1, 190}, {-360.0 / 170, 0}, {0.5, 85},
    };
    // Every angle is checked for both the expected value and the half-open range, so a full turn
    // must come out as 0, never 360.
    for (const auto& c : cases) {
        const double a = spinner_angle(c.elapsed);
        EXPECT_NEAR(a, c.angle, 1e-9) << c.elapsed;
        EXPECT_GE(a, 0);
        EXPECT_LT(a, 360);
    }
}

TEST(SplashArithmetic, ArcsStartAtTwelveAndFollowTheAngle) {
    const auto arcs = spinner_arcs(0);
    // The first arc runs from twelve o'clock clockwise to ten degrees short of nine.
    EXPECT_EQ(arcs[0].start, -90);
    EXPECT_EQ(arcs[0].end, 170);
    EXPECT_EQ(arcs[0].radius, 46);
    EXPECT_EQ(arcs[0].width, 4);
    EXPECT_EQ(arcs[1].start, 180);
    EXPECT_EQ(arcs[1].end, 250);
    EXPECT_EQ(arcs[1].colour, (Rgba{96, 165, 250, 130}));
    EXPECT_EQ(arcs[2].radius, 62);
    EXPECT_EQ(arcs[2].start, -20);
    EXPECT_EQ(arcs[2].end, 48);
    EXPECT_EQ(arcs[2].width, 2);

    // Turning by 100 degrees moves both ends of every arc by exactly 100. The radius and width
    // stay as they are.
    const auto turned = spinner_arcs(100);
    for (int i = 0; i < 3; ++i) {
        EXPECT_EQ(turned[i].start, arcs[i].start + 100);
        EXPECT_EQ(turned[i].end, arcs[i].end + 100);
    }
}

// The direction of a dot seen from the spinner centre, degrees in [0, 360).
double dot_direction(const DotSpec& dot) {
    // Screen y grows downward, so atan2 here gives a clockwise angle from three o'clock, matching
    // the spinner's convention.
    double a = std::atan2(dot.y - 207, dot.x - 390) * 180 / std::numbers::pi;
    return a < 0 ? a + 360 : a;
}

// The base direction -55 is compared as 305 because dot_direction reports angles in [0, 360).
TEST(SplashArithmetic, OrbitingDotsFollowTheReducedAngleAndJumpBackWhenItWraps) {
    const auto start = orbit_dots(0);
    const double bases[3] = {-55 + 360, 120, 215};
    const double distances[3] = {76, 80, 70};
    for (int i = 0; i < 3; ++i) {
        EXPECT_NEAR(dot_direction(start[i]), bases[i], 1e-9);
        EXPECT_NEAR(std::hypot(start[i].x - 390, start[i].y - 207), distances[i], 1e-9);
    }
    // Just before the angle wraps every dot is 0.35 x 360 = 126 degrees further on; at the
    // wrap it goes back to where it started.
    const auto before_wrap = orbit_dots(spinner_angle(360.0 / 170 - 1e-9));
    const auto after_wrap = orbit_dots(spinner_angle(360.0 / 170 + 1e-9));
    for (int i = 0; i < 3; ++i) {
        // Adding 360 before fmod keeps the difference non-negative, so a dot that passed three
        // o'clock still measures as 126.
        EXPECT_NEAR(std::fmod(dot_direction(before_wrap[i]) - dot_direction(start[i]) + 360, 360),
                    126, 1e-4);
        EXPECT_NEAR(dot_direction(after_wrap[i]), dot_direction(start[i]), 1e-4);
    }
    EXPECT_EQ(start[0].radius, 3);
    EXPECT_EQ(start[1].colour, (Rgba{34, 211, 238, 180}));
}

// At 100 x 100 the scaled corner radius would fall below 8, so the minimum of 8 is used instead.
TEST(SplashArithmetic, RegionScalesTheCardWithAMinimumRadius) {
    const struct {
        int width, height;
        SplashRegion region;
    } cases[] = {
        {780, 520, {22, 20, 758, 499, 28}},
        {780, 514, {22, 20, 758, 494, 28}},
        {1560, 1040, {44, 40, 1516, 999, 56}},
        {100, 100, {2, 3, 97, 96, 8}},
    };
    for (const auto& c : cases)
        EXPECT_EQ(splash_region(c.width, c.height), c.region) << c.width << "x" << c.height;
}

// The position is the floor of half the free space: (1365 - 780) / 2 = 292.5 gives 292. The offset
// is truncated toward zero before it is added, so 10.9 adds 10 and -10.9 subtracts 10. A negative
// result, from a small screen or offset -500, becomes 0.
TEST(SplashArithmetic, WindowIsCentredAndNeverAtANegativePosition) {
    const struct {
        int screen_width, screen_height;
        double offset_y;
        SplashPoint at;
    } cases[] = {
        {1920, 1080, 0, {570, 280}},     {1366, 768, 0, {293, 124}},
        {1365, 767, 0, {292, 123}},      {640, 480, 0, {0, 0}},
        {1920, 1080, -500, {570, 0}},    {1920, 1080, 10.9, {570, 290}},
        {1920, 1080, -10.9, {570, 270}},
    };
    for (const auto& c : cases)
        EXPECT_EQ(splash_position(c.screen_width, c.screen_height, 780, 520, c.offset_y), c.at)
            << c.screen_width << "x" << c.screen_height << " " << c.offset_y;
}

// The alpha is truncated before the clamp to 0..255, so 127.9 gives 127.
TEST(SplashArithmetic, ConstantAlphaIsTruncatedAndClamped) {
    EXPECT_EQ(splash_constant_alpha(300), 255);
    EXPECT_EQ(splash_constant_alpha(-10), 0);
    EXPECT_EQ(splash_constant_alpha(127.9), 127);
    EXPECT_EQ(splash_constant_alpha(255), 255);
}

}  // namespace
}  // namespace vornel::shell
