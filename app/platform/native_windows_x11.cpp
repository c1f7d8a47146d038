// NativeWindows over libX11.
#include "platform/native_windows.h"

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>

#include <atomic>
#include <cstring>
#include <vector>

namespace vornel::platform {

namespace {

constexpr long NET_WM_STATE_ADD = 1;
constexpr long SOURCE_APPLICATION = 1;

// Xlib's default error handler ends the process, and a window may vanish between finding it
// and acting on it. Errors on our own connection are ignored; errors on any other
// connection (the window host's) go to the handler that was there before.
std::atomic<Display*> g_quiet_display{nullptr};
XErrorHandler g_previous_handler = nullptr;

int quiet_error_handler(Display* display, XErrorEvent* event) {
    if (display == g_quiet_display.load()) return 0;
    return g_previous_handler ? g_previous_handler(display, event) : 0;
}

class X11NativeWindows final : public NativeWindows {
public:
    explicit X11NativeWindows(Display* display) : display_(display) {
        g_quiet_display = display_;
        XErrorHandler previous = XSetErrorHandler(quiet_error_handler);
        if (previous != quiet_error_handler) g_previous_handler = previous;
    }
    ~X11NativeWindows() override {
        XSync(display_, False);  // deliver pending errors while they are still ignored
        g_quiet_display = nullptr;
        XCloseDisplay(display_);
    }

    std::optional<Id> find_by_title(const std::string& title) override {
        const Window root = DefaultRootWindow(display_);
        for (Window top : children(root)) {
            if (window_title(top) == title) return top;
            // Under a window manager the client window sits inside its frame.
            for (Window inner : children(top))
                if (window_title(inner) == title) return inner;
        }
        return std::nullopt;
    }

    void hide(Id window) override {
        XUnmapWindow(display_, window);
        XFlush(display_);
    }

    std::pair<int, int> screen_size() override {
        const int screen = DefaultScreen(display_);
        return {DisplayWidth(display_, screen), DisplayHeight(display_, screen)};
    }

    void move_resize(Id window, int x, int y, int width, int height) override {
        XMoveResizeWindow(display_, window, x, y, static_cast<unsigned>(width),
                          static_cast<unsigned>(height));
        XFlush(display_);
    }

    void show_maximized(Id window) override {
        XMapRaised(display_, window);
        send_to_window_manager(window, "_NET_WM_STATE", NET_WM_STATE_ADD,
                               atom("_NET_WM_STATE_MAXIMIZED_VERT"),
                               atom("_NET_WM_STATE_MAXIMIZED_HORZ"));
        XFlush(display_);
    }

    void bring_to_front(Id window) override {
        if (window_manager_running()) {
            send_to_window_manager(window, "_NET_ACTIVE_WINDOW", SOURCE_APPLICATION, CurrentTime, 0);
        } else {
            XMapRaised(display_, window);
            XSetInputFocus(display_, window, RevertToParent, CurrentTime);
        }
        XFlush(display_);
    }

private:
    Atom atom(const char* name) { return XInternAtom(display_, name, False); }

    std::vector<Window> children(Window parent) {
        Window root_return = 0, parent_return = 0;
        Window* list = nullptr;
        unsigned int count = 0;
        std::vector<Window> result;
        if (XQueryTree(display_, parent, &root_return, &parent_return, &list, &count) && list) {
            result.assign(list, list + count);
            XFree(list);
        }
        return result;
    }

    std::string window_title(Window window) {
        Atom type = 0;
        int format = 0;
        unsigned long items = 0, after = 0;
        unsigned char* data = nullptr;
        std::string title;
        if (XGetWindowProperty(display_, window, atom("_NET_WM_NAME"), 0, 1024, False,
                               atom("UTF8_STRING"), &type, &format, &items, &after, &data) == Success &&
            data) {
            title.assign(reinterpret_cast<char*>(data), items);
            XFree(data);
            if (!title.empty()) return title;
        }
        char* name = nullptr;
        if (XFetchName(display_, window, &name) && name) {
            title = name;
            XFree(name);
        }
        return title;
    }

    bool window_manager_running() {
        Atom type = 0;
        int format = 0;
        unsigned long items = 0, after = 0;
        unsigned char* data = nullptr;
        const bool found =
            XGetWindowProperty(display_, DefaultRootWindow(display_), atom("_NET_SUPPORTING_WM_CHECK"),
                               0, 1, False, XA_WINDOW, &type, &format, &items, &after, &data) == Success &&
            data && items > 0;
        if (data) XFree(data);
        return found;
    }

    void send_to_window_manager(Window window, const char* message, long l0, long l1, long l2) {
        XEvent event;
        std::memset(&event, 0, sizeof event);
        event.xclient.type = ClientMessage;
        event.xclient.window = window;
        event.xclient.message_type = atom(message);
        event.xclient.format = 32;
        event.xclient.data.l[0] = l0;
        event.xclient.data.l[1] = l1;
        event.xclient.data.l[2] = l2;
        XSendEvent(display_, DefaultRootWindow(display_), False,
                   SubstructureRedirectMask | SubstructureNotifyMask, &event);
    }

    Display* display_;
};

}  // namespace

std::unique_ptr<NativeWindows> make_x11_native_windows() {
    Display* display = XOpenDisplay(nullptr);
    if (display == nullptr) throw NativeWindowsError("cannot open the X display");
    return std::make_unique<X11NativeWindows>(display);
}

}  // namespace vornel::platform
