// Font faces over the installed fonts: finding the face file of a family, weight and
// language, and laying out and rasterising texts.
#include "platform/font_faces.h"

#include "support/files.h"
#include "support/temp_dir.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>

namespace vornel::platform {
namespace {

// Every test here needs this family installed on the machine.
constexpr const char* CJK_FAMILY = "Noto Sans CJK SC";

// Bold and regular must resolve to different face files, differing in path or in index within a
// collection.
TEST(FontFaces, FindsRegularAndBoldFilesOfTheFamily) {
    const FaceFile regular = find_face(CJK_FAMILY, FontWeight::regular, "zh-cn");
    const FaceFile bold = find_face(CJK_FAMILY, FontWeight::bold, "zh-cn");
    EXPECT_TRUE(std::filesystem::is_regular_file(regular.path)) << regular.path;
    EXPECT_TRUE(std::filesystem::is_regular_file(bold.path)) << bold.path;
    EXPECT_GE(regular.index, 0);
    EXPECT_NE(regular, bold);
}

// An unknown family still resolves to an existing file for the language, and that face draws one
// glyph for each of the three characters.
TEST(FontFaces, MissingFamilyFallsBackToAFaceForTheLanguage) {
    const FaceFile face = find_face("No Such Family Anywhere", FontWeight::regular, "zh-cn");
    ASSERT_TRUE(std::filesystem::is_regular_file(face.path)) << face.path;
    const std::unique_ptr<TextFace> text = open_text_face(face, 24);
    EXPECT_EQ(text->rasterise(U"请稍候").glyphs.size(), 3u);
}

// Open fails with FontFaceError for a missing file, a file that is no font, a face index the file
// lacks, or a size of 0.
TEST(FontFaces, FilesThatAreNoFontsAndBadSizesAreRefused) {
    vornel::test::TempDir dir("font_faces");
    vornel::test::write_file(dir / "not_a_font.ttc", "plain text, not a font");
    EXPECT_THROW(open_text_face({(dir / "missing.ttc").string(), 0}, 24), FontFaceError);
    EXPECT_THROW(open_text_face({(dir / "not_a_font.ttc").string(), 0}, 24), FontFaceError);
    const FaceFile face = find_face(CJK_FAMILY, FontWeight::regular, "zh-cn");
    EXPECT_THROW(open_text_face({face.path, 999}, 24), FontFaceError);
    EXPECT_THROW(open_text_face(face, 0), FontFaceError);
}

// Glyphs come back in text order with strictly rising pen_x. Each coverage buffer holds one byte
// per pixel, width times rows.
TEST(FontFaces, LaysOutGlyphsOneAfterAnotherWithCoverage) {
    const std::unique_ptr<TextFace> face =
        open_text_face(find_face(CJK_FAMILY, FontWeight::regular, "zh-cn"), 44);
    EXPECT_GT(face->ascender(), 30);
    EXPECT_LT(face->ascender(), 60);

    const TextRun run = face->rasterise(U"正在启动\u2026");
    ASSERT_EQ(run.glyphs.size(), 5u);
    std::int64_t previous = -1;
    for (const GlyphCoverage& glyph : run.glyphs) {
        EXPECT_GT(glyph.pen_x, previous);
        previous = glyph.pen_x;
        EXPECT_EQ(glyph.coverage.size(), std::size_t(glyph.width) * glyph.rows);
    }
    EXPECT_GT(run.advance, run.glyphs.back().pen_x);
    // Full-width characters at 44 pixels: about 44 pixels each.
    EXPECT_NEAR(run.advance / 64.0, 5 * 44, 5 * 4);
    // A solid stroke somewhere in the first character.
    const auto& first = run.glyphs.front().coverage;
    EXPECT_EQ(*std::max_element(first.begin(), first.end()), 255);
    // An empty text gives no glyphs rather than an error.
    EXPECT_EQ(face->rasterise(U"").glyphs.size(), 0u);
}

// The "5" alone sits at pen_x 0. In "-15%" it is glyph 2 with a positive pen_x, yet its bearings
// and bitmap are identical, so the drawing does not depend on the pen position.
TEST(FontFaces, AGlyphLooksTheSameWhereverItStands) {
    const std::unique_ptr<TextFace> face =
        open_text_face(find_face(CJK_FAMILY, FontWeight::bold, "zh-cn"), 24);
    const GlyphCoverage alone = face->rasterise(U"5").glyphs.at(0);
    const GlyphCoverage after = face->rasterise(U"-15%").glyphs.at(2);
    EXPECT_EQ(alone.pen_x, 0);
    EXPECT_GT(after.pen_x, 0);
    EXPECT_EQ(after.left, alone.left);
    EXPECT_EQ(after.top, alone.top);
    EXPECT_EQ(after.coverage, alone.coverage);
}

TEST(FontFaces, ACharacterTheFaceLacksIsAnError) {
    const std::unique_ptr<TextFace> face =
        open_text_face(find_face(CJK_FAMILY, FontWeight::regular, "zh-cn"), 24);
    // The face lacks U+10FFFF, and rasterising it throws instead of drawing a placeholder.
    EXPECT_THROW(face->rasterise(U"ok\U0010FFFF"), FontFaceError);
}

}  // namespace
}  // namespace vornel::platform
