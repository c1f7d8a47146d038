/*
 * Builds the program's paths from four folders and supplies the real timers, console and context
 * accessors. The window and the show callback sit behind the context's mutex and are returned as
 * copies, so a reader keeps its own handle while another thread replaces the stored one. Each _ref
 * accessor gives the injected object when one is set, else a process-wide default. Those defaults
 * are allocated once and never deleted, so they stay valid while the process ends.
 */
#include "shell/context.h"

#include "core/clock.h"
#include "core/thread.h"
#include "platform/process_env.h"
#include "platform/window_host.h"

#include <iostream>

namespace vornel::shell {

AppPaths AppPaths::derive(const fs::path& exe_dir, const fs::path& install_root,
                          const fs::path& data_dir, const fs::path& log_dir) {
    AppPaths p;
    p.exe_dir = exe_dir;
    // The bundle folder is the executable's folder, so html_path resolves beside the executable.
    p.bundle_dir = exe_dir;
    p.install_root = install_root;
    p.data_dir = data_dir;
    p.log_dir = log_dir;
    // Paths are only joined here; nothing is checked on disk.
    p.db_path = data_dir / "vornel_data.db";
    p.settings_path = data_dir / "settings.json";
    p.error_log_path = log_dir / "vornel_error.log";
    p.thumb_cache_path = data_dir / "thumb_cache.json";
    p.html_path = p.bundle_dir / "app65.html";
    p.local_images_dir = data_dir / "local_images";
    p.online_cache_dir = data_dir / "online_cache";
    // These read p.online_cache_dir and p.online_history_dir, so those must be assigned before
    // them.
    p.online_image_cache = p.online_cache_dir / "images";
    p.online_history_dir = p.online_cache_dir / "history";
    p.online_template_history = p.online_history_dir / "templates";
    p.online_image_history = p.online_history_dir / "images";
    p.online_preview_cache = p.online_cache_dir / "previews";
    return p;
}

namespace {

class CoreTimers final : public TimerService {
  public:
    void start(double delay_seconds, std::function<void()> fn, std::string name) override {
        // The seconds are wrapped as core::Seconds; the name travels with the timer to the core
        // timer list.
        core::start_timer(core::Seconds(delay_seconds), std::move(fn), std::move(name));
    }
    void wait_for_pending() override { core::wait_for_foreground_work(); }
};

}  // namespace

TimerService& core_timers() {
    // Never deleted, like the console, so timers started late in the exit still find it.
    static CoreTimers* const timers = new CoreTimers;
    return *timers;
}

Console::Console(std::ostream& out, std::ostream& err, std::istream& in)
    : out_(out), err_(err), in_(in) {}

void Console::out_line(std::string_view text) {
    // One mutex covers both outputs and input; each write is flushed under the lock, so text from
    // two threads never interleaves.
    std::lock_guard lock(mutex_);
    out_ << text << '\n';
    out_.flush();
}

void Console::out_text(std::string_view text) {
    std::lock_guard lock(mutex_);
    out_ << text;
    out_.flush();
}

void Console::err_text(std::string_view text) {
    std::lock_guard lock(mutex_);
    err_ << text;
    err_.flush();
}

std::optional<std::string> Console::read_line() {
    // The lock is held while getline blocks, so writes from other threads wait until a line or end
    // of input arrives.
    std::lock_guard lock(mutex_);
    std::string line;
    // End of input or a stream failure gives nothing; getline has already dropped the line break.
    if (!std::getline(in_, line)) return std::nullopt;
    return line;
}

Console& standard_console() {
    // Never destroyed: detached threads may still write while the process ends.
    static Console* const console = new Console(std::cout, std::cerr, std::cin);
    return *console;
}

std::shared_ptr<platform::Window> AppContext::main_window() const {
    // Returns a copy of the shared pointer, so the window stays alive while the caller uses it
    // even if it is replaced meanwhile.
    std::lock_guard lock(mutex_);
    return window_;
}

void AppContext::set_main_window(std::shared_ptr<platform::Window> window) {
    std::lock_guard lock(mutex_);
    window_ = std::move(window);
}

std::function<void()> AppContext::show_window_callback() const {
    std::lock_guard lock(mutex_);
    return show_window_callback_;
}

void AppContext::set_show_window_callback(std::function<void()> callback) {
    std::lock_guard lock(mutex_);
    show_window_callback_ = std::move(callback);
}

core::Clock& AppContext::clock_ref() const {
    return clock ? *clock : core::system_clock();
}
TimerService& AppContext::timers_ref() const {
    return timers ? *timers : core_timers();
}
Console& AppContext::console_ref() const {
    return console ? *console : standard_console();
}

std::optional<std::string> AppContext::env(const std::string& name) const {
    // Without a process environment the lookup is skipped and every name is missing.
    if (process == nullptr) return std::nullopt;
    return process->get_env(name);
}

AppContext& app() {
    // Never destroyed: timers and background threads may still read it while the process ends.
    static AppContext* const context = new AppContext;
    return *context;
}

}  // namespace vornel::shell
