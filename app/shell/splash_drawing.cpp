// The animated splash's picture: layers, shapes, blur, text and the final resampling.
//
// Coordinates on the working canvas: pixel k covers [k, k + 1), its centre is k + 0.5, and a
// shape covers the pixels whose centre lies inside it. A box (left, top, right, bottom) in
// pixels includes its right column and bottom row, so it is the area [left, right + 1) x
// [top, bottom + 1); a circle of radius R around pixel (x, y) is the one inscribed in the
// box (x - R, y - R, x + R, y + R).
#include "shell/splash_drawing.h"

#include "core/json.h"
#include "core/pyvalue.h"
#include "core/text.h"

#include <fontconfig/fontconfig.h>
#include <ft2build.h>
#include FT_FREETYPE_H

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstring>
#include <memory>
#include <numbers>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace vornel::shell::splash {

RgbaImage::RgbaImage(int w, int h)
    : width(w), height(h), pixels(std::size_t(std::max(w, 0)) * std::max(h, 0) * 4, 0) {}

Rgba RgbaImage::pixel(int x, int y) const {
    const std::uint8_t* p = at(x, y);
    return {p[0], p[1], p[2], p[3]};
}

void RgbaImage::set(int x, int y, Rgba colour) {
    std::uint8_t* p = at(x, y);
    p[0] = colour.r;
    p[1] = colour.g;
    p[2] = colour.b;
    p[3] = colour.a;
}

namespace {

constexpr int S = SUPERSAMPLE;
constexpr int W = CANVAS_WIDTH;
constexpr int H = CANVAS_HEIGHT;

// ---- Colours and layer constants ----

constexpr int GRADIENT_TOP[3] = {8, 16, 32};
constexpr int GRADIENT_STEP[3] = {8, 12, 20};  // added times t = y / (H - 1)

constexpr int GRID_START = 30;  // from the card's left and top edge
constexpr int GRID_STEP = 40;
constexpr Rgba GRID_VERTICAL{59, 130, 246, 12};
constexpr Rgba GRID_HORIZONTAL{59, 130, 246, 10};

struct EllipseSpec {
    Box box;  // design units
    Rgba colour;
};
constexpr std::array<EllipseSpec, 2> CARD_GLOWS{{
    {{CARD_BOX.right - 240, CARD_BOX.top - 80, CARD_BOX.right + 40, CARD_BOX.top + 230},
     {37, 99, 235, 40}},
    {{CARD_BOX.left - 100, CARD_BOX.bottom - 220, CARD_BOX.left + 220, CARD_BOX.bottom + 80},
     {6, 182, 212, 25}},
}};
constexpr double CARD_GLOW_BLUR = 48;  // design units

constexpr Rgba EDGE_COLOUR{0, 0, 0, 0};
constexpr Box INNER_OUTLINE_BOX{CARD_BOX.left + 2, CARD_BOX.top + 2, CARD_BOX.right - 2,
                                CARD_BOX.bottom - 2};
constexpr double INNER_OUTLINE_RADIUS = 27;
constexpr Rgba INNER_OUTLINE_COLOUR{59, 130, 246, 46};

constexpr double BRACKET_INSET = 20;
constexpr double BRACKET_ACROSS = 34;  // horizontal arm
constexpr double BRACKET_DOWN = 18;    // vertical arm
constexpr Rgba BRACKET_COLOUR{59, 130, 246, 190};

constexpr double SPINNER_GLOW_RADIUS = 88;
constexpr Rgba SPINNER_GLOW_COLOUR{37, 99, 235, 30};
constexpr double SPINNER_GLOW_BLUR = 16;

struct ArcRow {
    double radius, start_offset, end_offset, width;
    Rgba colour;
};
constexpr std::array<ArcRow, 3> ARC_ROWS{{
    {46, -90, 170, 4, {59, 130, 246, 255}},
    {46, 180, 250, 4, {96, 165, 250, 130}},
    {62, -20, 48, 2, {34, 211, 238, 220}},
}};

constexpr double CENTRE_DOT_RADIUS = 4;
constexpr Rgba CENTRE_DOT_COLOUR{191, 219, 254, 255};

struct OrbitRow {
    double base, distance, size;
    Rgba colour;
};
constexpr double ORBIT_RATE = 0.35;  // of the spinner angle
constexpr std::array<OrbitRow, 3> ORBIT_ROWS{{
    {-55, 76, 3, {96, 165, 250, 220}},
    {120, 80, 2, {34, 211, 238, 180}},
    {215, 70, 2, {147, 197, 253, 150}},
}};

constexpr Rgba TITLE_COLOUR{241, 245, 249, 255};
constexpr double TITLE_Y = 300;
constexpr Rgba SUBTITLE_COLOUR{100, 116, 139, 255};
constexpr double SUBTITLE_Y = 335;
constexpr Rgba TRACK_COLOUR{30, 41, 59, 255};
constexpr Rgba FILL_COLOUR{59, 130, 246, 255};
constexpr Rgba PERCENT_COLOUR{147, 197, 253, 255};
constexpr double PERCENT_Y = 374;
constexpr Box HAIRLINE_BOX{300, 432, 480, 433};
constexpr double HAIRLINE_RADIUS = 1;
constexpr Rgba HAIRLINE_COLOUR{30, 41, 59, 255};

// ---- Integer pixel arithmetic ----

inline std::uint8_t div255(unsigned value) {
    return std::uint8_t(value / 255);
}
inline std::uint8_t rounded_div255(unsigned value) {
    return std::uint8_t((value + 127) / 255);
}

// ---- Coverage: which pixels a shape covers ----

// A shape as the span of covered pixel centres on each row.
struct Span {
    double lo = 0, hi = -1;  // covered: lo <= centre < hi
    bool empty() const { return !(hi > lo); }
};
inline int first_pixel(double lo) {
    return int(std::ceil(lo - 0.5));
}
inline int end_pixel(double hi) {
    return int(std::ceil(hi - 0.5));
}

// A rounded rectangle on the continuous area [left, right) x [top, bottom).
struct RoundedArea {
    double left, top, right, bottom, radius;

