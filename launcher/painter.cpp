/*
 * Draws the splash's frames with cairo and pango into one ARGB surface of FRAME_WIDTH by
 * FRAME_HEIGHT that the painter owns. The static background (gradient card, outline, grid and
 * corner marks) is drawn once per theme into a cached surface by card and copied at the start of
 * every paint. The spinner, the two text lines, the eased progress bar with its moving shine, and
 * the percentage are then drawn over it each time. The shown progress is kept between calls, so
 * each paint moves it only part of the way to the target.
 */
#include "launcher/painter.h"

#include <glib.h>

#include <cmath>
#include <cstdio>
#include <numbers>

namespace vornel::launcher {

namespace {

constexpr double PI = std::numbers::pi;
// A status text longer than this cannot show more than the box holds at the smallest
// font; the rest is not laid out at all, so a huge text costs no time per frame.
constexpr std::size_t TEXT_LIMIT_BYTES = 4096;

double radians(double degrees) {
    return degrees * PI / 180.0;
}

// Colours are 0xAARRGGBB, each byte scaled from 0-255 to 0-1; for example 0x80FF0000 is full red
// at alpha 128/255, about 0.5.
void set_argb(cairo_t* cr, std::uint32_t argb) {
    cairo_set_source_rgba(cr, ((argb >> 16) & 0xFF) / 255.0, ((argb >> 8) & 0xFF) / 255.0,
                          (argb & 0xFF) / 255.0, ((argb >> 24) & 0xFF) / 255.0);
}

// (x, y) is the top-left corner of the bounding square of diameter d, not the centre; the new path
// drops anything left from earlier drawing.
void fill_circle(cairo_t* cr, double x, double y, double d, std::uint32_t colour) {
    cairo_new_path(cr);
    cairo_arc(cr, x + d / 2, y + d / 2, d / 2, 0, 2 * PI);
    set_argb(cr, colour);
    cairo_fill(cr);
}

// An arc of the circle inscribed in the square (x, y, d, d), angles in degrees clockwise.
void stroke_arc(cairo_t* cr, double x, double y, double d, double start, double sweep, double width,
                cairo_line_cap_t cap, std::uint32_t colour) {
    cairo_new_path(cr);
    // cairo_arc always runs towards increasing angles, so a sweep of 260 from a-90 ends at a+170.
    cairo_arc(cr, x + d / 2, y + d / 2, d / 2, radians(start), radians(start + sweep));
    cairo_set_line_width(cr, width);
    cairo_set_line_cap(cr, cap);
    set_argb(cr, colour);
    cairo_stroke(cr);
}

// Only adds a segment to the current path, so many segments can share one stroke, colour and
// width.
void line(cairo_t* cr, double x0, double y0, double x1, double y1) {
    cairo_move_to(cr, x0, y0);
    cairo_line_to(cr, x1, y1);
}

PangoFontDescription* make_font(int px, bool bold) {
    PangoFontDescription* font = pango_font_description_new();
    pango_font_description_set_family(font, SPLASH_FONT_FAMILY);
    // An absolute size is in device units, which pango counts in PANGO_SCALE steps.
    pango_font_description_set_absolute_size(font, px * PANGO_SCALE);
    pango_font_description_set_weight(font, bold ? PANGO_WEIGHT_BOLD : PANGO_WEIGHT_NORMAL);
    return font;
}

// Valid UTF-8 of at most TEXT_LIMIT_BYTES (cut at a character boundary).
std::string displayable(const std::string& text) {
    // The text is cut to TEXT_LIMIT_BYTES before validation; glib returns a new string, which is
    // freed once copied.
    gchar* valid = g_utf8_make_valid(text.data(),
                                     static_cast<gssize>(std::min(text.size(), TEXT_LIMIT_BYTES)));
    std::string out(valid);
    g_free(valid);
    return out;
}

}  // namespace

void rounded_rectangle_path(cairo_t* cr, double x, double y, double width, double height,
                            double radius) {
    // A new sub-path keeps the first arc from being joined to an earlier current point; cairo adds
    // the straight edges between the four corner arcs.
    cairo_new_sub_path(cr);
    cairo_arc(cr, x + radius, y + radius, radius, PI, 1.5 * PI);
    cairo_arc(cr, x + width - radius, y + radius, radius, 1.5 * PI, 2 * PI);
    cairo_arc(cr, x + width - radius, y + height - radius, radius, 0, 0.5 * PI);
    cairo_arc(cr, x + radius, y + height - radius, radius, 0.5 * PI, PI);
    cairo_close_path(cr);
}

double spinner_angle(std::uint64_t elapsed_ms) {
    // One degree every 7 ms, so a full turn takes 2520 ms; 1000 ms gives 1000/7 = 142 in integer
    // division.
    return static_cast<double>((elapsed_ms / 7) % 360);
}

double shine_x(std::uint64_t elapsed_ms) {
    // Runs from x 180 to just under 530 every 1400 ms, then jumps back; 700 ms gives 180 + 175 =
    // 355.
    return 180.0 + 350.0 * (static_cast<double>(elapsed_ms % 1400) / 1400.0);
}

SplashPainter::SplashPainter()
    : frame_(cairo_image_surface_create(CAIRO_FORMAT_ARGB32, FRAME_WIDTH, FRAME_HEIGHT)),
      main_font_(make_font(MAIN_TEXT_PX, false)),
      secondary_font_(make_font(SECONDARY_TEXT_PX, false)),
      percentage_font_(make_font(PERCENTAGE_PX, true)) {}

SplashPainter::~SplashPainter() {
    for (cairo_surface_t* c : cards_)
        if (c) cairo_surface_destroy(c);
    pango_font_description_free(main_font_);
    pango_font_description_free(secondary_font_);
    pango_font_description_free(percentage_font_);
    cairo_surface_destroy(frame_);
}

// Index 0 caches the dark card and 1 the light one; each is built on first use and freed only by
// the destructor.
cairo_surface_t* SplashPainter::card(bool light) {
    cairo_surface_t*& slot = cards_[light ? 1 : 0];
    if (slot) return slot;
    const SplashColours& c = light ? LIGHT_COLOURS : DARK_COLOURS;
    slot = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, FRAME_WIDTH, FRAME_HEIGHT);
    cairo_t* cr = cairo_create(slot);
    cairo_set_antialias(cr, CAIRO_ANTIALIAS_DEFAULT);

