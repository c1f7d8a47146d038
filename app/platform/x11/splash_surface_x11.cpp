// The splash surface on X11 (platform/splash_surface.h).
//
// Every surface opens its own connection to the X server, so that nothing it does meets the
// main thread's GTK; X errors on that connection are kept on it (a per-display hook), and a
// lost connection makes the surface's calls throw instead of ending the process. Xlib is
// initialised for threads first, because the owner may hide the window from another thread
// on the same connection.
//
// Each frame is put into a fresh server-side pixmap that becomes the window's background:
// the server repaints the window from it whenever it is uncovered, as a layered window
// keeps its last bitmap, although the owner may push no frame for a long while.
#include "platform/splash_surface.h"

#include <algorithm>
#include <atomic>
#include <bit>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <new>
#include <string>
#include <vector>

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/shape.h>
// For XESetError, the per-display error hook; its min/max macros are not wanted here.
#include <X11/Xlibint.h>
#undef min
#undef max

namespace vornel::platform {

namespace {

// Motif window-manager hints: the decorations field is valid and holds none.
constexpr long MOTIF_HINTS_DECORATIONS = 1L << 1;
constexpr int MOTIF_HINTS_FIELDS = 5;

// Errors of the surface's own requests (a hide that meets a window being destroyed, a
// missing extension) are of no interest: they are dropped here, on this connection only,
// so they neither reach another connection's handler nor end the process.
int drop_error(Display*, xError*, XExtCodes*, int* result) {
    *result = 0;
    return 1;
}

// Packs premultiplied BGRA bytes into the pixel values of a TrueColor visual.
class PixelPacker {
  public:
    PixelPacker(const Visual* visual, int depth, bool with_alpha)
        : red_(visual->red_mask), green_(visual->green_mask), blue_(visual->blue_mask) {
        if (with_alpha) {
            const unsigned long all = depth >= 32 ? 0xFFFFFFFFul : ((1ul << depth) - 1);
            alpha_ = Channel(all & ~(visual->red_mask | visual->green_mask | visual->blue_mask));
        }
    }
    unsigned long pack(const std::uint8_t* bgra) const {
        return red_.put(bgra[2]) | green_.put(bgra[1]) | blue_.put(bgra[0]) | alpha_.put(bgra[3]);
    }
    // True when packing is the identity on little-endian 32-bit words (the usual ARGB
    // visual), so the bytes can be copied as they are.
    bool copies_bgra() const {
        return red_.mask == 0xFF0000ul && green_.mask == 0xFF00ul && blue_.mask == 0xFFul &&
               alpha_.mask == 0xFF000000ul;
    }

  private:
    struct Channel {
        unsigned long mask = 0;
        int shift = 0;
        unsigned long top = 0;  // largest value in the channel
        Channel() = default;
        explicit Channel(unsigned long m) : mask(m) {
            if (m == 0) return;
            shift = std::countr_zero(m);
            top = m >> shift;
        }
        unsigned long put(unsigned value) const {
            if (mask == 0) return 0;
            return ((value * top + 127) / 255) << shift;
        }
    };
    Channel red_, green_, blue_, alpha_;
};

// The region as rows of rectangles, banded top to bottom: a pixel belongs to it when its
// centre lies inside the rectangle with corner circles of the region's radius.
std::vector<XRectangle> region_rectangles(const SplashRegion& region) {
    std::vector<XRectangle> rects;
    const double r = std::min<double>(
        region.radius, std::min(region.right - region.left, region.bottom - region.top) / 2.0);
    for (int y = region.top; y < region.bottom; ++y) {
        const double cy = y + 0.5;
        double dy = 0;
        if (cy < region.top + r)
            dy = region.top + r - cy;
        else if (cy > region.bottom - r)
            dy = cy - (region.bottom - r);
        if (dy > r) continue;
        const double half = std::sqrt(r * r - dy * dy);
        const int x0 = int(std::ceil(region.left + r - half - 0.5));
        const int x1 = int(std::ceil(region.right - r + half - 0.5));
        if (x1 <= x0) continue;
        if (!rects.empty()) {
            XRectangle& last = rects.back();
            if (last.x == x0 && last.width == x1 - x0 && last.y + last.height == y) {
                ++last.height;
                continue;
            }
        }
        rects.push_back({short(x0), short(y), static_cast<unsigned short>(x1 - x0), 1});
    }
    return rects;
}

class X11SplashSurface final : public SplashSurface {
  public:
    explicit X11SplashSurface(Display* display)
        : display_(display), screen_(DefaultScreen(display)) {
        XExtCodes* codes = XAddExtension(display_);
        if (codes) XESetError(display_, codes->extension, drop_error);
        XSetIOErrorExitHandler(display_, &X11SplashSurface::connection_lost, this);
        wm_protocols_ = atom("WM_PROTOCOLS");
        wm_delete_window_ = atom("WM_DELETE_WINDOW");
    }

