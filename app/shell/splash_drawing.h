// The picture of the animated splash: one frame built from the progress percentage and the
// time since the animation began, as a straight-alpha RGBA image.
//
// The card is laid out on a 780 x 514 design canvas and drawn at twice that size (the
// working canvas, 1560 x 1028 pixels); the final resampling to the window's size smooths
// the hard edges of the shapes.
//
// A SplashRenderer draws the frames of one showing. Its first frame builds everything; it
// keeps the card's unchanging layers (gradient, grid, glows, outlines, brackets, the
// spinner's glow and the two texts), the opened faces and the resampled picture, and each
// later frame redraws and resamples only the parts that move (the spinner, the bar and its
// label). Every frame is byte for byte the one built from nothing for the same progress
// and time.
//
// Pixel rules the picture relies on:
//   draw       a shape sets every pixel it covers to its RGBA value, alpha included
//              (nothing is blended, so a translucent colour drawn on the opaque card leaves
//              a translucent pixel); shapes have hard edges; a pixel is covered when its
//              centre lies inside the shape;
//   composite  a layer goes over the canvas with source-over for straight alpha;
//   text       each channel of a pixel moves toward the text colour by the glyph coverage;
//   blur       the four channels are blurred independently, transparent counting as
//              (0, 0, 0, 0), also beyond the canvas edge;
//   multiply   two 8-bit values give a * b / 255, integer division.
#pragma once

#include "platform/font_faces.h"

#include <array>
#include <cstdint>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

namespace vornel::shell::splash {

struct Rgba {
    std::uint8_t r = 0, g = 0, b = 0, a = 0;
    bool operator==(const Rgba&) const = default;
};

// An RGBA image with straight alpha, rows from top to bottom, four bytes a pixel.
struct RgbaImage {
    int width = 0;
    int height = 0;
    std::vector<std::uint8_t> pixels;

    RgbaImage() = default;
    RgbaImage(int w, int h);  // fully transparent

