// Other processes through /proc: the program file a process runs and its user.
#include "platform/process.h"

#include <gtest/gtest.h>

#include <unistd.h>

namespace vornel::platform {
namespace {

namespace fs = std::filesystem;

TEST(Processes, TheImageOfARunningProcessIsItsProgramFile) {
    auto processes = make_proc_processes();
    EXPECT_EQ(processes->image_path(::getpid()), fs::canonical("/proc/self/exe"));
    EXPECT_TRUE(processes->same_user(::getpid()));
    EXPECT_EQ(processes->image_path(0), std::nullopt);
    EXPECT_EQ(processes->image_path(-5), std::nullopt);
    EXPECT_FALSE(processes->same_user(0));
    // A pid above the kernel's limit never exists.
    EXPECT_EQ(processes->image_path(1 << 30), std::nullopt);
    EXPECT_FALSE(processes->same_user(1 << 30));
}

TEST(Processes, AReplacedProgramFileIsStillNamedByItsPath) {
    EXPECT_EQ(image_from_link_target("/opt/v/app/VornelPrinter (deleted)"),
              fs::path("/opt/v/app/VornelPrinter"));
    EXPECT_EQ(image_from_link_target("/opt/v/app/VornelPrinter"),
              fs::path("/opt/v/app/VornelPrinter"));
    EXPECT_EQ(image_from_link_target(" (deleted)"), fs::path(" (deleted)"));
}

}  // namespace
}  // namespace vornel::platform

// --- the pid list, start names, forced ends -------------------------------------------------

#include "support/temp_dir.h"

#include <chrono>
#include <csignal>
#include <fstream>
#include <spawn.h>
#include <sys/wait.h>

#include <thread>

extern char** environ;

namespace vornel::platform {
namespace {

// A child of the test that sleeps until it is ended; collected by the object.
class SleepingChild {
  public:
    explicit SleepingChild(const fs::path& program) {
        const std::string path = program.string();
        char* argv[] = {const_cast<char*>(path.c_str()), const_cast<char*>("30"), nullptr};
        if (::posix_spawn(&pid_, path.c_str(), nullptr, nullptr, argv, environ) != 0) pid_ = 0;
    }
    ~SleepingChild() {
        if (pid_ <= 0) return;
        ::kill(pid_, SIGKILL);
        int status = 0;
        ::waitpid(pid_, &status, 0);
    }
    int pid() const { return pid_; }

