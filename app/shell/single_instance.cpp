#include "shell/single_instance.h"

#include "core/clock.h"
#include "core/text.h"
#include "platform/named_mutex.h"
#include "platform/native_windows.h"
#include "platform/process.h"
#include "platform/process_env.h"
#include "platform/window_host.h"
#include "platform/windows_version.h"
#include "shell/context.h"

#include <array>

namespace vornel::shell {

namespace {

// The main program's file under its Linux and its Windows names, of this edition and of the
// earlier one. A browser tab whose title holds the product title runs from neither.
constexpr std::array<const char*, 4> APP_IMAGE_NAMES = {"vornelprinter.exe", "vornelclassic.exe",
                                                        "vornelprinter", "vornelclassic"};

void call_hook(const std::function<void()>& hook) {
    if (hook) hook();
}

// The wait's own window list: opened on the first activation attempt and kept for the rest
// of the wait; a desktop that cannot be opened is tried again on the next pass.
class WaitWindows {
  public:
    explicit WaitWindows(const InstanceSystem& system) : system_(system) {}

    bool activate() {
        if (!system_.open_windows || system_.processes == nullptr) return false;
        try {
            if (!windows_) windows_ = system_.open_windows();
            return windows_ && _activate_running_instance(*windows_, *system_.processes);
        } catch (...) {
            // A desktop that cannot be asked shows no window; the next pass asks again.
            return false;
        }
    }

  private:
    const InstanceSystem& system_;
    std::unique_ptr<platform::NativeWindows> windows_;
};

bool is_running_instance_window(const platform::TopLevelWindow& window,
                                const platform::Processes& processes) {
    if (!window.visible) return false;
    if (window.title.find(MAIN_WINDOW_TITLE_MARK) == std::string::npos) return false;
    if (window.pid == 0) return false;
    const auto image = processes.image_path(window.pid);
    return image && _is_app_image(image->filename().string());
}

}  // namespace

InstanceSystem::InstanceSystem() = default;
InstanceSystem::~InstanceSystem() = default;

InstanceSystem& program_instance_system(const platform::ProcessEnvironment& process) {
    static InstanceSystem* const system = [&process] {
        auto* s = new InstanceSystem;
        s->mutexes = platform::make_lock_file_mutexes(process.get_env("XDG_RUNTIME_DIR")).release();
        s->open_windows = [] { return platform::make_x11_native_windows(); };
        s->processes = platform::make_proc_processes().release();
        s->version = platform::make_windows_version().release();
        return s;
    }();
    return *system;
}

bool _acquire_single_instance(InstanceSystem& system) {
    if (system.mutexes == nullptr) return true;
    for (const char* name : SINGLE_INSTANCE_MUTEX_NAMES) {
        platform::MutexCreation creation = system.mutexes->create(name);
        if (creation.status == platform::MutexStatus::failed) continue;
        // Another process holds the name: the fallback name is not tried, or two instances
        // of different namespaces could both run.
        if (creation.status == platform::MutexStatus::exists) return false;
        system.handle = std::move(creation.mutex);
        return true;
    }
    return true;  // no name could be created: counted as the only instance
}

bool _is_app_image(const std::string& image_file_name) {
    const std::string name = core::lower(image_file_name);
    for (const char* app_name : APP_IMAGE_NAMES)
        if (name == app_name) return true;
    return false;
}

bool _activate_running_instance(platform::NativeWindows& windows,
                                const platform::Processes& processes) {
    try {
        std::vector<platform::TopLevelWindow> found;
        for (const auto& window : windows.windows()) {
            try {
                if (is_running_instance_window(window, processes)) found.push_back(window);
            } catch (...) {
                // A window that cannot be tested is skipped; the search goes on.
            }
        }
        if (found.empty()) return false;
        const platform::TopLevelWindow& first = found.front();
        if (first.minimized) windows.restore(first.id);
        try {
            windows.bring_to_front(first.id);
        } catch (...) {
            // A refused foreground still counts as found: the new start ends all the same.
        }
        return true;
    } catch (...) {
        // A window list that cannot be read holds no running instance's window.
        return false;
    }
}

bool _single_instance_step(AppContext& ctx) {
    if (ctx.instance_system == nullptr) return true;
    InstanceSystem& system = *ctx.instance_system;
    if (_acquire_single_instance(system)) return true;

    core::Clock& clock = ctx.clock_ref();
    const double deadline = clock.monotonic() + SINGLE_INSTANCE_WAIT;
    const double wait_started = clock.monotonic();
    WaitWindows windows(system);
    while (clock.monotonic() < deadline) {
        if (_acquire_single_instance(system)) {
            clock.sleep(core::Seconds(PAUSE_AFTER_LATE_ACQUIRE));
            return true;
        }
        if (clock.monotonic() - wait_started >= ACTIVATION_FROM && windows.activate()) {
            call_hook(ctx.hooks.signal_launcher_ready);
            call_hook(ctx.hooks.close_splash);
            return false;
        }
        clock.sleep(core::Seconds(SINGLE_INSTANCE_PASS_PAUSE));
    }
    // The holder shows no window (hidden, hung, or its page renamed it): start anyway, without
    // the mutex; nothing later tries again.
    ctx.console_ref().out_line(NO_WINDOW_NOTICE);
    call_hook(ctx.hooks.signal_launcher_ready);
    call_hook(ctx.hooks.close_splash);
    return true;
}

bool _require_supported_windows(AppContext& ctx) {
    std::optional<int> major;
    try {
        if (ctx.instance_system == nullptr) {
            major = platform::make_windows_version()->major();
        } else if (ctx.instance_system->version != nullptr) {
            major = ctx.instance_system->version->major();
        }
    } catch (...) {
        major.reset();  // a version that cannot be read counts as a supported one
    }
    if (!major || *major >= MINIMUM_WINDOWS_MAJOR) return true;
    try {
        if (ctx.window_host != nullptr)
            ctx.window_host->message_box(DEFAULT_TITLE, UNSUPPORTED_WINDOWS_TEXT,
                                         platform::MessageIcon::info);
    } catch (...) {
        // A box that cannot be shown: the process still signals and ends.
    }
    call_hook(ctx.hooks.signal_launcher_ready);
    return false;
}

}  // namespace vornel::shell
