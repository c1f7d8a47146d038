// The prerequisite worker on scripted probes, runner and clock: which texts it sets, what it
// installs, which message it leaves; the update marker; and the worker's error through the
// timeline.
#include "launcher/prerequisites.h"
#include "launcher/state.h"
#include "launcher/timeline.h"
#include "launcher/worker.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <deque>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <vector>

namespace vornel::launcher {
namespace {

namespace fs = std::filesystem;

// The loader's list output with the given libraries missing (the web view's resolved unless
// named).
std::string loader_output(const std::vector<std::string>& missing) {
    // The first and last lines carry no "=>" and name no library, so a parser has to pass over
    // them; only the lines between them report a library as found or not found.
    std::string out = "\tlinux-vdso.so.1 (0x00007ffd)\n";
    bool webkit_missing = false;
    for (const auto& name : missing) {
        out += "\t" + name + " => not found\n";
        // If the web view library is among the missing names, its resolved line is left out, so no
        // name appears both as not found and as resolved. For example, {WEBKIT_LIBRARY,
        // JAVASCRIPTCORE_LIBRARY} gives two "not found" lines and no resolved web view line.
        webkit_missing = webkit_missing || name == WEBKIT_LIBRARY;
    }
    if (!webkit_missing)
        out += std::string("\t") + WEBKIT_LIBRARY + " => /usr/lib/x/" + WEBKIT_LIBRARY +
               " (0x00007f00)\n";
    out += "\tlibc.so.6 => /lib/x86_64-linux-gnu/libc.so.6 (0x00007f01)\n";
    out += "\t/lib64/ld-linux-x86-64.so.2 (0x00007f02)\n";
    return out;
}

// Both status lines as they stood when a probe was called. The tests use these to check which
// texts the worker set before each step.
struct Snapshot {
    std::string main, secondary;
};

// Records the program it was asked about and the texts at that moment, then returns the next
// scripted output.
class ScriptedLoader : public LoaderProbe {
  public:
    ScriptedLoader(LauncherState& state, std::deque<std::optional<std::string>> outputs)
        : state_(state), outputs_(std::move(outputs)) {}
    std::optional<std::string> list(const fs::path& program) override {
        programs.push_back(program);
        texts.push_back({state_.texts().main, state_.texts().secondary});
        auto out = outputs_.front();
        // The last output is never popped, so it repeats. With {A, B} the calls return A, B, B,
        // and so on; with a single output every check, even one after an install, sees the same
        // result.
        if (outputs_.size() > 1) outputs_.pop_front();
        return out;
    }
    std::vector<fs::path> programs;
    std::vector<Snapshot> texts;

  private:
    LauncherState& state_;
    std::deque<std::optional<std::string>> outputs_;
};

// Follows the same pattern as the loader: it records the main text at each search and repeats its
// last result once the others are used up.
class ScriptedWebKit : public WebKitSearch {
  public:
    ScriptedWebKit(LauncherState& state, std::deque<bool> results)
        : state_(state), results_(std::move(results)) {}
    bool find() override {
        texts.push_back(state_.texts().main);
        const bool r = results_.front();
        if (results_.size() > 1) results_.pop_front();
        return r;
    }
    std::vector<std::string> texts;

  private:
    LauncherState& state_;
    std::deque<bool> results_;
};

// sleep_ms only moves the reading forward, so the worker's waits cost no real time. Tests measure
// durations as differences from the reading taken before the run.
class FakeWorkerClock : public WorkerClock {
  public:
    std::uint64_t now = 5000;
    std::uint64_t now_ms() override { return now; }
    void sleep_ms(std::uint64_t ms) override { now += ms; }
};

// Starts as told; ends with `status` after `runs_ms` of the fake clock (never, without one).
class ScriptedRunner : public ElevatedRunner {
  public:
    ScriptedRunner(LauncherState& state, FakeWorkerClock& clock) : state_(state), clock_(clock) {}
    // The return value is what the script sets, so false plays a runner that cannot be started at
    // all. The case table labels this "pkexec missing".
    bool start(const std::vector<std::string>& argv) override {
        commands.push_back(argv);
        texts.push_back(state_.texts().main);
        started_at = clock_.now;
        return starts;
    }
    std::optional<int> poll() override {
        // The status comes back once runs_ms has passed since start. If the runner starts at 5000
        // with runs_ms 1500, a poll at 6499 gives nothing and one at 6500 gives the status. With
        // runs_ms empty the runner never ends, so the worker's own wait limit decides.
        if (runs_ms && clock_.now - started_at >= *runs_ms) return status;
        return std::nullopt;
    }
    bool starts = true;
    int status = 0;
    std::optional<std::uint64_t> runs_ms = 1500;
    std::uint64_t started_at = 0;
    std::vector<std::vector<std::string>> commands;
    std::vector<std::string> texts;

