// Which kind of run this is: the compiled build, or a development run that starts the
// executable in the build tree where the build put it.
#pragma once

#include <filesystem>

namespace vornel::shell {

// True when exe_dir is the folder the build wrote the main executable into.
bool is_development_run(const std::filesystem::path& exe_dir);

}  // namespace vornel::shell
