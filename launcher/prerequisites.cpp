/*
 * Checks the main program's prerequisites and installs missing ones through the elevated package
 * manager. SystemLoaderProbe runs the program's interpreter in trace mode and returns its text
 * output; parse_loader_output splits that text into missing and resolved names, which
 * missing_main_libraries and webkit_library_resolved then judge. WebKitWebProcess is searched for
 * separately under the library roots. install_packages starts install_command through an
 * ElevatedRunner and polls it against a WorkerClock until it exits or INSTALL_WAIT_MS passes. The
 * message functions turn the missing names and the outcome into the text shown to the user.
 */
#include "launcher/prerequisites.h"

#include "launcher/main_libraries.inc"

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <thread>

#include <dirent.h>
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

extern char** environ;

#ifndef VORNEL_MULTIARCH_LIBDIR
#define VORNEL_MULTIARCH_LIBDIR "/usr/lib/x86_64-linux-gnu"
#endif

namespace vornel::launcher {

namespace fs = std::filesystem;

namespace {

struct LibraryPackage {
    const char* library;
    const char* package;
};
// The closing null row keeps the array non-empty whatever the macro expands to; every reader skips
// rows whose library is null.
constexpr LibraryPackage LIBRARY_PACKAGES[] = {VORNEL_MAIN_LIBRARIES{nullptr, nullptr}};

// Strips spaces, tabs and carriage returns from both ends but not newlines, which the caller has
// already split on; "\t libm.so.6 \r" becomes "libm.so.6".
std::string_view trim(std::string_view s) {
    while (!s.empty() && (s.front() == ' ' || s.front() == '\t' || s.front() == '\r'))
        s.remove_prefix(1);
    while (!s.empty() && (s.back() == ' ' || s.back() == '\t' || s.back() == '\r'))
        s.remove_suffix(1);
    return s;
}

// The pointers point into the strings of argv, so argv must outlive the result and stay unchanged;
// the trailing null ends the vector as exec-style calls require.
std::vector<char*> c_argv(const std::vector<std::string>& argv) {
    std::vector<char*> out;
    for (const auto& a : argv) out.push_back(const_cast<char*>(a.c_str()));
    out.push_back(nullptr);
    return out;
}

// Whole milliseconds of the monotonic clock, so waits are unaffected by changes to the wall clock;
// 5 s and 250,000,000 ns give 5250.
std::uint64_t monotonic_ms() {
    timespec ts{};
    ::clock_gettime(CLOCK_MONOTONIC, &ts);
    return static_cast<std::uint64_t>(ts.tv_sec) * 1000 +
           static_cast<std::uint64_t>(ts.tv_nsec) / 1000000;
}

bool contains(const std::vector<std::string>& v, std::string_view s) {
    return std::find(v.begin(), v.end(), s) != v.end();
}

// No separator before the first item; an empty vector gives an empty string.
std::string join(const std::vector<std::string>& v, std::string_view sep) {
    std::string out;
    for (std::size_t i = 0; i < v.size(); ++i) {
        if (i) out += sep;
        out += v[i];
    }
    return out;
}

}  // namespace

LoaderReport parse_loader_output(std::string_view output) {
    LoaderReport report;
    // A last line without a newline is still read: find returns npos, so substr takes the rest and
    // the whole remainder is consumed.
    while (!output.empty()) {
        const auto nl = output.find('\n');
        std::string_view line = output.substr(0, nl);
        output.remove_prefix(nl == std::string_view::npos ? output.size() : nl + 1);
        line = trim(line);
        const auto arrow = line.find(" => ");
        // Lines with no " => " are skipped, as is an arrow at the start, which leaves no name.
        if (arrow == std::string_view::npos || arrow == 0) continue;
        const std::string name(trim(line.substr(0, arrow)));
        const std::string_view target = trim(line.substr(arrow + 4));
        // "libx.so.1 => not found" goes to not_found; "libc.so.6 => /lib/libc.so.6 (0x...)" goes
        // to resolved because its target starts with '/'; any other target is ignored.
        if (target == "not found") {
            report.not_found.push_back(name);
        } else if (!target.empty() && target.front() == '/') {
            report.resolved.push_back(name);
        }
    }
    return report;
}

// Keeps the order of first appearance and drops duplicates; the WebKit and JavaScriptCore
// libraries are left to the WebKit check.
std::vector<std::string> missing_main_libraries(const LoaderReport& report) {
    std::vector<std::string> out;
    for (const auto& name : report.not_found)
        if (name != WEBKIT_LIBRARY && name != JAVASCRIPTCORE_LIBRARY && !contains(out, name))
            out.push_back(name);
    return out;
}

// The library must be resolved and also never reported as not found, so a name listed both ways
// counts as unresolved.
bool webkit_library_resolved(const LoaderReport& report) {
    return contains(report.resolved, WEBKIT_LIBRARY) && !contains(report.not_found, WEBKIT_LIBRARY);
}

SystemLoaderProbe::SystemLoaderProbe() : interpreter_(main_program_interpreter()) {}

std::optional<std::string> SystemLoaderProbe::list(const fs::path& program) {
    int pipe_fds[2];
    // O_CLOEXEC keeps both ends out of the child, except for the stdout copy that dup2 makes,
    // which does not inherit the flag.
    if (::pipe2(pipe_fds, O_CLOEXEC) != 0) return std::nullopt;
    posix_spawn_file_actions_t actions;
    ::posix_spawn_file_actions_init(&actions);
    ::posix_spawn_file_actions_adddup2(&actions, pipe_fds[1], STDOUT_FILENO);
    ::posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, "/dev/null", O_WRONLY, 0);
    // The list mode proper ("--list") stops at the first library it cannot find and prints
    // only an error; in the trace mode ldd uses, the loader lists every library, a missing
    // one as "not found", and runs nothing of the program.
    const std::vector<std::string> argv = {interpreter_, program.string()};
    auto args = c_argv(argv);
    std::vector<std::string> env_text = {"LD_TRACE_LOADED_OBJECTS=1"};
    for (char** e = environ; e && *e; ++e)
        if (std::strncmp(*e, "LD_TRACE_LOADED_OBJECTS=", 24) != 0) env_text.emplace_back(*e);
    auto env = c_argv(env_text);
    pid_t pid = -1;
    const int rc =
        ::posix_spawn(&pid, interpreter_.c_str(), &actions, nullptr, args.data(), env.data());
    ::posix_spawn_file_actions_destroy(&actions);
    ::close(pipe_fds[1]);
    if (rc != 0) {
        ::close(pipe_fds[0]);
        return std::nullopt;
    }
    std::string output;
    const std::uint64_t deadline = monotonic_ms() + LOADER_TIMEOUT_MS;
    bool timed_out = false;
    for (;;) {
        const std::uint64_t now = monotonic_ms();
        if (now >= deadline) {
            timed_out = true;
            break;
        }
        pollfd p{pipe_fds[0], POLLIN, 0};
        // Each poll waits only for the time left before the deadline, so the whole read never
        // takes longer than LOADER_TIMEOUT_MS.
        const int n = ::poll(&p, 1, static_cast<int>(deadline - now));
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) continue;
        char buffer[4096];
        const ssize_t got = ::read(pipe_fds[0], buffer, sizeof buffer);
        if (got < 0 && errno == EINTR) continue;
        // A read of zero means end of file, the normal way out of the loop.
        if (got <= 0) break;
        // Bytes past LOADER_OUTPUT_LIMIT are read and dropped, which keeps the pipe draining until
        // end of file.
        if (output.size() < LOADER_OUTPUT_LIMIT)
            output.append(buffer, std::min<std::size_t>(static_cast<std::size_t>(got),
                                                        LOADER_OUTPUT_LIMIT - output.size()));
    }
    ::close(pipe_fds[0]);
    // A loader still running at the deadline is killed, and the waitpid below reaps it in either
    // case.
    if (timed_out) ::kill(pid, SIGKILL);
    int status = 0;
    while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
    if (timed_out) return std::nullopt;
    // The exit status is not checked, so a completed run returns its output even when the status
    // is non-zero.
    return output;
}

