// Looks for the main program's window among the X server's top-level windows.
//
// With a window manager running (one that announces itself through
// _NET_SUPPORTING_WM_CHECK), the windows are its _NET_CLIENT_LIST; without one (as under a
// bare Xvfb) the root's children and one level below them. A window qualifies when its
// _NET_WM_PID is the child's, it is viewable, it has no WM_TRANSIENT_FOR (no owner), it is
// no tool window (type normal, dialog or none, and no _NET_WM_STATE_SKIP_TASKBAR), and its
// title (_NET_WM_NAME, else WM_NAME; the first 255 characters) is not empty.
//
// The main window is an X11 window (XWayland under Wayland), so this is the launcher's own
// Xlib code on a connection of its own.
#pragma once

#include <sys/types.h>

#include <memory>
#include <string>

namespace vornel::launcher {

class WindowProbe {
  public:
    // Opens its own connection to the display (nullptr: $DISPLAY). A probe that cannot
    // connect finds nothing.
    explicit WindowProbe(const char* display_name = nullptr);
    ~WindowProbe();
    WindowProbe(const WindowProbe&) = delete;
    WindowProbe& operator=(const WindowProbe&) = delete;

    bool connected() const;
    // True when a qualifying window of process `pid` exists now.
    bool has_main_window(pid_t pid);

  private:
    struct Impl;
    std::unique_ptr<Impl> impl_;
};

}  // namespace vornel::launcher
