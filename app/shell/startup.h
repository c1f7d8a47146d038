// The main program's start-up sequence, from process start until its one window has closed.
//
// run_startup takes everything it asks of the outside through StartupEnvironment (the
// process's variables and executable path, the window host, the clock, the timers, the
// console and the neighbouring steps), so tests drive the whole sequence over a temporary
// folder with the fake window host. main() runs it for the real process.
#pragma once

#include "shell/context.h"

#include <functional>
#include <memory>
#include <optional>

namespace vornel::platform {
class WindowHost;
class ProcessEnvironment;
class Spooler;
class FontSource;
class Processes;
}  // namespace vornel::platform
namespace vornel::store {
class SettingsService;
}

namespace vornel::shell {

class Api;
class Database;
class MobileServer;

inline constexpr const char* APP_USER_MODEL_ID = "VornelPrinter.VornelPrinter";
inline constexpr const char* REMOTE_BROWSER_ARGUMENTS_VAR = "WEBVIEW2_ADDITIONAL_BROWSER_ARGUMENTS";
inline constexpr const char* REMOTE_BROWSER_ARGUMENTS = "--disable-gpu";
inline constexpr const char* ASSET_BASE_VAR = "VORNEL_ASSET_BASE";
// The maker's asset host: the online catalogues and the update manifests live under it.
inline constexpr const char* BUILTIN_ASSET_BASE = "https://assets.vornel.example";
inline constexpr const char* FOLDER_UPDATE_PATH = "/updates/releases/latest.json";
inline constexpr const char* UPDATE_MANIFEST_PATH = "/updates/latest.json";

struct StartupEnvironment {
    platform::ProcessEnvironment* process = nullptr;  // required
    // Makes the window host (creating it must not start the window system); required.
    std::function<std::unique_ptr<platform::WindowHost>()> make_window_host;
    core::Clock* clock = nullptr;    // null: the system clock
    TimerService* timers = nullptr;  // null: core timers, waited for at the end
    Console* console = nullptr;      // null: standard output, error and input
    // Whether the printing facilities are there; unset: whether printing is linked in and
    // its image decoder reads PNG and JPEG (printing::print_support_available).
    std::optional<bool> print_available;
    // The printing services for the bridge object; they must outlive every bridge call.
    // Null: printing reports itself unavailable, and the font list holds only the built-in
    // names. The program's are the CUPS spooler and the fontconfig lists (main()).
    platform::Spooler* spooler = nullptr;
    platform::FontSource* fonts = nullptr;
    // The other processes, for the post-update clean-up; null: the system's (/proc).
    platform::Processes* processes = nullptr;
    // The neighbouring steps; an empty member means the program's own.
    ShellHooks hooks;
};

// The shared objects the sequence creates; the caller keeps them alive (the program: until
// the process ends).
struct SharedObjects {
    std::unique_ptr<platform::WindowHost> window_host;
    std::unique_ptr<store::SettingsService> settings;
    std::unique_ptr<Database> db;
    std::unique_ptr<Api> api;
    std::unique_ptr<MobileServer> mobile;
    SharedObjects();
    ~SharedObjects();
};

// The failure path's message for an error of the guarded window start.
std::string startup_failure_message(const std::string& error_message,
                                    const std::filesystem::path& error_log_path);

// ONLINE_ASSET_BASE: VORNEL_ASSET_BASE whenever it exists (even empty), else the built-in
// address; every trailing "/" removed.
std::string online_asset_base(const std::optional<std::string>& variable);

// Runs the sequence and returns the exit status:
//   0  the window closed; another instance was raised; Windows too old; the window start
//      failed (the failure path ran);
//   1  an error escaped the steps before the error hooks (nothing logged or shown), or the
//      later unguarded steps or the failure path itself (after the process-wide hook ran).
// Before returning it waits for the pending timers.
int run_startup(StartupEnvironment& env, AppContext& ctx, SharedObjects& objects);

// Runs the program; returns its exit status. No argument is read.
int main(int argc, char** argv);

}  // namespace vornel::shell
