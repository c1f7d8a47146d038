// The animated splash's picture: shapes, layers, texts and the steps of a frame.
//
// Coordinates on the working canvas: pixel k covers [k, k + 1), its centre is k + 0.5, and a
// shape covers the pixels whose centre lies inside it. A box (left, top, right, bottom) in
// pixels includes its right column and bottom row, so it is the area [left, right + 1) x
// [top, bottom + 1); a circle of radius R around pixel (x, y) is the one inscribed in the
// box (x - R, y - R, x + R, y + R).
//
// Every drawing function takes a clip rectangle and changes no pixel outside it; what it
// does to a pixel inside does not depend on the clip.
#include "shell/splash_drawing.h"
#include "shell/splash_layers.h"

#include "core/json.h"
#include "core/pyvalue.h"
#include "core/text.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstring>
#include <memory>
#include <numbers>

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

// The clip within an image: never beyond its edges.
PixelRect within(const RgbaImage& img, const PixelRect& clip) {
    return intersect(clip, {0, 0, img.width, img.height});
}

// Calls plot(x0, x1, y) for the covered pixels [x0, x1) of every row inside the clip.
template <class Shape, class Plot>
void for_each_span(const Shape& shape, const PixelRect& clip, double top, double bottom,
                   Plot&& plot) {
    const int y0 = std::max(clip.top, first_pixel(top));
    const int y1 = std::min(clip.bottom, end_pixel(bottom) + 1);
    for (int y = y0; y < y1; ++y) {
        const Span span = shape.row(y + 0.5);
        if (span.empty()) continue;
        const int x0 = std::max(clip.left, first_pixel(span.lo));
        const int x1 = std::min(clip.right, end_pixel(span.hi));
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

void fill_rounded(RgbaImage& img, const RoundedArea& area, Rgba colour, const PixelRect& clip) {
    for_each_span(area, within(img, clip), area.top, area.bottom,
                  [&](int x0, int x1, int y) { fill_span(img, x0, x1, y, colour); });
}

void fill_ellipse(RgbaImage& img, const EllipseArea& area, Rgba colour, const PixelRect& clip) {
    for_each_span(area, within(img, clip), area.cy - area.ry, area.cy + area.ry,
                  [&](int x0, int x1, int y) { fill_span(img, x0, x1, y, colour); });
}

// The ring of `width` pixels just inside the rounded area's edge.
void outline_rounded(RgbaImage& img, const RoundedArea& outer, double width, Rgba colour,
                     const PixelRect& clip) {
    const RoundedArea inner = outer.inset(width);
    for_each_span(outer, within(img, clip), outer.top, outer.bottom, [&](int x0, int x1, int y) {
        const Span in = inner.row(y + 0.5);
        const int i0 = in.empty() ? x1 : std::clamp(first_pixel(in.lo), x0, x1);
        const int i1 = in.empty() ? x1 : std::clamp(end_pixel(in.hi), i0, x1);
        fill_span(img, x0, i0, y, colour);
        fill_span(img, i1, x1, y, colour);
    });
}

// An axis-parallel line between two pixels (both included), `width` pixels thick.
void line_px(RgbaImage& img, double xa, double ya, double xb, double yb, double width, Rgba colour,
             const PixelRect& clip) {
    RoundedArea band{};
    if (ya == yb) {
        band = {std::min(xa, xb), ya + 0.5 - width / 2, std::max(xa, xb) + 1, ya + 0.5 + width / 2,
                0};
    } else {
        band = {xa + 0.5 - width / 2, std::min(ya, yb), xa + 0.5 + width / 2, std::max(ya, yb) + 1,
                0};
    }
    fill_rounded(img, band, colour, clip);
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
            Rgba colour, const PixelRect& clip) {
    const EllipseArea outer = circle_px(cx, cy, r);
    const double r_out = outer.rx, r_in = std::max(0.0, outer.rx - width);
    const double sweep = end - start;
    const double from = reduce_degrees(start);
    const PixelRect box = within(img, clip);
    const int y0 = std::max(box.top, first_pixel(outer.cy - r_out));
    const int y1 = std::min(box.bottom, end_pixel(outer.cy + r_out) + 1);
    const int x0 = std::max(box.left, first_pixel(outer.cx - r_out));
    const int x1 = std::min(box.right, end_pixel(outer.cx + r_out) + 1);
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
    for_each_span(card, WHOLE_CANVAS, card.top, card.bottom, [&](int x0, int x1, int y) {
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
        line_px(layer, x * S, top, x * S, bottom, 1, GRID_VERTICAL, WHOLE_CANVAS);
    for (double y = CARD_BOX.top + GRID_START; y < CARD_BOX.bottom; y += GRID_STEP)
        line_px(layer, left, y * S, right, y * S, 1, GRID_HORIZONTAL, WHOLE_CANVAS);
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
                BRACKET_COLOUR, WHOLE_CANVAS);
        line_px(img, c.x * S, c.y * S, c.x * S, (c.y + c.dy * BRACKET_DOWN) * S, S, BRACKET_COLOUR,
                WHOLE_CANVAS);
    }
}

void draw_spinner(RgbaImage& img, double elapsed, const PixelRect& clip) {
    const double ang = spinner_angle(elapsed);
    for (const ArcSpec& arc : spinner_arcs(ang))
        arc_px(img, SPINNER_CX_PX, SPINNER_CY_PX, arc.radius * S, arc.start, arc.end, arc.width * S,
               arc.colour, clip);
    fill_ellipse(img, circle_px(SPINNER_CX_PX, SPINNER_CY_PX, CENTRE_DOT_RADIUS * S),
                 CENTRE_DOT_COLOUR, clip);
    for (const DotSpec& dot : orbit_dots(ang))
        fill_ellipse(img, circle_px(dot.x * S, dot.y * S, dot.radius * S), dot.colour, clip);
}

// ---- Texts ----

// Text rule: each channel moves from its value toward the colour by the coverage.
void draw_text(RgbaImage& img, const PlacedText& text, Rgba colour, const PixelRect& clip) {
    const PixelRect box = within(img, clip);
    const std::uint8_t col[4] = {colour.r, colour.g, colour.b, colour.a};
    for (const platform::GlyphCoverage& glyph : text.run.glyphs) {
        const int left = int((text.pen + glyph.pen_x) >> 6) + glyph.left;
        const int top = text.baseline - glyph.top;
        for (int row = 0; row < glyph.rows; ++row) {
            const int y = top + row;
            if (y < box.top || y >= box.bottom) continue;
            const std::uint8_t* cov = glyph.coverage.data() + std::ptrdiff_t(row) * glyph.width;
            for (int i = 0; i < glyph.width; ++i) {
                const int x = left + i;
                const unsigned k = cov[i];
                if (k == 0 || x < box.left || x >= box.right) continue;
                std::uint8_t* p = img.at(x, y);
                for (int c = 0; c < 4; ++c) p[c] = rounded_div255(p[c] * (255 - k) + col[c] * k);
            }
        }
    }
}

// A text with its left end at x and the top of the font's ascent at y (pixels).
PlacedText place_text(platform::TextRun run, const platform::TextFace& face, double x, double y) {
    PlacedText placed;
    placed.run = std::move(run);
    placed.pen = std::int64_t(std::lround(x * 64));
    placed.baseline = int(std::lround(y + face.ascender()));
    return placed;
}

// A text centred across the canvas with the top of its ascent at y (design units).
PlacedText place_centred(platform::TextFace& face, const char* text, double y) {
    platform::TextRun run = face.rasterise(core::decode_utf8(text));
    const double advance = double(run.advance) / 64.0;
    return place_text(std::move(run), face, (W - advance) / 2, y * S);
}

void draw_progress_bar(RgbaImage& img, double progress, const PixelRect& clip) {
    fill_rounded(img, design_box({BAR_X1, BAR_Y1, BAR_X2, BAR_Y2}, BAR_RADIUS), TRACK_COLOUR, clip);
    const int fill_end = bar_fill_end(progress);
    if (fill_end > BAR_X1 * S)
        fill_rounded(img, pixel_box(BAR_X1 * S, BAR_Y1 * S, fill_end, BAR_Y2 * S, BAR_RADIUS * S),
                     FILL_COLOUR, clip);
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

// ---- Faces and placed texts ----

SplashFaces SplashFaces::open() {
    const platform::FaceFile regular = platform::find_face(
        SPLASH_FONT_FAMILY, platform::FontWeight::regular, SPLASH_FONT_LANGUAGE);
    const platform::FaceFile bold =
        platform::find_face(SPLASH_FONT_FAMILY, platform::FontWeight::bold, SPLASH_FONT_LANGUAGE);
    const auto face = [&](const TextFont& font) {
        return platform::open_text_face(font.weight == platform::FontWeight::bold ? bold : regular,
                                        int(std::lround(font.size * S)));
    };
    return {face(MAIN_FONT), face(SUB_FONT), face(PERCENT_FONT)};
}

PixelRect PlacedText::reach() const {
    PixelRect all;
    for (const platform::GlyphCoverage& glyph : run.glyphs) {
        const int left = int((pen + glyph.pen_x) >> 6) + glyph.left;
        const int top = baseline - glyph.top;
        all = unite(all, {left, top, left + glyph.width, top + glyph.rows});
    }
    return all;
}

PlacedText place_title(platform::TextFace& main) {
    return place_centred(main, TITLE_TEXT, TITLE_Y);
}

PlacedText place_subtitle(platform::TextFace& sub) {
    return place_centred(sub, SUBTITLE_TEXT, SUBTITLE_Y);
}

PlacedText place_percent(platform::TextFace& percent, const std::string& label) {
    return place_text(percent.rasterise(core::decode_utf8(label)), percent,
                      (BAR_X2 + PERCENT_GAP) * S, PERCENT_Y * S);
}

// ---- The steps of a frame ----

void draw_card(RgbaImage& img) {
    if (img.width != W || img.height != H)
        throw SplashDrawingError("the card is drawn on the working canvas");
    const GrayImage mask = card_mask();
    paste_gradient(img, mask);

    RgbaImage grid(W, H);
    draw_grid(grid);
    composite(img, grid);

    RgbaImage glows(W, H);
    for (const EllipseSpec& glow : CARD_GLOWS)
        fill_ellipse(glows, ellipse_in(design_box(glow.box, 0)), glow.colour, WHOLE_CANVAS);
    gaussian_blur(glows, CARD_GLOW_BLUR * S);
    multiply_alpha(glows, mask);
    composite(img, glows);

    outline_rounded(img, design_box(CARD_BOX, CARD_RADIUS), S, EDGE_COLOUR, WHOLE_CANVAS);
    outline_rounded(img, design_box(INNER_OUTLINE_BOX, INNER_OUTLINE_RADIUS), S,
                    INNER_OUTLINE_COLOUR, WHOLE_CANVAS);
    draw_brackets(img);

    RgbaImage spinner_glow(W, H);
    fill_ellipse(spinner_glow, circle_px(SPINNER_CX_PX, SPINNER_CY_PX, SPINNER_GLOW_RADIUS * S),
                 SPINNER_GLOW_COLOUR, WHOLE_CANVAS);
    gaussian_blur(spinner_glow, SPINNER_GLOW_BLUR * S);
    composite(img, spinner_glow);
}

void draw_foreground(RgbaImage& img, const Foreground& fg, const PixelRect& clip) {
    if (!fg.title || !fg.subtitle || !fg.percent)
        throw SplashDrawingError("the foreground needs its three texts");
    draw_spinner(img, fg.elapsed, clip);
    draw_text(img, *fg.title, TITLE_COLOUR, clip);
    draw_text(img, *fg.subtitle, SUBTITLE_COLOUR, clip);
    draw_progress_bar(img, fg.progress, clip);
    draw_text(img, *fg.percent, PERCENT_COLOUR, clip);
    fill_rounded(img, design_box(HAIRLINE_BOX, HAIRLINE_RADIUS), HAIRLINE_COLOUR, clip);
}

PixelRect spinner_reach() {
    // The farthest any arc, dot or the centre dot reaches from the centre, in pixels, and
    // a margin for the pixel that holds a shape's edge.
    double extent = CENTRE_DOT_RADIUS;
    for (const ArcRow& arc : ARC_ROWS) extent = std::max(extent, arc.radius);
    for (const OrbitRow& dot : ORBIT_ROWS) extent = std::max(extent, dot.distance + dot.size);
    const int reach = int(std::ceil(extent * S)) + 2;
    return intersect({SPINNER_CX_PX - reach, SPINNER_CY_PX - reach, SPINNER_CX_PX + reach + 1,
                      SPINNER_CY_PX + reach + 1},
                     WHOLE_CANVAS);
}

PixelRect progress_bar_reach() {
    // The track's pixel box and its right column and bottom row, and a margin of one.
    return {BAR_X1 * S - 1, BAR_Y1 * S - 1, BAR_X2 * S + 2, BAR_Y2 * S + 2};
}

}  // namespace vornel::shell::splash
