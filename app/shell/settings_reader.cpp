#include "shell/settings_reader.h"

#include "core/fs.h"

namespace vornel::shell {

core::Json read_settings(const std::filesystem::path& settings_path) {
    try {
        const std::string bytes = core::read_file(settings_path);
        core::Json value;
        if (core::try_loads(core::strip_bom(bytes), value) && value.is_object()) return value;
    } catch (...) {
        // Any failure to read counts as no settings: callers take their defaults.
    }
    return core::Json::object();
}

}  // namespace vornel::shell
