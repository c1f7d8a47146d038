#include "launcher/painter.h"

#include <numbers>

namespace vornel::launcher {

namespace {

void set_argb(cairo_t* cr, std::uint32_t argb) {
    cairo_set_source_rgba(cr, ((argb >> 16) & 0xFF) / 255.0, ((argb >> 8) & 0xFF) / 255.0,
                          (argb & 0xFF) / 255.0, ((argb >> 24) & 0xFF) / 255.0);
}

}  // namespace

void rounded_rectangle_path(cairo_t* cr, double x, double y, double width, double height,
                            double radius) {
    constexpr double PI = std::numbers::pi;
    cairo_new_sub_path(cr);
    cairo_arc(cr, x + radius, y + radius, radius, PI, 1.5 * PI);
    cairo_arc(cr, x + width - radius, y + radius, radius, 1.5 * PI, 2 * PI);
    cairo_arc(cr, x + width - radius, y + height - radius, radius, 0, 0.5 * PI);
    cairo_arc(cr, x + radius, y + height - radius, radius, 0.5 * PI, PI);
    cairo_close_path(cr);
}

SplashPainter::SplashPainter()
    : frame_(cairo_image_surface_create(CAIRO_FORMAT_ARGB32, FRAME_WIDTH, FRAME_HEIGHT)) {}

SplashPainter::~SplashPainter() {
    cairo_surface_destroy(frame_);
}

void SplashPainter::paint(const LauncherState& state, std::uint64_t /*elapsed_ms*/) {
    cairo_t* cr = cairo_create(frame_);
    cairo_set_operator(cr, CAIRO_OPERATOR_CLEAR);
    cairo_paint(cr);
    cairo_set_operator(cr, CAIRO_OPERATOR_OVER);
    cairo_set_antialias(cr, CAIRO_ANTIALIAS_DEFAULT);
    rounded_rectangle_path(cr, CARD.x, CARD.y, CARD.width, CARD.height, CARD.radius);
    set_argb(cr, state.light_theme ? LIGHT_CARD_COLOUR : DARK_CARD_COLOUR);
    cairo_fill(cr);
    cairo_destroy(cr);
    cairo_surface_flush(frame_);
}

cairo_surface_t* SplashPainter::card_mask() {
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
