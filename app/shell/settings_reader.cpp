#include "shell/settings_reader.h"

#include "store/settings.h"

namespace vornel::shell {

core::Json read_settings(const std::filesystem::path& settings_path) {
    // One reader of the file for the whole program: the settings service's.
    return store::read_settings_file(settings_path);
}

}  // namespace vornel::shell
