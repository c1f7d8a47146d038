// What the update progress window does on each tick, as a pure function of what it sees:
// whether the flag file still exists, the processes running, and the monotonic time.
//
// On every tick, in this order:
//   1. the bar moves on by 2 and starts again at 4 once above 96 (it shows activity only);
//   2. the flag file is gone: close;
//   3. more than the time limit has passed since the start: unless the launcher, the main
//      program or the earlier edition runs, show the time-out line and reopen the launcher;
//      close in either case;
//   4. with an installer name: until an installer process was seen, mark it seen once one
//      runs and do nothing else. Once it was seen and none runs: a main program that was not
//      running at the start is the new version, close; otherwise the first such tick starts
//      a 12-second wait, after which, unless one of the watched programs runs (that starts
//      the wait again), the unfinished line is shown, the launcher reopened and the window
//      closed. An installer running again cancels the wait.
#pragma once

#include <optional>
#include <string>
#include <vector>

namespace vornel::update::progress {

inline constexpr const char* MAIN_PROGRAM = "VornelPrinter";
inline constexpr const char* LAUNCHER_PROGRAM = "VornelLauncher";
inline constexpr const char* CLASSIC_PROGRAM = "VornelClassic";  // the earlier edition
inline constexpr const char* TIMEOUT_LINE = "升级等待超时，正在重新打开软件……";
inline constexpr const char* UNFINISHED_LINE = "升级未完成，正在重新打开软件……";
inline constexpr int BAR_START = 4;
inline constexpr int BAR_STEP = 2;
inline constexpr int BAR_WRAP_ABOVE = 96;
inline constexpr double INSTALLER_GONE_WAIT = 12.0;  // seconds
inline constexpr int TICK_MILLISECONDS = 100;

// A process of this user, by its id and the name it was started under.
struct RunningProcess {
    int pid = 0;
    std::string start_name;
};

struct TickState {
    int bar = BAR_START;
    double started_at = 0.0;         // monotonic seconds at the window's start
    std::vector<int> recorded_main;  // main-program processes running at the start
    bool installer_seen = false;
    std::optional<double> installer_gone_at;  // start of the wait without the installer
};

// The state at the start: the main-program processes then running are recorded.
TickState initial_state(double now, const std::vector<RunningProcess>& processes);

struct TickInput {
    bool flag_exists = true;
    std::vector<RunningProcess> processes;
    double now = 0.0;
};

struct TickActions {
    int bar = BAR_START;              // the bar's new value
    std::optional<std::string> line;  // a new text for the line
    bool reopen_launcher = false;     // start the launcher when one is set and present
    bool close = false;               // stop ticking and close the window
    bool operator==(const TickActions&) const = default;
};

struct TickOutcome {
    TickState state;
    TickActions actions;
};

// installer_name: the installer's process name, empty for none; limit_seconds: the time
// limit.
TickOutcome progress_tick(const TickState& state, const std::string& installer_name,
                          int limit_seconds, const TickInput& input);

}  // namespace vornel::update::progress
