// The main program's two prerequisites on this platform and how they are checked and
// installed: its libraries (the dynamic loader's list mode over the main program file) and
// WebKitGTK (the loader resolved its library and a root folder holds WebKitWebProcess).
// Installing runs the package manager elevated, for named packages from the system's
// signed archives; nothing downloaded by the launcher is ever started.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace vornel::launcher {

inline constexpr const char* WEBKIT_LIBRARY = "libwebkit2gtk-4.1.so.0";
inline constexpr const char* JAVASCRIPTCORE_LIBRARY = "libjavascriptcoregtk-4.1.so.0";
inline constexpr const char* WEBKIT_PACKAGE = "libwebkit2gtk-4.1-0";
inline constexpr const char* WEBKIT_PROCESS = "WebKitWebProcess";
// pkexec is looked up on PATH (it belongs to the desktop, wherever that keeps it); the
// commands it runs as root are named by their full paths.
inline constexpr const char* PKEXEC = "pkexec";
inline constexpr const char* SHELL = "/bin/sh";
inline constexpr const char* APT_GET = "/usr/bin/apt-get";
// The one elevated step: the package lists are updated first (an install from stale lists
// fails to fetch), then the packages are installed; the install runs even when the update
// reports a failure (one unreachable source fails it, yet the archive may still serve), and
// its status is the step's. apt-get's path is $0 and the packages are "$@": nothing passed
// in is ever read as shell text. No terminal is there to answer a package's questions.
inline constexpr const char* INSTALL_SCRIPT =
    "\"$0\" update; DEBIAN_FRONTEND=noninteractive exec \"$0\" install -y "
    "--no-install-recommends \"$@\"";
inline constexpr std::uint64_t INSTALL_WAIT_MS = 180000;
// The loader's list mode ends quickly; a hung one is stopped after this.
inline constexpr std::uint64_t LOADER_TIMEOUT_MS = 20000;
inline constexpr std::size_t LOADER_OUTPUT_LIMIT = 1 << 20;

// What the loader's list mode reported.
struct LoaderReport {
    std::vector<std::string> not_found;  // in output order
    std::vector<std::string> resolved;
};

// Reads the list mode's lines ("name => path (address)", "name => not found", ...); any
// bytes are accepted, lines that fit neither form are passed over.
LoaderReport parse_loader_output(std::string_view output);

// The missing libraries the main program itself needs (the web view's two are checked
// with WebKitGTK).
std::vector<std::string> missing_main_libraries(const LoaderReport& report);
bool webkit_library_resolved(const LoaderReport& report);

// Runs the loader in its list mode over a program file.
class LoaderProbe {
  public:
    virtual ~LoaderProbe() = default;
    // The output, or nothing when the loader could not be run or did not end in time.
    virtual std::optional<std::string> list(const std::filesystem::path& program) = 0;
};

// `<interpreter> <file>` from an argument vector with LD_TRACE_LOADED_OBJECTS=1 added to
// the environment (the loader's trace mode, as ldd runs it), the interpreter of the built
// main program (compiled in) unless another is given.
class SystemLoaderProbe : public LoaderProbe {
  public:
    SystemLoaderProbe();
    explicit SystemLoaderProbe(std::string interpreter) : interpreter_(std::move(interpreter)) {}
    std::optional<std::string> list(const std::filesystem::path& program) override;

  private:
    std::string interpreter_;
};

// The roots of the WebKitWebProcess search, in order: the build's multiarch library folder,
// "/usr/lib", "/usr/local/lib", then "$HOME/.local/lib" when HOME is set and not empty.
std::vector<std::filesystem::path> webkit_roots(const char* home);

// True when a direct sub-folder of one of the roots holds an entry WebKitWebProcess whose
// attributes can be read; the first qualifying root ends the search.
bool find_webkit_process(const std::vector<std::filesystem::path>& roots);

class WebKitSearch {
  public:
    virtual ~WebKitSearch() = default;
    virtual bool find() = 0;
};

