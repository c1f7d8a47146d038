// The start-up guards: the single-instance step and the Windows-version guard.
//
// Not built yet: the single-instance step lets every process go on, and Linux always
// passes the version guard. Their call points in the start-up are in place.
#pragma once

namespace vornel::shell {

struct AppContext;

// Acquires the single-instance lock, waiting while another instance holds it. False when
// the running instance's window was found and raised: the launcher has been signalled and
// this process must end with status 0. True: start-up goes on.
bool _single_instance_step(AppContext& ctx);

// False on a Windows older than 10, after the message and the launcher's signal: the
// process must end with status 0. True: start-up goes on.
bool _require_supported_windows(AppContext& ctx);

}  // namespace vornel::shell
