// The splash window on GTK 3 (X11 backend): a top-level titled "VornelSplash" with the
// WM_CLASS "VornelNativeSplash", 780 × 514, centred on the primary monitor (each coordinate
// truncated and raised to 0), undecorated, kept above, not in the task bar or pager, typed
// as a splash screen and taking no focus. Under a compositor it has an RGBA visual and shows
// the frame's own transparency; without one it is opaque and shaped to the card.
//
// The draw handler only puts the painter's current frame on the window. "destroy" removes
// the timer and quits the main loop.
#pragma once

#include "launcher/painter.h"

#include <functional>
#include <memory>
#include <string>

namespace vornel::launcher {

inline constexpr const char* SPLASH_TITLE = "VornelSplash";
inline constexpr const char* SPLASH_CLASS = "VornelNativeSplash";
inline constexpr unsigned TIMER_PERIOD_MS = 20;

// Where the splash goes on a monitor of the given size: ((W − 780) / 2, (H − 514) / 2),
// truncated, and 0 where that is negative.
struct SplashPosition {
    int x = 0, y = 0;
};
SplashPosition splash_position(int monitor_width, int monitor_height);

// Prepares GTK for the launcher: the X11 backend only. False when there is no display.
bool init_gtk();

class SplashWindow {
  public:
    // Needs init_gtk(). Nothing when the window cannot be made.
    static std::unique_ptr<SplashWindow> create(const SplashPainter& painter);
    ~SplashWindow();
    SplashWindow(const SplashWindow&) = delete;
    SplashWindow& operator=(const SplashWindow&) = delete;

    // Shows the window without activating it.
    void show();
    // Calls `tick` every 20 ms until stopped or destroyed.
    void start_timer(std::function<void()> tick);
    void stop_timer();
    void queue_frame();
    void hide();
    void destroy();
    // A modal error box over the splash, with the error icon; returns once closed.
    void show_error(const std::string& message, const std::string& caption);
    // Runs the main loop until the window is destroyed.
    void run();
    // The X display the window lives on (for the window probe).
    std::string display_name() const;

  private:
    struct Impl;
    explicit SplashWindow(std::unique_ptr<Impl> impl);
    std::unique_ptr<Impl> impl_;
};

// A message box without owner (information icon); without a display the text goes to
// standard error.
void show_information_box(const std::string& message, const std::string& caption);

}  // namespace vornel::launcher