class SystemWebKitSearch : public WebKitSearch {
  public:
    bool find() override;
};

// The package of a library the built main program loads, from the table made at build time.
std::optional<std::string> package_of_library(std::string_view library);
// The whole table, library and package, in the loader's order.
std::vector<std::pair<std::string, std::string>> main_library_table();
// The interpreter of the built main program.
const char* main_program_interpreter();

// pkexec /bin/sh -c INSTALL_SCRIPT /usr/bin/apt-get <packages>: one prompt for both steps.
std::vector<std::string> install_command(const std::vector<std::string>& packages);
// The same steps as the user would type them: "sudo apt-get update && sudo apt-get install
// <packages>".
std::string manual_install_command(const std::vector<std::string>& packages);

// Starts a command elevated and watches it.
class ElevatedRunner {
  public:
    virtual ~ElevatedRunner() = default;
    // False when it could not be started.
    virtual bool start(const std::vector<std::string>& argv) = 0;
    // The exit status once the command has ended (128 + signal when killed), else nothing.
    virtual std::optional<int> poll() = 0;
};

// The executable named name in the ":"-separated folders of search_path (a name holding a
// "/" is taken as it is). An empty entry is skipped, never the current folder; an empty
// search_path is the system's default path.
std::optional<std::filesystem::path> find_program(const std::string& name,
                                                  const std::string& search_path);

// posix_spawn of the argument vector, its program looked up on the search path (nothing: the
// process's PATH when the command starts); a command still running when the wait gives up is
// reaped later by the runner's destructor without blocking.
class SystemElevatedRunner : public ElevatedRunner {
  public:
    explicit SystemElevatedRunner(std::optional<std::string> search_path = std::nullopt)
        : search_path_(std::move(search_path)) {}
    ~SystemElevatedRunner() override;
    bool start(const std::vector<std::string>& argv) override;
    std::optional<int> poll() override;

  private:
    std::optional<std::string> search_path_;
    int pid_ = -1;
};

// The worker's clock: milliseconds of a monotonic clock and a sleep.
class WorkerClock {
  public:
    virtual ~WorkerClock() = default;
    virtual std::uint64_t now_ms() = 0;
    virtual void sleep_ms(std::uint64_t ms) = 0;
};

class SystemWorkerClock : public WorkerClock {
  public:
    std::uint64_t now_ms() override;
    void sleep_ms(std::uint64_t ms) override;
};

// How an installation ended.
enum class InstallStatus {
    not_tried,    // nothing to install
    not_started,  // pkexec could not be started
    declined,     // pkexec: the prompt was dismissed or the authorisation refused (126)
    no_agent,     // pkexec: no authentication agent, or the command could not run (127)
    failed,       // the command ended with another non-zero status
    unfinished,   // still running when the wait gave up
    finished,     // the command ended with status 0
};
struct InstallOutcome {
    InstallStatus status = InstallStatus::not_tried;
    int exit_code = 0;  // for failed
    // True when the prerequisite is worth testing again (the command ran, whatever its
    // status: what it installed counts, not what it said).
    bool ran() const {
        return status == InstallStatus::failed || status == InstallStatus::unfinished ||
               status == InstallStatus::finished;
    }
};

// Runs the install command for the packages and waits for it at most INSTALL_WAIT_MS.
InstallOutcome install_packages(ElevatedRunner& runner, WorkerClock& clock,
                                const std::vector<std::string>& packages);

// The line of a message that says how the automatic installation ended; empty when none
// was tried.
std::string install_outcome_text(const InstallOutcome& outcome);

// The messages shown when a prerequisite is still missing: what is missing, how the
// installation ended, and the commands that install it by hand.
std::string main_libraries_message(const std::vector<std::string>& missing,
                                   const std::vector<std::string>& packages,
                                   const InstallOutcome& outcome = {});
std::string webkit_message(const InstallOutcome& outcome = {});

}  // namespace vornel::launcher
