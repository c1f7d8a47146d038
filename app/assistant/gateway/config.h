// Where the assistant configuration lives and how its file is read.
//
// assistant_config.json sits in the program folder; in a development run (the executable
// lies in the build tree it was compiled in, not in an installed tree) it sits in the root
// of the source tree instead, and no built-in configuration is decoded. The file is read
// anew at every call, so an edited file acts at the next request without a restart. Any
// thread may call these; they share nothing.
#pragma once

#include "core/json.h"

#include <filesystem>

namespace vornel::assistant::gateway {

// The configuration file's name, and the model choice file's.
inline constexpr const char* CONFIG_FILE_NAME = "assistant_config.json";
inline constexpr const char* MODEL_FILE_NAME = "assistant_model.json";

// True when executable lies in the build tree this program was compiled in and outside the
// install prefix it was configured with.
bool is_development_run(const std::filesystem::path& executable);

// The folder that holds both files when no data folder is named: the folder of the running
// executable, or the source tree's root in a development run. Empty when the program cannot
// tell where it runs from.
std::filesystem::path program_config_dir();

// assistant_config.json in program_config_dir(), fixed when the program starts.
extern const std::filesystem::path CONFIG_PATH;

// The file-reading steps of the configuration source: the contents of the file at path when
// it is an existing regular file holding a UTF-8 JSON object; an empty object otherwise (no
// file, unreadable, not UTF-8, not JSON, or JSON that is not an object). Never fails.
core::Json read_config_file(const std::filesystem::path& path);

// The whole stored configuration object of the program's gateway (gateway.h): the built-in
// configuration when one is in force, else the file at CONFIG_PATH. Never fails.
core::Json load_raw_config();

}  // namespace vornel::assistant::gateway
