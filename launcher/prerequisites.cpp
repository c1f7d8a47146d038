#include "launcher/prerequisites.h"

#include "launcher/main_libraries.inc"

#include <algorithm>
#include <cerrno>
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
constexpr LibraryPackage LIBRARY_PACKAGES[] = {VORNEL_MAIN_LIBRARIES{nullptr, nullptr}};

std::string_view trim(std::string_view s) {
    while (!s.empty() && (s.front() == ' ' || s.front() == '\t' || s.front() == '\r'))
        s.remove_prefix(1);
    while (!s.empty() && (s.back() == ' ' || s.back() == '\t' || s.back() == '\r'))
        s.remove_suffix(1);
    return s;
}

std::vector<char*> c_argv(const std::vector<std::string>& argv) {
    std::vector<char*> out;
    for (const auto& a : argv) out.push_back(const_cast<char*>(a.c_str()));
    out.push_back(nullptr);
    return out;
}

std::uint64_t monotonic_ms() {
    timespec ts{};
    ::clock_gettime(CLOCK_MONOTONIC, &ts);
    return static_cast<std::uint64_t>(ts.tv_sec) * 1000 +
           static_cast<std::uint64_t>(ts.tv_nsec) / 1000000;
}

bool contains(const std::vector<std::string>& v, std::string_view s) {
    return std::find(v.begin(), v.end(), s) != v.end();
}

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
    while (!output.empty()) {
        const auto nl = output.find('\n');
        std::string_view line = output.substr(0, nl);
        output.remove_prefix(nl == std::string_view::npos ? output.size() : nl + 1);
        line = trim(line);
        const auto arrow = line.find(" => ");
        if (arrow == std::string_view::npos || arrow == 0) continue;
        const std::string name(trim(line.substr(0, arrow)));
        const std::string_view target = trim(line.substr(arrow + 4));
        if (target == "not found") {
            report.not_found.push_back(name);
        } else if (!target.empty() && target.front() == '/') {
            report.resolved.push_back(name);
        }
    }
    return report;
}

std::vector<std::string> missing_main_libraries(const LoaderReport& report) {
    std::vector<std::string> out;
    for (const auto& name : report.not_found)
        if (name != WEBKIT_LIBRARY && name != JAVASCRIPTCORE_LIBRARY && !contains(out, name))
            out.push_back(name);
    return out;
}

bool webkit_library_resolved(const LoaderReport& report) {
    return contains(report.resolved, WEBKIT_LIBRARY) && !contains(report.not_found, WEBKIT_LIBRARY);
}

SystemLoaderProbe::SystemLoaderProbe() : interpreter_(main_program_interpreter()) {}

std::optional<std::string> SystemLoaderProbe::list(const fs::path& program) {
    int pipe_fds[2];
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
        const int n = ::poll(&p, 1, static_cast<int>(deadline - now));
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) continue;
        char buffer[4096];
        const ssize_t got = ::read(pipe_fds[0], buffer, sizeof buffer);
        if (got < 0 && errno == EINTR) continue;
        if (got <= 0) break;
        if (output.size() < LOADER_OUTPUT_LIMIT)
            output.append(buffer, std::min<std::size_t>(static_cast<std::size_t>(got),
                                                        LOADER_OUTPUT_LIMIT - output.size()));
    }
    ::close(pipe_fds[0]);
    if (timed_out) ::kill(pid, SIGKILL);
    int status = 0;
    while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
    if (timed_out) return std::nullopt;
    return output;
}

std::vector<fs::path> webkit_roots(const char* home) {
    std::vector<fs::path> roots = {VORNEL_MULTIARCH_LIBDIR, "/usr/lib", "/usr/local/lib"};
    if (home && *home) roots.push_back(fs::path(home) / ".local" / "lib");
    return roots;
}

bool find_webkit_process(const std::vector<fs::path>& roots) {
    for (const auto& root : roots) {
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
    std::vector<std::string> argv = {PKEXEC, APT_GET, "install", "-y", "--no-install-recommends"};
    argv.insert(argv.end(), packages.begin(), packages.end());
    return argv;
}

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
    if (argv.empty() || ::access(argv[0].c_str(), X_OK) != 0) return false;
    auto args = c_argv(argv);
    pid_t pid = -1;
    if (::posix_spawn(&pid, argv[0].c_str(), nullptr, nullptr, args.data(), environ) != 0)
        return false;
    pid_ = pid;
    return true;
}

std::optional<int> SystemElevatedRunner::poll() {
    if (pid_ <= 0) return std::nullopt;
    int status = 0;
    const pid_t r = ::waitpid(pid_, &status, WNOHANG);
    if (r != pid_) return std::nullopt;
    pid_ = -1;
    if (WIFEXITED(status)) return WEXITSTATUS(status);
    if (WIFSIGNALED(status)) return 128 + WTERMSIG(status);
    return 1;
}

std::uint64_t SystemWorkerClock::now_ms() {
    return monotonic_ms();
}

void SystemWorkerClock::sleep_ms(std::uint64_t ms) {
    std::this_thread::sleep_for(std::chrono::milliseconds(ms));
}

bool install_packages(ElevatedRunner& runner, WorkerClock& clock,
                      const std::vector<std::string>& packages) {
    if (packages.empty()) return false;
    if (!runner.start(install_command(packages))) return false;
    const std::uint64_t started = clock.now_ms();
    for (;;) {
        if (const auto status = runner.poll()) {
            // pkexec: 126 the prompt was dismissed or the authorisation refused, 127 no agent
            // (or pkexec could not run the command).
            return *status != 126 && *status != 127;
        }
        const std::uint64_t now = clock.now_ms();
        if (now - started >= INSTALL_WAIT_MS) return true;  // stop waiting; test again
        clock.sleep_ms(std::min<std::uint64_t>(100, INSTALL_WAIT_MS - (now - started)));
    }
}

std::string main_libraries_message(const std::vector<std::string>& missing,
                                   const std::vector<std::string>& packages) {
    std::string message = "缺少主程序运行库：" + join(missing, "、") + "。";
    if (!packages.empty()) message += "\n\n安装命令：\nsudo apt-get install " + join(packages, " ");
    return message;
}

std::string webkit_message() {
    return std::string("缺少 WebKitGTK 运行库。\n\n安装命令：\nsudo apt-get install ") +
           WEBKIT_PACKAGE;
}

}  // namespace vornel::launcher
