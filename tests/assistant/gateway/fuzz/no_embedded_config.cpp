// The built-in assistant configuration of a build without one (what the build tool writes
// when no file is named): no data, so assistant_config.json applies.
#include "assistant/gateway/embedded_config.h"

namespace vornel::assistant::gateway::embedded_config {

const std::vector<std::string_view> _DATA = {};
const std::array<char, EMBEDDED_KEY_SIZE> _KEY = {};

}  // namespace vornel::assistant::gateway::embedded_config
