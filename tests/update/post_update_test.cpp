// The post-update clean-up at start-up and the removal of the update markers once the page
// is ready, over a temporary install tree: with real processes for the forced ends, and
// with the fake process list and clock for which processes are chosen and for the pause.
#include "update/post_update.h"

#include "core/testing/fake_clock.h"
#include "platform/process.h"
#include "platform/testing/fake_process.h"
#include "platform/testing/fake_process_env.h"
#include "support/temp_dir.h"

#include <gtest/gtest.h>

#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>

#include <fstream>

extern char** environ;

namespace vornel::update {
namespace {

namespace fs = std::filesystem;

void write(const fs::path& path, const std::string& text = "done") {
    fs::create_directories(path.parent_path());
    std::ofstream(path) << text;
}

// A copy of the system's sleep program at the path.
void install_sleep(const fs::path& path) {
    fs::create_directories(path.parent_path());
    fs::copy_file("/bin/sleep", path, fs::copy_options::overwrite_existing);
    fs::permissions(path, fs::perms::owner_all);
}

// A running copy of the program at the path; killed and collected at the end.
class Instance {
  public:
    explicit Instance(const fs::path& program) {
        const std::string path = program.string();
        char* argv[] = {const_cast<char*>(path.c_str()), const_cast<char*>("60"), nullptr};
        if (posix_spawn(&pid_, path.c_str(), nullptr, nullptr, argv, environ) != 0) pid_ = 0;
    }
    ~Instance() {
        if (pid_ <= 0) return;
        kill(pid_, SIGKILL);
        collect();
    }
    int pid() const { return pid_; }
    // Whether it was ended by SIGKILL; collects it when it has ended.
    bool ended_by_force() {
        if (!status_) collect(WNOHANG);
        return status_ && WIFSIGNALED(*status_) && WTERMSIG(*status_) == SIGKILL;
    }
    bool running() {
        if (!status_) collect(WNOHANG);
        return !status_;
    }

