#include "assistant/gateway/config.h"

#include "core/fs.h"
#include "platform/process_env.h"

#include <system_error>

namespace vornel::assistant::gateway {

namespace {

// Whether inner is outer or lies inside it, compared component by component.
bool lies_in(const std::filesystem::path& inner, const std::filesystem::path& outer) {
    if (outer.empty()) return false;
    auto it = inner.begin();
    for (const auto& part : outer) {
        if (part.empty()) continue;  // a trailing separator
        if (it == inner.end() || *it != part) return false;
        ++it;
    }
    return true;
}

std::filesystem::path resolved(const std::filesystem::path& path) {
    std::error_code error;
    std::filesystem::path out = std::filesystem::weakly_canonical(path, error);
    return error ? path.lexically_normal() : out;
}

}  // namespace

bool is_development_run(const std::filesystem::path& executable) {
    if (executable.empty()) return false;
    const std::filesystem::path exe = resolved(executable);
    return lies_in(exe, resolved(VORNEL_BUILD_TREE)) &&
           !lies_in(exe, resolved(VORNEL_INSTALL_PREFIX));
}

std::filesystem::path program_config_dir() {
    std::filesystem::path executable;
    try {
        executable = platform::make_process_environment()->executable_path();
    } catch (...) {
        // The program cannot tell where it runs from: an empty path names no file, so the
        // readers give the empty configuration.
        return {};
    }
    if (is_development_run(executable)) return VORNEL_SOURCE_TREE;
    return executable.parent_path();
}

const std::filesystem::path CONFIG_PATH = [] {
    const std::filesystem::path dir = program_config_dir();
    return dir.empty() ? dir : dir / CONFIG_FILE_NAME;
}();

core::Json read_config_file(const std::filesystem::path& path) {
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

}  // namespace vornel::assistant::gateway
