// From the start to the ready file that VornelPrinter writes on the test page, under a
// private Xvfb: started through the launcher, and started directly with the same variables
// (VORNEL_READY_FILE set here). Median of 10 runs each, alternating, each run in a fresh
// installed-like tree; printed side by side with the difference and the ratio.
//
// Goal: the launcher adds at most 250 ms (180 ms of it is the splash's fixed wait before the
// worker starts).
#include "shell/program_runner.h"
#include "support/files.h"
#include "support/xvfb_server.h"

#include <dirent.h>
#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <thread>
#include <vector>

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;
using vornel::shell::testing::InstalledTree;

constexpr int RUNS = 10;
constexpr double GOAL_MS = 250;
constexpr double READY_TIMEOUT_S = 60;

pid_t spawn(const fs::path& program, const std::map<std::string, std::string>& vars,
            const fs::path& folder) {
    std::vector<std::string> text;
    for (const auto& [k, v] : vars) text.push_back(k + "=" + v);
    std::vector<char*> envp;
    for (auto& t : text) envp.push_back(t.data());
    envp.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addchdir_np(&actions, folder.c_str());
    std::string path = program.string();
    char* argv[] = {path.data(), nullptr};
    pid_t pid = -1;
    if (posix_spawn(&pid, path.c_str(), &actions, nullptr, argv, envp.data()) != 0) pid = -1;
    posix_spawn_file_actions_destroy(&actions);
    return pid;
}

double ms_since(Clock::time_point start) {
    return std::chrono::duration<double, std::milli>(Clock::now() - start).count();
}

// True when a process runs the given executable.
bool running(const fs::path& executable) {
    bool found = false;
    if (DIR* dir = ::opendir("/proc")) {
        while (const dirent* e = ::readdir(dir)) {
            if (std::atoi(e->d_name) <= 0) continue;
            std::error_code ec;
            if (fs::read_symlink(fs::path("/proc") / e->d_name / "exe", ec) == executable) {
                found = true;
                break;
            }
        }
        ::closedir(dir);
    }
    return found;
}

struct Times {
    double ready_ms = 0;     // start to the ready file
    double spawned_ms = -1;  // start to the main program running (through the launcher)
};