  private:
    LauncherState& state_;
    FakeWorkerClock& clock_;
};

// Each tree gets its own folder from the process id and a counter, so runs never share files. The
// file app/VornelPrinter is there so the worker finds a main program to check.
class TempTree {
  public:
    TempTree() {
        root = fs::temp_directory_path() /
               ("vornel_worker_" + std::to_string(::getpid()) + "_" + std::to_string(++count_));
        fs::create_directories(root / "app");
        std::ofstream(root / "app" / "VornelPrinter") << "program";
    }
    ~TempTree() {
        std::error_code ec;
        // Removal uses an error code, so a failed clean-up cannot throw from the destructor.
        fs::remove_all(root, ec);
    }
    fs::path root;

  private:
    static inline int count_ = 0;
};

// A library of the generated table and its package.
std::pair<std::string, std::string> known_library() {
    // Skips the two web view rows so the test drives the main-library install path. If the table
    // holds nothing else, it falls back to libc.so.6 with libc6.
    const auto table = main_library_table();
    for (const auto& row : table)
        if (row.first != WEBKIT_LIBRARY && row.first != JAVASCRIPTCORE_LIBRARY) return row;
    return {"libc.so.6", "libc6"};
}

struct WorkerRun {
    LauncherState state;
    FakeWorkerClock clock;
    ScriptedLoader loader;
    ScriptedWebKit webkit;
    ScriptedRunner runner;
    TempTree tree;
    // Members are built in the order they are declared, so state and clock already exist when the
    // loader, web view search and runner take references to them.
    WorkerRun(std::deque<std::optional<std::string>> outputs, std::deque<bool> webkit_results)
        : loader(state, std::move(outputs)),
          webkit(state, std::move(webkit_results)),
          runner(state, clock) {}
    void go() {
        WorkerPorts ports{tree.root, loader, webkit, runner, clock};
        // run_worker runs to the end before it returns. The assert then requires that every path
        // marks the worker finished, error paths included.
        run_worker(state, ports);
        ASSERT_TRUE(state.worker_finished());
    }
};

TEST(LauncherWorker, BothPresentSetsOnlyTheTexts) {
    WorkerRun run({loader_output({})}, {true});
    run.go();
    EXPECT_TRUE(run.runner.commands.empty());
    EXPECT_EQ(run.state.error(), "");
    EXPECT_EQ(run.state.texts().main, STARTING_MAIN_TEXT);
    EXPECT_EQ(run.state.texts().secondary, PLEASE_WAIT_TEXT);
    ASSERT_FALSE(run.loader.texts.empty());
    // The first loader call already sees the checking texts, so the worker sets them before it
    // probes anything.
    EXPECT_EQ(run.loader.texts[0].main, CHECKING_TEXT);
    EXPECT_EQ(run.loader.texts[0].secondary, PREPARING_TEXT);
    EXPECT_EQ(run.loader.programs[0], run.tree.root / "app" / "VornelPrinter");
    ASSERT_EQ(run.webkit.texts.size(), 1u);
    EXPECT_EQ(run.webkit.texts[0], CHECKING_WEBKIT_TEXT);
}

TEST(LauncherWorker, MainLibrariesInstalledAndPresentAgain) {
    const auto [library, package] = known_library();
    // The library is missing on the first check and present on the second, so one install followed
    // by a new check clears it.
    WorkerRun run({loader_output({library}), loader_output({})}, {true});
    run.go();
    // One elevated step (one prompt) through the shell, apt-get and the package as its
    // arguments; what the step runs is tried with a stand-in pkexec in prerequisites_test.
    ASSERT_EQ(run.runner.commands.size(), 1u);
    const auto& command = run.runner.commands[0];
    // Six arguments: pkexec, the shell, "-c", the script at index 3 (not checked here), then
    // apt-get and the package passed to the script.
    ASSERT_EQ(command.size(), 6u);
    EXPECT_EQ(command[0], "pkexec");
    EXPECT_EQ(command[1], "/bin/sh");
    EXPECT_EQ(command[2], "-c");
    EXPECT_EQ(command[4], "/usr/bin/apt-get");
    EXPECT_EQ(command[5], package);
    EXPECT_EQ(run.runner.texts[0], "正在安装运行库…");
    EXPECT_EQ(run.state.error(), "");
    EXPECT_EQ(run.state.texts().main, STARTING_MAIN_TEXT);
    // The secondary line stays as the start set it until the end.
    EXPECT_EQ(run.loader.texts.back().secondary, PREPARING_TEXT);
}

TEST(LauncherWorker, MainLibraryOutcomesThatEndInTheMessage) {
    const auto [library, package] = known_library();
    struct Case {
        const char* name;
        bool starts;
        int status;
        std::optional<std::uint64_t> runs_ms;
        std::size_t loader_calls;  // 1: no new test after the install
        const char* outcome;       // the message's line on the installation
    };
    const Case cases[] = {
        {"still missing after the install", true, 0, 1500, 2, "自动安装已结束，但运行库仍然缺失。"},
        {"apt-get failed (100): tested again", true, 100, 1500, 2,
         "自动安装失败：apt-get 退出状态 100。"},
        {"prompt dismissed (126)", true, 126, 100, 1, "自动安装的授权被取消或被拒绝。"},
        {"no agent (127)", true, 127, 100, 1, "没有可用的授权代理（polkit），未能自动安装。"},
        {"pkexec missing", false, 0, 0, 1, "无法启动 pkexec，未能自动安装。"},
        {"installer never ends: tested again after 180 s", true, 0, std::nullopt, 2,
         "自动安装在 3 分钟内没有结束。"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // A single loader output repeats, so the library stays missing on every check. Each case
        // differs only in how the runner starts and ends.
        WorkerRun run({loader_output({library})}, {true});
        run.runner.starts = c.starts;
        run.runner.status = c.status;
        run.runner.runs_ms = c.runs_ms;
        const std::uint64_t before = run.clock.now;
        run.go();
        EXPECT_EQ(run.runner.commands.size(), 1u);
        EXPECT_EQ(run.state.error(), "缺少主程序运行库：" + library + "。\n\n" + c.outcome +
                                         "\n\n安装命令：\nsudo apt-get update && sudo "
                                         "apt-get install " +
                                         package);
        // A second check happens only where the install ran to an end or timed out. Status 126,
        // status 127 and a runner that never started each stop after the first check.
        EXPECT_EQ(run.loader.programs.size(), c.loader_calls);
        EXPECT_TRUE(run.webkit.texts.empty());  // the second check is skipped
        if (!c.runs_ms) {
            // A runner that never ends costs exactly INSTALL_WAIT_MS of the fake clock; the
            // message and the case name call this 3 minutes.
            EXPECT_EQ(run.clock.now - before, INSTALL_WAIT_MS);
        }
        EXPECT_NE(run.state.texts().main, STARTING_MAIN_TEXT);
    }
}

TEST(LauncherWorker, LibraryOfNoKnownPackageCannotBeInstalled) {
    // The name is in no row of the package table, so nothing is run. The message has only the
    // missing library, with no lines on an install or a command.
    WorkerRun run({loader_output({"libvornel_unknown.so.3"})}, {true});
    run.go();
    EXPECT_TRUE(run.runner.commands.empty());
    EXPECT_EQ(run.state.error(), "缺少主程序运行库：libvornel_unknown.so.3。");
    EXPECT_TRUE(run.webkit.texts.empty());
}

TEST(LauncherWorker, WebKitMissing) {
    struct Case {
        const char* name;
        std::deque<std::optional<std::string>> loader;
        std::deque<bool> webkit;
        bool installed_ok;  // present after the install
    };
    // Both web view libraries unresolved in the loader list: the "library missing" form of the web
    // view check.
    const std::string webkit_lib_missing = loader_output({WEBKIT_LIBRARY, JAVASCRIPTCORE_LIBRARY});
    const Case cases[] = {
        {"process missing, still missing", {loader_output({})}, {false}, false},
        {"library missing, still missing", {webkit_lib_missing}, {true}, false},
        {"process missing, then installed", {loader_output({})}, {false, true}, true},
        {"library missing, then installed", {webkit_lib_missing, loader_output({})}, {true}, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        WorkerRun run(c.loader, c.webkit);
        run.go();
        ASSERT_EQ(run.runner.commands.size(), 1u);
        EXPECT_EQ(run.runner.commands[0].back(), "libwebkit2gtk-4.1-0");
        EXPECT_EQ(run.runner.texts[0], "正在安装运行库…");
        if (c.installed_ok) {
            EXPECT_EQ(run.state.error(), "");
            EXPECT_EQ(run.state.texts().main, STARTING_MAIN_TEXT);
        } else {
            EXPECT_EQ(run.state.error(),
                      "缺少 WebKitGTK 运行库。\n\n自动安装已结束，但运行库仍然缺失。\n\n"
                      "安装命令：\nsudo apt-get update && sudo apt-get install "
                      "libwebkit2gtk-4.1-0");
        }
    }
}

TEST(LauncherWorker, NoMainProgramOrNoLoaderCountsAsPresent) {
    {
        WorkerRun run({loader_output({"libx.so.1"})}, {true});
        // Without the main program file the loader is never asked, and the worker ends with no
        // error.
        fs::remove(run.tree.root / "app" / "VornelPrinter");
        run.go();
        EXPECT_TRUE(run.loader.programs.empty());
        EXPECT_EQ(run.state.error(), "");
    }
    {
        // A loader that returns nothing at all also counts as everything present.
        WorkerRun run({std::nullopt}, {true});
        run.go();
        EXPECT_EQ(run.state.error(), "");
    }
}

TEST(LauncherWorker, UpdateMarkerDeletedAtEveryStart) {
    for (const bool with_marker : {true, false}) {
        WorkerRun run({loader_output({})}, {true});
        const fs::path marker = run.tree.root / "update_progress.flag";
        // The marker is deleted at every start, whether or not it existed, and its presence never
        // raises an error.
        if (with_marker) std::ofstream(marker) << "1";
        run.go();
        EXPECT_FALSE(fs::exists(marker));
        EXPECT_EQ(run.state.error(), "");
    }
    {
        // A marker that cannot be deleted (a non-empty folder) is ignored.
        WorkerRun run({loader_output({})}, {true});
        // A folder with a file in it cannot be removed as a plain file. The worker still goes on
        // and reaches the starting text.
        fs::create_directories(run.tree.root / "update_progress.flag" / "x");
        run.go();
        EXPECT_EQ(run.state.texts().main, STARTING_MAIN_TEXT);
    }
}

TEST(LauncherWorker, MessagesOfOddLoaderOutput) {
    // Any bytes: lines that fit no form are passed over, names are taken as they come.
    std::string noise = "garbage\n=>\n => not found\n\t\xff\xfe => not found\n";
    noise += std::string(1000, '\0') + "\nlibq.so => not found";
    const LoaderReport report = parse_loader_output(noise);
    const std::vector<std::string> expected = {"\xff\xfe", "libq.so"};
    EXPECT_EQ(report.not_found, expected);
    EXPECT_TRUE(report.resolved.empty());
    // No line resolved any library, so the web view library cannot count as resolved.
    EXPECT_FALSE(webkit_library_resolved(report));
}

// Through the timeline: the worker's message under the run-time caption, no launch.
class WorkerPortsForTimeline : public TimelinePorts {
  public:
    explicit WorkerPortsForTimeline(WorkerRun& run) : run_(run) {}
    // The whole worker runs inside the tick that starts it. The error is therefore already set
    // when the timeline looks at the next tick.
    void start_worker() override { run_.go(); }
    void launch() override { ++launches; }
    bool find_child_window() override { return false; }
    bool child_ended() override { return false; }
    void paint(std::uint64_t) override {}
    void stop_timer() override {}
    void show_error(const std::string& message, const std::string& caption) override {
        errors.push_back({message, caption});
    }
    void destroy_window() override {}
    void finish() override {}
    int launches = 0;
    std::vector<std::pair<std::string, std::string>> errors;

  private:
    WorkerRun& run_;
};

class StepClock : public MonotonicClock {
  public:
    std::uint64_t now = 0;
    std::uint64_t now_ms() override { return now; }
};

TEST(LauncherWorker, ErrorShownByTheTimelineWithoutLaunch) {
    WorkerRun run({loader_output({"libvornel_unknown.so.3"})}, {true});
    WorkerPortsForTimeline ports(run);
    StepClock clock;
    // The start time matches the clock's zero, so elapsed time equals the step clock's reading.
    run.state.start_time = 0;
    Timeline timeline(run.state, clock, ports);
    // 200 ticks of 20 ms cover 4 s, well past the worker's start at 180 ms and the error that
    // follows it.
    for (int i = 0; i < 200; ++i) {
        clock.now += 20;
        timeline.tick();
    }
    // Exactly one box, because the timeline shows an error only once however many ticks still
    // arrive.
    ASSERT_EQ(ports.errors.size(), 1u);
    EXPECT_EQ(ports.errors[0].first, "缺少主程序运行库：libvornel_unknown.so.3。");
    EXPECT_EQ(ports.errors[0].second, "Vornel Suite - 运行环境");
    EXPECT_EQ(ports.launches, 0);
}

}  // namespace
}  // namespace vornel::launcher
