/*
 * Runs the progress window program. progress_main collects argv into strings and parse_arguments
 * insists on exactly four of them. run_progress_window then records the initial tick state from
 * the processes already running, before the window opens. On each timer callback it gathers
 * whether the flag exists, this user's processes and the monotonic time, and passes them to
 * progress_tick. It keeps the returned state and applies the returned actions to the window and
 * the launcher. Empty callbacks in ProgressServices fall back to the file-system check and a
 * detached start.
 */
#include "update/progress/progress_program.h"

#include "core/clock.h"
#include "core/fs.h"
#include "platform/detached_process.h"
#include "platform/process.h"
#include "platform/process_env.h"

#include <algorithm>
#include <cstdint>
#include <limits>
#include <system_error>

namespace vornel::update::progress {

namespace fs = std::filesystem;

namespace {

// The limit travels as the decimal text the hand-over wrote; anything else is the default.
int parse_limit(const std::string& text) {
    // At most 18 digits keeps value * 10 + digit inside int64. For example, "45" gives 45, "10" is
    // raised to 30, and "-5", "1e3" or "" give 300.
    if (text.empty() || text.size() > 18) return DEFAULT_LIMIT_SECONDS;
    std::int64_t value = 0;
    for (const char c : text) {
        if (c < '0' || c > '9') return DEFAULT_LIMIT_SECONDS;
        value = value * 10 + (c - '0');
    }
    // Values above int's range are held at its maximum before the cast; "99999999999" becomes
    // INT_MAX.
    value = std::min<std::int64_t>(value, std::numeric_limits<int>::max());
    return std::max(MINIMUM_LIMIT_SECONDS, static_cast<int>(value));
}

void start_detached_launcher(const fs::path& launcher) {
    // The window closes whether or not the launcher starts.
    (void)platform::spawn_detached({launcher.string()}, launcher.parent_path());
}

bool file_system_flag_exists(const fs::path& flag) {
    std::error_code error;
    // An error answers false, so a flag that cannot be checked counts as gone and the next tick
    // closes the window.
    return fs::exists(flag, error);
}

bool launcher_present(const fs::path& launcher) {
    // An empty path means no launcher was given, so nothing is started.
    return !launcher.empty() && core::is_file(launcher);
}

}  // namespace

std::optional<ProgressArguments> parse_arguments(const std::vector<std::string>& args) {
    if (args.size() != 4) return std::nullopt;
    ProgressArguments out;
    out.flag = args[0];
    out.installer_name = args[1];
    out.launcher = args[2];
    out.limit_seconds = parse_limit(args[3]);
    return out;
}

platform::ProgressWindowLayout progress_layout() {
    platform::ProgressWindowLayout layout;
    layout.name = PROGRAM_NAME;
    layout.width = 720;
    layout.height = 240;
    layout.background = {15, 23, 42};
    layout.title = {TITLE_TEXT, 40, 38, {241, 245, 249}, TEXT_FAMILY, 18.0, true};
    layout.line = {WAIT_LINE, 42, 88, {148, 163, 184}, TEXT_FAMILY, 10.0, false};
    layout.bar = {40, 145, 640, 12, 0, 100, BAR_START};
    return layout;
}

// Processes of other users are skipped, as are those without a readable start name.
std::vector<RunningProcess> running_processes(const platform::Processes& processes) {
    std::vector<RunningProcess> out;
    for (const int pid : processes.pids()) {
        if (!processes.same_user(pid)) continue;
        if (auto name = processes.start_name(pid)) out.push_back({pid, std::move(*name)});
    }
    return out;
}

int run_progress_window(const ProgressArguments& arguments, ProgressServices& services) {
    platform::Processes& processes = *services.processes;
    core::Clock& clock = *services.clock;
    const auto flag_exists =
        services.flag_exists ? services.flag_exists : std::function(file_system_flag_exists);
    const auto start_launcher =
        services.start_launcher ? services.start_launcher : std::function(start_detached_launcher);

    // This snapshot comes before the window opens, so main-program processes already running are
    // recorded. A main program that appears later can then be told apart as the new version.
    TickState state = initial_state(clock.monotonic(), running_processes(processes));
    auto window = services.open_window ? services.open_window(progress_layout()) : nullptr;
    // A missing opener or a failed open both end the program with status 1 before any tick runs.
    if (!window) return EXIT_NO_WINDOW;

    // The raw pointer used in the callback stays valid because window owns the object until this
    // function returns, after run.
    platform::ProgressWindow* shown = window.get();
    // run blocks until a tick calls close; the status is 0 whatever the reason for closing.
    window->run(std::chrono::milliseconds(TICK_MILLISECONDS), [&] {
        TickInput input;
        input.flag_exists = flag_exists(arguments.flag);
        input.processes = running_processes(processes);
        input.now = clock.monotonic();
        TickOutcome outcome =
            progress_tick(state, arguments.installer_name, arguments.limit_seconds, input);
        state = std::move(outcome.state);
        const TickActions& act = outcome.actions;
        shown->set_bar_value(act.bar);
        if (act.line) shown->set_line_text(*act.line);
        // The launcher is reopened only when a path was given and a file exists there.
        if (act.reopen_launcher && launcher_present(arguments.launcher))
            start_launcher(arguments.launcher);
        if (act.close) shown->close();
    });
    return 0;
}

int progress_main(int argc, char** argv) {
    platform::bind_missing_standard_streams();
    std::vector<std::string> args;
    for (int i = 1; i < argc; ++i) args.emplace_back(argv[i]);
    const auto arguments = parse_arguments(args);
    if (!arguments) return EXIT_USAGE;
    // The process reader is owned here, and services only borrows it; it outlives
    // run_progress_window.
    const auto processes = platform::make_proc_processes();
    ProgressServices services;
    services.processes = processes.get();
    services.clock = &core::system_clock();
    services.open_window = [](const platform::ProgressWindowLayout& layout) {
        return platform::open_gtk_progress_window(layout);
    };
    return run_progress_window(*arguments, services);
}

}  // namespace vornel::update::progress