std::vector<fs::path> webkit_roots(const char* home) {
    std::vector<fs::path> roots = {VORNEL_MULTIARCH_LIBDIR, "/usr/lib", "/usr/local/lib"};
    if (home && *home) roots.push_back(fs::path(home) / ".local" / "lib");
    return roots;
}

bool find_webkit_process(const std::vector<fs::path>& roots) {
    for (const auto& root : roots) {
        // Each root is scanned in the order webkit_roots gives; the first root with a match ends
        // the search.
        DIR* dir = ::opendir(root.c_str());
        if (!dir) continue;  // missing, not a folder, unreadable
        bool found = false;
        while (const dirent* entry = ::readdir(dir)) {
            if (std::strcmp(entry->d_name, ".") == 0 || std::strcmp(entry->d_name, "..") == 0)
                continue;
            const fs::path sub = root / entry->d_name;
            struct stat st {};
            // stat follows links; a looping link fails with ELOOP and is no folder.
            if (::stat(sub.c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) continue;
            struct stat process {};
            // Only existence is tested: any entry with this name whose attributes can be read
            // counts, whatever its type or mode.
            if (::stat((sub / WEBKIT_PROCESS).c_str(), &process) == 0) {
                found = true;
                break;
            }
        }
        ::closedir(dir);
        if (found) return true;
    }
    return false;
}

bool SystemWebKitSearch::find() {
    return find_webkit_process(webkit_roots(std::getenv("HOME")));
}

std::optional<std::string> package_of_library(std::string_view library) {
    // The WebKit library is checked before the table.
    if (library == WEBKIT_LIBRARY) return std::string(WEBKIT_PACKAGE);
    for (const auto& row : LIBRARY_PACKAGES)
        if (row.library && library == row.library) return std::string(row.package);
    return std::nullopt;
}

std::vector<std::pair<std::string, std::string>> main_library_table() {
    std::vector<std::pair<std::string, std::string>> out;
    for (const auto& row : LIBRARY_PACKAGES)
        if (row.library) out.emplace_back(row.library, row.package);
    return out;
}

const char* main_program_interpreter() {
    return VORNEL_MAIN_INTERPRETER;
}

std::vector<std::string> install_command(const std::vector<std::string>& packages) {
    // With sh -c, the word after the script becomes $0 and the packages become $1 and onward, so
    // APT_GET fills "$0" and the packages fill "$@".
    std::vector<std::string> argv = {PKEXEC, SHELL, "-c", INSTALL_SCRIPT, APT_GET};
    argv.insert(argv.end(), packages.begin(), packages.end());
    return argv;
}

std::string manual_install_command(const std::vector<std::string>& packages) {
    // Packages are joined with single spaces and not quoted.
    return "sudo apt-get update && sudo apt-get install " + join(packages, " ");
}

std::optional<fs::path> find_program(const std::string& name, const std::string& search_path) {
    if (name.empty()) return std::nullopt;
    // A name with a slash is not searched for; it only has to be executable by access.
    if (name.find('/') != std::string::npos) {
        if (::access(name.c_str(), X_OK) == 0) return fs::path(name);
        return std::nullopt;
    }
    std::string folders = search_path;
    if (folders.empty()) {
        // As execvp without PATH: the system's default search path.
        const std::size_t size = ::confstr(_CS_PATH, nullptr, 0);
        if (size > 0) {
            folders.assign(size, '\0');
            ::confstr(_CS_PATH, folders.data(), size);
            folders.resize(size - 1);
        }
    }
    std::size_t start = 0;
    // Using <= lets a trailing ':' produce a final empty entry: "/usr/bin::/bin" yields
    // "/usr/bin", "", "/bin", and the empty one is skipped.
    while (start <= folders.size()) {
        std::size_t end = folders.find(':', start);
        if (end == std::string::npos) end = folders.size();
        const std::string folder = folders.substr(start, end - start);
        start = end + 1;
        if (folder.empty()) continue;  // never the current folder
        const fs::path candidate = fs::path(folder) / name;
        struct stat st {};
        // The candidate must be a regular file and executable, so a directory with the right name
        // is passed over.
        if (::stat(candidate.c_str(), &st) == 0 && S_ISREG(st.st_mode) &&
            ::access(candidate.c_str(), X_OK) == 0)
            return candidate;
    }
    return std::nullopt;
}

// pid_ is cleared once poll has reaped the command, so only a command not yet reaped is handed to
// the thread.
SystemElevatedRunner::~SystemElevatedRunner() {
    // A command the wait gave up on keeps running; a thread of its own reaps it so that no
    // zombie is left and the caller does not block.
    if (pid_ > 0) {
        const int pid = pid_;
        std::thread([pid] {
            int status = 0;
            while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
            }
        }).detach();
    }
}

