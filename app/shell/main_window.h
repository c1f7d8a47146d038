// The main window: its title and theme, the end of the splashes, and the closing protocol.
//
// The window never closes on the user's request alone: the closing handler refuses the
// close and, 0.05 s later on a timer, asks the page through window.requestAppClose; the page
// finishes its work (it saves its batch table) and calls force_close_app, which allows the
// close and destroys the window 0.08 s later. A page without that hook (or one that is not
// loaded) cannot agree, so then the timer allows the close itself and destroys the window.
#pragma once

#include "core/json.h"

#include <filesystem>
#include <string>

namespace vornel::shell {

struct AppContext;

inline constexpr const char* LIGHT_THEME_FRAGMENT = "#theme-light";
inline constexpr const char* LIGHT_BACKGROUND = "#eff4fa";
inline constexpr const char* DARK_BACKGROUND = "#060b1d";
inline constexpr double ASK_FRONTEND_DELAY = 0.05;
inline constexpr double FORCE_CLOSE_DELAY = 0.08;
inline constexpr double QUIT_CLOSE_DELAY = 0.3;
inline constexpr double SHOW_WINDOW_DELAY = 0.3;
inline constexpr double FALLBACK_SHOW_DELAY = 8.0;
inline constexpr double MIN_SPLASH_SECONDS = 5.0;

// Scripts evaluated in the page.
inline constexpr const char* HOOK_TYPEOF_SCRIPT = "typeof window.requestAppClose === \"function\"";
inline constexpr const char* HOOK_CALL_SCRIPT =
    "window.requestAppClose && window.requestAppClose()";
inline constexpr const char* HOOK_QUIT_SCRIPT = "window.requestAppClose()";

// True exactly when the setting talvore_theme_mode is the text "light"; false on any error.
bool _saved_light_theme(const std::filesystem::path& settings_path);

// "<temple name><product title> v<version>", or "<product title> v<version>" when the
// setting talvore_temple_name is missing, false or white space only.
std::string build_window_title(const std::filesystem::path& settings_path);

// The page address and background colour of the window for the saved theme.
std::string window_url(const std::filesystem::path& html_path, bool light_theme);
const char* window_background(bool light_theme);

// Ends the splashes and signals the launcher (after the minimum splash time, when the
// in-process splash was shown). Errors of the three steps reach the caller (on its timer,
// the thread hook).
void _show_main_window(AppContext& ctx);
// Starts the 0.3 s timer of _show_main_window.
void start_show_window_timer(AppContext& ctx);

// The closing handler: true lets the window close; otherwise asks the page on a 0.05 s
// timer and returns false at once (it runs on the window's thread, where script cannot be
// evaluated).
bool _on_app_closing(AppContext& ctx);
// Asks the page to close (on the timer thread): calls its requestAppClose hook when there is
// one; when there is none, or the page cannot answer, allows the close and destroys.
void _ask_frontend(AppContext& ctx);

// Bridge methods.
bool set_window_title(AppContext& ctx, const core::Json& title);
core::Json get_app_version(AppContext& ctx);
core::Json force_close_app(AppContext& ctx);
bool quit_app(AppContext& ctx);

// Fallbacks that nothing in the program calls.
bool _present_maximized(AppContext& ctx);
void _force_native_ui(AppContext& ctx);

}  // namespace vornel::shell
