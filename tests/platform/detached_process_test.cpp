// Detached starts: the argument vector as given, the working folder, the null device on the
// standard streams, none of our descriptors, a session of its own; the system's error when
// the program cannot start.
#include "platform/detached_process.h"

#include "support/temp_dir.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <fstream>
#include <map>
#include <sstream>
#include <thread>

namespace vornel::platform {
namespace {

namespace fs = std::filesystem;

std::string read_all(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream out;
    out << in.rdbuf();
    return out.str();
}

// The session id, from /proc/<pid>/stat (the fields after the command name's ")").
long session_of(int pid) {
    const std::string stat = read_all(fs::path("/proc") / std::to_string(pid) / "stat");
    std::istringstream fields(stat.substr(stat.rfind(')') + 2));
    std::string state;
    long ppid = 0, group = 0, session = 0;
    fields >> state >> ppid >> group >> session;
    return session;
}

bool gone(int pid) {
    for (int i = 0; i < 500; ++i) {
        if (::kill(pid, 0) != 0 && errno == ESRCH) return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return false;
}

TEST(SpawnDetached, StartsTheProgramAsGivenInItsFolderAndSessionWithNothingOfOurs) {
    test::TempDir dir("detached");
    // A descriptor of ours that a careless start would hand on.
    const int ours = ::open("/proc/self/status", O_RDONLY);
    ASSERT_GE(ours, 0);

    // The shell only runs its fixed command; the further arguments are its positional
    // parameters, which nothing reads; the ":" keeps the shell from replacing itself.
    const std::vector<std::string> argv = {"/bin/sh", "-c",       "sleep 30; :", "name",
                                           "a b",     "/DIR=x y", "'\"$HOME;"};
    const DetachedStart started = spawn_detached(argv, dir.path());
    ::close(ours);
    ASSERT_TRUE(started.ok()) << started.error;
    const int pid = started.pid;
    const fs::path proc = fs::path("/proc") / std::to_string(pid);

    // The start returns while the kernel may still be setting up the new program's
    // arguments: the command line reads empty for that moment.
    std::string cmdline;
    for (int attempt = 0; attempt < 200 && cmdline.empty(); ++attempt) {
        cmdline = read_all(proc / "cmdline");
        if (cmdline.empty()) std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    std::vector<std::string> seen;
    for (std::size_t at = 0; at < cmdline.size();) {
        const std::size_t end = cmdline.find('\0', at);
        seen.push_back(cmdline.substr(at, end - at));
        at = end + 1;
    }
    EXPECT_EQ(seen, argv);  // no shell read the arguments
    EXPECT_EQ(fs::read_symlink(proc / "cwd"), dir.path());
    // The program's loader opens its libraries for a moment after the start; a descriptor
    // handed on by us would stay.
    std::map<std::string, fs::path> descriptors;
    for (int attempt = 0; attempt < 200; ++attempt) {
        descriptors.clear();
        std::error_code error;
        for (const auto& entry : fs::directory_iterator(proc / "fd", error))
            descriptors[entry.path().filename().string()] = fs::read_symlink(entry.path(), error);
        if (descriptors.size() == 3) break;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    const std::map<std::string, fs::path> null_device = {
        {"0", "/dev/null"}, {"1", "/dev/null"}, {"2", "/dev/null"}};
    EXPECT_EQ(descriptors, null_device);
    EXPECT_EQ(session_of(pid), pid);
    EXPECT_NE(session_of(pid), session_of(::getpid()));

    ::kill(-pid, SIGKILL);  // its own process group: the shell and its sleep
    // Collected by the start's own thread: no zombie stays behind.
    EXPECT_TRUE(gone(pid));
}

TEST(SpawnDetached, AnEmptyFolderKeepsOurs) {
    const DetachedStart started = spawn_detached({"/bin/sleep", "30"}, {});
    ASSERT_TRUE(started.ok()) << started.error;
    const fs::path cwd = fs::read_symlink(fs::path("/proc") / std::to_string(started.pid) / "cwd");
    ::kill(started.pid, SIGKILL);
    EXPECT_EQ(cwd, fs::current_path());
}

TEST(SpawnDetached, AnswersTheSystemsErrorWhenTheProgramCannotStart) {
    test::TempDir dir("detached");
    const fs::path not_a_program = dir / "setup.exe";
    std::ofstream(not_a_program) << "MZ not for this system";
    fs::permissions(not_a_program, fs::perms::owner_all);
    const fs::path not_executable = dir / "plain";
    std::ofstream(not_executable) << "#!/bin/sh\n";

    struct Case {
        std::vector<std::string> argv;
        fs::path folder;
        int error;
    };
    const Case cases[] = {
        {{(dir / "missing").string()}, dir.path(), ENOENT},
        {{not_a_program.string()}, dir.path(), ENOEXEC},
        {{not_executable.string()}, dir.path(), EACCES},
        {{"/bin/true"}, dir / "no-such-folder", ENOENT},
        {{}, dir.path(), EINVAL},
        {{""}, dir.path(), EINVAL},
        {{std::string("/bin/true\0x", 11)}, dir.path(), EINVAL},
        {{"/bin/true", std::string("a\0b", 3)}, dir.path(), EINVAL},
    };
    for (const Case& c : cases) {
        const DetachedStart started = spawn_detached(c.argv, c.folder);
        EXPECT_FALSE(started.ok());
        EXPECT_EQ(started.pid, 0);
        EXPECT_EQ(started.error_code, c.error) << (c.argv.empty() ? "" : c.argv[0]);
        EXPECT_FALSE(started.error.empty());
    }
}

}  // namespace
}  // namespace vornel::platform