    Span row(double cy) const {
        if (cy < top || cy >= bottom) return {};
        const double r = std::clamp(radius, 0.0, std::min(right - left, bottom - top) / 2);
        double dy = 0;
        if (cy < top + r)
            dy = top + r - cy;
        else if (cy > bottom - r)
            dy = cy - (bottom - r);
        if (dy > r) return {};
        const double half = std::sqrt(r * r - dy * dy);
        return {left + r - half, right - r + half};
    }
    RoundedArea inset(double by) const {
        return {left + by, top + by, right - by, bottom - by, std::max(0.0, radius - by)};
    }
};

// A box in pixels of the working canvas (right column and bottom row included).
RoundedArea pixel_box(double left, double top, double right, double bottom, double radius) {
    return {left, top, right + 1, bottom + 1, radius};
}
// A box in design units.
RoundedArea design_box(const Box& box, double radius) {
    return pixel_box(box.left * S, box.top * S, box.right * S, box.bottom * S, radius * S);
}

struct EllipseArea {
    double cx, cy, rx, ry;
    Span row(double y) const {
        const double d = (y - cy) / ry;
        if (d < -1 || d > 1) return {};
        const double half = rx * std::sqrt(1 - d * d);
        return {cx - half, cx + half};
    }
};
EllipseArea ellipse_in(const RoundedArea& box) {
    return {(box.left + box.right) / 2, (box.top + box.bottom) / 2, (box.right - box.left) / 2,
            (box.bottom - box.top) / 2};
}
// A circle of radius r (pixels) around the pixel (x, y), real-valued.
EllipseArea circle_px(double x, double y, double r) {
    return ellipse_in(pixel_box(x - r, y - r, x + r, y + r, 0));
}

// Calls plot(x0, x1, y) for the covered pixels [x0, x1) of every row of the canvas.
template <class Shape, class Plot>
void for_each_span(const Shape& shape, int width, int height, double top, double bottom,
                   Plot&& plot) {
    const int y0 = std::max(0, first_pixel(top));
    const int y1 = std::min(height, end_pixel(bottom) + 1);
    for (int y = y0; y < y1; ++y) {
        const Span span = shape.row(y + 0.5);
        if (span.empty()) continue;
        const int x0 = std::max(0, first_pixel(span.lo));
        const int x1 = std::min(width, end_pixel(span.hi));
        if (x0 < x1) plot(x0, x1, y);
    }
}

void fill_span(RgbaImage& img, int x0, int x1, int y, Rgba colour) {
    std::uint8_t* p = img.at(x0, y);
    for (int x = x0; x < x1; ++x, p += 4) {
        p[0] = colour.r;
        p[1] = colour.g;
        p[2] = colour.b;
        p[3] = colour.a;
    }
}

void fill_rounded(RgbaImage& img, const RoundedArea& area, Rgba colour) {
    for_each_span(area, img.width, img.height, area.top, area.bottom,
                  [&](int x0, int x1, int y) { fill_span(img, x0, x1, y, colour); });
}

void fill_ellipse(RgbaImage& img, const EllipseArea& area, Rgba colour) {
    for_each_span(area, img.width, img.height, area.cy - area.ry, area.cy + area.ry,
                  [&](int x0, int x1, int y) { fill_span(img, x0, x1, y, colour); });
}

// The ring of `width` pixels just inside the rounded area's edge.
void outline_rounded(RgbaImage& img, const RoundedArea& outer, double width, Rgba colour) {
    const RoundedArea inner = outer.inset(width);
    for_each_span(outer, img.width, img.height, outer.top, outer.bottom,
                  [&](int x0, int x1, int y) {
                      const Span in = inner.row(y + 0.5);
                      const int i0 = in.empty() ? x1 : std::clamp(first_pixel(in.lo), x0, x1);
                      const int i1 = in.empty() ? x1 : std::clamp(end_pixel(in.hi), i0, x1);
                      fill_span(img, x0, i0, y, colour);
                      fill_span(img, i1, x1, y, colour);
                  });
}

// An axis-parallel line between two pixels (both included), `width` pixels thick.
void line_px(RgbaImage& img, double xa, double ya, double xb, double yb, double width,
             Rgba colour) {
    RoundedArea band{};
    if (ya == yb) {
        band = {std::min(xa, xb), ya + 0.5 - width / 2, std::max(xa, xb) + 1, ya + 0.5 + width / 2,
                0};
    } else {
        band = {xa + 0.5 - width / 2, std::min(ya, yb), xa + 0.5 + width / 2, std::max(ya, yb) + 1,
                0};
    }
    fill_rounded(img, band, colour);
}

// The clockwise angle of a point seen from a centre, in [0, 360): 0 at three o'clock.
double angle_of(double dx, double dy) {
    double a = std::atan2(dy, dx) * 180.0 / std::numbers::pi;
    if (a < 0) a += 360;
    return a;
}
double reduce_degrees(double a) {
    double r = std::fmod(a, 360.0);
    if (r < 0) r += 360;
    return r >= 360 ? 0 : r;
}

// An arc band of `width` pixels inside the circle of radius r pixels around the pixel
// (cx, cy), clockwise from start to end degrees.
void arc_px(RgbaImage& img, double cx, double cy, double r, double start, double end, double width,
            Rgba colour) {
    const EllipseArea outer = circle_px(cx, cy, r);
    const double r_out = outer.rx, r_in = std::max(0.0, outer.rx - width);
    const double sweep = end - start;
    const double from = reduce_degrees(start);
    const int y0 = std::max(0, first_pixel(outer.cy - r_out));
    const int y1 = std::min(img.height, end_pixel(outer.cy + r_out) + 1);
    const int x0 = std::max(0, first_pixel(outer.cx - r_out));
    const int x1 = std::min(img.width, end_pixel(outer.cx + r_out) + 1);
    for (int y = y0; y < y1; ++y) {
        const double dy = y + 0.5 - outer.cy;
        for (int x = x0; x < x1; ++x) {
            const double dx = x + 0.5 - outer.cx;
            const double d2 = dx * dx + dy * dy;
            if (d2 > r_out * r_out || d2 < r_in * r_in) continue;
            if (sweep < 360 && reduce_degrees(angle_of(dx, dy) - from) > sweep) continue;
            img.set(x, y, colour);
        }
    }
}

// ---- Layers ----

struct GrayImage {
    int width, height;
    std::vector<std::uint8_t> values;
    GrayImage(int w, int h) : width(w), height(h), values(std::size_t(w) * h, 0) {}
};

GrayImage card_mask() {
    GrayImage mask(W, H);
    const RoundedArea card = design_box(CARD_BOX, CARD_RADIUS);
    for_each_span(card, W, H, card.top, card.bottom, [&](int x0, int x1, int y) {
        std::fill(mask.values.begin() + std::ptrdiff_t(y) * W + x0,
                  mask.values.begin() + std::ptrdiff_t(y) * W + x1, std::uint8_t(255));
    });
    return mask;
}

// The vertical gradient pasted through the mask: card pixels take the gradient colour with
// alpha 255 (the mask is 0 or 255, so pasting copies).
void paste_gradient(RgbaImage& img, const GrayImage& mask) {
    for (int y = 0; y < H; ++y) {
        const double t = double(y) / (H - 1);
        std::uint8_t colour[3];
        for (int c = 0; c < 3; ++c)
            colour[c] = std::uint8_t(int(GRADIENT_TOP[c] + GRADIENT_STEP[c] * t));
        const std::uint8_t* m = mask.values.data() + std::size_t(y) * W;
        std::uint8_t* p = img.at(0, y);
        for (int x = 0; x < W; ++x, p += 4) {
            const unsigned a = m[x];
            if (a == 0) continue;
            if (a == 255) {
                p[0] = colour[0], p[1] = colour[1], p[2] = colour[2], p[3] = 255;
                continue;
            }
            for (int c = 0; c < 3; ++c) p[c] = div255(colour[c] * a + p[c] * (255 - a));
            p[3] = div255(255 * a + p[3] * (255 - a));
        }
    }
}

// The alpha bytes of two RGBA pixels read as one little- or big-endian 64-bit word.
constexpr std::uint64_t ALPHA_BYTES =
    std::endian::native == std::endian::little ? 0xFF000000FF000000ull : 0x000000FF000000FFull;

// Source-over of a straight-alpha layer onto the canvas.
void composite(RgbaImage& dst, const RgbaImage& src) {
    const std::size_t n = std::size_t(dst.width) * dst.height;
    const std::uint8_t* s = src.pixels.data();
    std::uint8_t* d = dst.pixels.data();
    for (std::size_t i = 0; i < n; ++i, s += 4, d += 4) {
        // Layers are mostly transparent: skip four such pixels with one test.
        if (i % 4 == 0 && i + 4 <= n) {
            std::uint64_t quad[2];
            std::memcpy(quad, s, 16);
            if (((quad[0] | quad[1]) & ALPHA_BYTES) == 0) {
                i += 3, s += 12, d += 12;
                continue;
            }
        }
        const unsigned sa = s[3];
        if (sa == 0) continue;
        const unsigned da = d[3];
        if (da == 255) {  // over the opaque card
            for (int c = 0; c < 3; ++c) d[c] = rounded_div255(s[c] * sa + d[c] * (255 - sa));
            continue;
        }
        const unsigned blend = da * (255 - sa);    // destination weight, times 255
        const unsigned out255 = sa * 255 + blend;  // resulting alpha, times 255
        for (int c = 0; c < 3; ++c)
            d[c] = std::uint8_t((s[c] * sa * 255 + d[c] * blend + out255 / 2) / out255);
        d[3] = rounded_div255(out255);
    }
}

void multiply_alpha(RgbaImage& layer, const GrayImage& mask) {
    const std::size_t n = std::size_t(layer.width) * layer.height;
    for (std::size_t i = 0; i < n; ++i)
        layer.pixels[i * 4 + 3] = div255(unsigned(layer.pixels[i * 4 + 3]) * mask.values[i]);
}

void draw_grid(RgbaImage& layer) {
    const double left = CARD_BOX.left * S, top = CARD_BOX.top * S;
    const double right = CARD_BOX.right * S, bottom = CARD_BOX.bottom * S;
    for (double x = CARD_BOX.left + GRID_START; x < CARD_BOX.right; x += GRID_STEP)
        line_px(layer, x * S, top, x * S, bottom, 1, GRID_VERTICAL);
    for (double y = CARD_BOX.top + GRID_START; y < CARD_BOX.bottom; y += GRID_STEP)
        line_px(layer, left, y * S, right, y * S, 1, GRID_HORIZONTAL);
}

void draw_brackets(RgbaImage& img) {
    struct Corner {
        double x, y, dx, dy;  // the inset point and the direction toward the inside
    };
    const Corner corners[4] = {
        {CARD_BOX.left + BRACKET_INSET, CARD_BOX.top + BRACKET_INSET, 1, 1},
        {CARD_BOX.right - BRACKET_INSET, CARD_BOX.top + BRACKET_INSET, -1, 1},
        {CARD_BOX.left + BRACKET_INSET, CARD_BOX.bottom - BRACKET_INSET, 1, -1},
        {CARD_BOX.right - BRACKET_INSET, CARD_BOX.bottom - BRACKET_INSET, -1, -1},
    };
    for (const Corner& c : corners) {
        line_px(img, c.x * S, c.y * S, (c.x + c.dx * BRACKET_ACROSS) * S, c.y * S, S,
                BRACKET_COLOUR);
        line_px(img, c.x * S, c.y * S, c.x * S, (c.y + c.dy * BRACKET_DOWN) * S, S, BRACKET_COLOUR);
    }
}

void draw_spinner(RgbaImage& img, double elapsed) {
    const double ang = spinner_angle(elapsed);
    for (const ArcSpec& arc : spinner_arcs(ang))
        arc_px(img, SPINNER_CX_PX, SPINNER_CY_PX, arc.radius * S, arc.start, arc.end, arc.width * S,
               arc.colour);
    fill_ellipse(img, circle_px(SPINNER_CX_PX, SPINNER_CY_PX, CENTRE_DOT_RADIUS * S),
                 CENTRE_DOT_COLOUR);
    for (const DotSpec& dot : orbit_dots(ang))
        fill_ellipse(img, circle_px(dot.x * S, dot.y * S, dot.radius * S), dot.colour);
}

// ---- Blur ----

// Four channels of one pixel as floats: one SIMD register on every target we build for.
typedef float v4 __attribute__((vector_size(16)));

inline v4 clamp_v4(v4 v, float lo, float hi) {
    const v4 vlo = {lo, lo, lo, lo}, vhi = {hi, hi, hi, hi};
    v = v < vlo ? vlo : v;
    return v > vhi ? vhi : v;
}

// Byte pixels to and from floats. SSE2 widens and narrows the four bytes in a few
// instructions, where the generic conversion goes channel by channel; both give the same.
#if defined(__SSE2__)
inline v4 load_pixel(const std::uint8_t* p) {
    std::int32_t word;
    std::memcpy(&word, p, 4);
    const __m128i zero = _mm_setzero_si128();
    const __m128i wide = _mm_unpacklo_epi16(_mm_unpacklo_epi8(_mm_cvtsi32_si128(word), zero), zero);
    return v4(_mm_cvtepi32_ps(wide));
}
inline void store_pixel(std::uint8_t* p, v4 v) {
    const v4 half = {0.5f, 0.5f, 0.5f, 0.5f};
    const __m128i whole = _mm_cvttps_epi32(__m128(clamp_v4(v + half, 0, 255)));
    const __m128i narrow = _mm_packus_epi16(_mm_packs_epi32(whole, whole), whole);
    const std::int32_t word = _mm_cvtsi128_si32(narrow);
    std::memcpy(p, &word, 4);
}
#else
inline v4 load_pixel(const std::uint8_t* p) {
    return v4{float(p[0]), float(p[1]), float(p[2]), float(p[3])};
}
inline void store_pixel(std::uint8_t* p, v4 v) {
    const v4 c = clamp_v4(v + v4{0.5f, 0.5f, 0.5f, 0.5f}, 0, 255);
    for (int i = 0; i < 4; ++i) p[i] = std::uint8_t(c[i]);
}
#endif

// Radii of three boxes whose repeated average approximates a Gaussian of sigma (the
// widths follow the usual rule for matching the variance with n = 3 boxes).
std::array<int, 3> box_radii(double sigma) {
    constexpr int n = 3;
    const double ideal = std::sqrt(12 * sigma * sigma / n + 1);
    int lower = int(std::floor(ideal));
    if (lower % 2 == 0) --lower;
    const int upper = lower + 2;
    const double m_ideal =
        (12 * sigma * sigma - n * lower * lower - 4.0 * n * lower - 3.0 * n) / (-4.0 * lower - 4);
    const int m = int(std::lround(m_ideal));
    std::array<int, 3> radii{};
    for (int i = 0; i < n; ++i) radii[i] = ((i < m ? lower : upper) - 1) / 2;
    return radii;
}

// Pixels blurred side by side: rows of a block for the horizontal passes, columns of a
// strip for the vertical ones. Eight sums stay in registers, and eight independent
// additions are in flight instead of one long chain.
constexpr int LANES = 8;

// One box average along the first axis of a [count][LANES] buffer of pixels, zero beyond
// both ends: out[i] is the mean of in[i - r .. i + r] in each lane.
void box_average(const v4* in, v4* out, int count, int r) {
    const float inv = 1.0f / float(2 * r + 1);
    v4 sums[LANES] = {};
    for (int j = 0; j < std::min(r, count); ++j)
        for (int k = 0; k < LANES; ++k) sums[k] += in[j * LANES + k];
    for (int i = 0; i < count; ++i) {
        if (i + r < count)
            for (int k = 0; k < LANES; ++k) sums[k] += in[(i + r) * LANES + k];
        if (i - r - 1 >= 0)
            for (int k = 0; k < LANES; ++k) sums[k] -= in[(i - r - 1) * LANES + k];
        for (int k = 0; k < LANES; ++k) out[i * LANES + k] = sums[k] * inv;
    }
}

// The three box passes, leaving the result in `a`.
void three_boxes(std::vector<v4>& a, std::vector<v4>& b, int count,
                 const std::array<int, 3>& radii) {
    box_average(a.data(), b.data(), count, radii[0]);
    box_average(b.data(), a.data(), count, radii[1]);
    box_average(a.data(), b.data(), count, radii[2]);
    a.swap(b);
}

inline bool transparent_black(const std::uint8_t* p) {
    std::uint32_t v;
    std::memcpy(&v, p, 4);
    return v == 0;
}

// Columns [first, end) of a row; empty when end <= first.
struct RowSpan {
    int first = 0, end = 0;
};

RowSpan content_of_row(const RgbaImage& img, int y) {
    int first = 0;
    while (first < img.width && transparent_black(img.at(first, y))) ++first;
    if (first == img.width) return {};
    int end = img.width;
    while (transparent_black(img.at(end - 1, y))) --end;
    return {first, end};
}

}  // namespace

