// Helpers shared by the parts of the online library (not used outside it).
#pragma once

#include "core/json.h"

#include <mutex>
#include <string>
#include <string_view>

namespace vornel::online::detail {

// {"status": "error", "msg": message}.
core::Json error_result(const std::string& message);

// The extension of a name as splitext takes it: from the last "." on, lower-cased, when a
// character other than "." comes before that dot; else the empty text.
std::string lower_extension(std::string_view name);
// The name without that extension (the whole name when it has none).
std::string without_extension(std::string_view name);
// The path part of an address: without fragment, query, scheme and authority.
std::string url_path(std::string_view url);
// The last segment of a path; "\" separates segments too when backslash is set.
std::string last_segment(std::string_view path, bool backslash);
bool is_image_extension(std::string_view lower_ext);

// Held over every read-change-write of names.json in this process.
std::mutex& image_names_lock();

}  // namespace vornel::online::detail
