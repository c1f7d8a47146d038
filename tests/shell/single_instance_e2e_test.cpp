// End to end under a private Xvfb: a second start of the installed program finds the first
// one's window, raises it above a window that covered it, gives the ready signal and ends
// with status 0, while the first one runs on.
#include "core/fs.h"
#include "platform/named_mutex.h"
#include "platform/native_windows.h"
#include "program_runner.h"
#include "support/component.h"
#include "support/files.h"
#include "support/xvfb_server.h"

// GoogleTest first: Xlib's None and Bool macros would break its headers.
#include <gtest/gtest.h>

#include <X11/Xlib.h>

#include <chrono>
#include <thread>

namespace vornel::shell {
namespace {

namespace fs = std::filesystem;
using testing::ChildProgram;
using testing::InstalledTree;
using vornel::test::read_file_or_empty;

constexpr const char* GLOBAL_MUTEX = "Global\\TalvoreVornelPrinter_SingleInstance";
constexpr double START_SECONDS = 60;
// Other tests start the program too (ctest runs them side by side), and each start holds the
// machine's mutex until its program ends.
constexpr double MUTEX_FREE_SECONDS = 90;

// Waits until no other program on this machine holds the single-instance mutex, so that the
// first start below is the one that takes it. False when it stays taken.
bool wait_until_mutex_free(double seconds) {
    auto mutexes = platform::make_lock_file_mutexes(std::nullopt);
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
    while (std::chrono::steady_clock::now() < deadline) {
        if (mutexes->create(GLOBAL_MUTEX).status != platform::MutexStatus::exists) return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(200));
    }
    return false;
}

bool mutex_held_elsewhere() {
    return platform::make_lock_file_mutexes(std::nullopt)->create(GLOBAL_MUTEX).status ==
           platform::MutexStatus::exists;
}

// The visible main window of process pid, or 0.
unsigned long main_window_of(const std::string& display, pid_t pid, double seconds) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
    while (std::chrono::steady_clock::now() < deadline) {
        try {
            for (const auto& w : platform::make_x11_native_windows(display.c_str())->windows())
                if (w.pid == pid && w.visible && w.title.find("Vornel Suite") != std::string::npos)
                    return w.id;
        } catch (const platform::NativeWindowsError&) {
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    return 0;
}

bool wait_for_ready(const fs::path& flag, double seconds) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
    while (std::chrono::steady_clock::now() < deadline) {
        if (read_file_or_empty(flag) == "ready") return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    return false;
}

Window topmost(Display* display) {
    Window root = 0, parent = 0, *children = nullptr;
    unsigned int count = 0;
    XQueryTree(display, DefaultRootWindow(display), &root, &parent, &children, &count);
    const Window top = count ? children[count - 1] : 0;
    if (children) XFree(children);
    return top;
}

TEST(SingleInstanceEndToEnd, ASecondStartRaisesTheFirstWindowAndEndsWithStatusZero) {
    std::string reason;
    const auto xvfb = vornel::test::try_start<vornel::test::XvfbServer>("Xvfb", reason);
    VORNEL_REQUIRE_COMPONENT(xvfb != nullptr, reason);
    VORNEL_REQUIRE_COMPONENT(wait_until_mutex_free(MUTEX_FREE_SECONDS),
                             "another program kept the machine's single-instance mutex for " +
                                 std::to_string(int(MUTEX_FREE_SECONDS)) + " s");
    InstalledTree tree;
    Display* display = XOpenDisplay(xvfb->display().c_str());
    ASSERT_NE(display, nullptr);
    const std::map<std::string, std::string> env = {{"DISPLAY", xvfb->display()},
                                                    {"XDG_RUNTIME_DIR", tree.root.string()},
                                                    {"NO_AT_BRIDGE", "1"}};

    auto first_env = env;
    const fs::path first_ready = tree.root / "VornelReady_first.flag";
    first_env["VORNEL_READY_FILE"] = first_ready.string();
    ChildProgram first(tree, first_env, "first-");
    ASSERT_TRUE(first.started());
    const unsigned long window = main_window_of(xvfb->display(), first.pid(), START_SECONDS);
    ASSERT_NE(window, 0u) << read_file_or_empty(tree.root / "first-stderr.txt");
    ASSERT_TRUE(mutex_held_elsewhere()) << "the first start does not hold the mutex";
    // The first start is over only once it gave its ready signal: until then its splash may
    // still be mapped (above anything mapped before it) on a slow machine.
    ASSERT_TRUE(wait_for_ready(first_ready, START_SECONDS))
        << read_file_or_empty(tree.root / "first-stderr.txt");

    // Another window covers it and has the focus.
    const Window cover =
        XCreateSimpleWindow(display, DefaultRootWindow(display), 0, 0, 1280, 1024, 0, 0, 0);
    XMapRaised(display, cover);
    XSync(display, False);
    XSetInputFocus(display, cover, RevertToParent, CurrentTime);
    XSync(display, False);
    ASSERT_EQ(topmost(display), cover);

    auto second_env = env;
    second_env["VORNEL_READY_FILE"] = (tree.root / "VornelReady_77.flag").string();
    ChildProgram second(tree, second_env, "second-");
    ASSERT_TRUE(second.started());
    const auto result = second.wait(30);
    ASSERT_TRUE(result) << "the second start did not end";
    EXPECT_TRUE(result->exited);
    EXPECT_EQ(result->status, 0) << result->err;
    EXPECT_EQ(result->out.find("检测到无窗口的残留实例"), std::string::npos) << result->out;
    EXPECT_EQ(read_file_or_empty(tree.root / "VornelReady_77.flag"), "ready");

    XSync(display, False);
    EXPECT_EQ(topmost(display), window);
    Window focus = 0;
    int revert = 0;
    XGetInputFocus(display, &focus, &revert);
    EXPECT_EQ(focus, window);
    EXPECT_FALSE(first.wait(0)) << "the first start must run on";
    XCloseDisplay(display);
}

}  // namespace
}  // namespace vornel::shell
