// End to end under a private Xvfb: the built launcher in an installed-like tree
// (<root>/VornelLauncher, <root>/app/VornelPrinter with the test page) starts the real main
// program, keeps its splash for at least 5 s and 2.2 s after the main window appeared, sets
// SplashClosed, removes the ready file and ends with 0. Also: a main program that ends at
// once (the stand-in, which reports what it was handed) and an install without one (the
// error box, closed as a user would).
#include "platform/named_event.h"
#include "platform/native_windows.h"
#include "shell/program_runner.h"
#include "support/component.h"
#include "support/files.h"
#include "support/xvfb_server.h"

// GoogleTest first: Xlib's None and Bool macros would break its headers.
#include <gtest/gtest.h>

#include <X11/Xlib.h>

#include <dirent.h>
#include <signal.h>
#include <spawn.h>
#include <sys/prctl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstring>
#include <future>
#include <map>
#include <optional>
#include <set>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

namespace vornel::launcher {
namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

double seconds_since(Clock::time_point t0) {
    return std::chrono::duration<double>(Clock::now() - t0).count();
}

// The installed-like tree of the shell's tests plus the launcher at its root and a folder
// for the temporary files (the ready file), which the launcher takes from TMPDIR.
struct LauncherTree : shell::testing::InstalledTree {
    fs::path launcher = root / "VornelLauncher";
    fs::path tmp = root / "tmp";
    LauncherTree() {
        fs::copy_file(VORNEL_LAUNCHER_EXE, launcher);
        fs::create_directories(tmp);
    }
    ~LauncherTree() { end_programs_of_tree(); }

    // The main program outlives the launcher; whatever of this tree still runs ends here.
    void end_programs_of_tree() {
        for (int round = 0; round < 2; ++round) {
            DIR* dir = ::opendir("/proc");
            if (!dir) return;
            while (const dirent* e = ::readdir(dir)) {
                const pid_t pid = static_cast<pid_t>(std::atoi(e->d_name));
                if (pid <= 0) continue;
                std::error_code ec;
                const auto exe = fs::read_symlink(fs::path("/proc") / e->d_name / "exe", ec);
                if (!ec && exe.string().rfind(root.string() + "/", 0) == 0) ::kill(pid, SIGKILL);
            }
            ::closedir(dir);
            // Reaped here: the test process is their subreaper.
            while (::waitpid(-1, nullptr, WNOHANG) > 0) {
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(100));
        }
    }
};

class RunningLauncher {
  public:
    RunningLauncher(const LauncherTree& tree, const std::string& display) : tree_(tree) {
        std::map<std::string, std::string> vars = {
            {"PATH", "/usr/bin:/bin"}, {"HOME", (tree.root / "home").string()},
            {"LANG", "C.UTF-8"},       {"TMPDIR", tree.tmp.string()},
            {"NO_AT_BRIDGE", "1"},
        };
        if (!display.empty()) vars["DISPLAY"] = display;
        std::vector<std::string> text;
        for (const auto& [k, v] : vars) text.push_back(k + "=" + v);
        std::vector<char*> envp;
        for (auto& t : text) envp.push_back(t.data());
        envp.push_back(nullptr);
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
        posix_spawn_file_actions_addopen(&actions, 1, (tree.root / "launcher_out.txt").c_str(),
                                         O_WRONLY | O_CREAT | O_TRUNC, 0644);
        posix_spawn_file_actions_addopen(&actions, 2, (tree.root / "launcher_err.txt").c_str(),
                                         O_WRONLY | O_CREAT | O_TRUNC, 0644);
        std::string program = tree.launcher.string();
        char* argv[] = {program.data(), nullptr};
        started_at_ = Clock::now();
        if (posix_spawn(&pid_, program.c_str(), &actions, nullptr, argv, envp.data()) != 0)
            pid_ = -1;
        posix_spawn_file_actions_destroy(&actions);
    }
    ~RunningLauncher() {
        if (pid_ > 0 && !status_) {
            ::kill(pid_, SIGKILL);
            ::waitpid(pid_, nullptr, 0);
        }
    }

    pid_t pid() const { return pid_; }
    Clock::time_point started_at() const { return started_at_; }
    // The exit status once it has ended (-1 for a signal); nothing while it runs.
    std::optional<int> poll() {
        if (status_ || pid_ <= 0) return status_;
        int raw = 0;
        if (::waitpid(pid_, &raw, WNOHANG) == pid_)
            status_ = WIFEXITED(raw) ? WEXITSTATUS(raw) : -1;
        return status_;
    }
    std::string errors() const { return test::read_file_or_empty(tree_.root / "launcher_err.txt"); }
    std::string ready_file() const {
        return (tree_.tmp / ("VornelReady_" + std::to_string(pid_) + ".flag")).string();
    }

