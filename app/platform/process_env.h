// The running process as the start-up sees it: its environment variables, its executable,
// its current folder, and the process-wide set-up steps that only Windows has.
//
// make_process_environment() gives the real process; FakeProcessEnvironment
// (platform/testing/fake_process_env.h) is the scriptable one for tests.
#pragma once

#include <filesystem>
#include <memory>
#include <optional>
#include <string>

namespace vornel::platform {

class ProcessEnvironment {
  public:
    virtual ~ProcessEnvironment() = default;

    // The variable's value (possibly empty), or nothing when it does not exist.
    virtual std::optional<std::string> get_env(const std::string& name) const = 0;
    // Sets the variable in this process's environment (seen by later readers and children).
    virtual void set_env(const std::string& name, const std::string& value) = 0;

    // The running executable's full path with symbolic links resolved (/proc/self/exe).
    // Throws std::filesystem::filesystem_error when the system cannot tell.
    virtual std::filesystem::path executable_path() const = 0;
    virtual std::filesystem::path current_directory() const = 0;

    // The application identity that groups the program's windows; Linux has no such thing
    // (the desktop groups windows by their WM_CLASS). False when it was not set.
    virtual bool set_app_user_model_id(const std::string& id) = 0;
    // Per-monitor DPI awareness before any window exists; on Linux the toolkit scales by
    // itself, so there is nothing to set. False when it was not set.
    virtual bool set_per_monitor_dpi_awareness() = 0;
    // True when the session is a remote desktop session that needs the web view's GPU off.
    // Linux reports false: no remote desktop session is told apart.
    virtual bool is_remote_session() const = 0;
};

std::unique_ptr<ProcessEnvironment> make_process_environment();

// Binds each of standard input, output and error that the starter left closed to the null
// device, so that the descriptors 0 to 2 never name a file the program opens itself (a
// console line would land in it). Called first thing at program entry; failures are ignored.
void bind_missing_standard_streams();

}  // namespace vornel::platform
