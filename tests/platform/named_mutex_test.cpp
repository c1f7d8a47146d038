// Named mutexes over lock files: where each name's lock file lives, what one process sees,
// and two real processes racing for one name.
#include "core/fs.h"
#include "platform/named_mutex.h"
#include "support/temp_dir.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace vornel::platform {
namespace {

namespace fs = std::filesystem;

TEST(MutexLockPath, EachNamespaceHasItsFolder) {
    LockFolders with_runtime{"/tmp", std::string("/run/user/1000"), 1000};
    LockFolders without_runtime{"/tmp", std::nullopt, 1000};
    LockFolders empty_runtime{"/tmp", std::string(), 1000};
    struct Case {
        std::string name;
        const LockFolders* folders;
        std::optional<fs::path> expected;
    };
    const std::vector<Case> cases = {
        {"Global\\TalvoreVornelPrinter_SingleInstance", &with_runtime,
         fs::path("/tmp/TalvoreVornelPrinter_SingleInstance.lock")},
        {"TalvoreVornelPrinter_SingleInstance", &with_runtime,
         fs::path("/run/user/1000/TalvoreVornelPrinter_SingleInstance.lock")},
        {"Local\\TalvoreVornelPrinter_SingleInstance", &with_runtime,
         fs::path("/run/user/1000/TalvoreVornelPrinter_SingleInstance.lock")},
        {"TalvoreVornelPrinter_SingleInstance", &without_runtime,
         fs::path("/tmp/TalvoreVornelPrinter_SingleInstance.1000.lock")},
        {"TalvoreVornelPrinter_SingleInstance", &empty_runtime,
         fs::path("/tmp/TalvoreVornelPrinter_SingleInstance.1000.lock")},
        {"", &with_runtime, std::nullopt},
        {"Global\\", &with_runtime, std::nullopt},
        {"Global\\..", &with_runtime, std::nullopt},
        {"Local\\a/b", &with_runtime, std::nullopt},
        {"Global\\../etc/x", &with_runtime, std::nullopt},
    };
    for (const auto& c : cases)
        EXPECT_EQ(mutex_lock_path(c.name, *c.folders), c.expected) << c.name;
}

class LockFileMutexTest : public ::testing::Test {
  protected:
    test::TempDir dir{"mutex"};
    std::unique_ptr<NamedMutexes> mutexes =
        make_lock_file_mutexes(LockFolders{dir.path(), (dir / "run").string(), 1000});
    void SetUp() override { fs::create_directory(dir / "run"); }
};

TEST_F(LockFileMutexTest, HeldUntilTheHandleGoesAndSeenByEveryOtherOpener) {
    MutexCreation first = mutexes->create("Global\\M");
    ASSERT_EQ(first.status, MutexStatus::created) << first.error;
    ASSERT_TRUE(first.mutex);
    EXPECT_TRUE(fs::is_regular_file(dir / "M.lock"));

    // Any other opener, in this process or another, finds it held.
    EXPECT_EQ(mutexes->create("Global\\M").status, MutexStatus::exists);
    auto other_factory = make_lock_file_mutexes(LockFolders{dir.path(), std::nullopt, 1000});
    EXPECT_EQ(other_factory->create("Global\\M").status, MutexStatus::exists);
    // The local name is another lock.
    EXPECT_EQ(mutexes->create("M").status, MutexStatus::created);

    first.mutex.reset();
    EXPECT_EQ(mutexes->create("Global\\M").status, MutexStatus::created);
}

TEST_F(LockFileMutexTest, WhatStandsInTheLockFilesPlaceMakesTheNameFailNeverHang) {
    fs::create_symlink(dir / "elsewhere", dir / "Linked.lock");
    ASSERT_EQ(::mkfifo((dir / "Fifo.lock").c_str(), 0600), 0);
    fs::create_directory(dir / "Folder.lock");

    for (const char* name : {"Global\\Linked", "Global\\Fifo", "Global\\Folder"}) {
        const MutexCreation c = mutexes->create(name);
        EXPECT_EQ(c.status, MutexStatus::failed) << name;
        EXPECT_FALSE(c.mutex);
        EXPECT_FALSE(c.error.empty());
    }
    // The link was not followed: nothing was created at its target.
    EXPECT_FALSE(fs::exists(dir / "elsewhere"));
    // A local name whose runtime folder is missing fails too.
    auto missing = make_lock_file_mutexes(LockFolders{dir.path(), (dir / "gone").string(), 1000});
    EXPECT_EQ(missing->create("M").status, MutexStatus::failed);
}

// --- two processes ---

// The child takes the mutex, reports what it got in <dir>/result.<pid>, and holds the mutex
// until its standard input (the gate) ends.
pid_t spawn_child(const fs::path& dir, int stdin_fd) {
    std::string program = VORNEL_MUTEX_RACE_CHILD;
    std::string folder = dir.string();
    char* argv[] = {program.data(), folder.data(), nullptr};
    char* envp[] = {nullptr};
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, stdin_fd, 0);
    posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
    pid_t pid = -1;
    const int rc = posix_spawn(&pid, program.c_str(), &actions, nullptr, argv, envp);
    posix_spawn_file_actions_destroy(&actions);
    return rc == 0 ? pid : -1;
}

TEST(NamedMutexRace, OfTwoProcessesStartedTogetherExactlyOneGetsTheMutex) {
    test::TempDir dir{"mutex-race"};
    int gate[2];
    ASSERT_EQ(::pipe2(gate, O_CLOEXEC), 0);
    const pid_t a = spawn_child(dir.path(), gate[0]);
    const pid_t b = spawn_child(dir.path(), gate[0]);
    ::close(gate[0]);
    ASSERT_GT(a, 0);
    ASSERT_GT(b, 0);

    // Both report while both still run (the holder waits for the gate).
    std::vector<std::string> results;
    for (int i = 0; i < 3000 && results.size() < 2; ++i) {
        results.clear();
        for (pid_t pid : {a, b}) {
            try {
                results.push_back(core::read_file(dir / ("result." + std::to_string(pid))));
            } catch (const std::exception&) {
                // Not written yet: the next round looks again.
            }
        }
        if (results.size() < 2) ::usleep(10000);
    }
    ::close(gate[1]);
    int status = 0;
    ::waitpid(a, &status, 0);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    ::waitpid(b, &status, 0);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);

    ASSERT_EQ(results.size(), 2u);
    std::sort(results.begin(), results.end());
    EXPECT_EQ(results, (std::vector<std::string>{"created", "exists"}));
}

}  // namespace
}  // namespace vornel::platform
