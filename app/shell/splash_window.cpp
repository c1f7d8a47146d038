// The animated splash window on X11: its thread, window, frame loop and stop, and the
// shell's one splash.
//
// The splash thread opens its own connection to the X server, so that nothing it does
// meets the main thread's GTK; X errors on that connection are kept on it (a per-display
// hook), and a lost connection ends the splash instead of the process. The other thread
// that touches the window is the one that stops the splash: it hides the window on the
// same connection (Xlib is initialised for threads first), under a lock that the splash
// thread also takes when it closes the connection, so a hide never meets a closed one.
//
// Each frame is put into a fresh server-side pixmap that becomes the window's background:
// the server repaints the window from it whenever it is uncovered, as a layered window
// keeps its last bitmap, although no frame is drawn between 1.8 s and the stop.
#include "shell/splash.h"

#include "core/thread.h"
#include "shell/context.h"
#include "shell/launcher_signal.h"
#include "shell/splash_drawing.h"

#include <algorithm>
#include <atomic>
#include <bit>
#include <chrono>
#include <cmath>
#include <condition_variable>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <stdexcept>
#include <vector>

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/shape.h>
// For XESetError, the per-display error hook; its min/max macros are not wanted here.
#include <X11/Xlibint.h>
#undef min
#undef max

namespace vornel::shell {

namespace {

constexpr double READY_WAIT_SECONDS = 1.0;
constexpr double STOP_WAIT_SECONDS = 1.0;
constexpr double FRAME_PAUSE_SECONDS = 0.045;
constexpr double FINAL_FRAME_SECONDS = 0.1;
constexpr int FINAL_PROGRESS = 100;
constexpr double PROGRESS_RAMP_SECONDS = 1.8;
constexpr int PROGRESS_CAP = 95;
constexpr int REGION_MIN_RADIUS = 8;
constexpr const char* SPLASH_THREAD_NAME = "smooth-splash";

// The card on the design canvas, as the window region scales it.
constexpr int CARD_LEFT = 22, CARD_TOP = 20, CARD_RIGHT = 758, CARD_BOTTOM = 494, CARD_RADIUS = 28;

// Motif window-manager hints: the decorations field is valid and holds none.
constexpr long MOTIF_HINTS_DECORATIONS = 1L << 1;
constexpr int MOTIF_HINTS_FIELDS = 5;

// A manual-reset event.
class Event {
public:
    void set() {
        {
            std::lock_guard lock(mutex_);
            set_ = true;
        }
        cv_.notify_all();
    }
    void wait_for(double seconds) {
        std::unique_lock lock(mutex_);
        cv_.wait_for(lock, std::chrono::duration<double>(seconds), [this] { return set_; });
    }

private:
    std::mutex mutex_;
    std::condition_variable cv_;
    bool set_ = false;
};

struct SplashConnectionLost : std::runtime_error {
    SplashConnectionLost() : std::runtime_error("the splash lost its X connection") {}
};

// Errors of the splash's own requests (a hide that meets a window being destroyed, a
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

}  // namespace

// ---- Frame and window arithmetic ----

int splash_loop_progress(double elapsed) {
    const double share = std::max(0.0, elapsed) / PROGRESS_RAMP_SECONDS * PROGRESS_CAP;
    return int(std::min<double>(PROGRESS_CAP, std::floor(share)));
}

SplashPoint splash_position(int screen_width, int screen_height, int width, int height,
                            double offset_y) {
    const int x = int((screen_width - width) / 2.0);
    const int y = int((screen_height - height) / 2.0) + int(offset_y);
    return {std::max(0, x), std::max(0, y)};
}

SplashRegion splash_region(int width, int height) {
    const auto scale = [](int value, int size, int design) {
        return int(std::int64_t(value) * size / design);
    };
    const double factor = std::min(double(width) / splash::DESIGN_WIDTH,
                                   double(height) / splash::DESIGN_HEIGHT);
    return {scale(CARD_LEFT, width, splash::DESIGN_WIDTH),
            scale(CARD_TOP, height, splash::DESIGN_HEIGHT),
            scale(CARD_RIGHT, width, splash::DESIGN_WIDTH),
            scale(CARD_BOTTOM, height, splash::DESIGN_HEIGHT),
            std::max(REGION_MIN_RADIUS, int(std::floor(CARD_RADIUS * factor)))};
}

int splash_constant_alpha(double opacity) {
    if (std::isnan(opacity)) return 0;
    return int(std::clamp(std::trunc(opacity), 0.0, 255.0));
}

namespace {

// The region as rows of rectangles, banded top to bottom: a pixel belongs to it when its
// centre lies inside the rectangle with corner circles of the region's radius.
std::vector<XRectangle> region_rectangles(const SplashRegion& region) {
    std::vector<XRectangle> rects;
    const double r = std::min<double>(region.radius, std::min(region.right - region.left,
                                                              region.bottom - region.top) / 2.0);
    for (int y = region.top; y < region.bottom; ++y) {
        const double cy = y + 0.5;
        double dy = 0;
        if (cy < region.top + r) dy = region.top + r - cy;
        else if (cy > region.bottom - r) dy = cy - (region.bottom - r);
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

// The splash's window and the connection it lives on; used by the splash thread only,
// apart from hide() under the state's lock.
class SplashWindow {
public:
    // Opens the connection and creates the (unmapped) window; null when either fails.
    static std::unique_ptr<SplashWindow> create(const std::string& display_name, int width,
                                                int height) {
        XInitThreads();
        Display* display = XOpenDisplay(display_name.empty() ? nullptr : display_name.c_str());
        if (!display) return nullptr;
        std::unique_ptr<SplashWindow> window(new SplashWindow(display));
        if (!window->create_window(width, height)) return nullptr;
        return window;
    }

    ~SplashWindow() {
        if (colormap_) XFreeColormap(display_, colormap_);
        XCloseDisplay(display_);
    }
    SplashWindow(const SplashWindow&) = delete;
    SplashWindow& operator=(const SplashWindow&) = delete;

    Display* display() const { return display_; }
    ::Window id() const { return window_; }
    bool per_pixel_alpha() const { return argb_; }
    int screen_width() const { return DisplayWidth(display_, screen_); }
    int screen_height() const { return DisplayHeight(display_, screen_); }

    // The rounded bounding shape; skipped when the server has no shape extension.
    void set_region(const SplashRegion& region) {
        int event_base = 0, error_base = 0;
        if (!XShapeQueryExtension(display_, &event_base, &error_base)) return;
        std::vector<XRectangle> rects = region_rectangles(region);
        XShapeCombineRectangles(display_, window_, ShapeBounding, 0, 0, rects.data(),
                                int(rects.size()), ShapeSet, YXBanded);
        XFlush(display_);
    }

    void show() {
        XMapRaised(display_, window_);
        XSync(display_, False);
        check_connection();
    }

    // Withdraws the window from the screen (and from the window manager's care).
    static void hide(Display* display, ::Window window) {
        XWithdrawWindow(display, window, DefaultScreen(display));
        XFlush(display);
    }

    void destroy() {
        if (!window_) return;
        XDestroyWindow(display_, window_);
        XSync(display_, False);
        window_ = 0;
    }

    // Puts a frame of premultiplied BGRA bytes on the window and moves the window to `at`.
    void put_frame(const std::vector<std::uint8_t>& bgra, int width, int height, SplashPoint at) {
        check_connection();
        XImage* image = XCreateImage(display_, visual_, unsigned(depth_), ZPixmap, 0, nullptr,
                                     unsigned(width), unsigned(height), 32, 0);
        if (!image) throw std::runtime_error("cannot make the splash frame image");
        // XDestroyImage frees the data with free().
        image->data = static_cast<char*>(std::malloc(std::size_t(image->bytes_per_line) * height));
        if (!image->data) {
            XDestroyImage(image);
            throw std::bad_alloc();
        }
        fill_image(image, bgra, width, height);
        const Pixmap pixmap = XCreatePixmap(display_, window_, unsigned(width), unsigned(height),
                                            unsigned(depth_));
        const GC gc = XCreateGC(display_, pixmap, 0, nullptr);
        XPutImage(display_, pixmap, gc, image, 0, 0, 0, 0, unsigned(width), unsigned(height));
        XFreeGC(display_, gc);
        XDestroyImage(image);
        XSetWindowBackgroundPixmap(display_, window_, pixmap);
        XFreePixmap(display_, pixmap);  // the window keeps it as its background
        XClearWindow(display_, window_);
        XMoveWindow(display_, window_, at.x, at.y);
        XFlush(display_);
    }

    // Handles every waiting event; returns whether a close was asked for. Never waits.
    bool pump() {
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

private:
    explicit SplashWindow(Display* display) : display_(display), screen_(DefaultScreen(display)) {
        XExtCodes* codes = XAddExtension(display_);
        if (codes) XESetError(display_, codes->extension, drop_error);
        XSetIOErrorExitHandler(display_, &SplashWindow::connection_lost, this);
        wm_protocols_ = atom("WM_PROTOCOLS");
        wm_delete_window_ = atom("WM_DELETE_WINDOW");
    }

    static void connection_lost(Display*, void* self) {
        static_cast<SplashWindow*>(self)->lost_ = true;
    }
    void check_connection() const {
        if (lost_) throw SplashConnectionLost();
    }

    Atom atom(const char* name) const { return XInternAtom(display_, name, False); }

    bool compositor_running() const {
        const std::string selection = "_NET_WM_CM_S" + std::to_string(screen_);
        return XGetSelectionOwner(display_, atom(selection.c_str())) != 0;
    }

    bool create_window(int width, int height) {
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
        const SplashPoint at = splash_position(screen_width(), screen_height(), width, height);
        window_ = XCreateWindow(display_, root, at.x, at.y, unsigned(width), unsigned(height), 0,
                                depth_, InputOutput, visual_, mask, &attributes);
        XSync(display_, False);
        XWindowAttributes created{};
        if (!window_ || lost_ || !XGetWindowAttributes(display_, window_, &created)) return false;
        describe_window(width, height, at);
        return true;
    }

    void set_atoms(const char* property, Atom type, const std::vector<long>& values) {
        XChangeProperty(display_, window_, atom(property), type, 32, PropModeReplace,
                        reinterpret_cast<const unsigned char*>(values.data()), int(values.size()));
    }

    // Names, hints and window-manager properties: a splash kept above the others, without
    // decorations, task-bar entry or focus.
    void describe_window(int width, int height, SplashPoint at) {
        XClassHint class_hint{const_cast<char*>(SPLASH_WINDOW_CLASS), const_cast<char*>(SPLASH_WINDOW_CLASS)};
        XSetClassHint(display_, window_, &class_hint);
        XStoreName(display_, window_, SPLASH_WINDOW_TITLE);
        XChangeProperty(display_, window_, atom("_NET_WM_NAME"), atom("UTF8_STRING"), 8,
                        PropModeReplace, reinterpret_cast<const unsigned char*>(SPLASH_WINDOW_TITLE),
                        int(std::strlen(SPLASH_WINDOW_TITLE)));

        XWMHints wm_hints{};
        wm_hints.flags = InputHint | StateHint;
        wm_hints.input = False;
        wm_hints.initial_state = NormalState;
        XSetWMHints(display_, window_, &wm_hints);

        XSizeHints size_hints{};
        size_hints.flags = USPosition | USSize | PMinSize | PMaxSize;
        size_hints.x = at.x;
        size_hints.y = at.y;
        size_hints.width = size_hints.min_width = size_hints.max_width = width;
        size_hints.height = size_hints.min_height = size_hints.max_height = height;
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

    void fill_image(XImage* image, const std::vector<std::uint8_t>& bgra, int width, int height) const {
        const PixelPacker packer(visual_, depth_, argb_);
        const bool native_words = image->bits_per_pixel == 32 &&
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

// ---- SmoothSplash ----

struct SmoothSplash::State {
    int width;
    int height;
    Options options;

    std::atomic<unsigned long> hwnd{0};  // the X window while it exists
    std::atomic<bool> stopped{false};
    Event ready;

    // Whether the splash thread runs; stop() waits on its end.
    std::mutex run_mutex;
    std::condition_variable run_cv;
    bool running = false;

    // The splash thread's connection while it is open (see the top of this file).
    std::mutex x_mutex;
    Display* display = nullptr;

    core::Clock& clock() const { return options.clock ? *options.clock : core::system_clock(); }

    void hide() noexcept {
        std::lock_guard lock(x_mutex);
        const unsigned long window = hwnd.load();
        if (display && window) SplashWindow::hide(display, window);
    }

    void thread_body() {
        _run();
        {
            std::lock_guard lock(run_mutex);
            running = false;
        }
        run_cv.notify_all();
    }

    // The splash thread: window, first frame, showing, frame loop, final frame, close.
    void _run() noexcept {
        std::unique_ptr<SplashWindow> window;
        try {
            window = SplashWindow::create(options.display, width, height);
            if (!window) return;  // no window: `ready` stays clear
            {
                std::lock_guard lock(x_mutex);
                display = window->display();
            }
            hwnd = window->id();
            set_region(*window);
            _paint(*window, 0, 0);
            window->show();
            ready.set();
            frame_loop(*window);
        } catch (...) {
            // A failed frame or a lost connection ends the splash; nothing is shown.
            ready.set();
        }
        close(window);
    }

    void set_region(SplashWindow& window) {
        try {
            window.set_region(splash_region(width, height));
        } catch (...) {
            // Without the region the transparent pixels around the card still shape it.
        }
    }

    void frame_loop(SplashWindow& window) {
        core::Clock& clk = clock();
        const double t0 = clk.monotonic();
        int last = -1;
        while (!stopped) {
            const double elapsed = clk.monotonic() - t0;
            const int progress = splash_loop_progress(elapsed);
            if (progress != last) {
                _paint(window, progress, elapsed);
                last = progress;
            }
            _pump(window);
            clk.sleep(core::Seconds(FRAME_PAUSE_SECONDS));
        }
        _paint(window, FINAL_PROGRESS, clk.monotonic() - t0);
        _pump(window);
        clk.sleep(core::Seconds(FINAL_FRAME_SECONDS));
    }

    // Hides and destroys the window, then closes the connection, under the lock that
    // hide() takes from other threads.
    void close(std::unique_ptr<SplashWindow>& window) noexcept {
        if (!window) return;
        std::lock_guard lock(x_mutex);
        try {
            if (window->id()) SplashWindow::hide(window->display(), window->id());
            window->destroy();
        } catch (...) {
            // Closing ignores its failures: the connection goes below either way.
        }
        hwnd = 0;
        display = nullptr;
        window.reset();
    }

    void _pump(SplashWindow& window) {
        if (window.pump()) _wndproc_close();
    }

    // The window manager's close request: the frame loop ends and closes the window.
    void _wndproc_close() { stopped = true; }

    // Renders one frame and puts it on the window, which it centres on the screen again.
    void _paint(SplashWindow& window, int progress, double elapsed, double opacity = 255,
                double offset_y = 0) {
        if (hwnd.load() == 0) return;
        const splash::RgbaImage frame = splash::render_frame(progress, elapsed, width, height);
        // Without per-pixel alpha the window cannot be translucent as a whole either.
        const int alpha = window.per_pixel_alpha() ? splash_constant_alpha(opacity) : 255;
        const std::vector<std::uint8_t> bgra = splash::premultiplied_bgra(frame, alpha);
        const SplashPoint at = splash_position(window.screen_width(), window.screen_height(),
                                               frame.width, frame.height, offset_y);
        window.put_frame(bgra, frame.width, frame.height, at);
        if (options.on_frame) options.on_frame(progress, elapsed);
    }
};

SmoothSplash::SmoothSplash(int max_width, int max_height)
    : SmoothSplash(max_width, max_height, Options{}) {}

SmoothSplash::SmoothSplash(int max_width, int max_height, Options options)
    : state_(std::make_shared<State>()) {
    state_->width = max_width;
    state_->height = max_height;
    state_->options = std::move(options);
}

SmoothSplash::~SmoothSplash() { stop(true); }

bool SmoothSplash::start() {
    {
        std::lock_guard lock(state_->run_mutex);
        if (state_->running) return true;
        state_->running = true;
    }
    try {
        core::start_thread(SPLASH_THREAD_NAME, [state = state_] { state->thread_body(); },
                           core::ThreadKind::background);
    } catch (...) {
        std::lock_guard lock(state_->run_mutex);
        state_->running = false;
        throw;
    }
    state_->ready.wait_for(READY_WAIT_SECONDS);
    return state_->hwnd.load() != 0;
}

void SmoothSplash::hide() noexcept { state_->hide(); }

void SmoothSplash::stop(bool immediate) noexcept {
    state_->stopped = true;
    if (immediate) state_->hide();
    try {
        std::unique_lock lock(state_->run_mutex);
        state_->run_cv.wait_for(lock, std::chrono::duration<double>(STOP_WAIT_SECONDS),
                                [this] { return !state_->running; });
    } catch (...) {
        // The splash thread finishes alone.
    }
}

int SmoothSplash::width() const { return state_->width; }
int SmoothSplash::height() const { return state_->height; }
unsigned long SmoothSplash::window() const { return state_->hwnd.load(); }
bool SmoothSplash::stopped() const { return state_->stopped.load(); }

// ---- The shell's one splash ----

SmoothSplashSlot::SmoothSplashSlot(Factory factory) : factory_(std::move(factory)) {}

bool SmoothSplashSlot::start(const std::function<void()>& close_splash, const core::Clock& clock) {
    try {
        std::shared_ptr<SmoothSplash> splash =
            factory_ ? factory_()
                     : std::make_shared<SmoothSplash>(SPLASH_DEFAULT_WIDTH, SPLASH_DEFAULT_HEIGHT);
        if (!splash || !splash->start()) return false;
        {
            std::lock_guard lock(mutex_);
            splash_ = std::move(splash);
            started_at_ = std::chrono::duration<double>(clock.now().time_since_epoch()).count();
        }
        if (close_splash) close_splash();
        return true;
    } catch (...) {
        return false;
    }
}

void SmoothSplashSlot::stop() noexcept {
    std::shared_ptr<SmoothSplash> splash;
    {
        std::lock_guard lock(mutex_);
        splash = splash_;
    }
    if (splash) splash->stop(true);
}

std::shared_ptr<SmoothSplash> SmoothSplashSlot::splash() const {
    std::lock_guard lock(mutex_);
    return splash_;
}

double SmoothSplashSlot::started_at() const {
    std::lock_guard lock(mutex_);
    return started_at_;
}

SmoothSplashSlot& smooth_splash_slot() {
    // Never destroyed: at exit the splash thread ends with the process, as a background
    // thread does, instead of being waited for by a static destructor.
    static SmoothSplashSlot* const slot = new SmoothSplashSlot();
    return *slot;
}

bool _start_smooth_splash(AppContext& ctx) {
    return smooth_splash_slot().start([&ctx] { _close_splash(ctx); }, ctx.clock_ref());
}

void _stop_smooth_splash() { smooth_splash_slot().stop(); }

double _smooth_splash_started_at() { return smooth_splash_slot().started_at(); }

}  // namespace vornel::shell
