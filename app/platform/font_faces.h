// Font faces for drawing text into pictures of our own: finding the face file of a family
// in a weight and for a language, and opening a face at a pixel size that lays out a text
// and rasterises its glyphs as coverage bitmaps, which the caller blends by its own rules.
//
// What an implementation must do:
// - find_face() asks the system's font configuration afresh on every call and returns the
//   best match it gives: a face of the family when one is installed, else another face
//   that the configuration prefers for the language. It throws FontFaceError when no face
//   file is found at all.
// - open_text_face() opens the face file's face of that index at the size and throws
//   FontFaceError when the file cannot be opened or sized. A face lays out one text at a
//   time: glyph by glyph in the text's order, each at the pen position that the earlier
//   advances and kerning give, and throws FontFaceError for a character the face lacks.
//   A glyph's bitmap does not depend on where the pen stands: callers may place it at
//   any whole pixel.
// - A face is used by one thread at a time; separate faces may be used from separate
//   threads.
//
// find_face() (platform/fontconfig/) and open_text_face() (platform/freetype/) are the real
// ones; the drawing tests run over the installed fonts.
#pragma once

#include <cstdint>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

namespace vornel::platform {

struct FontFaceError : std::runtime_error {
    using std::runtime_error::runtime_error;
};

enum class FontWeight { regular, bold };

// A face in a font file: collections hold several, counted from 0.
struct FaceFile {
    std::string path;
    int index = 0;
    bool operator==(const FaceFile&) const = default;
};

// The face file for an upright face of the family in the weight; lang is a language tag
// such as "zh-cn".
FaceFile find_face(const std::string& family, FontWeight weight, const std::string& lang);

// One glyph of a laid-out text, as anti-aliased coverage (0 to 255 a pixel).
struct GlyphCoverage {
    // The glyph's origin on the baseline, from the text's start, in 1/64 pixel.
    std::int64_t pen_x = 0;
    // The bitmap's left column right of the origin, and its top row above the baseline.
    int left = 0, top = 0;
    int width = 0, rows = 0;
    std::vector<std::uint8_t> coverage;  // rows top to bottom, `width` bytes each
};

struct TextRun {
    std::int64_t advance = 0;  // the whole text's advance width, in 1/64 pixel
    std::vector<GlyphCoverage> glyphs;
};

class TextFace {
  public:
    virtual ~TextFace() = default;
    // The font's ascent above the baseline at this size, in pixels.
    virtual double ascender() const = 0;
    // The text laid out and every glyph rasterised.
    virtual TextRun rasterise(const std::u32string& text) = 0;
};

// The face at a size of pixel_size pixels per em.
std::unique_ptr<TextFace> open_text_face(const FaceFile& file, int pixel_size);

}  // namespace vornel::platform