void gaussian_blur(RgbaImage& layer, double sigma) {
    if (!(sigma > 0) || layer.width == 0 || layer.height == 0) return;
    const auto radii = box_radii(sigma);
    const int reach = radii[0] + radii[1] + radii[2];
    const int w = layer.width, h = layer.height;

    // A pixel farther than `reach` from every non-zero pixel stays zero, so each pass only
    // runs over the content plus that margin; the zeros beyond stand for the rest.
    std::vector<v4> a, b;
    std::vector<RowSpan> touched(h);

    // Horizontal passes, LANES rows at a time; a block past the last row is padded with
    // zero rows.
    for (int y0 = 0; y0 < h; y0 += LANES) {
        const int rows = std::min(LANES, h - y0);
        int x0 = w, x1 = 0;
        for (int r = 0; r < rows; ++r) {
            const RowSpan c = content_of_row(layer, y0 + r);
            if (c.end <= c.first) continue;
            x0 = std::min(x0, std::max(0, c.first - reach));
            x1 = std::max(x1, std::min(w, c.end + reach));
        }
        if (x1 <= x0) continue;
        const int n = x1 - x0;
        a.assign(std::size_t(n) * LANES, v4{0, 0, 0, 0});
        b.resize(a.size());
        for (int i = 0; i < n; ++i)
            for (int r = 0; r < rows; ++r)
                a[std::size_t(i) * LANES + r] = load_pixel(layer.at(x0 + i, y0 + r));
        three_boxes(a, b, n, radii);
        for (int i = 0; i < n; ++i)
            for (int r = 0; r < rows; ++r)
                store_pixel(layer.at(x0 + i, y0 + r), a[std::size_t(i) * LANES + r]);
        for (int r = 0; r < rows; ++r) touched[y0 + r] = {x0, x1};
    }

    // Vertical passes, LANES columns at a time, over the rows the horizontal passes reached.
    for (int sx = 0; sx < w; sx += LANES) {
        const int lanes = std::min(LANES, w - sx);
        int first = h, last = -1;
        for (int y = 0; y < h; ++y)
            if (touched[y].first < sx + lanes && touched[y].end > sx) {
                first = std::min(first, y);
                last = y;
            }
        if (last < 0) continue;
        const int y0 = std::max(0, first - reach), y1 = std::min(h, last + 1 + reach);
        const int rows = y1 - y0;
        a.assign(std::size_t(rows) * LANES, v4{0, 0, 0, 0});
        b.resize(a.size());
        for (int i = 0; i < rows; ++i)
            for (int k = 0; k < lanes; ++k)
                a[std::size_t(i) * LANES + k] = load_pixel(layer.at(sx + k, y0 + i));
        three_boxes(a, b, rows, radii);
        for (int i = 0; i < rows; ++i)
            for (int k = 0; k < lanes; ++k)
                store_pixel(layer.at(sx + k, y0 + i), a[std::size_t(i) * LANES + k]);
    }
}

