/*
 * Works out each tick from the previous state and a snapshot, and returns the next state together
 * with the actions to take, without touching the window itself. The caller must pass the returned
 * state into the next call, since the bar, the installer_seen mark and the wait start live only
 * there.
 */
#include "update/progress/progress_tick.h"

#include "platform/process.h"

#include <algorithm>
#include <initializer_list>

namespace vornel::update::progress {

namespace {

bool runs(const std::vector<RunningProcess>& processes, const std::string& name) {
    return std::any_of(processes.begin(), processes.end(), [&](const RunningProcess& p) {
        // A process counts when its start name matches the given name under
        // platform::start_name_matches.
        return platform::start_name_matches(p.start_name, name);
    });
}

bool watched_program_runs(const std::vector<RunningProcess>& processes) {
    for (const char* name : {LAUNCHER_PROGRAM, MAIN_PROGRAM, CLASSIC_PROGRAM})
        if (runs(processes, name)) return true;
    return false;
}

// A main-program process whose pid was not recorded at the start counts as the new version.
bool new_main_program_runs(const TickState& state, const std::vector<RunningProcess>& processes) {
    return std::any_of(processes.begin(), processes.end(), [&](const RunningProcess& p) {
        return platform::start_name_matches(p.start_name, MAIN_PROGRAM) &&
               std::find(state.recorded_main.begin(), state.recorded_main.end(), p.pid) ==
                   state.recorded_main.end();
    });
}

}  // namespace

TickState initial_state(double now, const std::vector<RunningProcess>& processes) {
    TickState state;
    state.started_at = now;
    for (const RunningProcess& p : processes)
        if (platform::start_name_matches(p.start_name, MAIN_PROGRAM))
            state.recorded_main.push_back(p.pid);
    return state;
}

TickOutcome progress_tick(const TickState& state, const std::string& installer_name,
                          int limit_seconds, const TickInput& input) {
    TickOutcome out{state, {}};
    TickState& next = out.state;
    TickActions& act = out.actions;

    // 1. Activity.
    next.bar += BAR_STEP;
    // From 4 the bar goes 6, 8 and so on up to 96; the next step gives 98, which is above 96, so
    // it returns to 4.
    if (next.bar > BAR_WRAP_ABOVE) next.bar = BAR_START;
    act.bar = next.bar;

    // 2. The hand-over is over.
    if (!input.flag_exists) {
        act.close = true;
        return out;
    }

    // 3. The time limit.
    if (input.now - state.started_at > limit_seconds) {
        if (!watched_program_runs(input.processes)) {
            act.line = TIMEOUT_LINE;
            act.reopen_launcher = true;
        }
        act.close = true;
        return out;
    }

    // 4. The installer.
    if (installer_name.empty()) return out;
    const bool installer_runs = runs(input.processes, installer_name);
    // Until an installer has been seen, only a missing flag or the time limit can close the
    // window.
    if (!next.installer_seen) {
        if (installer_runs) next.installer_seen = true;
        return out;
    }
    if (installer_runs) {
        next.installer_gone_at.reset();
        return out;
    }
    if (new_main_program_runs(state, input.processes)) {
        act.close = true;
        return out;
    }
    if (!next.installer_gone_at) {
        next.installer_gone_at = input.now;
    } else if (input.now - *next.installer_gone_at > INSTALLER_GONE_WAIT) {
        if (watched_program_runs(input.processes)) {
            next.installer_gone_at.reset();
        } else {
            act.line = UNFINISHED_LINE;
            act.reopen_launcher = true;
            act.close = true;
        }
    }
    return out;
}

}  // namespace vornel::update::progress