  private:
    const LauncherTree& tree_;
    pid_t pid_ = -1;
    Clock::time_point started_at_;
    std::optional<int> status_;
};

// Waits on SplashClosed through the main program's event code, from the moment the event
// exists until it was set or the launcher has gone.
class SplashClosedWaiter {
  public:
    SplashClosedWaiter()
        : result_(std::async(std::launch::async, [this] {
              const auto deadline = Clock::now() + std::chrono::seconds(90);
              while (!stop_ && Clock::now() < deadline) {
                  const auto r =
                      platform::wait_named_event("Local\\VornelSplashClosed", core::Seconds(30));
                  if (r == platform::EventWait::signalled) return true;
                  if (r == platform::EventWait::no_event)
                      std::this_thread::sleep_for(std::chrono::milliseconds(5));
              }
              return false;
          })) {}
    ~SplashClosedWaiter() { stop_ = true; }
    bool signalled(double seconds) {
        if (result_.wait_for(std::chrono::duration<double>(seconds)) != std::future_status::ready)
            return false;
        return result_.get();
    }
    void stop() { stop_ = true; }

  private:
    std::atomic<bool> stop_{false};
    std::future<bool> result_;
};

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

class LauncherE2E : public ::testing::Test {
  protected:
    void SetUp() override {
        // The main program outlives the launcher; as its subreaper the test can end it.
        ::prctl(PR_SET_CHILD_SUBREAPER, 1);
        std::string reason;
        xvfb_ = test::try_start<test::XvfbServer>("Xvfb", reason);
        VORNEL_REQUIRE_COMPONENT(xvfb_, reason);
    }

