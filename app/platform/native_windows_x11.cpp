// NativeWindows over libX11.
#include "platform/native_windows.h"

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>

#include <algorithm>
#include <atomic>
#include <cstring>

namespace vornel::platform {

namespace {

constexpr long ICONIC_STATE = 3;               // WM_STATE of a minimised window (ICCCM)
constexpr long NET_WM_STATE_ADD = 1;           // _NET_WM_STATE: add the named states
constexpr long SOURCE_DIRECT_USER_ACTION = 2;  // _NET_ACTIVE_WINDOW: the user asked for it
constexpr long TITLE_LENGTH_LIMIT = 4096;      // in 32-bit units of the property request

// Xlib's default error handler ends the process, and any window of another program may
// vanish between listing it and acting on it. While a trap is set, errors on our own
// connection are only noted; errors on any other connection go to the handler that was in
// force before. The trap is set only for the span of one call and puts the earlier handler
// back, so it never stays in the way of the window host's own handler.
std::atomic<Display*> g_trapped_display{nullptr};
std::atomic<bool> g_error_seen{false};
XErrorHandler g_outer_handler = nullptr;

int trap_handler(Display* display, XErrorEvent* event) {
    if (display == g_trapped_display.load()) {
        g_error_seen = true;
        return 0;
    }
    return g_outer_handler ? g_outer_handler(display, event) : 0;
}

class ErrorTrap {
  public:
    explicit ErrorTrap(Display* display) : display_(display) {
        g_error_seen = false;
        g_trapped_display = display_;
        previous_ = XSetErrorHandler(trap_handler);
        g_outer_handler = previous_ == trap_handler ? nullptr : previous_;
    }
    ~ErrorTrap() {
        XSync(display_, False);  // deliver this call's errors while they are still trapped
        XSetErrorHandler(previous_);
        g_trapped_display = nullptr;
    }
    ErrorTrap(const ErrorTrap&) = delete;
    ErrorTrap& operator=(const ErrorTrap&) = delete;

    // Whether a request of this call failed so far.
    bool failed() {
        XSync(display_, False);
        return g_error_seen.load();
    }

  private:
    Display* display_;
    XErrorHandler previous_ = nullptr;
};

class X11NativeWindows final : public NativeWindows {
  public:
    explicit X11NativeWindows(Display* display) : display_(display) {}
    ~X11NativeWindows() override { XCloseDisplay(display_); }

    std::vector<TopLevelWindow> windows() override {
        ErrorTrap trap(display_);
        std::vector<TopLevelWindow> result;
        for (Window window : client_windows()) add_if_described(result, window);
        return result;
    }

    std::optional<Id> find_by_title(const std::string& wanted) override {
        ErrorTrap trap(display_);
        for (Window window : client_windows())
            if (title(window) == wanted) return window;
        return std::nullopt;
    }

    void hide(Id window) override {
        ErrorTrap trap(display_);
        XUnmapWindow(display_, window);
    }

    std::pair<int, int> screen_size() override {
        const int screen = DefaultScreen(display_);
        return {DisplayWidth(display_, screen), DisplayHeight(display_, screen)};
    }

    void move_resize(Id window, int x, int y, int width, int height) override {
        ErrorTrap trap(display_);
        XMoveResizeWindow(display_, window, x, y, static_cast<unsigned>(width),
                          static_cast<unsigned>(height));
    }

    void show_maximized(Id window) override {
        ErrorTrap trap(display_);
        XMapRaised(display_, window);
        send_to_root(window, "_NET_WM_STATE", NET_WM_STATE_ADD,
                     static_cast<long>(atom("_NET_WM_STATE_MAXIMIZED_VERT")),
                     static_cast<long>(atom("_NET_WM_STATE_MAXIMIZED_HORZ")));
    }

    void restore(Id window) override {
        ErrorTrap trap(display_);
        // Mapping an iconic client asks the window manager to show it again (ICCCM).
        XMapWindow(display_, window);
        if (trap.failed()) throw NativeWindowsError("the window cannot be restored");
    }

    bool bring_to_front(Id window) override {
        ErrorTrap trap(display_);
        if (window_manager_running()) {
            send_to_root(window, "_NET_ACTIVE_WINDOW", SOURCE_DIRECT_USER_ACTION, CurrentTime);
        } else {
            XMapRaised(display_, window);
            XSetInputFocus(display_, window, RevertToParent, CurrentTime);
        }
        return !trap.failed();
    }

  private:
    Atom atom(const char* name) { return XInternAtom(display_, name, False); }

    std::vector<Window> children_topmost_first(Window parent) {
        Window root_return = 0, parent_return = 0;
        Window* list = nullptr;
        unsigned int count = 0;
        std::vector<Window> result;
        if (XQueryTree(display_, parent, &root_return, &parent_return, &list, &count) && list) {
            result.assign(list, list + count);
            XFree(list);
        }
        // XQueryTree lists the stacking order bottom to top.
        std::reverse(result.begin(), result.end());
        return result;
    }

