// The renderer's frames against frames built from nothing: byte for byte, in the frame
// loop's order and in orders the loop never takes, at several window sizes; and against
// the checksums of the frames that the drawing gave before it kept anything between
// frames.
#include "shell/splash_drawing.h"
#include "splash_reference.h"

#include "platform/font_faces.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

namespace vornel::shell::splash {
namespace {

std::uint64_t fnv1a(const std::uint8_t* data, std::size_t size) {
    std::uint64_t hash = 0xcbf29ce484222325ull;
    for (std::size_t i = 0; i < size; ++i) {
        hash ^= data[i];
        hash *= 0x100000001b3ull;
    }
    return hash;
}

std::uint64_t checksum(const RgbaImage& image) {
    return fnv1a(image.pixels.data(), image.pixels.size());
}

std::uint64_t file_checksum(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    const std::string bytes((std::istreambuf_iterator<char>(in)), {});
    return fnv1a(reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size());
}

// The first pixel where two images differ, for the failure message.
std::string first_difference(const RgbaImage& got, const RgbaImage& want) {
    if (got.width != want.width || got.height != want.height)
        return "sizes " + std::to_string(got.width) + "x" + std::to_string(got.height) + " and " +
               std::to_string(want.width) + "x" + std::to_string(want.height);
    for (int y = 0; y < got.height; ++y)
        for (int x = 0; x < got.width; ++x)
            if (!(got.pixel(x, y) == want.pixel(x, y))) {
                const Rgba a = got.pixel(x, y), b = want.pixel(x, y);
                return "pixel " + std::to_string(x) + "," + std::to_string(y) + ": " +
                       std::to_string(a.r) + " " + std::to_string(a.g) + " " + std::to_string(a.b) +
                       " " + std::to_string(a.a) + " instead of " + std::to_string(b.r) + " " +
                       std::to_string(b.g) + " " + std::to_string(b.b) + " " + std::to_string(b.a);
            }
    return "none";
}

// ---- Frames of the drawing as it was, each built from nothing ----

// The faces those frames were drawn with (fonts-noto-cjk 20220127): their file sizes and
// FNV-1a checksums. With other faces the texts differ and the table says nothing.
struct FaceFileSum {
    platform::FontWeight weight;
    std::uintmax_t size;
    std::uint64_t checksum;
};
constexpr FaceFileSum TABLE_FACES[] = {
    {platform::FontWeight::regular, 19484784, 0xc7a5a8d18e92effbull},
    {platform::FontWeight::bold, 20050760, 0x51c0d3fefe8945ddull},
};

struct FrameSum {
    double progress, elapsed;
    int width, height;
    std::uint64_t checksum;  // FNV-1a of the RGBA bytes
};
const FrameSum TABLE_FRAMES[] = {
    {0, 0, 780, 520, 0xf742ec573aed9932ull},
    {2, 0.045, 780, 520, 0x7f09ba9a1f83691aull},
    {5, 0.1, 780, 520, 0x4e173536b233fd34ull},
    {26, 0.5, 780, 520, 0xe1f28e004ba1072dull},
    {52, 1.0, 780, 520, 0xda699b23c78cfd2bull},
    {79, 1.5, 780, 520, 0x2ede8d669b819cb4ull},
    {94, 1.79, 780, 520, 0x26ab334371c5b222ull},
    {95, 1.8, 780, 520, 0xfdf3d9b41c1f3369ull},
    {100, 2.35, 780, 520, 0xfa9357063af2bec4ull},
    {45.9, 0.3, 780, 520, 0xd22b0591dce37fa7ull},
    {150, 5.0, 780, 520, 0x01abeca3341169a1ull},
    {-5, -0.7, 780, 520, 0x43dc3fc6e36c910bull},
    {100, 360.0 / 170, 780, 520, 0x4150ce1788666f41ull},
    {33, 17.25, 780, 520, 0x686ff79f8389540cull},
    {45.9, 0.3, 390, 400, 0xc8ff3b4d146a6645ull},
    {60, 1.1, 1560, 1040, 0xe7ffc8cb7602448cull},
    {7, 0.9, 100, 100, 0xe2da434670f0f9ddull},
    {88, 1.66, 781, 519, 0xfc9fdfbe7ebc27a2ull},
    {12, 0.2, 1560, 1028, 0xc4bbff73f35acde2ull},
};
constexpr std::uint64_t TABLE_CANVAS_45_9_AT_0_3 = 0x8a2519c86e2bff8bull;

// Why the table cannot be compared on this machine, or empty when it can.
std::string faces_differ_from_table() {
    for (const FaceFileSum& face : TABLE_FACES) {
        const platform::FaceFile file =
            platform::find_face(SPLASH_FONT_FAMILY, face.weight, SPLASH_FONT_LANGUAGE);
        std::error_code error;
        const std::uintmax_t size = std::filesystem::file_size(file.path, error);
        if (error || size != face.size || file_checksum(file.path) != face.checksum)
            return "the splash face " + file.path +
                   " is not the one the checksums were taken with (fonts-noto-cjk 20220127)";
    }
    return {};
}

TEST(SplashFrames, FramesAreThoseTheDrawingGaveWhenItKeptNothing) {
    if (const std::string reason = faces_differ_from_table(); !reason.empty()) {
        const char* ci = std::getenv("CI");
        if (ci && std::string(ci) == "true") FAIL() << reason;
        GTEST_SKIP() << reason;
    }
    // Each frame as a first frame, and the default size's frames one after the other.
    SplashRenderer in_sequence(780, 520);
    for (const FrameSum& frame : TABLE_FRAMES) {
        SCOPED_TRACE(::testing::Message() << frame.progress << " at " << frame.elapsed << " s, "
                                        << frame.width << "x" << frame.height);
        SplashRenderer fresh(frame.width, frame.height);
        EXPECT_EQ(checksum(fresh.render(frame.progress, frame.elapsed)), frame.checksum);
        if (frame.width == 780 && frame.height == 520) {
            EXPECT_EQ(checksum(in_sequence.render(frame.progress, frame.elapsed)), frame.checksum);
        }
    }
    SplashRenderer renderer(780, 520);
    renderer.render(45.9, 0.3);
    EXPECT_EQ(checksum(renderer.canvas()), TABLE_CANVAS_45_9_AT_0_3);
}

// ---- Frames one after another against frames from nothing ----

struct Step {
    double progress, elapsed;
};

// Walks the steps with one renderer and compares every frame and canvas with those built
// from nothing.
void expect_frames_from_nothing(int width, int height, const std::vector<Step>& steps) {
    SplashRenderer renderer(width, height);
    for (const Step& step : steps) {
        SCOPED_TRACE(::testing::Message() << width << "x" << height << ", progress " << step.progress
                                        << " at " << step.elapsed << " s");
        const RgbaImage& frame = renderer.render(step.progress, step.elapsed);
        const RgbaImage canvas = test::reference_canvas(step.progress, step.elapsed);
        ASSERT_TRUE(renderer.canvas().pixels == canvas.pixels)
            << "canvas: " << first_difference(renderer.canvas(), canvas);
        const RgbaImage want = resample_lanczos3(canvas, width, height);
        ASSERT_TRUE(frame.pixels == want.pixels) << "frame: " << first_difference(frame, want);
    }
}

// The frame loop's frames: a new whole percentage every 45 ms up to 95, then the 100 % one.
std::vector<Step> loop_steps() {
    std::vector<Step> steps;
    int last = -1;
    for (int tick = 0; tick < 60; ++tick) {
        const double elapsed = tick * 0.045;
        const int progress = std::min(95, int(elapsed / 1.8 * 95));
        if (progress != last) steps.push_back({double(progress), elapsed});
        last = progress;
    }
    steps.push_back({100, 2.75});
    return steps;
}

// Orders the loop never takes: labels growing and shrinking ("-5%", "150%", "7%"), the
// bar going back, the spinner jumping and wrapping, times far out and negative.
const std::vector<Step> ODD_STEPS = {
    {45.9, 0.3},  {150, 5.0},    {-5, -0.7},      {7, 360.0 / 170}, {100, 1e6 + 0.123},
    {99.99, 2.0}, {0.2, 0.0001}, {-1234567, 3.3}, {12, 0.2},        {12, 0.2},
};

TEST(SplashFrames, LoopFramesEqualFramesFromNothing) {
    expect_frames_from_nothing(780, 520, loop_steps());
}

TEST(SplashFrames, OddOrdersAndOtherSizesEqualFramesFromNothing) {
    for (const auto& [width, height] :
         {std::pair{780, 520}, {390, 400}, {100, 100}, {1560, 1040}, {781, 519}, {1900, 300}})
        expect_frames_from_nothing(width, height, ODD_STEPS);
}

TEST(SplashFrames, AFrameThatCannotBeDrawnLeavesTheNextOneWhole) {
    SplashRenderer renderer(780, 520);
    renderer.render(10, 0.2);
    EXPECT_THROW(renderer.render(std::nan(""), 0.3), SplashDrawingError);
    EXPECT_THROW(renderer.render(20, INFINITY), SplashDrawingError);
    const RgbaImage& frame = renderer.render(30, 0.6);
    EXPECT_TRUE(frame.pixels == test::reference_frame(30, 0.6, 780, 520).pixels);
}

TEST(SplashFrames, WindowSizeMustBePositive) {
    EXPECT_THROW(SplashRenderer(0, 520), SplashDrawingError);
    EXPECT_THROW(SplashRenderer(780, -1), SplashDrawingError);
}

}  // namespace
}  // namespace vornel::shell::splash
