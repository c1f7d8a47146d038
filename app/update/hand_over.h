// The update hand-over's pieces in the update module: the progress window's start with its
// flag file, and the last check of a downloaded package before it is started. The routes
// themselves (installer or updater, close permission, delayed close) are the bridge
// method's (shell/api_update.cpp).
#pragma once

#include "core/json.h"

#include <filesystem>
#include <string>

namespace vornel::update::updater {

inline constexpr const char* UPDATE_PROGRESS_FLAG = "update_progress.flag";
inline constexpr const char* UPDATE_PROGRESS_FLAG_CONTENT = "updating";
inline constexpr const char* PROGRESS_PROGRAM_NAME = "VornelUpdateProgress";
inline constexpr int PROGRESS_DEFAULT_LIMIT = 300;
inline constexpr int PROGRESS_MINIMUM_LIMIT = 30;

inline constexpr const char* MSG_NO_PACKAGE = "更新包不存在，请重新下载";
inline constexpr const char* MSG_PROGRESS_FAILED = "无法启动升级进度窗口，升级已取消";
inline constexpr const char* MSG_UPDATER_MISSING = "升级程序 updater.exe 缺失，请重新安装软件";
inline constexpr const char* MSG_DEVELOPMENT_RUN = "开发模式不支持自动替换，请打包后再升级";
inline constexpr const char* MSG_UPDATER_START_PREFIX = "启动升级程序失败：";

// What the progress window is given, worked out from the caller's values.
struct ProgressSettings {
    std::filesystem::path flag;  // the flag file in the folder handed in
    std::string installer_name;  // trimmed, a trailing ".exe" in any case cut off
    std::string launcher_path;   // as given; empty for none
    int limit_seconds = PROGRESS_DEFAULT_LIMIT;
};

// The limit is the larger of 30 and the value as a whole number (a fraction cut toward
// zero, the text of a whole decimal number read); 300 when it is no such value.
ProgressSettings progress_settings(const std::filesystem::path& folder,
                                   const core::Json& installer_name,
                                   const core::Json& launcher_path, const core::Json& timeout);

// Writes the flag file ("updating", 8 bytes) into exe_dir and starts the progress window
// program with the four settings as its arguments; true once it runs. The flag is removed
// again when the program cannot be started. progress_program empty: VornelUpdateProgress
// beside the running executable.
bool start_update_progress(const std::filesystem::path& exe_dir,
                           const core::Json& installer_name = "",
                           const core::Json& launcher_path = "",
                           const core::Json& timeout = PROGRESS_DEFAULT_LIMIT,
                           const std::filesystem::path& progress_program = {});

// The last check before a package is started. unknown: no regular file (a link is none) at
// a path that a download of this process answered; changed: its bytes no longer give the
// digest verified then (the file is deleted).
enum class PackageCheck { verified, unknown, changed };
PackageCheck check_package(const std::string& path);
// The first half of that check alone, without reading the file: a regular file at a path
// that a download of this process answered.
bool is_known_package(const std::string& path);

// The system's error for a file operation in the form the page is shown:
// "[Errno 8] Exec format error: '/path'".
std::string os_error_text(int error_code, const std::string& error_text,
                          const std::filesystem::path& path);

}  // namespace vornel::update::updater
