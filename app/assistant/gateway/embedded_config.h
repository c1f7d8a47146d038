// The built-in configuration of the packaged program.
//
// An edition names a keyless JSON file with the CMake cache variable
// VORNEL_ASSISTANT_EMBEDDED_CONFIG; the build tool (tools/embed_config.cpp) scrambles it into
// _DATA with a key it draws for that build. Without the variable _DATA is empty, so
// assistant_config.json applies. The built-in configuration, when it decodes, replaces that
// file entirely; it never holds a key.
#pragma once

#include "assistant/gateway/embedding.h"

#include <array>
#include <optional>
#include <string_view>
#include <vector>

namespace vornel::assistant::gateway::embedded_config {

// The scrambled, base64-encoded configuration, in pieces; empty in an edition without one.
extern const std::vector<std::string_view> _DATA;
// The scrambling key.
extern const std::array<char, EMBEDDED_KEY_SIZE> _KEY;

// The decoder over data: nothing at once in a development run (the built-in configuration
// serves the packaged program only), else decode_embedded_config. Never fails.
std::optional<core::Json> load_embedded_config(const EmbeddedData& data, bool development_run);
// The same for _DATA and _KEY and the running program.
std::optional<core::Json> load_embedded_config();

}  // namespace vornel::assistant::gateway::embedded_config
