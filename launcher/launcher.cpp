#include "launcher/launcher.h"

#include "launcher/launch.h"
#include "launcher/named_events.h"
#include "launcher/painter.h"
#include "launcher/splash_window.h"
#include "launcher/state.h"
#include "launcher/theme.h"
#include "launcher/timeline.h"
#include "launcher/window_probe.h"
#include "launcher/worker.h"

#include <glib.h>

#include <filesystem>
#include <memory>
#include <thread>

#include <unistd.h>

namespace vornel::launcher {

namespace {

// The events in the order they are made; MainReady (0) is held from the start to the end,
// for the main program to set, and never waited on.
constexpr std::size_t SPLASH_CLOSED = 1;

// The timeline's ports on the real window, the real child and the real events.
class SplashPorts : public TimelinePorts {
  public:
    SplashPorts(LauncherState& state, SplashWindow& window, SplashPainter& painter,
                NamedEvents& events, std::filesystem::path folder)
        : state_(state),
          window_(window),
          painter_(painter),
          events_(events),
          folder_(std::move(folder)) {}

    ~SplashPorts() override {
        if (worker_.joinable()) worker_.join();
    }

    void start_worker() override {
        worker_ = std::thread([this] { run_worker(state_); });
    }

    void launch() override {
        // The worker has finished, so no other thread reads the environment that this sets.
        if (worker_.joinable()) worker_.join();
        launch_main_program(state_, folder_, g_get_tmp_dir());
    }

    bool find_child_window() override {
        if (!probe_) probe_ = std::make_unique<WindowProbe>(window_.display_name().c_str());
        return probe_->has_main_window(*state_.child);
    }

    bool child_ended() override { return child_has_ended(*state_.child); }

    void paint(std::uint64_t elapsed_ms) override {
        painter_.paint(state_, elapsed_ms);
        window_.queue_frame();
    }

    void stop_timer() override { window_.stop_timer(); }

    void show_error(const std::string& message, const std::string& caption) override {
        window_.show_error(message, caption);
    }

    void destroy_window() override { window_.destroy(); }

    void finish() override {
        if (!state_.ready_file.empty()) ::unlink(state_.ready_file.c_str());  // failure ignored
        window_.hide();
        events_.set(SPLASH_CLOSED);
        window_.destroy();
    }

  private:
    LauncherState& state_;
    SplashWindow& window_;
    SplashPainter& painter_;
    NamedEvents& events_;
    std::filesystem::path folder_;
    std::thread worker_;
    std::unique_ptr<WindowProbe> probe_;
};

}  // namespace

int run_launcher(const LauncherOptions& options) {
    // 1. The version guard; on this platform it reports 10 and never refuses.
    if (options.windows_version() < OLDEST_WINDOWS_VERSION) {
        show_information_box(OLD_WINDOWS_MESSAGE, PRODUCT_CAPTION);
        return 0;
    }
    // 2.-3. DPI awareness and GDI+ have no counterpart here.
    LauncherState state;
    const std::filesystem::path folder = launcher_folder();
    state.light_theme = read_light_theme(settings_path(folder));
    NamedEvents events({options.main_ready_event, options.splash_closed_event});

    SystemMonotonicClock clock;
    state.start_time = clock.now_ms();
    if (!init_gtk()) return 1;  // no display: the window cannot be made
    SplashPainter painter;
    auto window = SplashWindow::create(painter);
    if (!window) return 1;
    // The DWM attribute has no counterpart here.
    {
        SplashPorts ports(state, *window, painter, events, folder);
        Timeline timeline(state, clock, ports);
        painter.paint(state, 0);
        window->show();
        window->start_timer([&timeline] { timeline.tick(); });
        window->run();
    }
    return 0;
}

}  // namespace vornel::launcher