    ~X11SplashSurface() override {
        if (colormap_) XFreeColormap(display_, colormap_);
        XCloseDisplay(display_);
    }
    X11SplashSurface(const X11SplashSurface&) = delete;
    X11SplashSurface& operator=(const X11SplashSurface&) = delete;

    std::pair<int, int> screen_size() const override {
        return {DisplayWidth(display_, screen_), DisplayHeight(display_, screen_)};
    }

    bool create_window(const SplashWindowSpec& spec) override {
        const ::Window root = RootWindow(display_, screen_);
        visual_ = DefaultVisual(display_, screen_);
        depth_ = DefaultDepth(display_, screen_);
        XVisualInfo info{};
        if (compositor_running() && XMatchVisualInfo(display_, screen_, 32, TrueColor, &info)) {
            visual_ = info.visual;
            depth_ = 32;
            argb_ = true;
            colormap_ = XCreateColormap(display_, root, visual_, AllocNone);
        }
        XSetWindowAttributes attributes{};
        attributes.background_pixel = 0;
        attributes.border_pixel = 0;
        unsigned long mask = CWBackPixel | CWBorderPixel;
        if (colormap_) {
            attributes.colormap = colormap_;
            mask |= CWColormap;
        }
        window_ = XCreateWindow(display_, root, spec.x, spec.y, unsigned(spec.width),
                                unsigned(spec.height), 0, depth_, InputOutput, visual_, mask,
                                &attributes);
        XSync(display_, False);
        XWindowAttributes created{};
        if (!window_ || lost_ || !XGetWindowAttributes(display_, window_, &created)) return false;
        describe_window(spec);
        return true;
    }

    Id id() const override { return window_; }
    bool per_pixel_alpha() const override { return argb_; }

    // Skipped when the server has no shape extension.
    void set_region(const SplashRegion& region) override {
        int event_base = 0, error_base = 0;
        if (!XShapeQueryExtension(display_, &event_base, &error_base)) return;
        std::vector<XRectangle> rects = region_rectangles(region);
        XShapeCombineRectangles(display_, window_, ShapeBounding, 0, 0, rects.data(),
                                int(rects.size()), ShapeSet, YXBanded);
        XFlush(display_);
    }

    void put_frame(const std::vector<std::uint8_t>& bgra, int width, int height, int x,
                   int y) override {
        check_connection();
        XImage* image = XCreateImage(display_, visual_, unsigned(depth_), ZPixmap, 0, nullptr,
                                     unsigned(width), unsigned(height), 32, 0);
        if (!image) throw SplashSurfaceError("cannot make the splash frame image");
        // XDestroyImage frees the data with free().
        image->data = static_cast<char*>(std::malloc(std::size_t(image->bytes_per_line) * height));
        if (!image->data) {
            XDestroyImage(image);
            throw std::bad_alloc();
        }
        fill_image(image, bgra, width, height);
        const Pixmap pixmap =
            XCreatePixmap(display_, window_, unsigned(width), unsigned(height), unsigned(depth_));
        const GC gc = XCreateGC(display_, pixmap, 0, nullptr);
        XPutImage(display_, pixmap, gc, image, 0, 0, 0, 0, unsigned(width), unsigned(height));
        XFreeGC(display_, gc);
        XDestroyImage(image);
        XSetWindowBackgroundPixmap(display_, window_, pixmap);
        XFreePixmap(display_, pixmap);  // the window keeps it as its background
        XClearWindow(display_, window_);
        XMoveWindow(display_, window_, x, y);
        XFlush(display_);
    }

    void show() override {
        XMapRaised(display_, window_);
        XSync(display_, False);
        check_connection();
    }

    bool poll_close_request() override {
        bool close_asked = false;
        while (XPending(display_) > 0) {
            XEvent event;
            XNextEvent(display_, &event);
            if (event.type == ClientMessage && event.xclient.message_type == wm_protocols_ &&
                Atom(event.xclient.data.l[0]) == wm_delete_window_)
                close_asked = true;
        }
        check_connection();
        return close_asked;
    }

    // Withdraws the window from the screen (and from the window manager's care).
    void hide() noexcept override {
        if (!window_) return;
        XWithdrawWindow(display_, window_, screen_);
        XFlush(display_);
    }

    void destroy() override {
        if (!window_) return;
        XDestroyWindow(display_, window_);
        XSync(display_, False);
        window_ = 0;
    }

