// The system's table of media types by file extension (/etc/mime.types).
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace vornel::platform {

// The "image/" type that the system's table registers for an extension such as ".svg"
// (compared without regard to case), or nothing. The table is read once, on first use;
// types of other kinds are not taken, and a missing table knows no extension.
std::optional<std::string> registered_image_type(std::string_view extension);

}  // namespace vornel::platform
