// Other processes of the machine, as far as the program asks about them: the file a process
// runs, and whether it belongs to the same user.
//
// On Linux the image is the target of /proc/<pid>/exe (a process whose file was replaced
// while it runs, as an update does, still reports the file's name), and the user is the
// real and effective user id of /proc/<pid>/status.
//
// make_proc_processes() gives the real one; FakeProcesses (platform/testing/fake_process.h) is
// scripted by tests.
#pragma once

#include <filesystem>
#include <memory>
#include <optional>

namespace vornel::platform {

class Processes {
  public:
    virtual ~Processes() = default;
    // The full path of the program file the process runs; nothing when it cannot be read
    // (no such process, no access). Never throws.
    virtual std::optional<std::filesystem::path> image_path(int pid) const = 0;
    // True when the process runs as this process's user. Never throws.
    virtual bool same_user(int pid) const = 0;
};

std::unique_ptr<Processes> make_proc_processes();

// The program file named by a /proc/<pid>/exe link target: the kernel marks a file that was
// deleted or replaced after the start with " (deleted)", which is not part of its name.
std::filesystem::path image_from_link_target(const std::string& target);

}  // namespace vornel::platform
