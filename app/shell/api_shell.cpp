// The shell's bridge methods: the window's title and life cycle, and the page's error log.
#include "shell/api.h"

#include "shell/error_log.h"
#include "shell/launcher_signal.h"
#include "shell/main_window.h"

namespace vornel::shell {

using platform::req;

// Every lambda below holds the context by reference, so the AppContext must outlive the bridge
// that keeps them.
void register_shell_methods(Api& api) {
    AppContext& ctx = api.context();
    platform::Bridge& bridge = api.bridge();

    // The title call's own result is turned into Json for the page.
    bridge.add("set_window_title", {req("title")}, [&ctx](const std::vector<core::Json>& args) {
        return core::Json(set_window_title(ctx, args[0]));
    });
    bridge.add("get_app_version", {},
               [&ctx](const std::vector<core::Json>&) { return get_app_version(ctx); });
    bridge.add("force_close_app", {},
               [&ctx](const std::vector<core::Json>&) { return force_close_app(ctx); });
    bridge.add("quit_app", {},
               [&ctx](const std::vector<core::Json>&) { return core::Json(quit_app(ctx)); });
    // Gets the same program and log folders and the same clock as the other logs, so page errors
    // are written beside them.
    bridge.add("log_js_error", {req("message")}, [&ctx](const std::vector<core::Json>& args) {
        return core::Json(log_js_error(ctx.paths.exe_dir, ctx.paths.log_dir,
                                       ctx.paths.error_log_path, args[0], ctx.clock_ref()));
    });
    // Registered together with the window methods, so the page's ready signal exists whenever
    // these do.
    register_handshake_methods(api);  // ui_ready and the launcher's internal methods
}

}  // namespace vornel::shell