// ---- Resampling ----

namespace {

constexpr double LANCZOS_LOBES = 3;

double sinc(double x) {
    if (x == 0) return 1;
    const double px = x * std::numbers::pi;
    return std::sin(px) / px;
}
double lanczos3(double x) {
    return (x > -LANCZOS_LOBES && x < LANCZOS_LOBES) ? sinc(x) * sinc(x / LANCZOS_LOBES) : 0;
}

// For every output position: the first source index and the normalised weights.
struct Taps {
    int size = 0;               // weights per output (the widest kernel)
    std::vector<int> first;     // per output
    std::vector<int> count;     // per output
    std::vector<float> weight;  // per output, `size` entries
};

Taps lanczos_taps(int in_size, int out_size) {
    const double scale = double(in_size) / out_size;
    const double filter_scale = std::max(scale, 1.0);
    const double support = LANCZOS_LOBES * filter_scale;
    Taps taps;
    taps.size = int(std::ceil(support)) * 2 + 1;
    taps.first.resize(out_size);
    taps.count.resize(out_size);
    taps.weight.assign(std::size_t(out_size) * taps.size, 0.0f);
    for (int o = 0; o < out_size; ++o) {
        const double centre = (o + 0.5) * scale;
        const int lo = std::max(int(centre - support + 0.5), 0);
        const int hi = std::min(int(centre + support + 0.5), in_size);
        const int n = std::min(hi - lo, taps.size);
        double total = 0;
        std::vector<double> w(n);
        for (int k = 0; k < n; ++k) {
            w[k] = lanczos3((lo + k - centre + 0.5) / filter_scale);
            total += w[k];
        }
        taps.first[o] = lo;
        taps.count[o] = n;
        for (int k = 0; k < n; ++k)
            taps.weight[std::size_t(o) * taps.size + k] = float(total != 0 ? w[k] / total : 0);
    }
    return taps;
}

inline v4 premultiplied(const std::uint8_t* p) {
    const v4 v = load_pixel(p);
    const float f = v[3] * (1.0f / 255.0f);
    return v * v4{f, f, f, 1.0f};
}

inline void store_unpremultiplied(std::uint8_t* p, v4 v) {
    const float a = std::clamp(v[3], 0.0f, 255.0f);
    const auto alpha = std::uint8_t(a + 0.5f);
    if (alpha == 0) {
        p[0] = p[1] = p[2] = p[3] = 0;
        return;
    }
    for (int c = 0; c < 3; ++c) {
        const float pc = std::clamp(v[c], 0.0f, a);
        p[c] = std::uint8_t(std::min(255.0f, pc * 255.0f / a + 0.5f));
    }
    p[3] = alpha;
}

}  // namespace

