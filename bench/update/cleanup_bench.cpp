// The post-update clean-up ending 8 leftover instances (children running a copy of a program
// at "our" executable's path) until all of them are gone, the 0.8 s pause left out (a fake
// clock takes it), beside `pkill -KILL -U <uid> -f <path>` followed by waiting for the same
// processes, in one run. Prints the median of each over the rounds and their ratio.
#include "core/testing/fake_clock.h"
#include "platform/process.h"
#include "platform/testing/fake_process_env.h"
#include "support/temp_dir.h"
#include "update/post_update.h"

#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <fstream>
#include <string>
#include <vector>

extern char** environ;

namespace {

namespace fs = std::filesystem;
using namespace vornel;
using Clock = std::chrono::steady_clock;

constexpr int INSTANCES = 8;
constexpr int ROUNDS = 25;

std::vector<pid_t> start_instances(const fs::path& program) {
    std::vector<pid_t> pids;
    const std::string path = program.string();
    for (int i = 0; i < INSTANCES; ++i) {
        char* argv[] = {const_cast<char*>(path.c_str()), const_cast<char*>("600"), nullptr};
        pid_t pid = 0;
        if (posix_spawn(&pid, path.c_str(), nullptr, nullptr, argv, environ) == 0)
            pids.push_back(pid);
    }
    return pids;
}

// Waits until the instance's program is really running (not the spawn's copy of us).
void wait_started(const std::vector<pid_t>& pids, const fs::path& program) {
    const auto processes = platform::make_proc_processes();
    for (const pid_t pid : pids)
        while (processes->image_path(pid) != program) usleep(200);
}

// Collects them; false when one was still running (it is ended then).
bool collect(const std::vector<pid_t>& pids) {
    bool all_gone = true;
    for (const pid_t pid : pids) {
        int status = 0;
        if (waitpid(pid, &status, WNOHANG) != pid) {
            all_gone = false;
            kill(pid, SIGKILL);
            waitpid(pid, &status, 0);
        }
    }
    return all_gone;
}

double median(std::vector<double> values) {
    std::sort(values.begin(), values.end());
    return values[values.size() / 2];
}

}  // namespace

int main() {
    test::TempDir dir("cleanup-bench");
    const fs::path program = dir / "app" / "VornelPrinter";
    fs::create_directories(program.parent_path());
    fs::copy_file("/bin/sleep", program);
    fs::permissions(program, fs::perms::owner_all);
    std::ofstream(dir / "app" / update::POST_UPDATE_FLAG) << "";
    platform::FakeProcessEnvironment env(program, dir.path());
    const auto processes = platform::make_proc_processes();
    const std::string uid = std::to_string(getuid());

    std::vector<double> ours, peer;
    for (int round = 0; round < ROUNDS; ++round) {
        {
            const auto pids = start_instances(program);
            wait_started(pids, program);
            core::FakeClock pause;  // the 0.8 s pause is not part of the figure
            const auto start = Clock::now();
            update::_clear_stale_after_update(env, *processes, pause, false);
            ours.push_back(std::chrono::duration<double, std::milli>(Clock::now() - start).count());
            if (!collect(pids)) std::fprintf(stderr, "clean-up left an instance running\n");
        }
        {
            const auto pids = start_instances(program);
            wait_started(pids, program);
            const std::string path = program.string();
            char* argv[] = {const_cast<char*>("pkill"),
                            const_cast<char*>("-KILL"),
                            const_cast<char*>("-U"),
                            const_cast<char*>(uid.c_str()),
                            const_cast<char*>("-f"),
                            const_cast<char*>(path.c_str()),
                            nullptr};
            const auto start = Clock::now();
            pid_t tool = 0;
            if (posix_spawnp(&tool, "pkill", nullptr, nullptr, argv, environ) != 0) {
                std::fprintf(stderr, "pkill cannot start (bash scripts/setup.sh --bench)\n");
                collect(pids);
                return 1;
            }
            int status = 0;
            waitpid(tool, &status, 0);
            for (const pid_t pid : pids) waitpid(pid, &status, 0);  // until each is gone
            peer.push_back(std::chrono::duration<double, std::milli>(Clock::now() - start).count());
        }
    }
    const double a = median(ours), b = median(peer);
    std::printf("ending %d leftover instances until gone (median of %d rounds)\n", INSTANCES,
                ROUNDS);
    std::printf("  _clear_stale_after_update (pause excluded): %8.3f ms\n", a);
    std::printf("  pkill -KILL -U %s -f <path> + wait:      %8.3f ms\n", uid.c_str(), b);
    std::printf("  ratio ours / peer: %.3f (goal: at most 0.5)\n", a / b);
    return 0;
}
