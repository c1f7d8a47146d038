// Image variants of the local recognition engine: sizes by mode, the thresholded levels, the
// file names and modes, the voting pass's own clean-up and the grey data URI.
#include "recognition/ocr_variants.h"

#include "core/base64.h"
#include "core/regex.h"
#include "image/image.h"
#include "recognition/testing/fake_ocr_engine.h"
#include "support/files.h"
#include "support/temp_dir.h"

#include <gtest/gtest.h>

#include <set>
#include <sys/stat.h>

namespace vornel::recognition {
namespace {

namespace fs = std::filesystem;

// An RGB photo with a dark band and a grey ramp, so that every mode has two levels or more.
image::Image photo(int w, int h) {
    // Every channel gets the same value, so the photo is grey in RGB. The band between a third and
    // half the height is 20, and the ramp runs from 120 at x = 0 to 250 at x = w − 1. max(1, w −
    // 1) keeps a one-pixel-wide image from dividing by zero.
    image::Image img(w, h, 3);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x)
            for (int c = 0; c < 3; ++c)
                img.at(x, y, c) = static_cast<std::uint8_t>(
                    (y > h / 3 && y < h / 2) ? 20 : 120 + (x * 130) / std::max(1, w - 1));
    return img;
}

image::Image read_png(const std::string& path) {
    return image::decode_image(test::read_file_or_empty(path));
}

// Lists every entry of the folder, so tests can see whether variant files were left behind or
// written at all.
std::vector<fs::path> variant_files_in(const fs::path& dir) {
    std::vector<fs::path> out;
    for (const auto& entry : fs::directory_iterator(dir)) out.push_back(entry.path());
    return out;
}

class VariantTest : public ::testing::Test {
  protected:
    test::TempDir dir_{"ocr-variants"};
};

// For "normal" the cases follow the longer side. Under 1200 it is scaled towards 1500 with the
// factor capped at 2, so 1000 × 600 becomes 1500 × 900 and 500 × 300 only doubles. From 1200 to
// 2400 it is kept, and above that it shrinks to 2400, so 3000 × 2000 becomes 2400 × 1600. "sharp"
// aims at 2000 and "binary" at 1800, and an unknown mode is sized like "normal".
TEST_F(VariantTest, SizesByModeAndScaleRules) {
    const struct {
        int w, h;
        const char* mode;
        int ow, oh;
    } cases[] = {
        {1000, 600, "normal", 1500, 900},     {1000, 600, "sharp", 2000, 1200},
        {1000, 600, "binary", 1800, 1080},    {1500, 1000, "normal", 1500, 1000},
        {1500, 1000, "sharp", 2000, 1333},    {1500, 1000, "binary", 1800, 1200},
        {1200, 800, "normal", 1200, 800},     {1199, 800, "normal", 1500, 1000},
        {3000, 2000, "otsu", 2400, 1600},     {3000, 2000, "normal", 2400, 1600},
        {500, 300, "clean", 1000, 600},       {500, 300, "normal", 1000, 600},
        {2401, 1000, "contrast", 2401, 1000}, {1990, 1000, "sharp", 1990, 1000},
        {1000, 600, "odd-name", 1500, 900},
    };
    for (const auto& c : cases) {
        const image::Image img = read_png(_ocr_save_variant(photo(c.w, c.h), dir_.path(), c.mode));
        EXPECT_EQ(img.width, c.ow) << c.w << "x" << c.h << " " << c.mode;
        EXPECT_EQ(img.height, c.oh) << c.w << "x" << c.h << " " << c.mode;
    }
    // A quarter turn before the grey image is measured: 600 × 1000, then "normal" scales it.
    const image::Image turned =
        read_png(_ocr_save_variant(photo(1000, 600), dir_.path(), "normal", 90));
    // The turned image's longer side is 1000, so ×1.5 gives 900 × 1500, the unturned result with
    // its sides swapped.
    EXPECT_EQ(turned.width, 900);
    EXPECT_EQ(turned.height, 1500);
}

TEST_F(VariantTest, ThresholdedModesHoldOnlyBlackAndWhite) {
    for (const char* mode : {"binary", "otsu"}) {
        const image::Image img = read_png(_ocr_save_variant(photo(300, 200), dir_.path(), mode));
        // A set of every decoded byte shows exactly two levels; the photo's dark band and bright
        // ramp make both of them appear.
        std::set<int> levels(img.pixels.begin(), img.pixels.end());
        EXPECT_EQ(levels, (std::set<int>{0, 255})) << mode;
    }
}

// The default mode "normal" and angle 0 appear in the name, and 90.5 keeps its decimal. The file
// is created with owner-only 0600 permissions, and a second save of the same image gets a
// different name.
TEST_F(VariantTest, NamesModesAndRefusedModes) {
    const std::string path = _ocr_save_variant(photo(50, 40), dir_.path());
    const core::Regex NAME("ocr_[0-9a-f]{32}_normal_0\\.png");
    EXPECT_TRUE(NAME.full_match(fs::path(path).filename().string())) << path;
    EXPECT_EQ(fs::path(path).parent_path(), dir_.path());
    struct stat st {};
    ASSERT_EQ(::stat(path.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 07777, 0600u);
    const std::string other = _ocr_save_variant(photo(50, 40), dir_.path(), "x-y", 90.5);
    const core::Regex OTHER("ocr_[0-9a-f]{32}_x-y_90\\.5\\.png");
    EXPECT_TRUE(OTHER.full_match(fs::path(other).filename().string())) << other;
    EXPECT_NE(path, _ocr_save_variant(photo(50, 40), dir_.path()));

    // A mode that would reach another folder is refused before anything is written.
    const auto before = variant_files_in(dir_.path()).size();
    EXPECT_THROW(_ocr_save_variant(photo(50, 40), dir_.path(), "../../x"), VariantNameError);
    // The string_view's explicit length of 3 keeps the NUL byte inside the mode; a plain C string
    // would end at it.
    EXPECT_THROW(_ocr_save_variant(photo(50, 40), dir_.path(), std::string_view("a\0b", 3)),
                 VariantNameError);
    EXPECT_EQ(variant_files_in(dir_.path()).size(), before);
    // A target folder that does not exist fails too, with any std::exception type.
    EXPECT_THROW(_ocr_save_variant(photo(50, 40), dir_.path() / "missing"), std::exception);
}

// The fake engine takes each mode from the file name it is given, answers only for "contrast" and
// throws for the rest. The vote still returns that one text, and every variant file is removed,
// including those whose reads failed.
TEST_F(VariantTest, VotingPassReadsSixModesAndRemovesItsFiles) {
    FakeOcrEngine engine;
    std::vector<std::string> modes;
    const core::Regex NAME("ocr_[0-9a-f]{32}_(\\w+)_0\\.png");
    engine.answer_with([&](const fs::path& path) -> std::string {
        EXPECT_TRUE(fs::is_regular_file(path));  // the file exists while it is read
        const auto m = NAME.full_match(path.filename().string());
        modes.push_back(m ? m->group(1) : "?");
        if (modes.back() == "contrast") return "张三\n南京市玄武区中山路18号";
        throw OcrEngineError("电脑端 OCR 失败：x");
    });
    const core::Json voted = _ocr_enhanced_local(photo(200, 100), dir_.path(), engine);
    EXPECT_EQ(modes,
              (std::vector<std::string>{"normal", "sharp", "binary", "contrast", "otsu", "clean"}));
    EXPECT_EQ(voted["text"], "张三\n南京市玄武区中山路18号");
    EXPECT_TRUE(variant_files_in(dir_.path()).empty());

    // When every read throws, the result is an empty text, an empty ignored list and quality 0,
    // and the folder is still emptied.
    engine.answer_with([](const fs::path&) -> std::string { throw OcrEngineError("x"); });
    EXPECT_EQ(_ocr_enhanced_local(photo(200, 100), dir_.path(), engine),
              (core::Json{{"text", ""}, {"ignored", core::Json::array()}, {"quality", 0}}));
    EXPECT_TRUE(variant_files_in(dir_.path()).empty());
}

// uri_of wraps a PNG as a data URI, and decoded checks the JPEG prefix before decoding the part
// after the comma. 4000 × 3000 shrinks to a longer side of 1800, so the height is 3000 × 1800 /
// 4000 = 1350, while 1800 × 1200 is kept.
TEST(GrayVariant, GreyJpegAtMost1800AndEmptyOnFailure) {
    auto uri_of = [](const image::Image& img) {
        return core::Json("data:image/png;base64," + core::base64_encode(*image::encode_png(img)));
    };
    auto decoded = [](const std::string& uri) {
        EXPECT_TRUE(uri.starts_with("data:image/jpeg;base64,"));
        return image::decode_image(core::base64_decode(uri.substr(uri.find(',') + 1)));
    };
    const image::Image big = decoded(_ocr_gray_variant(uri_of(photo(4000, 3000))));
    EXPECT_EQ(big.width, 1800);
    EXPECT_EQ(big.height, 1350);
    const image::Image kept = decoded(_ocr_gray_variant(uri_of(photo(1800, 1200))));
    EXPECT_EQ(kept.width, 1800);
    EXPECT_EQ(kept.height, 1200);
    // Stepping by 3 walks the pixels of the three-channel decode; equal channels show the grey
    // survives the JPEG round trip.
    for (std::size_t i = 0; i < kept.pixels.size(); i += 3)  // grey: three equal channels
        ASSERT_TRUE(kept.pixels[i] == kept.pixels[i + 1] && kept.pixels[i] == kept.pixels[i + 2]);
    // Empty text, null, a URI without a comma, base64 that decodes to no image, and a
    // seven-character payload all give "" rather than throwing.
    EXPECT_EQ(_ocr_gray_variant(core::Json("")), "");
    EXPECT_EQ(_ocr_gray_variant(core::Json()), "");
    EXPECT_EQ(_ocr_gray_variant(core::Json("data:image/png;base64")), "");
    EXPECT_EQ(_ocr_gray_variant(core::Json("data:image/png;base64,aGVsbG8gd29ybGQ=")), "");
    EXPECT_EQ(_ocr_gray_variant(core::Json("data:image/png;base64,aGVsbG8")), "");
}

}  // namespace
}  // namespace vornel::recognition
