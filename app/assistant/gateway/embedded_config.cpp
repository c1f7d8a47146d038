/*
 * Supplies the program's built-in configuration. Whether this is a development run is decided once
 * per process from the executable's place; in a development run nothing is decoded, otherwise the
 * compiled-in pieces are decoded with their key.
 */
#include "assistant/gateway/embedded_config.h"

#include "assistant/gateway/config.h"
#include "platform/process_env.h"

namespace vornel::assistant::gateway::embedded_config {

namespace {

bool running_in_development() {
    try {
        return is_development_run(platform::make_process_environment()->executable_path());
    } catch (...) {
        return false;
    }
}

}  // namespace

std::optional<core::Json> load_embedded_config(const EmbeddedData& data, bool development_run) {
    if (development_run) return std::nullopt;
    return decode_embedded_config(data);
}

std::optional<core::Json> load_embedded_config() {
    // Fixed for the life of the process, like the executable's place.
    static const bool development_run = running_in_development();
    // An edition without built-in data returns nothing before any decoding is tried.
    if (_DATA.empty()) return std::nullopt;
    return load_embedded_config({_DATA, std::string_view(_KEY.data(), _KEY.size())},
                                development_run);
}

}  // namespace vornel::assistant::gateway::embedded_config
