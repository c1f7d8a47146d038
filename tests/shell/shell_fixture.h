// Shared pieces of the shell tests: timers fired by hand, a console that records, and a
// context over a temporary folder with the fake window host.
#pragma once

#include "core/clock.h"
#include "core/fs.h"
#include "core/json.h"
#include "core/testing/fake_clock.h"
#include "platform/testing/fake_window_host.h"
#include "shell/context.h"
#include "shell/main_window.h"
#include "support/temp_dir.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <sstream>
#include <string>
#include <vector>

namespace vornel::shell::testing {

// Timers that run only when the test fires them. wait_for_pending plays the passing of time
// at the end of the process: it runs every pending timer, earliest delay first, including
// timers those start.
class ManualTimers final : public TimerService {
  public:
    struct Started {
        double delay;
        std::string name;
    };

    void start(double delay, std::function<void()> fn, std::string name) override {
        std::lock_guard lock(mutex_);
        entries_.push_back(Entry{delay, std::move(fn), std::move(name), false});
        started_.notify_all();
    }

    void wait_for_pending() override {
        while (auto fn = take_next({})) fn();
        waited_ = true;
    }

    // Runs the pending timers of that name (all pending ones when empty), in start order;
    // returns how many ran.
    int fire(const std::string& name = {}) {
        int ran = 0;
        while (auto fn = take_first(name)) {
            fn();
            ++ran;
        }
        return ran;
    }

    std::vector<Started> started() const {
        std::lock_guard lock(mutex_);
        std::vector<Started> all;
        for (const auto& e : entries_) all.push_back({e.delay, e.name});
        return all;
    }
    int pending(const std::string& name = {}) const {
        std::lock_guard lock(mutex_);
        return static_cast<int>(std::count_if(
            entries_.begin(), entries_.end(),
            [&](const Entry& e) { return !e.taken && (name.empty() || e.name == name); }));
    }
    // Waits (really) until a timer of that name is pending; false after the time-out.
    bool wait_started(const std::string& name, double seconds = 10.0) {
        std::unique_lock lock(mutex_);
        return started_.wait_for(lock, std::chrono::duration<double>(seconds), [&] {
            return std::any_of(entries_.begin(), entries_.end(),
                               [&](const Entry& e) { return !e.taken && e.name == name; });
        });
    }
    bool waited() const { return waited_; }

  private:
    struct Entry {
        double delay;
        std::function<void()> fn;
        std::string name;
        bool taken;
    };

    std::function<void()> take_first(const std::string& name) {
        std::lock_guard lock(mutex_);
        for (auto& e : entries_)
            if (!e.taken && (name.empty() || e.name == name)) {
                e.taken = true;
                return e.fn;
            }
        return nullptr;
    }
    std::function<void()> take_next(const std::string&) {
        std::lock_guard lock(mutex_);
        Entry* next = nullptr;
        for (auto& e : entries_)
            if (!e.taken && (next == nullptr || e.delay < next->delay)) next = &e;
        if (next == nullptr) return nullptr;
        next->taken = true;
        return next->fn;
    }

    mutable std::mutex mutex_;
    std::condition_variable started_;
    std::vector<Entry> entries_;
    std::atomic<bool> waited_{false};
};

// A console whose output the test reads and whose input it scripts.
struct RecordingConsole {
    std::ostringstream out;
    std::ostringstream err;
    std::istringstream in{""};
    Console console{out, err, in};
};

// Records the calls of the neighbouring steps, in order.
struct HookLog {
    std::mutex mutex;
    std::vector<std::string> calls;

    void add(const std::string& name) {
        std::lock_guard lock(mutex);
        calls.push_back(name);
    }
    std::vector<std::string> get() {
        std::lock_guard lock(mutex);
        return calls;
    }
    ShellHooks hooks() {
        ShellHooks h;
        h.signal_launcher_ready = [this] { add("signal_launcher_ready"); };
        h.close_splash = [this] { add("close_splash"); };
        h.stop_smooth_splash = [this] { add("stop_smooth_splash"); };
        h.smooth_splash_started_at = [] { return 0.0; };
        return h;
    }
};

inline void write_settings(const std::filesystem::path& settings_path, const core::Json& value) {
    std::filesystem::create_directories(settings_path.parent_path());
    core::atomic_write_file(settings_path, core::dumps(value));
}

// A context over a temporary folder: an installed-like tree (root/app, root/data,
// root/logs), the fake window host, hand-fired timers and a recording console.
struct ShellContext {
    vornel::test::TempDir dir{"shell"};
    core::FakeClock clock;
    ManualTimers timers;
    RecordingConsole console;
    HookLog hook_log;
    platform::FakeWindowHost host;
    AppContext ctx;

    ShellContext() {
        const auto root = dir.path();
        ctx.paths = AppPaths::derive(root / "app", root, root / "data", root / "logs");
        std::filesystem::create_directories(ctx.paths.exe_dir);
        std::filesystem::create_directories(ctx.paths.data_dir);
        std::filesystem::create_directories(ctx.paths.log_dir);
        ctx.clock = &clock;
        ctx.timers = &timers;
        ctx.console = &console.console;
        ctx.window_host = &host;
        ctx.hooks = hook_log.hooks();
    }

    // The main window as the start-up makes it: with the closing handler.
    std::shared_ptr<platform::FakeWindow> open_window(platform::Bridge* bridge = nullptr) {
        platform::WindowOptions options;
        options.title = "main";
        options.bridge = bridge;
        auto window = std::static_pointer_cast<platform::FakeWindow>(host.create_window(options));
        window->add_closing_handler([this] { return _on_app_closing(ctx); });
        ctx.set_main_window(window);
        return window;
    }
};

}  // namespace vornel::shell::testing
