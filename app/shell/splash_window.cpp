// The animated splash window: its thread, frame loop and stop, over a splash surface of
// the platform layer, and the shell's one splash.
//
// The splash thread drives the surface. The other thread that touches it is the one that
// stops the splash: it hides the window, under a lock that the splash thread also takes
// when it destroys the window and closes the surface, so a hide never meets a closed one.
// The surface keeps the last frame on screen, although no frame is drawn between 1.8 s and
// the stop.
#include "shell/splash.h"

#include "core/thread.h"
#include "shell/context.h"
#include "shell/launcher_signal.h"
#include "shell/splash_drawing.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <condition_variable>
#include <cstdint>
#include <memory>
#include <vector>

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
    const double factor =
        std::min(double(width) / splash::DESIGN_WIDTH, double(height) / splash::DESIGN_HEIGHT);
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

void paint_splash_frame(platform::SplashSurface& surface, splash::SplashRenderer& renderer,
                        double progress, double elapsed, double opacity, double offset_y) {
    const splash::RgbaImage& frame = renderer.render(progress, elapsed);
    // Without per-pixel alpha the window cannot be translucent as a whole either.
    const int alpha = surface.per_pixel_alpha() ? splash_constant_alpha(opacity) : 255;
    const std::vector<std::uint8_t> bgra = splash::premultiplied_bgra(frame, alpha);
    const auto [screen_width, screen_height] = surface.screen_size();
    const SplashPoint at =
        splash_position(screen_width, screen_height, frame.width, frame.height, offset_y);
    surface.put_frame(bgra, frame.width, frame.height, at.x, at.y);
}

// ---- SmoothSplash ----

struct SmoothSplash::State {
    int width;
    int height;
    Options options;

    std::atomic<unsigned long> hwnd{0};  // the surface's window while it exists
    std::atomic<bool> stopped{false};
    Event ready;

    // Whether the splash thread runs; stop() waits on its end.
    std::mutex run_mutex;
    std::condition_variable run_cv;
    bool running = false;

    // The splash thread's surface while it is open (see the top of this file).
    std::mutex surface_mutex;
    platform::SplashSurface* surface = nullptr;

    // The splash thread's frames; made by the first frame, dropped when the thread ends.
    std::unique_ptr<splash::SplashRenderer> renderer;

    core::Clock& clock() const { return options.clock ? *options.clock : core::system_clock(); }

    void hide() noexcept {
        std::lock_guard lock(surface_mutex);
        if (surface && hwnd.load()) surface->hide();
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
        std::unique_ptr<platform::SplashSurface> window;
        try {
            window = open_window();
            if (!window) return;  // no window: `ready` stays clear
            {
                std::lock_guard lock(surface_mutex);
                surface = window.get();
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
        renderer.reset();
    }

    // A surface with its (unmapped) window centred on the screen; null when either fails.
    std::unique_ptr<platform::SplashSurface> open_window() const {
        const platform::SplashSurfaceOpener open =
            options.open_surface ? options.open_surface : platform::open_x11_splash_surface;
        std::unique_ptr<platform::SplashSurface> window = open(options.display);
        if (!window) return nullptr;
        const auto [screen_width, screen_height] = window->screen_size();
        const SplashPoint at = splash_position(screen_width, screen_height, width, height);
        if (!window->create_window(
                {at.x, at.y, width, height, SPLASH_WINDOW_CLASS, SPLASH_WINDOW_TITLE}))
            return nullptr;
        return window;
    }

    void set_region(platform::SplashSurface& window) {
        try {
            window.set_region(splash_region(width, height));
        } catch (...) {
            // Without the region the transparent pixels around the card still shape it.
        }
    }

    void frame_loop(platform::SplashSurface& window) {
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

    // Hides and destroys the window, then closes the surface, under the lock that hide()
    // takes from other threads.
    void close(std::unique_ptr<platform::SplashSurface>& window) noexcept {
        if (!window) return;
        std::lock_guard lock(surface_mutex);
        try {
            window->hide();
            window->destroy();
        } catch (...) {
            // Closing ignores its failures: the surface goes below either way.
        }
        hwnd = 0;
        surface = nullptr;
        window.reset();
    }

    void _pump(platform::SplashSurface& window) {
        if (window.poll_close_request()) _wndproc_close();
    }

    // The window manager's close request: the frame loop ends and closes the window.
    void _wndproc_close() { stopped = true; }

    // Renders one frame and puts it on the window, which it centres on the screen again.
    void _paint(platform::SplashSurface& window, int progress, double elapsed, double opacity = 255,
                double offset_y = 0) {
        if (hwnd.load() == 0) return;
        if (!renderer) renderer = std::make_unique<splash::SplashRenderer>(width, height);
        paint_splash_frame(window, *renderer, progress, elapsed, opacity, offset_y);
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

SmoothSplash::~SmoothSplash() {
    stop(true);
}

bool SmoothSplash::start() {
    {
        std::lock_guard lock(state_->run_mutex);
        if (state_->running) return true;
        state_->running = true;
    }
    try {
        core::start_thread(
            SPLASH_THREAD_NAME, [state = state_] { state->thread_body(); },
            core::ThreadKind::background);
    } catch (...) {
        std::lock_guard lock(state_->run_mutex);
        state_->running = false;
        throw;
    }
    state_->ready.wait_for(READY_WAIT_SECONDS);
    return state_->hwnd.load() != 0;
}

void SmoothSplash::hide() noexcept {
    state_->hide();
}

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

int SmoothSplash::width() const {
    return state_->width;
}
int SmoothSplash::height() const {
    return state_->height;
}
unsigned long SmoothSplash::window() const {
    return state_->hwnd.load();
}
bool SmoothSplash::stopped() const {
    return state_->stopped.load();
}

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
        return false;  // no splash: the start goes on without one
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

void _stop_smooth_splash() {
    smooth_splash_slot().stop();
}

double _smooth_splash_started_at() {
    return smooth_splash_slot().started_at();
}

}  // namespace vornel::shell
