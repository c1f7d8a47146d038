// The launcher's run-time check with everything present, beside what a user would run by
// hand for the same answer (ldd on VornelPrinter, then dpkg-query -W of its packages), in
// one run: the median of 20 rounds each, alternating, and the ratio (goal: at most 0.8).
// Then the splash painter: 10,000 frames with changing texts and progress, the p99 time per
// frame (goal: under 2 ms) and the resident memory before and after (goal: steady).
#include "launcher/painter.h"
#include "launcher/prerequisites.h"

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <fstream>
#include <set>
#include <string>
#include <vector>

// The spawned tools get this process's own environment, so ldd and dpkg-query see the same
// variables as the bench itself.
extern char** environ;

namespace {

using Clock = std::chrono::steady_clock;
using namespace vornel::launcher;

constexpr int ROUNDS = 20;
constexpr int FRAMES = 10000;

double ms_since(Clock::time_point t0) {
    return std::chrono::duration<double, std::milli>(Clock::now() - t0).count();
}

// Takes the upper middle value for an even count: with 20 rounds it is index 10 of the sorted
// list, the 11th smallest. It needs at least one value.
double median(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    return v[v.size() / 2];
}

// Runs a command with its output thrown away; its exit status.
int run_quiet(const std::vector<std::string>& argv) {
    std::vector<char*> args;
    for (const auto& a : argv) args.push_back(const_cast<char*>(a.c_str()));
    args.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
    pid_t pid = -1;
    // posix_spawnp looks up args[0] on PATH, and stdin is inherited. A failed spawn returns -1 at
    // once, without waiting.
    const int rc = posix_spawnp(&pid, args[0], &actions, nullptr, args.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    if (rc != 0) return -1;
    int status = 0;
    waitpid(pid, &status, 0);
    // A child ended by a signal also gives -1, the same as a failed spawn.
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

long resident_kb() {
    std::ifstream statm("/proc/self/statm");
    long size = 0, resident = 0;
    statm >> size >> resident;
    // The second field of statm is the resident size in pages. With 4096-byte pages, 1000 pages
    // give 1000 * 4 = 4000 KiB.
    return resident * (sysconf(_SC_PAGESIZE) / 1024);
}

}  // namespace

int main() {
    const std::string program = VORNEL_PRINTER_EXE;
    std::set<std::string> package_set;
    // Only the package names are kept. The set drops duplicates when several libraries map to one
    // package, so dpkg-query -W gets each package once, in sorted order.
    for (const auto& [library, package] : main_library_table()) package_set.insert(package);
    std::vector<std::string> peer_query = {"dpkg-query", "-W"};
    peer_query.insert(peer_query.end(), package_set.begin(), package_set.end());

    std::vector<double> ours, peer;
    bool all_present = true;
    for (int round = 0; round < ROUNDS; ++round) {
        auto t0 = Clock::now();
        // Both probes are built anew each round inside the timed span, so their setup counts
        // toward the launcher's time.
        SystemLoaderProbe loader;
        SystemWebKitSearch webkit;
        const auto output = loader.list(program);
        const LoaderReport report = parse_loader_output(output.value_or(""));
        // The && chain stops at the first failure, so webkit.find() runs only when the loader
        // checks pass. A round that fails early is therefore timed shorter.
        const bool present = output && missing_main_libraries(report).empty() &&
                             webkit_library_resolved(report) && webkit.find();
        ours.push_back(ms_since(t0));
        // One round without everything present turns the heading into "NOT present" for the whole
        // run.
        all_present = all_present && present;

        t0 = Clock::now();
        // The exit statuses are ignored here; only the time the two commands take counts.
        run_quiet({"ldd", program});
        run_quiet(peer_query);
        peer.push_back(ms_since(t0));
    }
    const double a = median(ours), b = median(peer);
    std::printf("prerequisite check (everything %s), median of %d:\n",
                all_present ? "present" : "NOT present", ROUNDS);
    std::printf("  launcher check           %8.2f ms\n", a);
    std::printf("  ldd + dpkg-query -W (%zu)  %8.2f ms\n", package_set.size(), b);
    std::printf("  ratio                    %8.2f  (goal <= 0.80)\n", a / b);

    SplashPainter painter;
    std::vector<double> frame_ms;
    frame_ms.reserve(FRAMES);
    const std::string texts[] = {"正在检查运行环境…", "正在检查 WebKitGTK 运行库…",
                                 "正在启动主程序…"};
    long rss_after_warmup = 0;
    for (int i = 0; i < FRAMES; ++i) {
        // The text changes every 500 frames, cycling through the three texts, and the second line
        // alternates on every frame. Progress rises by one every 100 frames and reaches 99 on the
        // last frame. The flag is true for frames 0 to 4999 and false after that. For example,
        // frame 1234 gets text index 2, "请稍候", progress 12 and true.
        FrameInput input{{texts[(i / 500) % 3], i % 2 ? "正在准备运行环境" : "请稍候"},
                         (i / 100) % 101,
                         (i / 5000) % 2 == 0};
        const auto t0 = Clock::now();
        painter.paint(input, static_cast<std::uint64_t>(i) * 20);
        frame_ms.push_back(ms_since(t0));
        // Memory is read after 1000 frames so that first-use allocations are already counted;
        // comparing this with the final reading shows whether memory keeps growing.
        if (i == 999) rss_after_warmup = resident_kb();
    }
    const long rss_end = resident_kb();
    std::vector<double> sorted = frame_ms;
    std::sort(sorted.begin(), sorted.end());
    std::printf("painter, %d frames:\n", FRAMES);
    // With 10000 frames, the median is sorted[5000] and the p99 is sorted[9900].
    std::printf("  median %.3f ms, p99 %.3f ms, max %.3f ms  (goal p99 < 2 ms)\n",
                sorted[FRAMES / 2], sorted[FRAMES * 99 / 100], sorted.back());
    std::printf("  resident memory after 1,000 frames %ld KiB, after %d %ld KiB\n",
                rss_after_warmup, FRAMES, rss_end);
    return 0;
}
