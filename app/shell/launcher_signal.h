// The main program's side of the launcher handshake.
//
// The launcher starts the program with VORNEL_LAUNCHED "1" and VORNEL_READY_FILE, and owns
// the events Local\VornelMainReady and Local\VornelSplashClosed while it runs. The program
// gives its ready signal ("ready" into the ready file, then the event MainReady) when its
// window is up (0.3 s after the page's ui_ready in a launched start, and from the 8-second
// fallback), and before every early exit. The signal is one-way: the launcher watches for
// the program's window and exit on its own, and nothing in the program waits for it.
#pragma once

#include "core/json.h"

#include <string>

namespace vornel::shell {

struct AppContext;
class Api;

inline constexpr const char* LAUNCHED_VAR = "VORNEL_LAUNCHED";
inline constexpr const char* READY_FILE_VAR = "VORNEL_READY_FILE";
inline constexpr const char* READY_FILE_CONTENT = "ready";
inline constexpr const char* MAIN_READY_EVENT = "Local\\VornelMainReady";
inline constexpr const char* SPLASH_CLOSED_EVENT = "Local\\VornelSplashClosed";
inline constexpr double SPLASH_CLOSED_DEFAULT_TIMEOUT = 3.0;

// Gives the ready signal: "ready" (5 bytes, no line end) into the file named by
// VORNEL_READY_FILE when that is set and not empty, then sets the event MainReady when it
// exists. Each step swallows its own failure; never fails.
void _signal_launcher_ready(AppContext& ctx);
// The same, with the event named (tests listen on an event of their own).
void signal_launcher_ready_to(AppContext& ctx, const std::string& event_name);

// Closes a boot splash that belongs to this process; no part of the program shows one, so it
// has nothing to do. Never fails.
void _close_splash(AppContext& ctx);

// The page has finished initialising. Launched start: starts the window-show timer (through
// the show callback, when set) and finishes the update flags. Direct start: stops the
// splashes and finishes the update flags. Always true.
bool ui_ready(AppContext& ctx);

// Internal bridge methods that nothing calls: the ready signal, and one wait of at most
// `timeout` seconds for the launcher's SplashClosed event.
void _native_signal_ready(AppContext& ctx);
void _native_wait_splash_closed(const core::Json& timeout,
                                const std::string& event_name = SPLASH_CLOSED_EVENT);

// Registers ui_ready, _native_signal_ready and _native_wait_splash_closed on the bridge.
void register_handshake_methods(Api& api);

}  // namespace vornel::shell