// Until the file holds "ready"; nothing when it never does. Through the launcher it also
// notes when the main program first runs, the launcher's own share of the start.
std::optional<Times> wait_for_ready(const fs::path& file, Clock::time_point start,
                                    const fs::path& main_program = {}) {
    Times times;
    while (ms_since(start) < READY_TIMEOUT_S * 1000) {
        if (!main_program.empty() && times.spawned_ms < 0 && running(main_program))
            times.spawned_ms = ms_since(start);
        if (vornel::test::read_file_or_empty(file) == "ready") {
            times.ready_ms = ms_since(start);
            return times;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return std::nullopt;
}

// Ends every process running from the tree (the main program outlives the launcher) and
// reaps them: this process is their subreaper.
void end_programs_of(const fs::path& root) {
    for (int round = 0; round < 2; ++round) {
        if (DIR* dir = ::opendir("/proc")) {
            while (const dirent* e = ::readdir(dir)) {
                const pid_t pid = static_cast<pid_t>(std::atoi(e->d_name));
                if (pid <= 0) continue;
                std::error_code ec;
                const auto exe = fs::read_symlink(fs::path("/proc") / e->d_name / "exe", ec);
                if (!ec && exe.string().rfind(root.string() + "/", 0) == 0) ::kill(pid, SIGKILL);
            }
            ::closedir(dir);
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
        while (::waitpid(-1, nullptr, WNOHANG) > 0) {
        }
    }
}

std::map<std::string, std::string> base_vars(const InstalledTree& tree,
                                             const std::string& display) {
    return {
        {"PATH", "/usr/bin:/bin"}, {"HOME", (tree.root / "home").string()},  {"LANG", "C.UTF-8"},
        {"DISPLAY", display},      {"TMPDIR", (tree.root / "tmp").string()}, {"NO_AT_BRIDGE", "1"}};
}

std::optional<Times> through_launcher(const std::string& display) {
    InstalledTree tree;
    fs::copy_file(VORNEL_LAUNCHER_EXE, tree.root / "VornelLauncher");
    fs::create_directories(tree.root / "tmp");
    const auto start = Clock::now();
    const pid_t launcher = spawn(tree.root / "VornelLauncher", base_vars(tree, display), tree.root);
    if (launcher <= 0) return std::nullopt;
    const auto ms =
        wait_for_ready(tree.root / "tmp" / ("VornelReady_" + std::to_string(launcher) + ".flag"),
                       start, tree.program);
    // The splash stays for at least 5 s; the run ends with the launcher.
    for (int i = 0; i < 300 && ::waitpid(launcher, nullptr, WNOHANG) == 0; ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    ::kill(launcher, SIGKILL);
    ::waitpid(launcher, nullptr, 0);
    end_programs_of(tree.root);
    return ms;
}

std::optional<Times> direct(const std::string& display) {
    InstalledTree tree;
    fs::create_directories(tree.root / "tmp");
    const fs::path ready = tree.root / "tmp" / "VornelReady_direct.flag";
    auto vars = base_vars(tree, display);
    const std::string root = tree.root.string();
    vars["VORNEL_INSTALL_ROOT"] = root;
    vars["VORNEL_DATA_DIR"] = root + "/data";
    vars["VORNEL_LOG_DIR"] = root + "/logs";
    vars["VORNEL_LAUNCHED"] = "1";
    vars["VORNEL_READY_FILE"] = ready.string();
    const auto start = Clock::now();
    const pid_t program = spawn(tree.program, vars, tree.root);
    if (program <= 0) return std::nullopt;
    const auto ms = wait_for_ready(ready, start);
    end_programs_of(tree.root);
    return ms;
}

double median(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    const auto n = v.size();
    return n % 2 ? v[n / 2] : (v[n / 2 - 1] + v[n / 2]) / 2;
}

}  // namespace

int main() {
    ::prctl(PR_SET_CHILD_SUBREAPER, 1);
    std::unique_ptr<vornel::test::XvfbServer> xvfb;
    try {
        xvfb = std::make_unique<vornel::test::XvfbServer>();
    } catch (const std::exception& e) {
        std::fprintf(stderr, "Xvfb cannot start: %s\n", e.what());
        return 1;
    }
    std::vector<double> launched, started, spawned;
    for (int run = 0; run < RUNS; ++run) {
        const auto a = through_launcher(xvfb->display());
        const auto b = direct(xvfb->display());
        if (!a || !b) {
            std::fprintf(stderr, "run %d: no ready file (launcher %s, direct %s)\n", run + 1,
                         a ? "ok" : "none", b ? "ok" : "none");
            return 1;
        }
        launched.push_back(a->ready_ms);
        started.push_back(b->ready_ms);
        spawned.push_back(a->spawned_ms);
        std::printf(
            "run %2d: through the launcher %7.1f ms (main program running at %6.1f ms), "
            "direct %7.1f ms\n",
            run + 1, a->ready_ms, a->spawned_ms, b->ready_ms);
    }
    const double ours = median(launched), peer = median(started);
    std::printf("start to ready file, median of %d runs:\n", RUNS);
    std::printf("  through VornelLauncher   %8.1f ms\n", ours);
    std::printf("  VornelPrinter directly   %8.1f ms\n", peer);
    std::printf("  difference               %8.1f ms (goal: at most %.0f ms)\n", ours - peer,
                GOAL_MS);
    std::printf("  ratio                    %8.2f\n", ours / peer);
    std::printf("  launcher start to main program running: %.1f ms (median)\n", median(spawned));
    return 0;
}
