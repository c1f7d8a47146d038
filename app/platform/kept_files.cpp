/*
 * Decides whether this process can write a file at a path: can_write_file tests any file already
 * there, then the nearest existing folder above it, and kept_file_place uses that test to choose
 * between two places.
 */
#include "platform/kept_files.h"

#include <unistd.h>

#include <system_error>

namespace vornel::platform {

namespace fs = std::filesystem;

bool can_write_file(const fs::path& path) {
    if (path.empty()) return false;
    std::error_code ec;
    const fs::path target = fs::absolute(path, ec);
    if (ec) return false;
    const fs::file_status status = fs::symlink_status(target, ec);
    if (fs::exists(status) && ::access(target.c_str(), W_OK) != 0) return false;
    // The nearest existing folder on the way up must take new files.
    for (fs::path folder = target.parent_path();; folder = folder.parent_path()) {
        const fs::file_status here = fs::status(folder, ec);
        if (fs::exists(here)) {
            // An existing ancestor that is a regular file fails here, so a path below a file is
            // refused.
            return fs::is_directory(here) && ::access(folder.c_str(), W_OK | X_OK) == 0;
        }
        // Ends the climb at the root or an empty relative path, so the loop always stops.
        if (folder == folder.root_path() || folder.empty()) return false;
    }
}

fs::path kept_file_place(const fs::path& beside, const fs::path& fallback) {
    return can_write_file(beside) ? beside : fallback;
}

}  // namespace vornel::platform
