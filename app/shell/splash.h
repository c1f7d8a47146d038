// The in-process animated splash: a borderless, always-on-top window that takes no focus,
// centred on the screen, showing the start-up card of splash_drawing.h with a progress
// percentage that rises over the first 1.8 seconds.
//
// The splash runs its window, its event pump and its frame loop on a background thread of
// its own, over a splash surface of the platform layer (platform/splash_surface.h), which
// has its own connection to the display: the main thread's GTK never shares it. The
// start-up never starts this splash (the launcher's splash serves instead); the shell
// stops it at fixed points, which does nothing while none was started.
//
// The window's class and title name it "VornelSmoothSplashWindow" and "VornelSplash"; its
// region is the card's rounded rectangle. When the surface gives per-pixel alpha every
// pixel carries its own alpha; otherwise the frame is shown opaque, its translucent pixels
// darkened as if over black, inside the same rounded region.
#pragma once

#include "core/clock.h"
#include "platform/splash_surface.h"

#include <functional>
#include <memory>
#include <mutex>
#include <string>

namespace vornel::shell {

struct AppContext;
namespace splash {
class SplashRenderer;
}

inline constexpr const char* SPLASH_WINDOW_CLASS = "VornelSmoothSplashWindow";
inline constexpr const char* SPLASH_WINDOW_TITLE = "VornelSplash";
inline constexpr int SPLASH_DEFAULT_WIDTH = 780;
inline constexpr int SPLASH_DEFAULT_HEIGHT = 520;

// ---- Frame and window arithmetic ----

// The frame loop's whole percentage after `elapsed` seconds: rises linearly from 0 to 95
// over the first 1.8 s (dividing before multiplying), then stays at 95.
int splash_loop_progress(double elapsed);

struct SplashPoint {
    int x = 0, y = 0;
    bool operator==(const SplashPoint&) const = default;
};
// Where a window of w x h goes on a screen of sw x sh: centred, never at a negative position.
SplashPoint splash_position(int screen_width, int screen_height, int width, int height,
                            double offset_y = 0);

// The window's rounded region: the card of the 780 x 514 design canvas scaled to the window
// (multiplying before dividing), corner radius at least 8. Right and bottom are exclusive.
using SplashRegion = platform::SplashRegion;
SplashRegion splash_region(int width, int height);

// The window's constant alpha: opacity truncated and clamped to 0..255.
int splash_constant_alpha(double opacity);

// One frame onto the surface, as the frame loop puts it there: the renderer's frame for
// the progress and the time, premultiplied with the constant alpha (full without per-pixel
// alpha), with the window centred on the screen again and `offset_y` lower.
void paint_splash_frame(platform::SplashSurface& surface, splash::SplashRenderer& renderer,
                        double progress, double elapsed, double opacity = 255, double offset_y = 0);

// ---- The splash window ----

// One showing of the splash: construct, start, stop. Nothing is reset, so an object serves
// one showing.
class SmoothSplash {
  public:
    struct Options {
        std::string display;           // display name; empty: $DISPLAY
        core::Clock* clock = nullptr;  // frame loop time and pauses; null: the system clock
        platform::SplashSurfaceOpener open_surface;  // null: the X11 surface
        // Called on the splash thread after each frame was put on the window (tests).
        std::function<void(int progress, double elapsed)> on_frame;
    };

    explicit SmoothSplash(int max_width = SPLASH_DEFAULT_WIDTH,
                          int max_height = SPLASH_DEFAULT_HEIGHT);
    SmoothSplash(int max_width, int max_height, Options options);
    // Asks the splash thread to end and waits for it at most 1.0 s.
    ~SmoothSplash();
    SmoothSplash(const SmoothSplash&) = delete;
    SmoothSplash& operator=(const SmoothSplash&) = delete;

    // Starts the splash thread unless it is running (then true at once), waits at most
    // 1.0 s for the window to show and returns whether the window exists at that moment.
    bool start();
    // Hides the window; the frame loop goes on. Never fails.
    void hide() noexcept;
    // Ends the frame loop; with `immediate`, hides the window first, so the final frame goes
    // into the hidden window. Then waits at most 1.0 s for the splash thread. Never fails.
    void stop(bool immediate = true) noexcept;

    int width() const;
    int height() const;
    // The surface's window while it exists, else 0.
    unsigned long window() const;
    bool stopped() const;

    struct State;  // shared with the splash thread, which may outlive this object

  private:
    std::shared_ptr<State> state_;
};

// ---- The shell's one splash (_smooth_splash, _smooth_splash_started_at) ----

// The slot for the process's splash: empty at start, set once by a successful start and
// never cleared. Tests make their own slots.
class SmoothSplashSlot {
  public:
    using Factory = std::function<std::shared_ptr<SmoothSplash>()>;
    // factory: makes the splash to start; empty: a 780 x 520 SmoothSplash on $DISPLAY.
    explicit SmoothSplashSlot(Factory factory = {});

    // _start_smooth_splash: makes and starts a splash; on success keeps it, notes the
    // wall-clock time, calls close_splash and returns true. Returns false, keeping nothing
    // and calling nothing, when the splash cannot be made or started; never throws.
    bool start(const std::function<void()>& close_splash, const core::Clock& clock);
    // _stop_smooth_splash: stops the kept splash (immediate), if any. Never throws.
    void stop() noexcept;

    std::shared_ptr<SmoothSplash> splash() const;  // null until a start succeeded
    double started_at() const;                     // seconds since the epoch; 0 until then

  private:
    Factory factory_;
    mutable std::mutex mutex_;
    std::shared_ptr<SmoothSplash> splash_;
    double started_at_ = 0;
};

// The process's slot.
SmoothSplashSlot& smooth_splash_slot();

// Starts the process's splash; on success closes the boot splash (_close_splash(ctx)).
bool _start_smooth_splash(AppContext& ctx);
// Stops the process's splash; does nothing when none was started.
void _stop_smooth_splash();
// _smooth_splash_started_at: wall-clock seconds when the process's splash was shown; 0 if never.
double _smooth_splash_started_at();

}  // namespace vornel::shell
