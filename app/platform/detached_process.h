// Starting a program that outlives ours: an installer, the separate updater, the update
// progress window, the launcher.
//
// spawn_detached starts the program from an argument vector (argv[0] is the program's path;
// no shell reads anything), in the given working folder, with standard input, output and
// error on /dev/null, none of our other descriptors, and in a session of its own, so that
// the end of our program, its terminal or its process group does not take the new one
// along. It does not wait: a background thread only collects the child once it ends, so no
// ended child lingers.
#pragma once

#include <filesystem>
#include <string>
#include <vector>

namespace vornel::platform {

struct DetachedStart {
    int pid = 0;         // the started process; 0 when it could not be started
    int error_code = 0;  // the system's error number when it could not
    std::string error;   // the system's text for that error
    bool ok() const { return pid > 0; }
};

// An empty argument vector, an empty program path or a NUL byte in any argument is refused
// with EINVAL. An empty working folder keeps ours.
DetachedStart spawn_detached(const std::vector<std::string>& argv,
                             const std::filesystem::path& working_folder);

}  // namespace vornel::platform
