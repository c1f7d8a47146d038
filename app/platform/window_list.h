// The desktop's top-level windows with what the single-instance step needs to know of each
// (title, visibility, owning process), and bringing one of them to the front.
//
// On X11: the children of the root window from XQueryTree (so it works with no window
// manager, as under Xvfb); under a window manager each client window sits one level down,
// inside its frame. Titles come from _NET_WM_NAME, else WM_NAME; the process from
// _NET_WM_PID. The list runs from the top of the stacking order down, as the system's own
// enumeration does. A minimised (iconic) window counts as visible, as it does on Windows.
// Raising asks the window manager through _NET_ACTIVE_WINDOW when one runs, else maps and
// raises the window and gives it the focus.
//
// make_x11_window_list() gives the real one; FakeWindowList (platform/fake_window_list.h)
// is scripted by tests.
#pragma once

#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

namespace vornel::platform {

struct TopLevelWindow {
    unsigned long id = 0;
    std::string title;       // empty when it has none
    bool visible = false;    // shown (minimised included)
    bool minimized = false;  // iconic
    int pid = 0;             // the owning process; 0 when the window does not say
};

struct WindowListError : std::runtime_error {
    using std::runtime_error::runtime_error;
};

class WindowList {
public:
    virtual ~WindowList() = default;
    // Every top-level window, topmost first. Throws WindowListError when the desktop cannot
    // be asked.
    virtual std::vector<TopLevelWindow> windows() = 0;
    // Restores a minimised window. Throws WindowListError.
    virtual void restore(unsigned long window) = 0;
    // Brings the window to the front and gives it the focus; false when that was refused
    // (the window went away, the window manager declined).
    virtual bool bring_to_foreground(unsigned long window) = 0;
};

// Connects to the display of that name (null: the one named by DISPLAY); throws
// WindowListError when there is none.
std::unique_ptr<WindowList> make_x11_window_list(const char* display_name = nullptr);

}  // namespace vornel::platform