RgbaImage resample_lanczos3(const RgbaImage& source, int width, int height) {
    if (width <= 0 || height <= 0) throw SplashDrawingError("splash frame size must be positive");
    const Taps across = lanczos_taps(source.width, width);
    const Taps down = lanczos_taps(source.height, height);

    // Horizontal pass into premultiplied floats, one source row at a time.
    // Every output takes `across.size` taps (weights past its count are zero), so the row
    // carries that many zero pixels past its end.
    // The horizontal weights spread over the four channels, ready to multiply a pixel.
    std::vector<v4> weights(across.weight.size());
    for (std::size_t i = 0; i < weights.size(); ++i) {
        const float w = across.weight[i];
        weights[i] = v4{w, w, w, w};
    }
    const std::unique_ptr<v4[]> mid(
        new v4[std::size_t(width) * source.height]);  // every entry is written
    std::vector<v4> row(std::size_t(source.width) + across.size, v4{0, 0, 0, 0});
    for (int y = 0; y < source.height; ++y) {
        for (int x = 0; x < source.width; ++x) row[x] = premultiplied(source.at(x, y));
        v4* out = mid.get() + std::size_t(y) * width;
        // Four outputs at a time: four independent sums instead of one chain of additions.
        int o = 0;
        for (; o + 4 <= width; o += 4) {
            v4 acc[4] = {};
            for (int k = 0; k < across.size; ++k)
                for (int j = 0; j < 4; ++j)
                    acc[j] += row[across.first[o + j] + k] *
                              weights[std::size_t(o + j) * across.size + k];
            for (int j = 0; j < 4; ++j) out[o + j] = acc[j];
        }
        for (; o < width; ++o) {
            v4 acc{0, 0, 0, 0};
            for (int k = 0; k < across.size; ++k)
                acc += row[across.first[o] + k] * weights[std::size_t(o) * across.size + k];
            out[o] = acc;
        }
    }

    // Vertical pass: each output row is a weighted sum of whole rows.
    RgbaImage result(width, height);
    for (int o = 0; o < height; ++o) {
        const float* w = down.weight.data() + std::size_t(o) * down.size;
        const v4* in = mid.get() + std::size_t(down.first[o]) * width;
        const int taps = down.count[o];
        int x = 0;
        for (; x + 4 <= width; x += 4) {
            v4 acc[4] = {};
            for (int k = 0; k < taps; ++k)
                for (int j = 0; j < 4; ++j) acc[j] += in[std::size_t(k) * width + x + j] * w[k];
            for (int j = 0; j < 4; ++j) store_unpremultiplied(result.at(x + j, o), acc[j]);
        }
        for (; x < width; ++x) {
            v4 acc{0, 0, 0, 0};
            for (int k = 0; k < taps; ++k) acc += in[std::size_t(k) * width + x] * w[k];
            store_unpremultiplied(result.at(x, o), acc);
        }
    }
    return result;
}