    // The gradient is defined over the whole frame from corner to corner, repeating; its
    // lines of one colour run parallel to the other diagonal, so the top-right and
    // bottom-left corners take the middle colour.
    cairo_pattern_t* gradient = cairo_pattern_create_linear(0, 0, 1, 1);
    cairo_pattern_add_color_stop_rgba(
        gradient, 0, ((c.card_first >> 16) & 0xFF) / 255.0, ((c.card_first >> 8) & 0xFF) / 255.0,
        (c.card_first & 0xFF) / 255.0, ((c.card_first >> 24) & 0xFF) / 255.0);
    cairo_pattern_add_color_stop_rgba(
        gradient, 1, ((c.card_second >> 16) & 0xFF) / 255.0, ((c.card_second >> 8) & 0xFF) / 255.0,
        (c.card_second & 0xFF) / 255.0, ((c.card_second >> 24) & 0xFF) / 255.0);
    cairo_pattern_set_extend(gradient, CAIRO_EXTEND_REPEAT);
    cairo_matrix_t to_unit;
    // The pattern matrix maps user space to pattern space, so this stretches the unit gradient
    // from (0,0) to (1,1) over the whole frame.
    cairo_matrix_init_scale(&to_unit, 1.0 / FRAME_WIDTH, 1.0 / FRAME_HEIGHT);
    cairo_pattern_set_matrix(gradient, &to_unit);
    rounded_rectangle_path(cr, CARD.x, CARD.y, CARD.width, CARD.height, CARD.radius);
    cairo_set_source(cr, gradient);
    cairo_fill(cr);
    cairo_pattern_destroy(gradient);

