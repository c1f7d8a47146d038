// The launch: which of the candidates is started (in temporary install trees), and what a
// stand-in main program sees of its start (environment, working folder, descriptors).
#include "launcher/launch.h"
#include "launcher/named_events.h"
#include "launcher/state.h"

#include "support/files.h"
#include "support/temp_dir.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

namespace vornel::launcher {
namespace {

namespace fs = std::filesystem;

// The eight candidates run from app/ to the install root. Within each folder the current edition
// comes before the earlier one, and each bare name comes before its .exe name. The ready file's
// name carries the pid it is given, e.g. 1234 gives VornelReady_1234.flag.
TEST(LauncherLaunch, CandidatesInOrderLinuxNameFirst) {
    const auto c = main_program_candidates("/opt/v");
    EXPECT_EQ(c, (std::vector<fs::path>{"/opt/v/app/VornelPrinter", "/opt/v/app/VornelPrinter.exe",
                                        "/opt/v/app/VornelClassic", "/opt/v/app/VornelClassic.exe",
                                        "/opt/v/VornelPrinter", "/opt/v/VornelPrinter.exe",
                                        "/opt/v/VornelClassic", "/opt/v/VornelClassic.exe"}));
    EXPECT_EQ(ready_file_path("/tmp", 1234), "/tmp/VornelReady_1234.flag");
}

// One case is one temporary install tree: its files and folders are made under a fresh folder,
// then the choice and what the search removed or left are checked.
struct TreeCase {
    const char* name;
    std::vector<std::string> files;    // created as small files
    std::vector<std::string> folders;  // created as folders
    // Relative to the tree root; empty means find_main_program must return nothing.
    std::string chosen;                // "" for none
    std::vector<std::string> gone;     // deleted by the choice
    std::vector<std::string> kept;
};

TEST(LauncherLaunch, TheFirstExistingCandidateIsChosen) {
    // When the current edition is chosen in app/, the earlier edition's files there are deleted. A
    // chosen earlier edition, files outside app/ and folders are all left. A folder at a candidate
    // path is still chosen, so existence alone decides the choice.
    const TreeCase cases[] = {
        {"current edition in app", {"app/VornelPrinter"}, {}, "app/VornelPrinter", {}, {}},
        {"both editions in app: the earlier one goes",
         {"app/VornelPrinter", "app/VornelClassic", "app/VornelClassic.exe"},
         {},
         "app/VornelPrinter",
         {"app/VornelClassic", "app/VornelClassic.exe"},
         {}},
        {"the .exe name counts too",
         {"app/VornelPrinter.exe", "app/VornelClassic"},
         {},
         "app/VornelPrinter.exe",
         {"app/VornelClassic"},
         {}},
        {"Linux name before .exe name",
         {"app/VornelPrinter", "app/VornelPrinter.exe"},
         {},
         "app/VornelPrinter",
         {},
         {"app/VornelPrinter.exe"}},
        {"only the earlier edition in app: kept and started",
         {"app/VornelClassic", "VornelPrinter"},
         {},
         "app/VornelClassic",
         {},
         {"VornelPrinter"}},
        {"beside the launcher", {"VornelPrinter"}, {}, "VornelPrinter", {}, {}},
        {"earlier edition beside the launcher",
         {"VornelClassic.exe"},
         {},
         "VornelClassic.exe",
         {},
         {}},
        {"a program beside the launcher leaves app/VornelClassic alone",
         {"VornelPrinter", "app/other"},
         {},
         "VornelPrinter",
         {},
         {}},
        {"a folder where the program should be still exists",
         {},
         {"app/VornelPrinter"},
         "app/VornelPrinter",
         {},
         {}},
        {"a folder in the earlier edition's place is not deleted",
         {"app/VornelPrinter"},
         {"app/VornelClassic"},
         "app/VornelPrinter",
         {},
         {"app/VornelClassic"}},
        {"nothing", {"app/readme.txt"}, {"app/data"}, "", {}, {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        test::TempDir tree("launcher-tree");
        for (const auto& f : c.files) test::write_file(tree / f, "x");
        for (const auto& d : c.folders) fs::create_directories(tree / d);
        // The search itself may delete files, so gone and kept are checked only after it.
        const auto found = find_main_program(tree.path());
        if (c.chosen.empty()) {
            EXPECT_FALSE(found);
        } else {
            // ASSERT_TRUE returns from the whole test, so a missing choice also skips the
            // remaining cases.
            ASSERT_TRUE(found);
            EXPECT_EQ(*found, tree / c.chosen);
        }
        for (const auto& g : c.gone) EXPECT_FALSE(fs::exists(tree / g)) << g;
        for (const auto& k : c.kept) EXPECT_TRUE(fs::exists(tree / k)) << k;
    }
}

std::map<std::string, std::string> read_report(const fs::path& file) {
    std::map<std::string, std::string> report;
    std::istringstream in(test::read_file_or_empty(file));
    std::string line;
    while (std::getline(in, line)) {
        const auto eq = line.find('=');
        if (eq != std::string::npos) report[line.substr(0, eq)] = line.substr(eq + 1);
    }
    return report;
}

// The descriptor list comes as a comma list in any order; as a set, "2,0,1" equals "0,1,2".
std::set<std::string> split_commas(const std::string& text) {
    std::set<std::string> items;
    std::istringstream in(text);
    std::string item;
    while (std::getline(in, item, ',')) items.insert(item);
    return items;
}

// Polls every 10 ms and gives false if the child still runs at the deadline.
bool wait_until_ended(pid_t child, double seconds) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
    while (std::chrono::steady_clock::now() < deadline) {
        if (child_has_ended(child)) return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return false;
}

// The stand-in as the main program: what it reports is what the main program would get.
TEST(LauncherLaunch, TheChildGetsTheVariablesTheFolderAndOnlyTheStandardStreams) {
    test::TempDir tree("launcher-launch");
    test::TempDir temporary("launcher-tmp");
    fs::create_directories(tree / "app");
    fs::copy_file(VORNEL_STAND_IN_CHILD, tree / "app" / "VornelPrinter");
    // Built from this process's pid: the launch must name the ready file after the launcher, not
    // after the child.
    const std::string ready = ready_file_path(temporary.path().string(), ::getpid());
    // Descriptors the child must not get: one opened without close-on-exec, and the event
    // sockets of a running launcher.
    const int leaky = ::open("/dev/null", O_RDONLY);
    ASSERT_GE(leaky, 3);
    NamedEvents events({"VornelLaunchTest-" + std::to_string(::getpid())});
    // owned means this process made the event, so its sockets are open while the child starts.
    ASSERT_EQ(events.kind(0), NamedEvents::Kind::owned);

    LauncherState state;
    launch_main_program(state, tree.path(), temporary.path().string());
    ::close(leaky);
    ASSERT_EQ(state.error(), "");
    ASSERT_TRUE(state.child);
    EXPECT_EQ(state.ready_file, ready);
    ASSERT_TRUE(wait_until_ended(*state.child, 20));
    EXPECT_EQ(test::read_file_or_empty(ready), "ready");  // the stand-in's signal
    EXPECT_TRUE(child_has_ended(*state.child));           // asked again after the reap: still ended

    auto report = read_report(tree / "launch_report.txt");
    const std::string root = tree.path().string();
    EXPECT_EQ(report["argv0"], root + "/app/VornelPrinter");
    // The working folder is the install root, not app/.
    EXPECT_EQ(report["cwd"], root);
    EXPECT_EQ(report["VORNEL_INSTALL_ROOT"], root);
    EXPECT_EQ(report["VORNEL_DATA_DIR"], root + "/data");
    EXPECT_EQ(report["VORNEL_LOG_DIR"], root + "/logs");
    EXPECT_EQ(report["VORNEL_LAUNCHED"], "1");
    EXPECT_EQ(report["VORNEL_READY_FILE"], ready);
    EXPECT_EQ(split_commas(report["fds"]), (std::set<std::string>{"0", "1", "2"}));
    // The launcher's own environment holds them too; the folders are not made here.
    EXPECT_EQ(std::string(std::getenv("VORNEL_LAUNCHED")), "1");
    // Only the paths are handed over; the launch makes no data or logs folder.
    EXPECT_FALSE(fs::exists(tree / "data"));
    EXPECT_FALSE(fs::exists(tree / "logs"));
}

// An existing file at the ready path is deleted and both variables are set before any start.
TEST(LauncherLaunch, AStaleReadyFileGoesBeforeTheStart) {
    test::TempDir temporary("launcher-tmp");
    const std::string ready = ready_file_path(temporary.path().string(), ::getpid());
    test::write_file(ready, "ready");
    set_launch_environment("/opt/vornel", ready);
    EXPECT_FALSE(fs::exists(ready));
    EXPECT_EQ(std::string(std::getenv("VORNEL_INSTALL_ROOT")), "/opt/vornel");
    EXPECT_EQ(std::string(std::getenv("VORNEL_READY_FILE")), ready);
    // No file there: nothing to delete, nothing fails.
    set_launch_environment("/opt/vornel", ready);
    EXPECT_FALSE(fs::exists(ready));
}

// With no candidate the error is MAIN_PROGRAM_NOT_FOUND. With a candidate that exists but cannot
// be executed it is MAIN_PROGRAM_START_FAILED. Neither leaves a child.
TEST(LauncherLaunch, FailuresSetTheirMessages) {
    test::TempDir temporary("launcher-tmp");
    {
        test::TempDir tree("launcher-empty");
        LauncherState state;
        launch_main_program(state, tree.path(), temporary.path().string());
        EXPECT_EQ(state.error(), MAIN_PROGRAM_NOT_FOUND);
        EXPECT_FALSE(state.child);
    }
    struct Broken {
        const char* name;
        // Captureless lambdas convert to this plain function pointer.
        void (*make)(const fs::path& program);
    };
    const Broken broken[] = {
        {"a folder", [](const fs::path& p) { fs::create_directories(p); }},
        {"not executable", [](const fs::path& p) { test::write_file(p, "#!/bin/sh\n"); }},
        {"no program format",
         [](const fs::path& p) {
             test::write_file(p, "garbage");
             // With execute permission given, the failure comes from the content alone, which
             // keeps this case apart from "not executable".
             fs::permissions(p, fs::perms::owner_all);
         }},
        {"a dangling link", [](const fs::path& p) { fs::create_symlink("nowhere", p); }},
    };
    for (const auto& b : broken) {
        SCOPED_TRACE(b.name);
        test::TempDir tree("launcher-broken");
        fs::create_directories(tree / "app");
        // The dangling link must still count as found, since the expected message is the start
        // failure and not the not-found one.
        b.make(tree / "app" / "VornelPrinter");
        LauncherState state;
        launch_main_program(state, tree.path(), temporary.path().string());
        EXPECT_EQ(state.error(), MAIN_PROGRAM_START_FAILED);
        EXPECT_FALSE(state.child);
    }
}

}  // namespace
}  // namespace vornel::launcher
