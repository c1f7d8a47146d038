// Other processes of the machine, as far as the program asks about them: which processes
// there are, the file a process runs, its start name, whether it belongs to the same user,
// and ending one by force.
//
// On Linux the pid list is the numeric entries of /proc; the image is the target of
// /proc/<pid>/exe (a process whose file was replaced while it runs, as an update does, still
// reports the file's name); the start name is /proc/<pid>/comm, the file name the process
// was started from (for a script the script's own name), cut by the kernel at 15 bytes; the
// user is the real and effective user id of /proc/<pid>/status; a forced end is SIGKILL.
//
// make_proc_processes() gives the real one; FakeProcesses (platform/testing/fake_process.h) is
// scripted by tests.
#pragma once

#include <chrono>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace vornel::platform {

class Processes {
  public:
    virtual ~Processes() = default;
    // Every running process, in no particular order. Never throws; empty when the list
    // cannot be read.
    virtual std::vector<int> pids() const = 0;
    // The full path of the program file the process runs; nothing when it cannot be read
    // (no such process, an ended one not yet collected, no access). Never throws.
    virtual std::optional<std::filesystem::path> image_path(int pid) const = 0;
    // The name the process was started under; nothing when it cannot be read. Never throws.
    virtual std::optional<std::string> start_name(int pid) const = 0;
    // True when the process runs as this process's user. Never throws.
    virtual bool same_user(int pid) const = 0;
    // Ends the process at once, without letting it clean up; false when that was refused
    // or there is no such process. Never throws.
    virtual bool kill_forced(int pid) = 0;
    // Waits until none of the processes runs any more (an ended process that its parent has
    // not collected yet counts as ended), at most `limit`; true when all have ended.
    virtual bool wait_ended(const std::vector<int>& pids, std::chrono::milliseconds limit) = 0;
};

std::unique_ptr<Processes> make_proc_processes();

// This process's id.
int current_process_id();

// The program file named by a /proc/<pid>/exe link target: the kernel marks a file that was
// deleted or replaced after the start with " (deleted)", which is not part of its name.
std::filesystem::path image_from_link_target(const std::string& target);

// Whether a process's start name names the program `name`: the start name, a trailing
// ".exe" dropped, equals the name, or, as the kernel cuts start names at 15 bytes, a start
// name of exactly 15 bytes equals the first 15 bytes of the name or of the name with ".exe".
// Letter case does not count.
// An empty name names nothing.
bool start_name_matches(const std::string& start_name, const std::string& name);

}  // namespace vornel::platform