  private:
    pid_t pid_ = 0;
};

// A copy of the system's sleep program under the given name.
fs::path sleep_copy(const test::TempDir& dir, const std::string& name) {
    const fs::path target = dir / name;
    fs::copy_file("/bin/sleep", target);
    fs::permissions(target, fs::perms::owner_all);
    return target;
}

// A script that sleeps: its start name is the script's own file name.
fs::path sleeping_script(const test::TempDir& dir, const std::string& name) {
    const fs::path target = dir / name;
    std::ofstream(target) << "#!/bin/sh\nsleep 30\n:\n";
    fs::permissions(target, fs::perms::owner_all);
    return target;
}

// The start name once the program's start has got that far: the kernel names the process
// a moment after its start returned to us.
std::optional<std::string> settled_name(const Processes& processes, int pid,
                                        const std::string& expected) {
    std::optional<std::string> name;
    for (int attempt = 0; attempt < 200; ++attempt) {
        name = processes.start_name(pid);
        if (name == expected) break;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return name;
}

TEST(ProcessList, ListsRunningProcessesWithTheirStartNames) {
    test::TempDir dir("proc");
    auto processes = make_proc_processes();
    const SleepingChild program(sleep_copy(dir, "VornelPrinter"));
    const SleepingChild long_name(sleep_copy(dir, "vornel-setup-7.1.0-x64"));
    ASSERT_GT(program.pid(), 0);
    ASSERT_GT(long_name.pid(), 0);

    const std::vector<int> pids = processes->pids();
    for (const int pid : {static_cast<int>(::getpid()), program.pid(), long_name.pid()})
        EXPECT_NE(std::find(pids.begin(), pids.end(), pid), pids.end()) << pid;
    EXPECT_EQ(settled_name(*processes, program.pid(), "VornelPrinter"), "VornelPrinter");
    // The kernel keeps 15 bytes of a start name.
    EXPECT_EQ(settled_name(*processes, long_name.pid(), "vornel-setup-7."), "vornel-setup-7.");
    EXPECT_EQ(processes->start_name(0), std::nullopt);
    EXPECT_EQ(processes->start_name(1 << 30), std::nullopt);
    EXPECT_EQ(current_process_id(), static_cast<int>(::getpid()));
}

TEST(ProcessList, AScriptIsNamedAfterItsOwnFile) {
    test::TempDir dir("proc");
    auto processes = make_proc_processes();
    const fs::path script = sleeping_script(dir, "VornelLauncher");
    pid_t pid = 0;
    const std::string path = script.string();
    char* argv[] = {const_cast<char*>(path.c_str()), nullptr};
    // A group of its own, so that the script's sleep goes with it.
    posix_spawnattr_t attr;
    posix_spawnattr_init(&attr);
    posix_spawnattr_setflags(&attr, POSIX_SPAWN_SETPGROUP);
    posix_spawnattr_setpgroup(&attr, 0);
    ASSERT_EQ(::posix_spawn(&pid, path.c_str(), nullptr, &attr, argv, environ), 0);
    posix_spawnattr_destroy(&attr);
    const std::optional<std::string> name = settled_name(*processes, pid, "VornelLauncher");
    ::kill(-pid, SIGKILL);
    int status = 0;
    ::waitpid(pid, &status, 0);
    EXPECT_EQ(name, "VornelLauncher");
}

TEST(ProcessList, AForcedEndIsWaitedForAndAnUncollectedChildCountsAsEnded) {
    test::TempDir dir("proc");
    auto processes = make_proc_processes();
    const fs::path program = sleep_copy(dir, "VornelPrinter");
    pid_t pid = 0;
    const std::string path = program.string();
    char* argv[] = {const_cast<char*>(path.c_str()), const_cast<char*>("30"), nullptr};
    ASSERT_EQ(::posix_spawn(&pid, path.c_str(), nullptr, nullptr, argv, environ), 0);

    // Still running: the wait gives up at its limit.
    const auto started = std::chrono::steady_clock::now();
    EXPECT_FALSE(processes->wait_ended({pid}, std::chrono::milliseconds(150)));
    EXPECT_GE(std::chrono::steady_clock::now() - started, std::chrono::milliseconds(150));

    EXPECT_TRUE(processes->kill_forced(pid));
    // Not collected yet (a zombie): it has ended all the same.
    EXPECT_TRUE(processes->wait_ended({pid}, std::chrono::milliseconds(5000)));
    EXPECT_EQ(processes->image_path(pid), std::nullopt);
    int status = 0;
    ASSERT_EQ(::waitpid(pid, &status, 0), pid);
    EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL);

    EXPECT_FALSE(processes->kill_forced(pid));  // gone now
    for (const int bad : {0, -1})               // never a process group
        EXPECT_FALSE(processes->kill_forced(bad));
    EXPECT_TRUE(processes->wait_ended({pid, 0, -3}, std::chrono::milliseconds(10)));
}

TEST(ProcessList, StartNamesMatchProgramNames) {
    struct Case {
        const char* start_name;
        const char* name;
        bool matches;
    };
    const Case cases[] = {
        {"VornelPrinter", "VornelPrinter", true},
        {"vornelprinter", "VornelPrinter", true},
        {"Setup.exe", "Setup", true},
        {"Setup.EXE", "setup", true},
        {"Setup.exe", "Setup.exe", true},
        {"Setup", "Setup.exe", false},
        {"VornelPrinter2", "VornelPrinter", false},
        {"VornelPrint", "VornelPrinter", false},
        {"vornel-setup-7.", "vornel-setup-7.1.0", true},
        {"VORNEL-SETUP-7.", "vornel-setup-7.1.0", true},
        {"vornel-setup-7.", "vornel-setup-7.", true},
        {"vornel-setup-8.", "vornel-setup-7.1.0", false},
        {"vornel-setup-7", "vornel-setup-7.1.0", false},  // shorter than the kernel's cut
        {"VornelPrinter.e", "VornelPrinter", true},       // VornelPrinter.exe, cut
        {"VornelUpdatePro", "VornelUpdateProgress", true},
        {"", "VornelPrinter", false},
        {"VornelPrinter", "", false},
    };
    for (const Case& c : cases)
        EXPECT_EQ(start_name_matches(c.start_name, c.name), c.matches)
            << c.start_name << " / " << c.name;
}

}  // namespace
}  // namespace vornel::platform
