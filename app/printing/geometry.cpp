/*
 * Converts a page size in millimetres to device pixels and centres it in the printable area,
 * shifted by offsets given in editor pixels. place takes the target that print_target returns.
 */
#include "printing/geometry.h"

#include "printing/printing.h"

#include <cmath>
#include <stdexcept>

namespace vornel::printing {

namespace {

// Pixel figures beyond this cannot be held exactly; no real size comes near it.
constexpr double LARGEST_PIXEL_FIGURE = 1e15;

long long whole_pixels(double value, const char* what) {
    const double truncated = std::trunc(value);
    // The negated test also rejects NaN and infinities, since they compare false.
    if (!(std::fabs(truncated) < LARGEST_PIXEL_FIGURE)) throw std::domain_error(what);
    return static_cast<long long>(truncated);
}

// Halves while rounding toward negative infinity: -3 gives -2. A page one odd pixel larger than
// the printable area therefore leans left and up.
long long floor_div2(long long difference) {
    return difference >= 0 ? difference / 2 : -((-difference + 1) / 2);
}

long long offset_pixels(double offset, int dpi) {
    const double factor = (dpi / MM_PER_INCH) / EDITOR_PX_PER_MM;
    return whole_pixels(offset * factor, "打印偏移超出范围");
}

}  // namespace

PrintTarget print_target(const platform::DeviceCaps& caps, double w_mm, double h_mm) {
    PrintTarget t;
    // A zero or negative reported figure falls back: resolution to FALLBACK_DPI, printable size to
    // the target size, which then centres at 0.
    t.dpi_x = caps.dpi_x > 0 ? caps.dpi_x : FALLBACK_DPI;
    t.dpi_y = caps.dpi_y > 0 ? caps.dpi_y : FALLBACK_DPI;
    t.target_w = whole_pixels((w_mm / MM_PER_INCH) * t.dpi_x, "打印尺寸超出范围");
    t.target_h = whole_pixels((h_mm / MM_PER_INCH) * t.dpi_y, "打印尺寸超出范围");
    t.printable_w = caps.printable_w > 0 ? caps.printable_w : t.target_w;
    t.printable_h = caps.printable_h > 0 ? caps.printable_h : t.target_h;
    return t;
}

Placement place(const PrintTarget& t, double offset_x, double offset_y) {
    Placement p;
    p.start_x = floor_div2(t.printable_w - t.target_w);
    p.start_y = floor_div2(t.printable_h - t.target_h);
    p.final_offset_x = offset_pixels(offset_x, t.dpi_x);
    p.final_offset_y = offset_pixels(offset_y, t.dpi_y);
    const long long draw_x = p.start_x + p.final_offset_x;
    const long long draw_y = p.start_y + p.final_offset_y;
    p.dest = {draw_x, draw_y, draw_x + t.target_w, draw_y + t.target_h};
    return p;
}

}  // namespace vornel::printing
