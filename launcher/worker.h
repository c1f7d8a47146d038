// The prerequisite worker, on its own thread: removes the update hand-over marker, checks
// the main program's libraries and then WebKitGTK, installs a missing one through the
// package manager, and reports in the splash's two status lines. The texts and the error
// message are written under the state's lock; "finished" is published last.
#pragma once

#include "launcher/prerequisites.h"
#include "launcher/state.h"

#include <filesystem>

namespace vornel::launcher {

inline constexpr const char* CHECKING_TEXT = "正在检查运行环境…";
inline constexpr const char* PREPARING_TEXT = "正在准备运行环境";
inline constexpr const char* INSTALLING_MAIN_LIBRARIES_TEXT = "正在安装主程序运行库…";
inline constexpr const char* CHECKING_WEBKIT_TEXT = "正在检查 WebKitGTK 运行库…";
inline constexpr const char* INSTALLING_WEBKIT_TEXT = "正在安装 WebKitGTK 运行库…";
// Shown while the package manager installs (it fetches and installs in one step).
inline constexpr const char* INSTALLING_TEXT = "正在安装运行库…";
inline constexpr const char* STARTING_MAIN_TEXT = "正在启动主程序…";
inline constexpr const char* PLEASE_WAIT_TEXT = "请稍候";
inline constexpr const char* UPDATE_FLAG_NAME = "update_progress.flag";

struct WorkerPorts {
    std::filesystem::path launcher_folder;  // empty: no flag is deleted
    LoaderProbe& loader;
    WebKitSearch& webkit;
    ElevatedRunner& runner;
    WorkerClock& clock;
};

void run_worker(LauncherState& state, WorkerPorts& ports);

// The worker on the real system: the launcher's folder, the loader, the folder search,
// pkexec and the monotonic clock.
void run_worker(LauncherState& state);

}  // namespace vornel::launcher