    // The client windows of the desktop, topmost first.
    std::vector<Window> client_windows() {
        std::vector<Window> clients;
        for (Window top : children_topmost_first(DefaultRootWindow(display_))) {
            if (is_client(top)) {
                clients.push_back(top);
                continue;
            }
            // Under a window manager the root's child is the frame; the client is inside.
            for (Window inner : children_topmost_first(top))
                if (is_client(inner)) clients.push_back(inner);
        }
        return clients;
    }

    // The 32-bit items of a property, or nothing when the window lacks it.
    std::optional<std::vector<long>> long_property(Window window, const char* name, Atom type) {
        Atom actual = 0;
        int format = 0;
        unsigned long items = 0, after = 0;
        unsigned char* data = nullptr;
        if (XGetWindowProperty(display_, window, atom(name), 0, 1024, False, type, &actual, &format,
                               &items, &after, &data) != Success)
            return std::nullopt;
        std::optional<std::vector<long>> result;
        if (data && format == 32 && actual == type) {
            const long* values =
                reinterpret_cast<const long*>(data);  // Xlib hands 32-bit items as long
            result = std::vector<long>(values, values + items);
        }
        if (data) XFree(data);
        return result;
    }

    bool has_property(Window window, const char* name) {
        Atom actual = 0;
        int format = 0;
        unsigned long items = 0, after = 0;
        unsigned char* data = nullptr;
        const bool ok =
            XGetWindowProperty(display_, window, atom(name), 0, 0, False, AnyPropertyType, &actual,
                               &format, &items, &after, &data) == Success;
        if (data) XFree(data);
        return ok && actual != None;
    }

    // A client window: one the window manager manages (WM_STATE), or, with none running, one
    // that names itself.
    bool is_client(Window window) {
        return has_property(window, "WM_STATE") || has_property(window, "_NET_WM_NAME") ||
               has_property(window, "WM_NAME");
    }

    std::string title(Window window) {
        Atom actual = 0;
        int format = 0;
        unsigned long items = 0, after = 0;
        unsigned char* data = nullptr;
        std::string text;
        if (XGetWindowProperty(display_, window, atom("_NET_WM_NAME"), 0, TITLE_LENGTH_LIMIT, False,
                               atom("UTF8_STRING"), &actual, &format, &items, &after,
                               &data) == Success &&
            data) {
            if (format == 8) text.assign(reinterpret_cast<char*>(data), items);
            XFree(data);
            if (!text.empty()) return text;
        }
        XTextProperty property{};
        if (XGetWMName(display_, window, &property) && property.value) {
            char** list = nullptr;
            int count = 0;
            if (Xutf8TextPropertyToTextList(display_, &property, &list, &count) >= Success &&
                list) {
                if (count > 0 && list[0]) text = list[0];
                XFreeStringList(list);
            }
            XFree(property.value);
        }
        return text;
    }

    void add_if_described(std::vector<TopLevelWindow>& result, Window window) {
        XWindowAttributes attributes{};
        if (!XGetWindowAttributes(display_, window, &attributes)) return;  // gone meanwhile
        TopLevelWindow entry;
        entry.id = window;
        entry.title = title(window);
        const auto state = long_property(window, "WM_STATE", atom("WM_STATE"));
        const bool iconic = state && !state->empty() && (*state)[0] == ICONIC_STATE;
        entry.minimized = iconic || has_net_state(window, "_NET_WM_STATE_HIDDEN");
        entry.visible = attributes.map_state == IsViewable || iconic;
        if (const auto pid = long_property(window, "_NET_WM_PID", XA_CARDINAL);
            pid && !pid->empty())
            entry.pid = static_cast<int>((*pid)[0]);
        result.push_back(std::move(entry));
    }

    bool has_net_state(Window window, const char* state_name) {
        const auto states = long_property(window, "_NET_WM_STATE", XA_ATOM);
        if (!states) return false;
        const long wanted = static_cast<long>(atom(state_name));
        return std::find(states->begin(), states->end(), wanted) != states->end();
    }

    bool window_manager_running() {
        const auto check =
            long_property(DefaultRootWindow(display_), "_NET_SUPPORTING_WM_CHECK", XA_WINDOW);
        return check && !check->empty() && (*check)[0] != 0;
    }

    // A client message to the window manager about `window` (EWMH).
    void send_to_root(Window window, const char* message, long l0, long l1, long l2 = 0) {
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

std::unique_ptr<NativeWindows> make_x11_native_windows(const char* display_name) {
    Display* display = XOpenDisplay(display_name);
    if (display == nullptr) throw NativeWindowsError("cannot open the X display");
    return std::make_unique<X11NativeWindows>(display);
}

}  // namespace vornel::platform
