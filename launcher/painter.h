// The splash frame: 780 × 514 pixels of cairo ARGB32 (premultiplied alpha), painted at every
// tick from a copy of the launcher state; the window's draw handler only puts it on the
// screen. The frame holds the card (built once), the spinner, the two status lines, the
// progress bar with its shine and the percentage.
#pragma once

#include "launcher/state.h"

#include <cairo.h>
#include <pango/pangocairo.h>

#include <cstdint>
#include <string>

namespace vornel::launcher {

inline constexpr int FRAME_WIDTH = 780;
inline constexpr int FRAME_HEIGHT = 514;

struct CardGeometry {
    double x = 18, y = 16, width = 744, height = 482, radius = 28;
};
inline constexpr CardGeometry CARD{};

// The colours of one theme, ARGB, alpha first.
struct SplashColours {
    std::uint32_t card_first, card_second, outline, grid, corner_marks, halo, main_arc, second_arc,
        outer_arc, centre_dot, small_dot, tiny_dot, main_text, secondary_text, track, fill, shine,
        percentage;
};

inline constexpr SplashColours LIGHT_COLOURS{
    0xFFEFF4FA, 0xFFE7EEF8, 0x3C3B82F6, 0x0E0F172A, 0xC83B82F6, 0x102563EB,
    0xFF3B82F6, 0x7860A5FA, 0xBE22D3EE, 0xFF3B82F6, 0xDC60A5FA, 0xB422D3EE,
    0xFF0F172A, 0xFF64748B, 0xFFDBE4F0, 0xFF3B82F6, 0x46FFFFFF, 0xFF2563EB};
inline constexpr SplashColours DARK_COLOURS{
    0xFF081020, 0xFF0E1E3A, 0x3C3B82F6, 0x0A3B82F6, 0xC83B82F6, 0x1C2563EB,
    0xFF3B82F6, 0x7860A5FA, 0xBE22D3EE, 0xFFBFDBFE, 0xDC60A5FA, 0xB422D3EE,
    0xFFF1F5F9, 0xFF64748B, 0xFF1E293B, 0xFF3B82F6, 0x46FFFFFF, 0xFF93C5FD};

inline constexpr const char* SPLASH_FONT_FAMILY = "Noto Sans CJK SC";
inline constexpr int MAIN_TEXT_PX = 24;
inline constexpr int SECONDARY_TEXT_PX = 11;
inline constexpr int PERCENTAGE_PX = 12;
inline constexpr double MAIN_TEXT_Y = 298;
inline constexpr double SECONDARY_TEXT_Y = 334;
inline constexpr double TEXT_BOX_HEIGHT = 80;
inline constexpr double BAR_X = 250, BAR_Y = 378, BAR_WIDTH = 280, BAR_HEIGHT = 6;
inline constexpr double SHINE_WIDTH = 70;
inline constexpr double PROGRESS_EASING = 0.16;
inline constexpr double PERCENTAGE_X = 540, PERCENTAGE_Y = 370;

// What a frame is painted from: a copy taken from the state.
struct FrameInput {
    StatusTexts texts;
    int progress_target = 0;
    bool light_theme = false;
};

// The closed path of a rounded rectangle: four quarter arcs of a circle of diameter 2r in the
// corners, from the top-left corner (180°) clockwise through the top-right, bottom-right and
// bottom-left ones.
void rounded_rectangle_path(cairo_t* cr, double x, double y, double width, double height,
                            double radius);

// The spinner's angle in degrees: (elapsed / 7) mod 360.
double spinner_angle(std::uint64_t elapsed_ms);
// The shine's left edge: 180 + 350 × ((elapsed mod 1400) / 1400).
double shine_x(std::uint64_t elapsed_ms);

class SplashPainter {
  public:
    SplashPainter();
    ~SplashPainter();
    SplashPainter(const SplashPainter&) = delete;
    SplashPainter& operator=(const SplashPainter&) = delete;

    // Renders the whole frame for `elapsed_ms` since the start. Writes only the shown
    // progress.
    void paint(const LauncherState& state, std::uint64_t elapsed_ms);
    void paint(const FrameInput& input, std::uint64_t elapsed_ms);
    cairo_surface_t* frame() const { return frame_; }
    double shown_progress() const { return shown_; }

    // The card's outline as a one-bit mask (for a window that cannot be translucent).
    static cairo_surface_t* card_mask();  // the caller destroys it

  private:
    cairo_surface_t* card(bool light);
    void centred_line(cairo_t* cr, const std::string& text, double y,
                      const PangoFontDescription* font, std::uint32_t colour);

    cairo_surface_t* frame_;
    cairo_surface_t* cards_[2] = {nullptr, nullptr};  // dark, light; built at first use
    PangoFontDescription* main_font_;
    PangoFontDescription* secondary_font_;
    PangoFontDescription* percentage_font_;
    double shown_ = 0;
};

}  // namespace vornel::launcher
