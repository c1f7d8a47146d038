// The update progress window program, VornelUpdateProgress, installed beside the main
// program. The hand-over starts it with four arguments, in this order: the path of the flag
// file update_progress.flag, the installer's process name (may be empty), the launcher's
// path (may be empty) and the time limit in whole seconds. It shows the window and ticks
// every 100 ms until the tick closes it (progress_tick.h), then ends with status 0.
#pragma once

#include "platform/progress_window.h"
#include "update/progress/progress_tick.h"

#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace vornel::core {
class Clock;
}
namespace vornel::platform {
class Processes;
}

namespace vornel::update::progress {

inline constexpr const char* PROGRAM_NAME = "VornelUpdateProgress";
inline constexpr int DEFAULT_LIMIT_SECONDS = 300;
inline constexpr int MINIMUM_LIMIT_SECONDS = 30;
inline constexpr const char* TITLE_TEXT = "正在升级";
inline constexpr const char* WAIT_LINE = "正在安装新版本，请稍候……";
// The window's texts are set in this family; the font configuration supplies the nearest
// CJK face where it is missing.
inline constexpr const char* TEXT_FAMILY = "Microsoft YaHei";

// Exit statuses besides 0.
inline constexpr int EXIT_USAGE = 2;      // not the four arguments
inline constexpr int EXIT_NO_WINDOW = 1;  // no display, or the window cannot be made

struct ProgressArguments {
    std::filesystem::path flag;
    std::string installer_name;
    std::filesystem::path launcher;
    int limit_seconds = DEFAULT_LIMIT_SECONDS;
};

// The arguments after the program's own name; nothing unless there are exactly four. A
// limit that is not a whole decimal number is the default; one below the minimum is raised
// to it.
std::optional<ProgressArguments> parse_arguments(const std::vector<std::string>& args);

// The window: 720 × 240, RGB(15, 23, 42); the title at (40, 38), the line at (42, 88), the
// bar at (40, 145), 640 × 12, from 0 to 100, at 4.
platform::ProgressWindowLayout progress_layout();

// The processes of this user with their start names.
std::vector<RunningProcess> running_processes(const platform::Processes& processes);

struct ProgressServices {
    platform::Processes* processes = nullptr;  // required
    core::Clock* clock = nullptr;              // required
    // Opens the window; nothing when it cannot be.
    std::function<std::unique_ptr<platform::ProgressWindow>(const platform::ProgressWindowLayout&)>
        open_window;
    // Starts the launcher; a failure is ignored. Empty: a detached start in its folder.
    std::function<void(const std::filesystem::path&)> start_launcher;
    // Whether the flag file still exists. Empty: the file system's answer.
    std::function<bool(const std::filesystem::path&)> flag_exists;
};

// Runs the window until a tick closes it; returns the exit status.
int run_progress_window(const ProgressArguments& arguments, ProgressServices& services);

// The program: parses argv, opens the GTK window, runs it.
int progress_main(int argc, char** argv);

}  // namespace vornel::update::progress
