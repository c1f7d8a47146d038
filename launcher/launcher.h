// The launcher's start: the version check, the theme, the two events, the start time, the
// splash window with its 20 ms timer, and the main loop.
#pragma once

#include "launcher/named_events.h"

#include <functional>
#include <string>

namespace vornel::launcher {

inline constexpr const char* PRODUCT_CAPTION = "Vornel Suite";
inline constexpr const char* OLD_WINDOWS_MESSAGE =
    "仅支持 Windows 10 / 11。\nWindows 7 最终可用版本为 6.8.0。";
inline constexpr int OLDEST_WINDOWS_VERSION = 10;

struct LauncherOptions {
    // The Windows version the guard compares; this platform reports 10.
    std::function<int()> windows_version = [] { return 10; };
    // The names of the two events shared with the main program.
    std::string main_ready_event = MAIN_READY_EVENT;
    std::string splash_closed_event = SPLASH_CLOSED_EVENT;
};

// Runs the launcher to its end; the process's exit code (0, or 1 when the splash window
// cannot be made).
int run_launcher(const LauncherOptions& options = {});

}  // namespace vornel::launcher
