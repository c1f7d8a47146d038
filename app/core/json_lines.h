// Logs of one JSON record a line (the intent miss log, the feedback log), read back by the
// developer reports.
#pragma once

#include "core/json.h"

#include <string_view>
#include <vector>

namespace vornel::core {

// The JSON objects of a log's bytes, in file order. A line ends at LF, and a CR before it is
// dropped. A line that is not UTF-8, does not parse strictly (an empty or cut line, a leading
// byte-order mark) or is not a JSON object is skipped.
std::vector<Json> json_line_objects(std::string_view log_bytes);

}  // namespace vornel::core
