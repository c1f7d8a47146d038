#include "assistant/gateway/config.h"

#include "core/fs.h"
#include "platform/process_env.h"

#include <system_error>

namespace vornel::assistant::gateway {

namespace {

std::filesystem::path config_path_beside_executable() {
    try {
        return platform::make_process_environment()->executable_path().parent_path() /
               CONFIG_FILE_NAME;
    } catch (...) {
        // The program cannot tell where it runs from: an empty path names no file, so the
        // readers give the empty configuration.
        return {};
    }
}

}  // namespace

const std::filesystem::path CONFIG_PATH = config_path_beside_executable();

core::Json load_raw_config(const std::filesystem::path& path) {
    std::error_code error;
    if (path.empty() || !std::filesystem::is_regular_file(path, error)) {
        return core::Json::object();
    }
    core::Json config;
    try {
        config = core::loads(core::read_text(path));
    } catch (...) {
        // Every failure of opening, reading, decoding or parsing means "no configuration";
        // the callers apply their defaults and say nothing.
        return core::Json::object();
    }
    if (!config.is_object()) return core::Json::object();
    return config;
}

core::Json load_raw_config() {
    return load_raw_config(CONFIG_PATH);
}

}  // namespace vornel::assistant::gateway
