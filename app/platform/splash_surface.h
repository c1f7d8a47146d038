// A splash window on the desktop: borderless, kept above the other windows, left out of task
// bars, never taking the focus, shaped to a rounded rectangle, and showing whole frames that
// its owner pushes, the last one staying on screen until the next.
//
// What an implementation must do:
// - A surface is a connection of its own to the display (opening one never disturbs another
//   toolkit's connection in the process), with at most one window. open_*() returns null
//   when the display cannot be reached; create_window() returns false when the window
//   cannot be made, and the surface is then only fit to be destroyed.
// - Errors of the surface's own requests (a hide meeting a window being destroyed, a
//   missing extension) stay on its connection: they never end the process. A lost
//   connection never ends the process either: the calls that say so throw
//   SplashSurfaceError, and the owner gives the surface up.
// - Frames are premultiplied blue, green, red, alpha bytes, rows top to bottom without
//   gaps. With per-pixel alpha each pixel keeps its own alpha; without it the frame is shown
//   opaque, its translucent pixels darkened as if over black (what premultiplied colour
//   shows when the alpha is dropped), inside the same rounded region.
// - One thread drives the surface; hide() alone may be called from another thread while it
//   does, and the owner keeps hide() apart from destroy() and from the surface's end.
//
// open_x11_splash_surface() (platform/x11/) is the real one; FakeSplashSurfaces
// (platform/testing/fake_splash_surface.h) records what was done for tests.
//
// On X11 the window is a managed one of type _NET_WM_WINDOW_TYPE_SPLASH with the states
// _NET_WM_STATE_ABOVE, _SKIP_TASKBAR and _SKIP_PAGER, no decorations (_MOTIF_WM_HINTS),
// WM_HINTS input False and a zero _NET_WM_USER_TIME, so that it never takes the focus. A
// managed window rather than an override-redirect one, because staying on top is the window
// manager's to keep; without a window manager (as under Xvfb) it simply sits where it was
// placed. Its bounding shape is the rounded region (XShape, skipped when the server lacks
// the extension). When a compositing manager owns _NET_WM_CM_S<screen>, the window takes a
// 32-bit ARGB visual, which gives per-pixel alpha. A close request is WM_DELETE_WINDOW.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

namespace vornel::platform {

struct SplashSurfaceError : std::runtime_error {
    using std::runtime_error::runtime_error;
};

// What the window is: where it goes, its size (fixed) and its names.
struct SplashWindowSpec {
    int x = 0, y = 0;  // top-left corner on the screen
    int width = 0, height = 0;
    std::string window_class;  // the window's class and instance name (WM_CLASS)
    std::string title;         // its title (WM_NAME and _NET_WM_NAME)
};

// The window's rounded region: a pixel belongs to it when its centre lies inside the
// rectangle with corner circles of the radius. Right and bottom are exclusive.
struct SplashRegion {
    int left = 0, top = 0, right = 0, bottom = 0, radius = 0;
    bool operator==(const SplashRegion&) const = default;
};

class SplashSurface {
  public:
    using Id = unsigned long;
    // Closes the connection; a window still there goes with it.
    virtual ~SplashSurface() = default;

    // The screen's size in pixels.
    virtual std::pair<int, int> screen_size() const = 0;
    // Creates the window, not yet shown. Once only.
    virtual bool create_window(const SplashWindowSpec& spec) = 0;
    // The window while it exists, else 0.
    virtual Id id() const = 0;
    // Whether frames keep each pixel's alpha (decided when the window is created).
    virtual bool per_pixel_alpha() const = 0;

    // Shapes the window to the region; may throw, and the window then keeps its rectangle.
    virtual void set_region(const SplashRegion& region) = 0;
    // Puts a frame of width x height pixels on the window, where it stays until the next,
    // and moves the window's top-left corner to (x, y). Throws SplashSurfaceError.
    virtual void put_frame(const std::vector<std::uint8_t>& bgra, int width, int height, int x,
                           int y) = 0;
    // Shows the window above the others, without focus. Throws SplashSurfaceError.
    virtual void show() = 0;
    // Handles what the display sent; returns whether closing the window was asked for since
    // the last call. Never waits. Throws SplashSurfaceError.
    virtual bool poll_close_request() = 0;
    // Takes the window off the screen; from any thread (see the top). Never fails.
    virtual void hide() noexcept = 0;
    // Destroys the window; id() is 0 afterwards.
    virtual void destroy() = 0;
};

// Opens a surface on the display with this name (empty: the default display, $DISPLAY).
using SplashSurfaceOpener =
    std::function<std::unique_ptr<SplashSurface>(const std::string& display)>;

std::unique_ptr<SplashSurface> open_x11_splash_surface(const std::string& display_name);

}  // namespace vornel::platform
