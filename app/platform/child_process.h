// Running a program to its end and collecting what it printed.
//
// The Linux runner starts the program from an argument vector (no shell), with standard input
// from /dev/null, no other descriptor of ours, and in a process group of its own, so that a
// time-out ends the program together with everything it started. FakeChildRunner
// (platform/testing/fake_child_process.h) answers from a script for tests.
#pragma once

#include <chrono>
#include <map>
#include <stdexcept>
#include <string>
#include <vector>

namespace vornel::platform {

// The program could not be started; what() is the reason.
struct ChildStartError : std::runtime_error {
    using std::runtime_error::runtime_error;
};

struct ChildRequest {
    std::vector<std::string> argv;                 // argv[0]: the program's path
    std::map<std::string, std::string> extra_env;  // set over the process's environment
    std::chrono::milliseconds timeout{25000};
};

struct ChildResult {
    int exit_code = -1;      // the exit status; -1 when a signal ended the child
    bool timed_out = false;  // the time-out was reached and the group was killed
    std::string out;         // everything written to standard output
    std::string err;         // everything written to standard error
};

class ChildRunner {
  public:
    virtual ~ChildRunner() = default;
    // Runs the request to its end (or its time-out). Throws ChildStartError when the program
    // cannot be started.
    virtual ChildResult run(const ChildRequest& request) = 0;
};

// The posix_spawn runner.
ChildRunner& system_child_runner();

}  // namespace vornel::platform