    cairo_set_line_width(cr, 1);
    rounded_rectangle_path(cr, 20, 18, 740, 478, 27);
    set_argb(cr, c.outline);
    cairo_stroke(cr);

    // Vertical lines every 42 px from x 60 to 732, and horizontal lines from y 50 to 470, all
    // stroked in one pass.
    for (int x = 60; x < 740; x += 42) line(cr, x, 26, x, 488);
    for (int y = 50; y < 484; y += 42) line(cr, 26, y, 754, y);
    set_argb(cr, c.grid);
    cairo_set_line_width(cr, 1);
    cairo_stroke(cr);

    // Each pair forms an L-shaped bracket, 36 px wide and 20 px tall, meeting at one of the four
    // corner points.
    line(cr, 42, 42, 78, 42);
    line(cr, 42, 42, 42, 62);
    line(cr, 738, 42, 702, 42);
    line(cr, 738, 42, 738, 62);
    line(cr, 42, 472, 78, 472);
    line(cr, 42, 472, 42, 452);
    line(cr, 738, 472, 702, 472);
    line(cr, 738, 472, 738, 452);
    set_argb(cr, c.corner_marks);
    cairo_set_line_width(cr, 1.2);
    cairo_stroke(cr);

    cairo_destroy(cr);
    // Flushed so that the finished pixels are what later paints copy from.
    cairo_surface_flush(slot);
    return slot;
}

void SplashPainter::centred_line(cairo_t* cr, const std::string& text, double y,
                                 const PangoFontDescription* font, std::uint32_t colour) {
    // An empty line skips the layout work entirely.
    if (text.empty()) return;
    const std::string shown = displayable(text);
    PangoLayout* layout = pango_cairo_create_layout(cr);
    pango_layout_set_font_description(layout, font);
    // Laying out at the full frame width with centre alignment centres each line; word-char
    // wrapping also breaks words that are too long.
    pango_layout_set_width(layout, FRAME_WIDTH * PANGO_SCALE);
    pango_layout_set_wrap(layout, PANGO_WRAP_WORD_CHAR);
    pango_layout_set_alignment(layout, PANGO_ALIGN_CENTER);
    pango_layout_set_text(layout, shown.data(), static_cast<int>(shown.size()));
    cairo_save(cr);
    // The clip hides wrapped lines below TEXT_BOX_HEIGHT; save and restore remove it again before
    // the next drawing.
    cairo_rectangle(cr, 0, y, FRAME_WIDTH, TEXT_BOX_HEIGHT);
    cairo_clip(cr);
    cairo_move_to(cr, 0, y);
    set_argb(cr, colour);
    pango_cairo_show_layout(cr, layout);
    cairo_restore(cr);
    g_object_unref(layout);
}

void SplashPainter::paint(const LauncherState& state, std::uint64_t elapsed_ms) {
    paint(FrameInput{state.texts(), state.progress_target, state.light_theme}, elapsed_ms);
}

