// The assistant configuration as stored: assistant_config.json beside the program.
//
// Read anew at every call, so an edited file acts at the next request without a restart.
// Any thread may call these; they share nothing.
#pragma once

#include "core/json.h"

#include <filesystem>

namespace vornel::assistant::gateway {

// The configuration file's name.
inline constexpr const char* CONFIG_FILE_NAME = "assistant_config.json";

// assistant_config.json in the folder of the running executable, fixed when the program
// starts.
extern const std::filesystem::path CONFIG_PATH;

// The whole stored configuration object, unnormalised: the contents of the file at path when
// it is an existing regular file holding a UTF-8 JSON object; an empty object otherwise (no
// file, unreadable, not UTF-8, not JSON, or JSON that is not an object). Never fails.
core::Json load_raw_config(const std::filesystem::path& path);
// The same for CONFIG_PATH.
core::Json load_raw_config();

}  // namespace vornel::assistant::gateway