  private:
    static void connection_lost(Display*, void* self) {
        static_cast<X11SplashSurface*>(self)->lost_ = true;
    }
    void check_connection() const {
        if (lost_) throw SplashSurfaceError("the splash lost its X connection");
    }

    Atom atom(const char* name) const { return XInternAtom(display_, name, False); }

    bool compositor_running() const {
        const std::string selection = "_NET_WM_CM_S" + std::to_string(screen_);
        return XGetSelectionOwner(display_, atom(selection.c_str())) != 0;
    }

    void set_atoms(const char* property, Atom type, const std::vector<long>& values) {
        XChangeProperty(display_, window_, atom(property), type, 32, PropModeReplace,
                        reinterpret_cast<const unsigned char*>(values.data()), int(values.size()));
    }

    // Names, hints and window-manager properties: a splash kept above the others, without
    // decorations, task-bar entry or focus.
    void describe_window(const SplashWindowSpec& spec) {
        std::string instance = spec.window_class, klass = spec.window_class;
        XClassHint class_hint{instance.data(), klass.data()};
        XSetClassHint(display_, window_, &class_hint);
        XStoreName(display_, window_, spec.title.c_str());
        XChangeProperty(display_, window_, atom("_NET_WM_NAME"), atom("UTF8_STRING"), 8,
                        PropModeReplace, reinterpret_cast<const unsigned char*>(spec.title.data()),
                        int(spec.title.size()));

        XWMHints wm_hints{};
        wm_hints.flags = InputHint | StateHint;
        wm_hints.input = False;
        wm_hints.initial_state = NormalState;
        XSetWMHints(display_, window_, &wm_hints);

        XSizeHints size_hints{};
        size_hints.flags = USPosition | USSize | PMinSize | PMaxSize;
        size_hints.x = spec.x;
        size_hints.y = spec.y;
        size_hints.width = size_hints.min_width = size_hints.max_width = spec.width;
        size_hints.height = size_hints.min_height = size_hints.max_height = spec.height;
        XSetWMNormalHints(display_, window_, &size_hints);

        set_atoms("_NET_WM_WINDOW_TYPE", XA_ATOM, {long(atom("_NET_WM_WINDOW_TYPE_SPLASH"))});
        set_atoms("_NET_WM_STATE", XA_ATOM,
                  {long(atom("_NET_WM_STATE_ABOVE")), long(atom("_NET_WM_STATE_SKIP_TASKBAR")),
                   long(atom("_NET_WM_STATE_SKIP_PAGER"))});
        // A user time of 0 asks the window manager not to focus the window when it maps.
        set_atoms("_NET_WM_USER_TIME", XA_CARDINAL, {0});
        std::vector<long> motif(MOTIF_HINTS_FIELDS, 0);
        motif[0] = MOTIF_HINTS_DECORATIONS;
        set_atoms("_MOTIF_WM_HINTS", atom("_MOTIF_WM_HINTS"), motif);
        Atom protocols[] = {wm_delete_window_};
        XSetWMProtocols(display_, window_, protocols, 1);
    }

    void fill_image(XImage* image, const std::vector<std::uint8_t>& bgra, int width,
                    int height) const {
        const PixelPacker packer(visual_, depth_, argb_);
        const bool native_words =
            image->bits_per_pixel == 32 &&
            (image->byte_order == LSBFirst) == (std::endian::native == std::endian::little);
        for (int y = 0; y < height; ++y) {
            const std::uint8_t* src = bgra.data() + std::size_t(y) * width * 4;
            char* row = image->data + std::size_t(y) * image->bytes_per_line;
            if (native_words && packer.copies_bgra()) {
                std::memcpy(row, src, std::size_t(width) * 4);
            } else if (native_words) {
                for (int x = 0; x < width; ++x) {
                    const auto value = std::uint32_t(packer.pack(src + x * 4));
                    std::memcpy(row + x * 4, &value, 4);
                }
            } else {
                for (int x = 0; x < width; ++x) XPutPixel(image, x, y, packer.pack(src + x * 4));
            }
        }
    }

    Display* display_;
    int screen_;
    Visual* visual_ = nullptr;
    int depth_ = 0;
    bool argb_ = false;
    Colormap colormap_ = 0;
    ::Window window_ = 0;
    Atom wm_protocols_ = 0;
    Atom wm_delete_window_ = 0;
    std::atomic<bool> lost_{false};  // set by Xlib on whichever thread met the loss
};

}  // namespace

std::unique_ptr<SplashSurface> open_x11_splash_surface(const std::string& display_name) {
    XInitThreads();
    Display* display = XOpenDisplay(display_name.empty() ? nullptr : display_name.c_str());
    if (!display) return nullptr;
    return std::make_unique<X11SplashSurface>(display);
}

}  // namespace vornel::platform
