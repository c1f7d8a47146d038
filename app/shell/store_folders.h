// The page's hand-over of files to the user: the batch table exported into the user's
// Downloads (or Desktop) folder, and a folder shown in the file manager, limited to the
// Downloads and Desktop folders, the data folder and the log folder.
#pragma once

#include "core/json.h"
#include "shell/context.h"

#include <filesystem>
#include <optional>
#include <vector>

namespace vornel::shell {

inline constexpr const char* MSG_EMPTY_PATH = "路径为空";
inline constexpr const char* MSG_NO_SUCH_FOLDER = "文件夹不存在";
inline constexpr const char* MSG_FOLDER_NOT_ALLOWED = "不允许打开该目录";
inline constexpr const char* MSG_NO_HOME_FOLDER = "找不到用户主目录（HOME 未设置）";

// The user's home folder: $HOME; nothing when it is unset or empty.
std::optional<std::filesystem::path> home_folder(const AppContext& ctx);

// The folders open_path may open, in order: home/Downloads, home/Desktop (both only with a
// home folder), DATA_DIR, LOG_DIR.
std::vector<std::filesystem::path> open_path_roots(const AppContext& ctx);

// save_batch_csv: {status "success", path} or {status "error", message}. Never throws.
core::Json save_batch_csv(const AppContext& ctx, const core::Json& filename,
                          const core::Json& text);

// open_path: {status "success", path (the folder)} or {status "error", message}. A file
// stands for its folder; the folder must exist and lie under one of the roots once links
// are resolved; the resolved folder goes to the platform's opener. Never throws.
core::Json open_path(const AppContext& ctx, const core::Json& path);

}  // namespace vornel::shell