    std::unique_ptr<test::XvfbServer> xvfb_;
};

TEST_F(LauncherE2E, StartsTheMainProgramAndClosesTheSplashOnceItsWindowSettled) {
    LauncherTree tree;
    SplashClosedWaiter closed;
    RunningLauncher launcher(tree, xvfb_->display());
    ASSERT_GT(launcher.pid(), 0);
    const auto t0 = launcher.started_at();
    auto windows = platform::make_x11_native_windows(xvfb_->display().c_str());

    std::optional<double> splash_shown, splash_gone, main_seen;
    // The start of the last look that found no main window: it appeared after that.
    double main_absent = 0;
    // The wall-clock start of the last look that found the splash up: it closed after that.
    timespec splash_up_wall{};
    std::optional<int> status;
    while (!(status = launcher.poll()) && seconds_since(t0) < 60) {
        const double look = seconds_since(t0);
        timespec look_wall{};
        ::clock_gettime(CLOCK_REALTIME, &look_wall);
        bool splash_now = false, main_now = false;
        try {
            for (const auto& w : windows->windows()) {
                if (w.title == "VornelSplash" && w.visible && w.pid == launcher.pid())
                    splash_now = true;
                if (w.visible && w.pid != 0 && w.pid != launcher.pid() &&
                    w.title.find("Vornel Suite") != std::string::npos)
                    main_now = true;
            }
        } catch (const platform::NativeWindowsError&) {
            continue;  // a window went while it was looked at: look again
        }
        if (main_now && !main_seen) main_seen = seconds_since(t0);
        if (!main_seen) main_absent = look;
        if (splash_now) splash_up_wall = look_wall;
        if (splash_now && !splash_shown) splash_shown = seconds_since(t0);
        if (!splash_now && splash_shown && !splash_gone) splash_gone = seconds_since(t0);
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    struct stat ready_stat {};
    const bool ready_file_left = ::stat(launcher.ready_file().c_str(), &ready_stat) == 0;
    ASSERT_TRUE(status) << "the launcher did not end within 60 s\n" << launcher.errors();
    if (!splash_gone) splash_gone = seconds_since(t0);
    EXPECT_EQ(*status, 0) << launcher.errors();
    ASSERT_TRUE(splash_shown) << launcher.errors();
    EXPECT_LT(*splash_shown, 5.0);
    ASSERT_TRUE(main_seen) << "no main window\n" << launcher.errors();
    EXPECT_GE(*splash_gone, 5.0);
    // The main window appeared after main_absent, the splash closed before splash_gone.
    EXPECT_GE(*splash_gone - main_absent, 2.2);
    EXPECT_LT(*splash_gone - std::max(5.0, *main_seen + 2.2), 1.5);  // and not much later
    // The launcher deletes the ready file when it closes the splash. The main program signals
    // again later (its fallback, or a page that became ready after the close) and so may
    // create it anew; a file that is left must be such a later one.
    if (ready_file_left) {
        const auto& m = ready_stat.st_mtim;
        EXPECT_TRUE(m.tv_sec > splash_up_wall.tv_sec ||
                    (m.tv_sec == splash_up_wall.tv_sec && m.tv_nsec >= splash_up_wall.tv_nsec))
            << "a ready file written while the splash was up was left behind";
    }
    EXPECT_TRUE(closed.signalled(10)) << "SplashClosed was not set";
    std::printf("splash shown %.2f s, main window %.2f s, splash closed %.2f s\n", *splash_shown,
                *main_seen, *splash_gone);
}

TEST_F(LauncherE2E, AMainProgramThatEndsAtOnceClosesTheSplashAtFiveSeconds) {
    LauncherTree tree;
    fs::remove(tree.program);
    fs::copy_file(VORNEL_STAND_IN_CHILD, tree.program);
    test::write_file(tree.app / "VornelClassic", "earlier edition");
    RunningLauncher launcher(tree, xvfb_->display());
    std::optional<int> status;
    while (!(status = launcher.poll()) && seconds_since(launcher.started_at()) < 30)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    const double ended = seconds_since(launcher.started_at());
    ASSERT_TRUE(status);
    EXPECT_EQ(*status, 0) << launcher.errors();
    EXPECT_GE(ended, 5.0);
    EXPECT_LT(ended, 8.0);
    EXPECT_FALSE(fs::exists(tree.app / "VornelClassic"));
    // The stand-in gave the ready signal's file at its start; the launcher deleted it when
    // it closed the splash.
    EXPECT_FALSE(fs::exists(launcher.ready_file()));

    // What the main program was handed by the running launcher (its X connection, event
    // sockets and worker thread all alive): the variables, the folder, the standard streams.
    auto report = read_report(tree.root / "launch_report.txt");
    const std::string root = tree.root.string();
    EXPECT_EQ(report["cwd"], root);
    EXPECT_EQ(report["VORNEL_INSTALL_ROOT"], root);
    EXPECT_EQ(report["VORNEL_DATA_DIR"], root + "/data");
    EXPECT_EQ(report["VORNEL_LOG_DIR"], root + "/logs");
    EXPECT_EQ(report["VORNEL_LAUNCHED"], "1");
    EXPECT_EQ(report["VORNEL_READY_FILE"], launcher.ready_file());
    EXPECT_EQ(report["fds"].size(), 5u) << report["fds"];  // "0,1,2" in some order
    std::set<char> fds(report["fds"].begin(), report["fds"].end());
    EXPECT_EQ(fds, (std::set<char>{',', '0', '1', '2'}));
}

// Sends the window manager's close request to a window, as a user's click on its close
// button would.
void ask_to_close(Display* d, Window w) {
    XEvent e{};
    e.xclient.type = ClientMessage;
    e.xclient.window = w;
    e.xclient.message_type = XInternAtom(d, "WM_PROTOCOLS", False);
    e.xclient.format = 32;
    e.xclient.data.l[0] = static_cast<long>(XInternAtom(d, "WM_DELETE_WINDOW", False));
    e.xclient.data.l[1] = CurrentTime;
    XSendEvent(d, w, False, NoEventMask, &e);
    XFlush(d);
}

TEST_F(LauncherE2E, WithoutAMainProgramTheErrorBoxShowsAndTheLauncherEndsWithZero) {
    LauncherTree tree;
    fs::remove(tree.program);
    RunningLauncher launcher(tree, xvfb_->display());
    auto windows = platform::make_x11_native_windows(xvfb_->display().c_str());
    Display* d = XOpenDisplay(xvfb_->display().c_str());
    ASSERT_NE(d, nullptr);
    std::optional<unsigned long> box;
    while (!box && !launcher.poll() && seconds_since(launcher.started_at()) < 30) {
        try {
            for (const auto& w : windows->windows())
                if (w.visible && w.title == "Vornel Suite - 启动失败") box = w.id;
        } catch (const platform::NativeWindowsError&) {
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    ASSERT_TRUE(box) << "no error box\n" << launcher.errors();
    // The box waits for the user; the launcher runs on meanwhile.
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    EXPECT_FALSE(launcher.poll());
    ask_to_close(d, *box);
    std::optional<int> status;
    while (!(status = launcher.poll()) && seconds_since(launcher.started_at()) < 40)
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    XCloseDisplay(d);
    ASSERT_TRUE(status);
    EXPECT_EQ(*status, 0) << launcher.errors();
}

}  // namespace
}  // namespace vornel::launcher