std::vector<std::uint8_t> premultiplied_bgra(const RgbaImage& image, int constant_alpha) {
    const unsigned k = unsigned(std::clamp(constant_alpha, 0, 255));
    const std::size_t n = std::size_t(image.width) * image.height;
    std::vector<std::uint8_t> out(n * 4);
    const std::uint8_t* p = image.pixels.data();
    std::uint8_t* q = out.data();
    for (std::size_t i = 0; i < n; ++i, p += 4, q += 4) {
        const unsigned a = p[3];
        q[0] = div255(p[2] * a);
        q[1] = div255(p[1] * a);
        q[2] = div255(p[0] * a);
        q[3] = std::uint8_t(a);
        if (k < 255)
            for (int c = 0; c < 4; ++c) q[c] = div255(q[c] * k);
    }
    return out;
}

// ---- Text ----

namespace {

struct FreeTypeLibrary {
    FT_Library handle = nullptr;
    FreeTypeLibrary() {
        if (FT_Init_FreeType(&handle) != 0) throw SplashDrawingError("FreeType cannot start");
    }
    ~FreeTypeLibrary() { FT_Done_FreeType(handle); }
    FreeTypeLibrary(const FreeTypeLibrary&) = delete;
    FreeTypeLibrary& operator=(const FreeTypeLibrary&) = delete;
};

struct FaceFile {
    std::string path;
    int index = 0;
};

// The face of the splash family in the given weight, as fontconfig resolves it. Asking for
// the Chinese language too makes fontconfig fall back to another CJK face when the family
// is missing; a face that still lacks a glyph is refused when the text is laid out.
FaceFile find_face(FaceWeight weight) {
    using PatternPtr = std::unique_ptr<FcPattern, decltype(&FcPatternDestroy)>;
    PatternPtr pattern(FcPatternCreate(), &FcPatternDestroy);
    if (!pattern) throw SplashDrawingError("fontconfig cannot build a pattern");
    FcPatternAddString(pattern.get(), FC_FAMILY,
                       reinterpret_cast<const FcChar8*>(SPLASH_FONT_FAMILY));
    FcPatternAddInteger(pattern.get(), FC_WEIGHT,
                        weight == FaceWeight::bold ? FC_WEIGHT_BOLD : FC_WEIGHT_REGULAR);
    FcPatternAddInteger(pattern.get(), FC_SLANT, FC_SLANT_ROMAN);
    FcLangSet* langs = FcLangSetCreate();
    FcLangSetAdd(langs, reinterpret_cast<const FcChar8*>(SPLASH_FONT_LANGUAGE));
    FcPatternAddLangSet(pattern.get(), FC_LANG, langs);
    FcLangSetDestroy(langs);
    FcConfigSubstitute(nullptr, pattern.get(), FcMatchPattern);
    FcDefaultSubstitute(pattern.get());
    FcResult result = FcResultNoMatch;
    PatternPtr match(FcFontMatch(nullptr, pattern.get(), &result), &FcPatternDestroy);
    FcChar8* file = nullptr;
    if (!match || FcPatternGetString(match.get(), FC_FILE, 0, &file) != FcResultMatch || !file)
        throw SplashDrawingError("no font file for the splash texts");
    int index = 0;
    FcPatternGetInteger(match.get(), FC_INDEX, 0, &index);
    return {reinterpret_cast<const char*>(file), index};
}

class Face {
  public:
    Face(FT_Library library, const FaceFile& file, double size_units) {
        if (FT_New_Face(library, file.path.c_str(), file.index, &face_) != 0)
            throw SplashDrawingError("cannot open the font " + file.path);
        if (FT_Set_Pixel_Sizes(face_, 0, FT_UInt(std::lround(size_units * S))) != 0) {
            FT_Done_Face(face_);
            throw SplashDrawingError("cannot size the font " + file.path);
        }
    }
    ~Face() { FT_Done_Face(face_); }
    Face(const Face&) = delete;
    Face& operator=(const Face&) = delete;

