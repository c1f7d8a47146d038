// Text faces through FreeType: glyphs loaded with the face's default hinting and rendered
// as 8-bit anti-aliased coverage, kerning from the face's kerning table.
#include "platform/font_faces.h"

#include <ft2build.h>
#include FT_FREETYPE_H

#include <algorithm>

namespace vornel::platform {

namespace {

// Each face has a library of its own, so faces on different threads share nothing.
class FreeTypeFace final : public TextFace {
  public:
    // Each failure frees what was set up before it, because the destructor does not run when the
    // constructor throws; a size of zero or less is refused before FreeType is asked.
    FreeTypeFace(const FaceFile& file, int pixel_size) {
        if (FT_Init_FreeType(&library_) != 0) throw FontFaceError("FreeType cannot start");
        if (FT_New_Face(library_, file.path.c_str(), file.index, &face_) != 0) {
            FT_Done_FreeType(library_);
            throw FontFaceError("cannot open the font " + file.path);
        }
        if (pixel_size <= 0 || FT_Set_Pixel_Sizes(face_, 0, FT_UInt(pixel_size)) != 0) {
            FT_Done_Face(face_);
            FT_Done_FreeType(library_);
            throw FontFaceError("cannot size the font " + file.path);
        }
    }
    ~FreeTypeFace() override {
        FT_Done_Face(face_);
        FT_Done_FreeType(library_);
    }
    FreeTypeFace(const FreeTypeFace&) = delete;
    FreeTypeFace& operator=(const FreeTypeFace&) = delete;

    // FreeType keeps size metrics in 26.6 fixed point, so an ascender of 1088 becomes 17 pixels.
    double ascender() const override { return face_->size->metrics.ascender / 64.0; }

    TextRun rasterise(const std::u32string& text) override {
        TextRun run;
        FT_UInt previous = 0;
        for (char32_t c : text) {
            // Index 0 is FreeType's missing-glyph slot, so a character the face lacks ends the
            // whole run instead of drawing a box.
            const FT_UInt glyph = FT_Get_Char_Index(face_, FT_ULong(c));
            if (glyph == 0) throw FontFaceError("the font lacks a character of the text");
            // Kerning moves the pen before this glyph is placed: with a first advance of 640 (10
            // pixels) and a kerning of -64, the second glyph's pen_x is 576.
            if (previous && FT_HAS_KERNING(face_)) {
                FT_Vector kern{};
                if (FT_Get_Kerning(face_, previous, glyph, FT_KERNING_DEFAULT, &kern) == 0)
                    run.advance += kern.x;
            }
            if (FT_Load_Glyph(face_, glyph, FT_LOAD_DEFAULT) != 0)
                throw FontFaceError("cannot load a glyph");
            if (FT_Render_Glyph(face_->glyph, FT_RENDER_MODE_NORMAL) != 0)
                throw FontFaceError("cannot render a glyph");
            // The glyph is recorded at the pen before its own advance is added, so pen_x is where
            // the glyph starts.
            run.glyphs.push_back(coverage_of(face_->glyph, run.advance));
            run.advance += face_->glyph->advance.x;
            previous = glyph;
        }
        return run;
    }

  private:
    // Rows are copied one at a time because the bitmap's pitch may exceed its width, for example 8
    // bytes per row for a 7-pixel glyph; the copy drops that padding.
    static GlyphCoverage coverage_of(FT_GlyphSlot slot, std::int64_t pen_x) {
        const FT_Bitmap& bitmap = slot->bitmap;
        GlyphCoverage glyph;
        glyph.pen_x = pen_x;
        glyph.left = slot->bitmap_left;
        glyph.top = slot->bitmap_top;
        glyph.width = int(bitmap.width);
        glyph.rows = int(bitmap.rows);
        glyph.coverage.resize(std::size_t(glyph.width) * glyph.rows);
        // A glyph whose bitmap has no pixels keeps only its offsets and sizes, and its buffer is
        // never read.
        if (glyph.coverage.empty()) return glyph;
        for (int row = 0; row < glyph.rows; ++row) {
            const unsigned char* from = bitmap.buffer + std::ptrdiff_t(row) * bitmap.pitch;
            std::copy(from, from + glyph.width,
                      glyph.coverage.begin() + std::ptrdiff_t(row) * glyph.width);
        }
        return glyph;
    }

    FT_Library library_ = nullptr;
    FT_Face face_ = nullptr;
};

}  // namespace

std::unique_ptr<TextFace> open_text_face(const FaceFile& file, int pixel_size) {
    return std::make_unique<FreeTypeFace>(file, pixel_size);
}

}  // namespace vornel::platform
