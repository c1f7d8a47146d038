// The main program's side of the launcher handshake: the ready signal (the ready file and
// the event Local\VornelMainReady) and the hook that closes a boot splash of this process.
//
// Not built yet: both calls do nothing, which is what a direct start (no launcher, no
// splash) gets from them anyway. Their call points in the start-up, the window and the
// failure path are in place.
#pragma once

namespace vornel::shell {

struct AppContext;

// Gives the ready signal: "ready" into the file named by VORNEL_READY_FILE, then the event.
// Never fails.
void _signal_launcher_ready(AppContext& ctx);

// Closes a boot splash that belongs to this process; no part of the program shows one.
// Never fails.
void _close_splash(AppContext& ctx);

}  // namespace vornel::shell
