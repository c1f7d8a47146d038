/*
 * Draws text lines with pango onto a white cairo image surface, then copies its pixels into an RGB
 * image, one line at a fixed step below the last; a fontconfig lookup tells tests whether the page
 * font is there.
 */
#include "support/rendered_text.h"

#include <fontconfig/fontconfig.h>
#include <pango/pangocairo.h>

#include <memory>
#include <stdexcept>

namespace vornel::test {

image::Image render_text_page(const std::vector<std::string>& lines, const TextPage& page) {
    std::unique_ptr<cairo_surface_t, decltype(&cairo_surface_destroy)> surface(
        cairo_image_surface_create(CAIRO_FORMAT_RGB24, page.width, page.height),
        cairo_surface_destroy);
    // cairo returns an error surface instead of null, so a failure shows only in its status.
    if (cairo_surface_status(surface.get()) != CAIRO_STATUS_SUCCESS)
        throw std::runtime_error("cairo surface");
    std::unique_ptr<cairo_t, decltype(&cairo_destroy)> cr(cairo_create(surface.get()),
                                                          cairo_destroy);
    cairo_set_source_rgb(cr.get(), 1, 1, 1);
    cairo_paint(cr.get());
    cairo_set_source_rgb(cr.get(), 0, 0, 0);

    std::unique_ptr<PangoLayout, decltype(&g_object_unref)> layout(
        pango_cairo_create_layout(cr.get()), g_object_unref);
    std::unique_ptr<PangoFontDescription, decltype(&pango_font_description_free)> font(
        pango_font_description_from_string(PAGE_FONT), pango_font_description_free);
    // Pango sizes are in units of 1/PANGO_SCALE, so this makes the font font_px device pixels
    // tall.
    pango_font_description_set_absolute_size(font.get(), page.font_px * PANGO_SCALE);
    pango_layout_set_font_description(layout.get(), font.get());
    double y = page.margin;
    for (const std::string& line : lines) {
        pango_layout_set_text(layout.get(), line.c_str(), static_cast<int>(line.size()));
        cairo_move_to(cr.get(), page.margin, y);
        pango_cairo_show_layout(cr.get(), layout.get());
        // With the defaults the pitch is 28 × 1.8 = 50.4 px, so lines start at y 80, 130.4, 180.8
        // and so on; lines that fall below the page are clipped.
        y += page.font_px * page.line_spacing;
    }
    cairo_surface_flush(surface.get());

    image::Image out(page.width, page.height, 3);
    const unsigned char* data = cairo_image_surface_get_data(surface.get());
    // Rows may be padded, so each row starts at row × stride and not at row × width × 4.
    const int stride = cairo_image_surface_get_stride(surface.get());
    for (int row = 0; row < page.height; ++row) {
        // RGB24 keeps each pixel in a native 32-bit word: red in bits 16–23, green in 8–15, blue
        // in 0–7, and the top byte unused.
        const auto* px = reinterpret_cast<const std::uint32_t*>(data + row * stride);
        for (int x = 0; x < page.width; ++x) {
            out.at(x, row, 0) = static_cast<std::uint8_t>(px[x] >> 16);
            out.at(x, row, 1) = static_cast<std::uint8_t>(px[x] >> 8);
            out.at(x, row, 2) = static_cast<std::uint8_t>(px[x]);
        }
    }
    return out;
}

bool page_font_installed() {
    FcPattern* pattern = FcNameParse(reinterpret_cast<const FcChar8*>(PAGE_FONT));
    FcObjectSet* objects = FcObjectSetBuild(FC_FAMILY, nullptr);
    FcFontSet* fonts = FcFontList(nullptr, pattern, objects);
    // Any family match counts as installed; a null set from a failed lookup counts as absent.
    const bool found = fonts && fonts->nfont > 0;
    if (fonts) FcFontSetDestroy(fonts);
    FcObjectSetDestroy(objects);
    FcPatternDestroy(pattern);
    return found;
}

}  // namespace vornel::test
