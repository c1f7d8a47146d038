// The desktop's top-level windows: the list of them with what the single-instance step needs
// to know of each (title, visibility, owning process), finding one by its title, and what
// the shell does to them: hide, place, maximize, restore, bring to the front.
//
// On X11 the top-level windows are the children of the root window from XQueryTree (so it
// works with no window manager, as under Xvfb); under a window manager each client window
// sits one level down, inside its frame. Titles come from _NET_WM_NAME, else WM_NAME; the
// process from _NET_WM_PID. Windows are listed, and searched by title, from the top of the
// stacking order down, as the system's own enumeration does. A minimised (iconic) window
// counts as visible, as it does on Windows. Bringing to the front asks the window manager
// through _NET_ACTIVE_WINDOW when one runs, else maps and raises the window and gives it the
// focus. A window of another program cannot be destroyed from here (on Windows only the
// window's own thread may do that either), so hiding it is what the fallbacks can do.
//
// make_x11_native_windows() gives the real one; FakeNativeWindows
// (platform/testing/fake_native_windows.h) is scripted by tests and records what was asked.
#pragma once

#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

namespace vornel::platform {

struct TopLevelWindow {
    unsigned long id = 0;
    std::string title;       // empty when it has none
    bool visible = false;    // shown (minimised included)
    bool minimized = false;  // iconic
    int pid = 0;             // the owning process; 0 when the window does not say
};

struct NativeWindowsError : std::runtime_error {
    using std::runtime_error::runtime_error;
};

class NativeWindows {
  public:
    using Id = unsigned long;
    virtual ~NativeWindows() = default;

    // Every top-level window, topmost first. Throws NativeWindowsError when the desktop
    // cannot be asked.
    virtual std::vector<TopLevelWindow> windows() = 0;
    // The topmost top-level window with exactly this title, or nothing.
    virtual std::optional<Id> find_by_title(const std::string& title) = 0;
    virtual void hide(Id window) = 0;
    // The primary screen's size in pixels; 0 for a dimension that is not known.
    virtual std::pair<int, int> screen_size() = 0;
    virtual void move_resize(Id window, int x, int y, int width, int height) = 0;
    virtual void show_maximized(Id window) = 0;
    // Restores a minimised window. Throws NativeWindowsError.
    virtual void restore(Id window) = 0;
    // Brings the window to the front and gives it the focus; false when that was refused
    // (the window went away, the window manager declined).
    virtual bool bring_to_front(Id window) = 0;
};

// Connects to the display of that name (null: the one named by DISPLAY); throws
// NativeWindowsError when there is none. Errors of requests on this connection (a window
// that went away meanwhile) never end the process.
std::unique_ptr<NativeWindows> make_x11_native_windows(const char* display_name = nullptr);

}  // namespace vornel::platform
