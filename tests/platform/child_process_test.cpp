// The child runner against /bin/sh: outputs, exit codes, environment, time-out with the whole
// process group killed, and a program that cannot start.
#include "platform/child_process.h"

#include <gtest/gtest.h>

#include <signal.h>

#include <chrono>
#include <fstream>
#include <string>
#include <thread>

namespace vornel::platform {
namespace {

ChildRequest sh(const std::string& script,
                std::chrono::milliseconds timeout = std::chrono::milliseconds(10000)) {
    ChildRequest request;
    request.argv = {"/bin/sh", "-c", script};
    request.timeout = timeout;
    return request;
}

// Running: the process exists and is no zombie waiting for a parent that never reaps it
// (in a container the orphan's new parent may be such a process).
bool running(int pid) {
    std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
    std::string line;
    if (!std::getline(stat, line)) return false;
    const std::size_t close = line.rfind(')');
    return close != std::string::npos && close + 2 < line.size() && line[close + 2] != 'Z';
}

TEST(ChildProcess, CollectsBothOutputsAndTheExitCode) {
    const ChildResult result =
        system_child_runner().run(sh("printf 'out'; printf 'err' >&2; exit 3"));
    EXPECT_EQ(result.exit_code, 3);
    EXPECT_FALSE(result.timed_out);
    EXPECT_EQ(result.out, "out");
    EXPECT_EQ(result.err, "err");
}

TEST(ChildProcess, LargeOutputOnBothPipesDoesNotBlock) {
    const ChildResult result = system_child_runner().run(
        sh("head -c 300000 /dev/zero | tr '\\0' a; head -c 300000 /dev/zero | tr '\\0' b >&2"));
    EXPECT_EQ(result.exit_code, 0);
    EXPECT_EQ(result.out.size(), 300000u);
    EXPECT_EQ(result.err.size(), 300000u);
}

TEST(ChildProcess, ExtraEnvironmentIsSetAndStdinIsEmpty) {
    ChildRequest request = sh("printf '%s' \"$VORNEL_CHILD_TEST\"; cat");
    request.extra_env["VORNEL_CHILD_TEST"] = "1";
    const ChildResult result = system_child_runner().run(request);
    EXPECT_EQ(result.out, "1");
}

TEST(ChildProcess, TimeOutKillsTheWholeGroup) {
    const auto start = std::chrono::steady_clock::now();
    const ChildResult result = system_child_runner().run(
        sh("trap '' TERM; sleep 30 & echo $! ; wait", std::chrono::milliseconds(1000)));
    const auto took = std::chrono::steady_clock::now() - start;
    EXPECT_TRUE(result.timed_out);
    EXPECT_LT(took, std::chrono::seconds(5));
    const int grandchild = std::stoi(result.out);
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    EXPECT_FALSE(running(grandchild)) << "the sleep survived the time-out";
}

TEST(ChildProcess, AMissingProgramThrows) {
    ChildRequest request;
    request.argv = {"/nonexistent/program"};
    EXPECT_THROW(system_child_runner().run(request), ChildStartError);
}

}  // namespace
}  // namespace vornel::platform
