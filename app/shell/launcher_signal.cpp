#include "shell/launcher_signal.h"

#include "core/fs.h"
#include "platform/named_event.h"
#include "shell/api.h"
#include "shell/context.h"
#include "update/post_update.h"

namespace vornel::shell {

namespace {

void write_ready_file(AppContext& ctx) {
    try {
        const auto path = ctx.env(READY_FILE_VAR);
        if (!path || path->empty()) return;
        // Written whole through a rename, so two signals at once (timer threads, the page's
        // ready call) each leave exactly the five bytes.
        core::atomic_write_file(*path, READY_FILE_CONTENT);
    } catch (...) {
        // A missing folder or a refused write: the event is still set.
    }
}

void call_guarded(const std::function<void()>& hook) {
    try {
        if (hook) hook();
    } catch (...) {
        // The page's ready call never fails for a neighbouring step.
    }
}

}  // namespace

void signal_launcher_ready_to(AppContext& ctx, const std::string& event_name) {
    write_ready_file(ctx);
    try {
        platform::set_named_event(event_name);  // no launcher behind us: there is no event
    } catch (...) {
        // The ready signal never stops its caller; the ready file was written before.
    }
}

void _signal_launcher_ready(AppContext& ctx) {
    signal_launcher_ready_to(ctx, MAIN_READY_EVENT);
}

void _close_splash(AppContext& /*ctx*/) {}

bool ui_ready(AppContext& ctx) {
    const auto callback = ctx.show_window_callback();
    if (ctx.env(LAUNCHED_VAR) == std::optional<std::string>("1")) {
        call_guarded(callback);
    } else {
        call_guarded(ctx.hooks.stop_smooth_splash);
        call_guarded(ctx.hooks.close_splash);
    }
    call_guarded([&ctx] {
        if (ctx.process != nullptr) update::_finish_update_flags(*ctx.process);
    });
    return true;
}

void _native_signal_ready(AppContext& ctx) {
    _signal_launcher_ready(ctx);
}

void _native_wait_splash_closed(const core::Json& timeout, const std::string& event_name) {
    try {
        if (!timeout.is_number()) return;
        // Whether the event or the time-out ended the wait is not reported.
        platform::wait_named_event(event_name, core::Seconds(timeout.get<double>()));
    } catch (...) {
        // The page's wait never fails: a failed wait ends as a finished one.
    }
}

void register_handshake_methods(Api& api) {
    AppContext& ctx = api.context();
    platform::Bridge& bridge = api.bridge();
    bridge.add("ui_ready", {},
               [&ctx](const std::vector<core::Json>&) { return core::Json(ui_ready(ctx)); });
    bridge.add("_native_signal_ready", {}, [&ctx](const std::vector<core::Json>&) {
        _native_signal_ready(ctx);
        return core::Json(nullptr);
    });
    bridge.add("_native_wait_splash_closed",
               {platform::opt("timeout", SPLASH_CLOSED_DEFAULT_TIMEOUT)},
               [](const std::vector<core::Json>& args) {
                   _native_wait_splash_closed(args[0]);
                   return core::Json(nullptr);
               });
}

}  // namespace vornel::shell
