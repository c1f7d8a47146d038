// The prerequisite worker. On this platform the two run times the main program needs are
// its package dependencies, so the worker only shows its texts and finishes; the check and
// the installation come with their own work.
#pragma once

#include "launcher/state.h"

namespace vornel::launcher {

inline constexpr const char* CHECKING_TEXT = "正在检查运行环境…";
inline constexpr const char* PREPARING_TEXT = "正在准备运行环境";
inline constexpr const char* STARTING_MAIN_TEXT = "正在启动主程序…";
inline constexpr const char* PLEASE_WAIT_TEXT = "请稍候";

// The worker thread's function: the texts of the start, then "正在启动主程序…" and "请稍候",
// then the finished mark (published last).
void run_worker(LauncherState& state);

}  // namespace vornel::launcher
