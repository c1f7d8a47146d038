// The page address of a window: a local file path with an optional "#fragment".
#pragma once

#include <string>

namespace vornel::platform::detail {

// The URI the web view loads for a window's url. A text that already carries a scheme
// ("file://", "http://", ...) is used as is. Otherwise it is a local path (made absolute),
// optionally followed by "#fragment": where the whole text names no file, the path ends at
// the first "#" after which the rest still leaves an existing file, else at the first "#".
// The fragment is appended unchanged.
std::string page_uri(const std::string& url);

}  // namespace vornel::platform::detail