    // Advance width of the text in pixels.
    double advance(const std::u32string& text) const {
        FT_Pos pen = 0;
        lay_out(
            text, [&](FT_Pos) {}, pen);
        return pen / 64.0;
    }

    // Draws the text with its left end at x and the top of the font's ascent at y (pixels).
    void draw(RgbaImage& img, const std::u32string& text, double x, double y, Rgba colour) const {
        const int baseline = int(std::lround(y + face_->size->metrics.ascender / 64.0));
        FT_Pos pen = FT_Pos(std::lround(x * 64));
        lay_out(
            text,
            [&](FT_Pos origin) {
                if (FT_Render_Glyph(face_->glyph, FT_RENDER_MODE_NORMAL) != 0)
                    throw SplashDrawingError("cannot render a glyph");
                const FT_Bitmap& bitmap = face_->glyph->bitmap;
                const int left = int(origin >> 6) + face_->glyph->bitmap_left;
                const int top = baseline - face_->glyph->bitmap_top;
                blend_coverage(img, bitmap, left, top, colour);
            },
            pen);
    }

  private:
    // Loads each glyph in turn, calls at_glyph with its pen origin (26.6) and advances pen.
    template <class AtGlyph>
    void lay_out(const std::u32string& text, AtGlyph&& at_glyph, FT_Pos& pen) const {
        FT_UInt previous = 0;
        for (char32_t c : text) {
            const FT_UInt glyph = FT_Get_Char_Index(face_, FT_ULong(c));
            if (glyph == 0) throw SplashDrawingError("the splash font lacks a character");
            if (previous && FT_HAS_KERNING(face_)) {
                FT_Vector kern{};
                if (FT_Get_Kerning(face_, previous, glyph, FT_KERNING_DEFAULT, &kern) == 0)
                    pen += kern.x;
            }
            if (FT_Load_Glyph(face_, glyph, FT_LOAD_DEFAULT) != 0)
                throw SplashDrawingError("cannot load a glyph");
            at_glyph(pen);
            pen += face_->glyph->advance.x;
            previous = glyph;
        }
    }

    // Text rule: each channel moves from its value toward the colour by the coverage.
    static void blend_coverage(RgbaImage& img, const FT_Bitmap& bitmap, int left, int top,
                               Rgba colour) {
        const std::uint8_t col[4] = {colour.r, colour.g, colour.b, colour.a};
        for (unsigned row = 0; row < bitmap.rows; ++row) {
            const int y = top + int(row);
            if (y < 0 || y >= img.height) continue;
            const unsigned char* cov = bitmap.buffer + std::ptrdiff_t(row) * bitmap.pitch;
            for (unsigned col_i = 0; col_i < bitmap.width; ++col_i) {
                const int x = left + int(col_i);
                const unsigned k = cov[col_i];
                if (k == 0 || x < 0 || x >= img.width) continue;
                std::uint8_t* p = img.at(x, y);
                for (int c = 0; c < 4; ++c) p[c] = rounded_div255(p[c] * (255 - k) + col[c] * k);
            }
        }
    }

