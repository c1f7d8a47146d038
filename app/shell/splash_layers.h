// The drawing steps of one splash frame on the working canvas, in the order a frame is
// built: the card (everything that never changes and lies below the spinner), then the
// foreground (spinner, texts, progress bar, label and hairline). A frame built from nothing
// is draw_card() on a transparent canvas, draw_foreground() over the whole of it, and the
// resampling to the window's size; SplashRenderer keeps the card and redraws parts of the
// foreground, which is why the foreground can be drawn inside any rectangle alone.
#pragma once

#include "platform/font_faces.h"
#include "shell/splash_drawing.h"

#include <memory>
#include <string>

namespace vornel::shell::splash {

inline constexpr PixelRect WHOLE_CANVAS{0, 0, CANVAS_WIDTH, CANVAS_HEIGHT};

// The three faces of the texts, found and opened through the platform.
struct SplashFaces {
    std::unique_ptr<platform::TextFace> main, sub, percent;
    static SplashFaces open();
};

// A text placed on the working canvas: its glyphs, where its pen starts (1/64 pixel) and
// its baseline row.
struct PlacedText {
    platform::TextRun run;
    std::int64_t pen = 0;
    int baseline = 0;
    // Every pixel its glyphs cover.
    PixelRect reach() const;
};

// The title and the subtitle, centred across the canvas; the label beside the bar.
PlacedText place_title(platform::TextFace& main);
PlacedText place_subtitle(platform::TextFace& sub);
PlacedText place_percent(platform::TextFace& percent, const std::string& label);

// Base, gradient through the card mask, grid, card glows, edge, inner outline, corner
// brackets and the spinner's glow, on a transparent canvas of the working size.
void draw_card(RgbaImage& canvas);

// What the foreground of a frame shows.
struct Foreground {
    double progress = 0;
    double elapsed = 0;
    const PlacedText* title = nullptr;
    const PlacedText* subtitle = nullptr;
    const PlacedText* percent = nullptr;  // placed from percent_label(progress)
};

// Spinner, title, subtitle, progress bar, label and hairline over the canvas, drawing only
// the pixels inside clip.
void draw_foreground(RgbaImage& canvas, const Foreground& foreground, const PixelRect& clip);

// Every pixel the spinner may cover at any time, and the bar at any progress.
PixelRect spinner_reach();
PixelRect progress_bar_reach();

}  // namespace vornel::shell::splash
