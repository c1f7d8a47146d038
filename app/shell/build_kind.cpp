/*
 * Tells a development run from an installed one by comparing the executable's folder with the
 * build's output folder, when the build defines one.
 */
#include "shell/build_kind.h"

#include <system_error>

namespace vornel::shell {

bool is_development_run(const std::filesystem::path& exe_dir) {
#ifdef VORNEL_DEVELOPMENT_EXE_DIR
    std::error_code error;
    // weakly_canonical lets paths that differ only by "..", symlinks or a missing tail compare
    // equal; any error counts as an installed run.
    const auto here = std::filesystem::weakly_canonical(exe_dir, error);
    if (error) return false;
    const auto built = std::filesystem::weakly_canonical(VORNEL_DEVELOPMENT_EXE_DIR, error);
    if (error) return false;
    return here == built;
#else
    (void)exe_dir;
    return false;
#endif
}

}  // namespace vornel::shell