bool SystemElevatedRunner::start(const std::vector<std::string>& argv) {
    if (argv.empty()) return false;
    const char* path = std::getenv("PATH");
    // An explicit search_path_ wins over PATH; with PATH unset the empty string makes find_program
    // use the system default path.
    const auto program = find_program(argv[0], search_path_ ? *search_path_ : (path ? path : ""));
    if (!program) return false;
    auto args = c_argv(argv);
    pid_t pid = -1;
    // No file actions, and the current environment, so the child inherits the launcher's standard
    // streams and its variables.
    if (::posix_spawn(&pid, program->c_str(), nullptr, nullptr, args.data(), environ) != 0)
        return false;
    pid_ = pid;
    return true;
}

std::optional<int> SystemElevatedRunner::poll() {
    if (pid_ <= 0) return std::nullopt;
    int status = 0;
    // WNOHANG makes this return 0 while the command runs; that and -1 both give nothing.
    const pid_t r = ::waitpid(pid_, &status, WNOHANG);
    if (r != pid_) return std::nullopt;
    // Cleared once reaped, so later polls return nothing and the destructor does not wait again.
    pid_ = -1;
    if (WIFEXITED(status)) return WEXITSTATUS(status);
    // A killed command maps past 128: SIGKILL (9) gives 137.
    if (WIFSIGNALED(status)) return 128 + WTERMSIG(status);
    return 1;
}

