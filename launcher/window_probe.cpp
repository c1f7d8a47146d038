#include "launcher/window_probe.h"

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>

#include <cstddef>
#include <optional>
#include <vector>

namespace vornel::launcher {

namespace {

constexpr std::size_t TITLE_CHARACTERS = 255;

// Windows come and go while they are looked at: a request on a window that has gone fails
// with BadWindow, which the default handler would turn into the end of the process. While a
// probe runs the errors are only counted. Xlib's handler is process-wide, so it is swapped
// in for the probe alone; the probe runs on the window's thread, which is also where GDK's
// own connection is read, so no other connection's error can arrive meanwhile.
int ignore_x_error(Display*, XErrorEvent*) {
    return 0;
}

class ErrorTrap {
  public:
    explicit ErrorTrap(Display* display)
        : display_(display), previous_(XSetErrorHandler(ignore_x_error)) {}
    ~ErrorTrap() {
        XSync(display_, False);  // errors of this probe's requests arrive before the swap back
        XSetErrorHandler(previous_);
    }
    ErrorTrap(const ErrorTrap&) = delete;
    ErrorTrap& operator=(const ErrorTrap&) = delete;

  private:
    Display* display_;
    int (*previous_)(Display*, XErrorEvent*);
};

// One property's items; empty when it is missing or of another type or format.
template <class Item>
std::vector<Item> property_items(Display* d, Window w, Atom property, Atom type, int format) {
    Atom actual_type = 0;
    int actual_format = 0;
    unsigned long count = 0, after = 0;
    unsigned char* data = nullptr;
    std::vector<Item> items;
    if (XGetWindowProperty(d, w, property, 0, 1L << 16, False, type, &actual_type, &actual_format,
                           &count, &after, &data) == Success &&
        data != nullptr) {
        if ((type == AnyPropertyType || actual_type == type) && actual_format == format) {
            // Format 32 items come as longs, whatever their width on the wire.
            if constexpr (sizeof(Item) == 1) {
                items.assign(data, data + count);
            } else {
                const auto* longs = reinterpret_cast<const unsigned long*>(data);
                for (unsigned long i = 0; i < count; ++i)
                    items.push_back(static_cast<Item>(longs[i]));
            }
        }
        XFree(data);
    }
    return items;
}

// The first `limit` characters of UTF-8 text (a character is a lead byte and what follows).
std::string first_characters(const std::vector<unsigned char>& bytes, std::size_t limit) {
    std::string text;
    std::size_t characters = 0;
    for (const unsigned char b : bytes) {
        if ((b & 0xC0) != 0x80 && characters++ == limit) break;
        text.push_back(static_cast<char>(b));
    }
    return text;
}

}  // namespace

struct WindowProbe::Impl {
    Display* display = nullptr;
    Atom net_client_list = 0, net_supporting_wm_check = 0, net_wm_pid = 0, net_wm_name = 0,
         utf8_string = 0, net_wm_window_type = 0, type_normal = 0, type_dialog = 0,
         net_wm_state = 0, state_skip_taskbar = 0;

    explicit Impl(const char* name) {
        display = XOpenDisplay(name);
        if (!display) return;
        auto atom = [this](const char* n) { return XInternAtom(display, n, False); };
        net_client_list = atom("_NET_CLIENT_LIST");
        net_supporting_wm_check = atom("_NET_SUPPORTING_WM_CHECK");
        net_wm_pid = atom("_NET_WM_PID");
        net_wm_name = atom("_NET_WM_NAME");
        utf8_string = atom("UTF8_STRING");
        net_wm_window_type = atom("_NET_WM_WINDOW_TYPE");
        type_normal = atom("_NET_WM_WINDOW_TYPE_NORMAL");
        type_dialog = atom("_NET_WM_WINDOW_TYPE_DIALOG");
        net_wm_state = atom("_NET_WM_STATE");
        state_skip_taskbar = atom("_NET_WM_STATE_SKIP_TASKBAR");
    }
    ~Impl() {
        if (display) XCloseDisplay(display);
    }

    // A window manager runs when the root names a check window that names itself.
    bool window_manager_runs(Window root) {
        const auto check =
            property_items<Window>(display, root, net_supporting_wm_check, XA_WINDOW, 32);
        if (check.empty()) return false;
        const auto self =
            property_items<Window>(display, check[0], net_supporting_wm_check, XA_WINDOW, 32);
        return !self.empty() && self[0] == check[0];
    }

    std::vector<Window> children(Window w) {
        Window root = 0, parent = 0, *list = nullptr;
        unsigned int count = 0;
        std::vector<Window> result;
        if (XQueryTree(display, w, &root, &parent, &list, &count) && list)
            result.assign(list, list + count);
        if (list) XFree(list);
        return result;
    }

    std::vector<Window> top_level_windows() {
        const Window root = DefaultRootWindow(display);
        if (window_manager_runs(root))
            return property_items<Window>(display, root, net_client_list, XA_WINDOW, 32);
        std::vector<Window> result;
        for (const Window w : children(root)) {
            result.push_back(w);
            for (const Window inner : children(w)) result.push_back(inner);
        }
        return result;
    }

    bool is_tool_window(Window w) {
        const auto types = property_items<Atom>(display, w, net_wm_window_type, XA_ATOM, 32);
        if (!types.empty() && types[0] != type_normal && types[0] != type_dialog) return true;
        for (const Atom state : property_items<Atom>(display, w, net_wm_state, XA_ATOM, 32))
            if (state == state_skip_taskbar) return true;
        return false;
    }

    std::string title(Window w) {
        auto bytes = property_items<unsigned char>(display, w, net_wm_name, utf8_string, 8);
        if (bytes.empty())
            bytes = property_items<unsigned char>(display, w, XA_WM_NAME, AnyPropertyType, 8);
        return first_characters(bytes, TITLE_CHARACTERS);
    }

    bool qualifies(Window w, pid_t pid) {
        const auto pids = property_items<long>(display, w, net_wm_pid, XA_CARDINAL, 32);
        if (pids.empty() || pids[0] != static_cast<long>(pid)) return false;
        XWindowAttributes attributes{};
        if (!XGetWindowAttributes(display, w, &attributes) || attributes.map_state != IsViewable)
            return false;
        Window owner = 0;
        if (XGetTransientForHint(display, w, &owner)) return false;
        if (is_tool_window(w)) return false;
        return !title(w).empty();
    }
};

WindowProbe::WindowProbe(const char* display_name) : impl_(std::make_unique<Impl>(display_name)) {}

WindowProbe::~WindowProbe() = default;

bool WindowProbe::connected() const {
    return impl_->display != nullptr;
}

bool WindowProbe::has_main_window(pid_t pid) {
    if (!impl_->display) return false;
    ErrorTrap trap(impl_->display);
    for (const Window w : impl_->top_level_windows())
        if (impl_->qualifies(w, pid)) return true;
    return false;
}

}  // namespace vornel::launcher