  private:
    void collect(int flags = 0) {
        if (status_) return;
        int status = 0;
        if (waitpid(pid_, &status, flags) == pid_) status_ = status;
    }
    pid_t pid_ = 0;
    std::optional<int> status_;
};

struct Tree {
    vornel::test::TempDir dir{"post-update"};
    fs::path root = dir.path();
    fs::path app = root / "app";
    fs::path exe = app / "VornelPrinter";
    platform::FakeProcessEnvironment env{exe, root};
    core::FakeClock clock;
};

TEST(ClearStaleAfterUpdate, EndsOnlyOtherInstancesAtOurExecutablesPath) {
    Tree t;
    install_sleep(t.exe);
    const fs::path elsewhere = t.root / "copy" / "VornelPrinter";  // same name, other file
    install_sleep(elsewhere);
    Instance old_a(t.exe);
    Instance old_b(t.exe);
    Instance other(elsewhere);
    // An instance whose file an update replaced: the kernel names it "... (deleted)".
    Instance replaced(t.exe);
    ASSERT_GT(replaced.pid(), 0);
    fs::remove(t.exe);
    install_sleep(t.exe);
    write(t.app / POST_UPDATE_FLAG);

    const auto processes = platform::make_proc_processes();
    _clear_stale_after_update(t.env, *processes, t.clock, false);

    // Every instance at our path has ended by the time the step returns.
    for (Instance* gone : {&old_a, &old_b, &replaced}) EXPECT_TRUE(gone->ended_by_force());
    EXPECT_TRUE(other.running());
    EXPECT_DOUBLE_EQ(t.clock.total_slept(), 0.8);
    EXPECT_TRUE(fs::exists(t.app / POST_UPDATE_FLAG));  // it stays until the page is ready
}

TEST(ClearStaleAfterUpdate, ChoosesProcessesOfThisUserAtOurPathAndSparesItself) {
    Tree t;
    write(t.app / POST_UPDATE_FLAG);
    platform::FakeProcesses processes;
    const int self = platform::current_process_id();
    processes.add(self, t.exe);
    processes.add(self + 1, t.exe);
    processes.add(self + 2, t.exe, /*same_user=*/false);
    processes.add(self + 3, t.root / "VornelPrinter");
    processes.add(self + 4, t.exe);
    processes.refuse_kill(self + 4);

    _clear_stale_after_update(t.env, processes, t.clock, false);
    EXPECT_EQ(processes.killed(), (std::vector<int>{self + 1}));
    // Only what was ended is waited for; the refusal still gets the pause.
    EXPECT_EQ(processes.waits(), (std::vector<std::vector<int>>{{self + 1}}));
    EXPECT_DOUBLE_EQ(t.clock.total_slept(), 0.8);
}

TEST(ClearStaleAfterUpdate, DoesNothingWithoutTheMarkerFileOrInADevelopmentRun) {
    struct Case {
        const char* what;
        std::function<void(Tree&)> arrange;
        bool development_run;
    };
    const Case cases[] = {
        {"no marker", [](Tree&) {}, false},
        {"a folder named post_update.flag",
         [](Tree& t) { fs::create_directories(t.app / POST_UPDATE_FLAG); }, false},
        {"a development run", [](Tree& t) { write(t.app / POST_UPDATE_FLAG); }, true},
        {"the marker in the program folder while the install root is set",
         [](Tree& t) {
             write(t.app / POST_UPDATE_FLAG);
             t.env.set_env(INSTALL_ROOT_VAR, t.root.string());
         },
         false},
        {"an install root that is a file",
         [](Tree& t) {
             write(t.root / "not-a-folder");
             t.env.set_env(INSTALL_ROOT_VAR, (t.root / "not-a-folder").string());
         },
         false},
        {"the marker above the program folder without the install root",
         [](Tree& t) { write(t.root / POST_UPDATE_FLAG); }, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Tree t;
        c.arrange(t);
        platform::FakeProcesses processes;
        processes.add(platform::current_process_id() + 1, t.exe);
        _clear_stale_after_update(t.env, processes, t.clock, c.development_run);
        EXPECT_TRUE(processes.killed().empty());
        EXPECT_DOUBLE_EQ(t.clock.total_slept(), 0.0);
    }
}

TEST(ClearStaleAfterUpdate, TheInstallRootVariableNamesTheMarkerFolderAsItStands) {
    Tree t;
    write(t.root / POST_UPDATE_FLAG);
    t.env.set_env(INSTALL_ROOT_VAR, t.root.string() + "/./");
    platform::FakeProcesses processes;
    processes.add(platform::current_process_id() + 1, t.exe);
    _clear_stale_after_update(t.env, processes, t.clock, false);
    EXPECT_EQ(processes.killed().size(), 1u);
    EXPECT_EQ(marker_folder(t.env), fs::path(t.root.string() + "/./"));

    // An empty variable counts as unset: the program folder.
    t.env.set_env(INSTALL_ROOT_VAR, "");
    EXPECT_EQ(marker_folder(t.env), t.app);
}

TEST(FinishUpdateFlags, RemovesEachRegularMarkerWhateverBecameOfTheOther) {
    struct Case {
        const char* what;
        bool post_is_folder, progress_is_folder;
    };
    const Case cases[] = {
        {"both files", false, false},
        {"post_update.flag a folder", true, false},
        {"update_progress.flag a folder", false, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Tree t;
        t.env.set_env(INSTALL_ROOT_VAR, t.root.string());
        const fs::path post = t.root / POST_UPDATE_FLAG;
        const fs::path progress = t.root / "update_progress.flag";
        if (c.post_is_folder) {
            fs::create_directories(post / "inside");
        } else {
            write(post);
        }
        if (c.progress_is_folder) {
            fs::create_directories(progress);
        } else {
            write(progress, "updating");
        }
        write(t.app / POST_UPDATE_FLAG);  // not the marker folder here

        _finish_update_flags(t.env);
        EXPECT_EQ(fs::exists(post), c.post_is_folder);
        EXPECT_EQ(fs::exists(progress), c.progress_is_folder);
        EXPECT_TRUE(fs::exists(t.app / POST_UPDATE_FLAG));
        _finish_update_flags(t.env);  // a second call finds nothing to do
    }
}

TEST(FinishUpdateFlags, WithoutTheInstallRootLooksInTheProgramFolderOnly) {
    Tree t;
    write(t.app / POST_UPDATE_FLAG);
    write(t.app / "update_progress.flag");
    write(t.root / POST_UPDATE_FLAG);
    _finish_update_flags(t.env);
    EXPECT_FALSE(fs::exists(t.app / POST_UPDATE_FLAG));
    EXPECT_FALSE(fs::exists(t.app / "update_progress.flag"));
    EXPECT_TRUE(fs::exists(t.root / POST_UPDATE_FLAG));

    // A marker folder that is a file: nothing happens, nothing fails.
    write(t.root / "file");
    t.env.set_env(INSTALL_ROOT_VAR, (t.root / "file").string());
    _finish_update_flags(t.env);
    EXPECT_TRUE(fs::exists(t.root / "file"));
}

}  // namespace
}  // namespace vornel::update
