// The splash frame: 780 × 514 pixels of cairo ARGB32 (premultiplied alpha), painted at every
// tick from the launcher state; the window's draw handler only puts it on the screen.
//
// For now the frame is the card alone: its rounded rectangle filled with the theme's first
// card colour, the rest transparent.
#pragma once

#include "launcher/state.h"

#include <cairo.h>

#include <cstdint>

namespace vornel::launcher {

inline constexpr int FRAME_WIDTH = 780;
inline constexpr int FRAME_HEIGHT = 514;

struct CardGeometry {
    double x = 18, y = 16, width = 744, height = 482, radius = 28;
};
inline constexpr CardGeometry CARD{};

// ARGB, alpha first.
inline constexpr std::uint32_t LIGHT_CARD_COLOUR = 0xFFEFF4FA;
inline constexpr std::uint32_t DARK_CARD_COLOUR = 0xFF081020;

// The closed path of a rounded rectangle: four quarter arcs of a circle of diameter 2r in the
// corners, from the top-left corner (180°) clockwise through the top-right, bottom-right and
// bottom-left ones.
void rounded_rectangle_path(cairo_t* cr, double x, double y, double width, double height,
                            double radius);

class SplashPainter {
  public:
    SplashPainter();
    ~SplashPainter();
    SplashPainter(const SplashPainter&) = delete;
    SplashPainter& operator=(const SplashPainter&) = delete;

    // Renders the whole frame for `elapsed_ms` since the start.
    void paint(const LauncherState& state, std::uint64_t elapsed_ms);
    cairo_surface_t* frame() const { return frame_; }

    // The card's outline as a one-bit mask (for a window that cannot be translucent).
    static cairo_surface_t* card_mask();  // the caller destroys it

  private:
    cairo_surface_t* frame_;
};

}  // namespace vornel::launcher
