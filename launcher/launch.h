// The launch of the main program: which executable, the environment it is handed, and the
// start itself.
#pragma once

#include "launcher/state.h"

#include <sys/types.h>

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace vornel::launcher {

inline constexpr const char* MAIN_PROGRAM_NOT_FOUND =
    "Main program not found. Please reinstall the application.";
inline constexpr const char* MAIN_PROGRAM_START_FAILED =
    "主程序启动失败，请检查安装目录和杀毒软件是否拦截。";

// The folder of the launcher's own executable (/proc/self/exe cut at the last "/").
std::filesystem::path launcher_folder();

// The candidates in the order they are tried: app/VornelPrinter, app/VornelClassic,
// VornelPrinter, VornelClassic, each as its Linux name and then its ".exe" name.
std::vector<std::filesystem::path> main_program_candidates(const std::filesystem::path& folder);

// The first candidate that exists (as any kind of file-system entry), or nothing. When the
// main program sits in app/ under its current name, the earlier edition's executable beside
// it is deleted (a failure is ignored).
std::optional<std::filesystem::path> find_main_program(const std::filesystem::path& folder);

// "<temporary folder>/VornelReady_<pid>.flag"
std::string ready_file_path(const std::string& temporary_folder, pid_t launcher_pid);

// Sets, in the launcher's own environment and in this order, VORNEL_INSTALL_ROOT,
// VORNEL_DATA_DIR, VORNEL_LOG_DIR; deletes a stale ready file; sets VORNEL_LAUNCHED and
// VORNEL_READY_FILE. Only the window's thread runs then (the worker has ended).
void set_launch_environment(const std::filesystem::path& folder, const std::string& ready_file);

// Starts the program with argv {path}, the launcher's environment, the launcher's folder as
// working folder, the standard streams and no other descriptor. The process id, or nothing.
std::optional<pid_t> spawn_main_program(const std::filesystem::path& program,
                                        const std::filesystem::path& working_folder);

// True once the child has ended (it is reaped then); never waits.
bool child_has_ended(pid_t child);

// The whole launch step: on success the state holds the child and the ready file; on a
// failure the state's error message is set.
void launch_main_program(LauncherState& state, const std::filesystem::path& folder,
                         const std::string& temporary_folder);

}  // namespace vornel::launcher
