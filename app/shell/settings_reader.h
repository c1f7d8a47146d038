// read_settings: the module-wide reader of settings.json.
#pragma once

#include "core/json.h"

#include <filesystem>

namespace vornel::shell {

// The whole settings object of the file, read afresh on every call (nothing is cached, so
// a change is seen by the next call on any thread). A leading UTF-8 byte-order mark is read
// as if it were not there. A missing or unreadable file, bad UTF-8, text that is not JSON,
// or a top-level value that is not an object all give an empty object. Never throws.
core::Json read_settings(const std::filesystem::path& settings_path);

}  // namespace vornel::shell