    FT_Face face_ = nullptr;
};

// The three faces of one frame, opened afresh.
struct FrameFonts {
    FreeTypeLibrary library;
    FaceFile regular = find_face(FaceWeight::regular);
    FaceFile bold = find_face(FaceWeight::bold);
    Face main{library.handle, file_of(MAIN_FONT), MAIN_FONT.size};
    Face sub{library.handle, file_of(SUB_FONT), SUB_FONT.size};
    Face percent{library.handle, file_of(PERCENT_FONT), PERCENT_FONT.size};

    const FaceFile& file_of(const TextFont& font) const {
        return font.weight == FaceWeight::bold ? bold : regular;
    }
};

// A text centred across the canvas with the top of its ascent at y (design units).
void draw_centred(RgbaImage& img, const Face& face, const char* text, double y, Rgba colour) {
    const std::u32string code_points = core::decode_utf8(text);
    face.draw(img, code_points, (W - face.advance(code_points)) / 2, y * S, colour);
}

void draw_progress_bar(RgbaImage& img, double progress) {
    fill_rounded(img, design_box({BAR_X1, BAR_Y1, BAR_X2, BAR_Y2}, BAR_RADIUS), TRACK_COLOUR);
    const int fill_end = bar_fill_end(progress);
    if (fill_end > BAR_X1 * S)
        fill_rounded(img, pixel_box(BAR_X1 * S, BAR_Y1 * S, fill_end, BAR_Y2 * S, BAR_RADIUS * S),
                     FILL_COLOUR);
}

}  // namespace

// ---- Frame arithmetic ----

int bar_fill_end(double progress) {
    const int span = (BAR_X2 - BAR_X1) * S;
    return BAR_X1 * S + int(span * std::max(0.0, std::min(100.0, progress)) / 100.0);
}

std::string percent_label(double progress) {
    const auto whole = core::to_int(core::Json(progress));
    if (!whole) throw SplashDrawingError("the progress is not a finite number");
    return std::to_string(*whole) + "%";
}

double spinner_angle(double elapsed) {
    return reduce_degrees(elapsed * SPINNER_DEGREES_PER_SECOND);
}

std::array<ArcSpec, 3> spinner_arcs(double angle) {
    std::array<ArcSpec, 3> arcs{};
    for (std::size_t i = 0; i < ARC_ROWS.size(); ++i) {
        const ArcRow& row = ARC_ROWS[i];
        arcs[i] = {row.radius, angle + row.start_offset, angle + row.end_offset, row.width,
                   row.colour};
    }
    return arcs;
}

std::array<DotSpec, 3> orbit_dots(double angle) {
    const double cx = double(SPINNER_CX_PX) / S, cy = double(SPINNER_CY_PX) / S;
    std::array<DotSpec, 3> dots{};
    for (std::size_t i = 0; i < ORBIT_ROWS.size(); ++i) {
        const OrbitRow& row = ORBIT_ROWS[i];
        const double theta = (row.base + ORBIT_RATE * angle) * std::numbers::pi / 180.0;
        dots[i] = {cx + std::cos(theta) * row.distance, cy + std::sin(theta) * row.distance,
                   row.size, row.colour};
    }
    return dots;
}

// ---- The frame ----

RgbaImage render_canvas(double progress, double elapsed) {
    if (!std::isfinite(progress) || !std::isfinite(elapsed))
        throw SplashDrawingError("the splash frame needs finite progress and time");

    RgbaImage img(W, H);
    const GrayImage mask = card_mask();
    paste_gradient(img, mask);

    RgbaImage grid(W, H);
    draw_grid(grid);
    composite(img, grid);

    RgbaImage glows(W, H);
    for (const EllipseSpec& glow : CARD_GLOWS)
        fill_ellipse(glows, ellipse_in(design_box(glow.box, 0)), glow.colour);
    gaussian_blur(glows, CARD_GLOW_BLUR * S);
    multiply_alpha(glows, mask);
    composite(img, glows);

    outline_rounded(img, design_box(CARD_BOX, CARD_RADIUS), S, EDGE_COLOUR);
    outline_rounded(img, design_box(INNER_OUTLINE_BOX, INNER_OUTLINE_RADIUS), S,
                    INNER_OUTLINE_COLOUR);
    draw_brackets(img);

    RgbaImage spinner_glow(W, H);
    fill_ellipse(spinner_glow, circle_px(SPINNER_CX_PX, SPINNER_CY_PX, SPINNER_GLOW_RADIUS * S),
                 SPINNER_GLOW_COLOUR);
    gaussian_blur(spinner_glow, SPINNER_GLOW_BLUR * S);
    composite(img, spinner_glow);

    draw_spinner(img, elapsed);

    const FrameFonts fonts;
    draw_centred(img, fonts.main, TITLE_TEXT, TITLE_Y, TITLE_COLOUR);
    draw_centred(img, fonts.sub, SUBTITLE_TEXT, SUBTITLE_Y, SUBTITLE_COLOUR);
    draw_progress_bar(img, progress);
    fonts.percent.draw(img, core::decode_utf8(percent_label(progress)), (BAR_X2 + PERCENT_GAP) * S,
                       PERCENT_Y * S, PERCENT_COLOUR);
    fill_rounded(img, design_box(HAIRLINE_BOX, HAIRLINE_RADIUS), HAIRLINE_COLOUR);
    return img;
}

RgbaImage render_frame(double progress, double elapsed, int width, int height) {
    return resample_lanczos3(render_canvas(progress, elapsed), width, height);
}

}  // namespace vornel::shell::splash