void SplashPainter::paint(const FrameInput& input, std::uint64_t elapsed_ms) {
    const SplashColours& c = input.light_theme ? LIGHT_COLOURS : DARK_COLOURS;
    cairo_t* cr = cairo_create(frame_);
    // CLEAR wipes the previous frame to full transparency, so pixels outside the card keep nothing
    // old; OVER then composites normally.
    cairo_set_operator(cr, CAIRO_OPERATOR_CLEAR);
    cairo_paint(cr);
    cairo_set_operator(cr, CAIRO_OPERATOR_OVER);
    cairo_set_antialias(cr, CAIRO_ANTIALIAS_DEFAULT);
    cairo_set_source_surface(cr, card(input.light_theme), 0, 0);
    cairo_paint(cr);

    // The spinner; cairo's angles turn clockwise on the screen (y grows downwards).
    const double a = spinner_angle(elapsed_ms);
    fill_circle(cr, 304, 118, 172, c.halo);
    stroke_arc(cr, 344, 158, 92, a - 90, 260, 4.2, CAIRO_LINE_CAP_ROUND, c.main_arc);
    stroke_arc(cr, 344, 158, 92, a + 190, 60, 4.0, CAIRO_LINE_CAP_ROUND, c.second_arc);
    stroke_arc(cr, 328, 142, 124, a - 20, 65, 2.0, CAIRO_LINE_CAP_BUTT, c.outer_arc);
    fill_circle(cr, 386, 200, 8, c.centre_dot);
    fill_circle(cr, 430, 156, 6, c.small_dot);
    fill_circle(cr, 338, 242, 4, c.tiny_dot);

    centred_line(cr, input.texts.main, MAIN_TEXT_Y, main_font_, c.main_text);
    centred_line(cr, input.texts.secondary, SECONDARY_TEXT_Y, secondary_font_, c.secondary_text);

    // The bar.
    cairo_new_path(cr);
    cairo_rectangle(cr, BAR_X, BAR_Y, BAR_WIDTH, BAR_HEIGHT);
    set_argb(cr, c.track);
    cairo_fill(cr);
    // The gap to the target shrinks by the same factor on every paint, so the bar glides towards
    // the target without jumping.
    shown_ += (input.progress_target - shown_) * PROGRESS_EASING;
    const double width = shown_ / 100.0 * BAR_WIDTH;
    // A fill narrower than one pixel is skipped, together with its shine.
    if (width > 1.0) {
        cairo_rectangle(cr, BAR_X, BAR_Y, width, BAR_HEIGHT);
        set_argb(cr, c.fill);
        // fill_preserve keeps the filled rectangle as the path, so the clip confines the shine to
        // the filled part of the bar.
        cairo_fill_preserve(cr);
        cairo_clip(cr);
        cairo_rectangle(cr, shine_x(elapsed_ms), BAR_Y, SHINE_WIDTH, BAR_HEIGHT);
        set_argb(cr, c.shine);
        cairo_fill(cr);
        cairo_reset_clip(cr);
    }

    char percentage[16];
    // The number shows the target, not the eased value, so it changes at once while the bar
    // catches up.
    std::snprintf(percentage, sizeof percentage, "%d%%", input.progress_target);
    PangoLayout* layout = pango_cairo_create_layout(cr);
    pango_layout_set_font_description(layout, percentage_font_);
    pango_layout_set_text(layout, percentage, -1);
    cairo_move_to(cr, PERCENTAGE_X, PERCENTAGE_Y);
    set_argb(cr, c.percentage);
    pango_cairo_show_layout(cr, layout);
    g_object_unref(layout);

    cairo_destroy(cr);
    cairo_surface_flush(frame_);
}

cairo_surface_t* SplashPainter::card_mask() {
    // One bit per pixel with no antialiasing, so each edge pixel is either inside or outside the
    // card; the caller owns the returned surface.
    cairo_surface_t* mask = cairo_image_surface_create(CAIRO_FORMAT_A1, FRAME_WIDTH, FRAME_HEIGHT);
    cairo_t* cr = cairo_create(mask);
    cairo_set_antialias(cr, CAIRO_ANTIALIAS_NONE);
    rounded_rectangle_path(cr, CARD.x, CARD.y, CARD.width, CARD.height, CARD.radius);
    cairo_set_source_rgba(cr, 0, 0, 0, 1);
    cairo_fill(cr);
    cairo_destroy(cr);
    cairo_surface_flush(mask);
    return mask;
}

}  // namespace vornel::launcher
