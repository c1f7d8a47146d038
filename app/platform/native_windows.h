// Top-level windows of the desktop found by their title, and the few things the shell's
// fallbacks do to them: hide, place, maximize, bring to the front.
//
// On X11 the top-level windows are the children of the root window (so it works without a
// window manager, as under Xvfb); under a window manager a client window sits one level
// down, inside its frame. Titles come from _NET_WM_NAME, else WM_NAME. A window of another
// program cannot be destroyed from here (on Windows only the window's own thread may do
// that either), so hiding it is what the fallbacks can do.
//
// make_x11_native_windows() gives the real one; FakeNativeWindows
// (platform/fake_native_windows.h) records what was asked for tests.
#pragma once

#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <utility>

namespace vornel::platform {

class NativeWindows {
public:
    using Id = unsigned long;
    virtual ~NativeWindows() = default;

    // The first top-level window with exactly this title, or nothing.
    virtual std::optional<Id> find_by_title(const std::string& title) = 0;
    virtual void hide(Id window) = 0;
    // The primary screen's size in pixels; 0 for a dimension that is not known.
    virtual std::pair<int, int> screen_size() = 0;
    virtual void move_resize(Id window, int x, int y, int width, int height) = 0;
    virtual void show_maximized(Id window) = 0;
    virtual void bring_to_front(Id window) = 0;
};

struct NativeWindowsError : std::runtime_error {
    using std::runtime_error::runtime_error;
};

// Connects to the display named by DISPLAY; throws NativeWindowsError without one.
std::unique_ptr<NativeWindows> make_x11_native_windows();

}  // namespace vornel::platform
