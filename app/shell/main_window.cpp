#include "shell/main_window.h"

#include "core/clock.h"
#include "core/pyvalue.h"
#include "core/text.h"
#include "platform/native_windows.h"
#include "platform/window_host.h"
#include "shell/context.h"
#include "shell/settings_reader.h"
#include "shell/splash.h"

#include <chrono>

namespace vornel::shell {

namespace {

void call_hook(const std::function<void()>& hook) {
    if (hook) hook();
}

// Destroys the window from a timer thread, never from a bridge call's own thread. A window
// that is already gone (a second agreement, or closed in between) is left alone.
void destroy_later(AppContext& ctx, double delay, const std::shared_ptr<platform::Window>& window) {
    ctx.timers_ref().start(
        delay,
        [window] {
            if (!window->is_open()) return;
            try {
                window->destroy();
            } catch (const platform::WindowError&) {
                // Closed between the test and the destroy: nothing left to do.
            }
        },
        "close-window");
}

}  // namespace

bool _saved_light_theme(const std::filesystem::path& settings_path) {
    try {
        const core::Json settings = read_settings(settings_path);
        auto it = settings.find("talvore_theme_mode");
        return it != settings.end() && it->is_string() && it->get<std::string>() == "light";
    } catch (...) {
        return false;  // unreadable settings: the default, dark theme
    }
}

std::string build_window_title(const std::filesystem::path& settings_path) {
    const core::Json settings = read_settings(settings_path);
    const core::Json name_value = settings.contains("talvore_temple_name")
                                      ? settings["talvore_temple_name"]
                                      : core::Json(nullptr);
    const std::string name = core::strip(core::text_or_empty(name_value));
    const std::string base = name.empty() ? std::string(DEFAULT_TITLE) : name + DEFAULT_TITLE;
    return base + " v" + APP_VERSION;
}

std::string window_url(const std::filesystem::path& html_path, bool light_theme) {
    return html_path.string() + (light_theme ? LIGHT_THEME_FRAGMENT : "");
}

const char* window_background(bool light_theme) {
    return light_theme ? LIGHT_BACKGROUND : DARK_BACKGROUND;
}

void _show_main_window(AppContext& ctx) {
    try {
        const double started =
            ctx.hooks.smooth_splash_started_at ? ctx.hooks.smooth_splash_started_at() : 0.0;
        const double now =
            std::chrono::duration<double>(ctx.clock_ref().now().time_since_epoch()).count();
        const double left = MIN_SPLASH_SECONDS - (now - started);
        if (left > 0) ctx.clock_ref().sleep(core::Seconds(left));
    } catch (...) {
        // Only the wait is guarded: a failed wait never keeps the launcher waiting.
    }
    call_hook(ctx.hooks.stop_smooth_splash);
    call_hook(ctx.hooks.close_splash);
    call_hook(ctx.hooks.signal_launcher_ready);
}

void start_show_window_timer(AppContext& ctx) {
    ctx.timers_ref().start(
        SHOW_WINDOW_DELAY, [&ctx] { _show_main_window(ctx); }, "show-window");
}

bool _on_app_closing(AppContext& ctx) {
    if (ctx.allow_app_close) return true;
    ctx.timers_ref().start(
        ASK_FRONTEND_DELAY, [&ctx] { _ask_frontend(ctx); }, "ask-frontend");
    return false;
}

void _ask_frontend(AppContext& ctx) {
    const auto window = ctx.main_window();
    if (!window) return;
    bool has_hook = false;
    try {
        has_hook = window->evaluate_js(HOOK_TYPEOF_SCRIPT) == core::Json(true);
    } catch (...) {
        // The page cannot answer (not loaded yet, or gone): it cannot agree to anything, so
        // the close goes through as for a page without the hook.
    }
    if (has_hook) {
        try {
            window->evaluate_js(HOOK_CALL_SCRIPT);
        } catch (...) {
            // Whatever the hook does (a throw, a rejection) leaves the window open: only
            // force_close_app closes it.
        }
        return;
    }
    ctx.allow_app_close = true;
    if (!window->is_open()) return;
    try {
        window->destroy();
    } catch (const platform::WindowError&) {
        // Closed in between.
    }
}

bool set_window_title(AppContext& ctx, const core::Json& title) {
    try {
        std::string text = core::strip(core::text_or_empty(title));
        if (text.empty()) text = DEFAULT_TITLE;
        if (ctx.window_host) {
            const auto windows = ctx.window_host->windows();
            if (!windows.empty()) windows.front()->set_title(text);
        }
    } catch (const std::exception& e) {
        ctx.console_ref().out_line(std::string("设置窗口标题失败: ") + e.what());
    } catch (...) {
        ctx.console_ref().out_line("设置窗口标题失败: ");
    }
    return true;
}

core::Json get_app_version(AppContext& ctx) {
    core::Json result = core::Json::object();
    result["version"] = APP_VERSION;
    result["title"] = build_window_title(ctx.paths.settings_path);
    return result;
}

core::Json force_close_app(AppContext& ctx) {
    try {
        ctx.allow_app_close = true;
        if (const auto window = ctx.main_window()) destroy_later(ctx, FORCE_CLOSE_DELAY, window);
        return core::Json{{"ok", true}};
    } catch (const std::exception& e) {
        return core::Json{{"ok", false}, {"error", e.what()}};
    }
}

bool quit_app(AppContext& ctx) {
    const auto window = ctx.main_window();
    if (!window) return true;
    try {
        if (window->evaluate_js(HOOK_TYPEOF_SCRIPT) == core::Json(true)) {
            window->evaluate_js(HOOK_QUIT_SCRIPT);
            return true;
        }
        ctx.allow_app_close = true;
        destroy_later(ctx, QUIT_CLOSE_DELAY, window);
    } catch (...) {
        try {
            ctx.allow_app_close = true;
            destroy_later(ctx, QUIT_CLOSE_DELAY, window);
        } catch (...) {
            // Nothing more can be done; the page still gets true.
        }
    }
    return true;
}

bool _present_maximized(AppContext& ctx) {
    const auto window = ctx.main_window();
    try {
        if (window) window->maximize();
    } catch (...) {
        // A window that cannot be maximised is still shown.
    }
    try {
        if (window) window->show();
    } catch (...) {
        // Closed in between: the page gets true all the same.
    }
    return true;
}

void _force_native_ui(AppContext& ctx) {
    try {
        std::unique_ptr<platform::NativeWindows> own;
        platform::NativeWindows* desktop = ctx.native_windows;
        if (desktop == nullptr) {
            own = platform::make_x11_native_windows();
            desktop = own.get();
        }
        if (auto splash = desktop->find_by_title(SPLASH_WINDOW_TITLE)) desktop->hide(*splash);
        const auto window = ctx.main_window();
        if (!window) return;
        if (auto main = desktop->find_by_title(window->title())) {
            auto [width, height] = desktop->screen_size();
            desktop->move_resize(*main, 0, 0, width > 0 ? width : 1200, height > 0 ? height : 800);
            desktop->show_maximized(*main);
            desktop->bring_to_front(*main);
        }
    } catch (...) {
        // A fallback: any failure ends it silently.
    }
}

}  // namespace vornel::shell