std::uint64_t SystemWorkerClock::now_ms() {
    return monotonic_ms();
}

void SystemWorkerClock::sleep_ms(std::uint64_t ms) {
    std::this_thread::sleep_for(std::chrono::milliseconds(ms));
}

InstallOutcome install_packages(ElevatedRunner& runner, WorkerClock& clock,
                                const std::vector<std::string>& packages) {
    if (packages.empty()) return {InstallStatus::not_tried};
    if (!runner.start(install_command(packages))) return {InstallStatus::not_started};
    // The clock is monotonic, so now - started never goes negative.
    const std::uint64_t started = clock.now_ms();
    for (;;) {
        if (const auto status = runner.poll()) {
            switch (*status) {
                case 0: return {InstallStatus::finished};
                // 126 and 127 are pkexec's own statuses; a 128+signal status from poll falls to
                // failed.
                case 126: return {InstallStatus::declined};
                case 127: return {InstallStatus::no_agent};
                default: return {InstallStatus::failed, *status};
            }
        }
        const std::uint64_t now = clock.now_ms();
        // The command is left running; the runner's destructor reaps it later.
        if (now - started >= INSTALL_WAIT_MS) return {InstallStatus::unfinished};
        // Sleeps in steps of at most 100 ms and shortens the last one: started at 0 and now
        // 179,950 gives a 50 ms sleep.
        clock.sleep_ms(std::min<std::uint64_t>(100, INSTALL_WAIT_MS - (now - started)));
    }
}

std::string install_outcome_text(const InstallOutcome& outcome) {
    switch (outcome.status) {
        // Empty, so message_of adds no outcome block when no install was tried.
        case InstallStatus::not_tried: return {};
        case InstallStatus::not_started: return "无法启动 pkexec，未能自动安装。";
        case InstallStatus::declined: return "自动安装的授权被取消或被拒绝。";
        case InstallStatus::no_agent: return "没有可用的授权代理（polkit），未能自动安装。";
        case InstallStatus::failed:
            return "自动安装失败：apt-get 退出状态 " + std::to_string(outcome.exit_code) + "。";
        // The three minutes in this text match INSTALL_WAIT_MS, 180,000 ms.
        case InstallStatus::unfinished: return "自动安装在 3 分钟内没有结束。";
        case InstallStatus::finished: return "自动安装已结束，但运行库仍然缺失。";
    }
    // Reached only by a value outside the enumerators.
    return {};
}

namespace {

// The message's blocks, separated by an empty line: what is missing, how the installation
// ended, and the commands that install it by hand.
std::string message_of(std::string missing_line, const InstallOutcome& outcome,
                       const std::vector<std::string>& packages) {
    std::string message = std::move(missing_line);
    const std::string outcome_line = install_outcome_text(outcome);
    // Each block is added only when it has text, separated from the one before by a blank line.
    if (!outcome_line.empty()) message += "\n\n" + outcome_line;
    if (!packages.empty()) message += "\n\n安装命令：\n" + manual_install_command(packages);
    return message;
}

}  // namespace

std::string main_libraries_message(const std::vector<std::string>& missing,
                                   const std::vector<std::string>& packages,
                                   const InstallOutcome& outcome) {
    // The missing names are joined with the ideographic comma.
    return message_of("缺少主程序运行库：" + join(missing, "、") + "。", outcome, packages);
}

std::string webkit_message(const InstallOutcome& outcome) {
    // The manual command always names the WebKit package, whatever the outcome.
    return message_of("缺少 WebKitGTK 运行库。", outcome, {WEBKIT_PACKAGE});
}

}  // namespace vornel::launcher