    std::uint8_t* at(int x, int y) { return pixels.data() + (std::size_t(y) * width + x) * 4; }
    const std::uint8_t* at(int x, int y) const {
        return pixels.data() + (std::size_t(y) * width + x) * 4;
    }
    Rgba pixel(int x, int y) const;
    void set(int x, int y, Rgba colour);
};

// The drawing could not be made (the progress or the time is not a finite number, a size
// is not positive). Faces that cannot be found or opened give platform::FontFaceError.
struct SplashDrawingError : std::runtime_error {
    using std::runtime_error::runtime_error;
};

// ---- Layout of the design canvas (design units; pixels are these times SUPERSAMPLE) ----

inline constexpr int DESIGN_WIDTH = 780;
inline constexpr int DESIGN_HEIGHT = 514;
inline constexpr int SUPERSAMPLE = 2;
inline constexpr int CANVAS_WIDTH = DESIGN_WIDTH * SUPERSAMPLE;    // 1560
inline constexpr int CANVAS_HEIGHT = DESIGN_HEIGHT * SUPERSAMPLE;  // 1028

// (left, top, right, bottom)
struct Box {
    double left, top, right, bottom;
};
inline constexpr Box CARD_BOX{22, 20, 758, 494};
inline constexpr double CARD_RADIUS = 28;

// Spinner centre: the card's middle column (integer division on the working canvas) and a
// fixed height.
inline constexpr int SPINNER_CX_PX = int(CARD_BOX.left + CARD_BOX.right) * SUPERSAMPLE / 2;  // 780
inline constexpr int SPINNER_CY_PX = 414;
inline constexpr double SPINNER_DEGREES_PER_SECOND = 170.0;

// Progress bar (design units) and the label beside it.
inline constexpr int BAR_X1 = 250, BAR_X2 = 530, BAR_Y1 = 380, BAR_Y2 = 386;
inline constexpr double BAR_RADIUS = 3;
inline constexpr int PERCENT_GAP = 9;

inline constexpr const char* TITLE_TEXT = "正在启动\u2026";
inline constexpr const char* SUBTITLE_TEXT = "请稍候";

// Faces, found through the platform's font lookup: a CJK family, regular for the texts,
// bold for the label.
inline constexpr const char* SPLASH_FONT_FAMILY = "Noto Sans CJK SC";
inline constexpr const char* SPLASH_FONT_LANGUAGE = "zh-cn";
struct TextFont {
    platform::FontWeight weight;
    double size;  // design units
};
inline constexpr TextFont MAIN_FONT{platform::FontWeight::regular, 22};
inline constexpr TextFont SUB_FONT{platform::FontWeight::regular, 11};
inline constexpr TextFont PERCENT_FONT{platform::FontWeight::bold, 12};

// ---- Frame arithmetic ----

// Right end of the bar's filled part on the working canvas, in pixels: the bar's left end
// plus its 560-pixel span times the progress clamped to 0..100, truncated. The filled part
// is drawn only when this lies right of the left end.
int bar_fill_end(double progress);

// The label beside the bar: the progress's integer part (toward zero, not clamped) and "%".
std::string percent_label(double progress);

// The spinner's angle: elapsed x 170 degrees, reduced into [0, 360) (also for a negative
// elapsed). Degrees start at three o'clock and grow clockwise.
double spinner_angle(double elapsed);

// One arc of the spinner: clockwise from start to end (degrees), a band of `width` inside
// the circle of `radius` around the spinner centre; lengths in design units.
struct ArcSpec {
    double radius;
    double start;
    double end;
    double width;
    Rgba colour;
};
std::array<ArcSpec, 3> spinner_arcs(double angle);

// One orbiting dot: its centre (design units, real-valued), radius and colour.
struct DotSpec {
    double x;
    double y;
    double radius;
    Rgba colour;
};
std::array<DotSpec, 3> orbit_dots(double angle);

// ---- Building blocks (exposed for tests and the benchmark) ----

// A rectangle of pixels [left, right) x [top, bottom).
struct PixelRect {
    int left = 0, top = 0, right = 0, bottom = 0;
    bool empty() const { return right <= left || bottom <= top; }
    bool operator==(const PixelRect&) const = default;
};
// The smallest rectangle holding both (an empty one adds nothing).
PixelRect unite(const PixelRect& a, const PixelRect& b);
PixelRect intersect(const PixelRect& a, const PixelRect& b);

// Blurs a layer in place with an approximate Gaussian of standard deviation sigma pixels:
// three box passes in each direction.
void gaussian_blur(RgbaImage& layer, double sigma);

// Resizing from one size to another with a three-lobe Lanczos filter on premultiplied
// colour (colour times alpha before, divided by the resulting alpha after). Any part of
// the result can be computed on its own, and it comes out exactly as in the whole.
class Resampler {
  public:
    Resampler(int source_width, int source_height, int width, int height);
    ~Resampler();
    Resampler(Resampler&&) noexcept;
    Resampler& operator=(Resampler&&) noexcept;

    int width() const;
    int height() const;
    // Computes the pixels of `part` in `out` (width() x height()) from `source`.
    void resample(const RgbaImage& source, RgbaImage& out, const PixelRect& part) const;
    // The pixels of the result that read any source pixel of `source_part`.
    PixelRect reading(const PixelRect& source_part) const;

  private:
    struct Taps;
    std::unique_ptr<Taps> across_, down_;
};

// The whole source resized to width x height (a Resampler used once).
RgbaImage resample_lanczos3(const RgbaImage& source, int width, int height);

// The frame as premultiplied bytes blue, green, red, alpha (rule "multiply"), rows top to
// bottom without gaps; every byte is further scaled by constant_alpha / 255 when that is
// below 255 (the window's constant alpha).
std::vector<std::uint8_t> premultiplied_bgra(const RgbaImage& image, int constant_alpha = 255);

// ---- The frames ----

// The frames of one window size, in any order of progress and time. Not for use by two
// threads at once.
class SplashRenderer {
  public:
    // Throws SplashDrawingError when the size is not positive. Opens nothing yet.
    SplashRenderer(int width, int height);
    ~SplashRenderer();
    SplashRenderer(const SplashRenderer&) = delete;
    SplashRenderer& operator=(const SplashRenderer&) = delete;

    // The frame of width x height pixels for the progress and the time (both finite): the
    // working canvas resampled to that size, aspect not kept. Valid until the next call.
    const RgbaImage& render(double progress, double elapsed);
    // The working canvas of the last frame, before the resampling.
    const RgbaImage& canvas() const;

  private:
    struct Cache;
    std::unique_ptr<Cache> cache_;
};

}  // namespace vornel::shell::splash
