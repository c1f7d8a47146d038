// End to end under a private Xvfb: the program starts in an installed tree on the test page,
// the page's bridge answers get_app_version (the page then puts the answer into the title),
// and the window's close button goes through the page's requestAppClose and force_close_app
// to an exit with status 0.
#include "program_runner.h"
#include "support/component.h"
#include "support/files.h"
#include "support/xvfb_server.h"

#include <X11/Xatom.h>
#include <X11/Xlib.h>

#include <gtest/gtest.h>

#include <chrono>
#include <cstring>
#include <memory>

namespace vornel::shell {
namespace {

using testing::ChildProgram;
using testing::InstalledTree;
using vornel::test::read_file_or_empty;

// The title the test page sets once get_app_version has answered.
constexpr const char* PAGE_READY_TITLE = "Vornel Suite v7.0.0 [测试页 7.0.0]";
constexpr double WINDOW_START_SECONDS = 60;

// The test's own look at the X display: top-level windows of a process, their titles, and
// the window manager's close request.
class Display {
  public:
    // A window may go between listing it and asking about it (the program's splash and
    // dialogs come and go): such an X error must not end the test process, whose default
    // handler exits on any error.
    explicit Display(const std::string& name)
        : display_(XOpenDisplay(name.c_str())),
          previous_(XSetErrorHandler([](::Display*, XErrorEvent*) { return 0; })) {}
    ~Display() {
        if (display_) XCloseDisplay(display_);
        XSetErrorHandler(previous_);
    }
    Display(const Display&) = delete;
    Display& operator=(const Display&) = delete;
    bool ok() const { return display_ != nullptr; }

    // The window of process pid titled exactly `title`, or 0.
    ::Window find(pid_t pid, const std::string& title) {
        for (::Window top : children(DefaultRootWindow(display_))) {
            for (::Window w : with_children(top))
                if (pid_of(w) == pid && title_of(w) == title) return w;
        }
        return 0;
    }

    // Waits (polling the display) for that window; 0 when it did not come in time.
    ::Window wait_for(pid_t pid, const std::string& title, double seconds) {
        const auto deadline =
            std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
        while (std::chrono::steady_clock::now() < deadline) {
            if (::Window w = find(pid, title)) return w;
            std::this_thread::sleep_for(std::chrono::milliseconds(100));
        }
        return 0;
    }

    // What the close button does: WM_DELETE_WINDOW through WM_PROTOCOLS.
    void request_close(::Window w) {
        XEvent event;
        std::memset(&event, 0, sizeof event);
        event.xclient.type = ClientMessage;
        event.xclient.window = w;
        event.xclient.message_type = XInternAtom(display_, "WM_PROTOCOLS", False);
        event.xclient.format = 32;
        event.xclient.data.l[0] =
            static_cast<long>(XInternAtom(display_, "WM_DELETE_WINDOW", False));
        event.xclient.data.l[1] = CurrentTime;
        XSendEvent(display_, w, False, NoEventMask, &event);
        XFlush(display_);
    }

  private:
    std::vector<::Window> children(::Window parent) {
        ::Window root = 0, up = 0, *list = nullptr;
        unsigned int count = 0;
        std::vector<::Window> out;
        if (XQueryTree(display_, parent, &root, &up, &list, &count) && list) {
            out.assign(list, list + count);
            XFree(list);
        }
        return out;
    }
    std::vector<::Window> with_children(::Window top) {
        auto all = children(top);
        all.insert(all.begin(), top);
        return all;
    }
    pid_t pid_of(::Window w) {
        Atom type = 0;
        int format = 0;
        unsigned long items = 0, after = 0;
        unsigned char* data = nullptr;
        pid_t pid = 0;
        if (XGetWindowProperty(display_, w, XInternAtom(display_, "_NET_WM_PID", False), 0, 1,
                               False, XA_CARDINAL, &type, &format, &items, &after,
                               &data) == Success &&
            data && items == 1)
            pid = static_cast<pid_t>(*reinterpret_cast<unsigned long*>(data));
        if (data) XFree(data);
        return pid;
    }
    std::string title_of(::Window w) {
        Atom type = 0;
        int format = 0;
        unsigned long items = 0, after = 0;
        unsigned char* data = nullptr;
        std::string title;
        if (XGetWindowProperty(display_, w, XInternAtom(display_, "_NET_WM_NAME", False), 0, 1024,
                               False, XInternAtom(display_, "UTF8_STRING", False), &type, &format,
                               &items, &after, &data) == Success &&
            data)
            title.assign(reinterpret_cast<char*>(data), items);
        if (data) XFree(data);
        return title;
    }

    ::Display* display_;
    XErrorHandler previous_;
};

class ProgramWindow : public ::testing::Test {
  protected:
    void SetUp() override {
        std::string reason;
        xvfb = vornel::test::try_start<vornel::test::XvfbServer>("Xvfb", reason);
        VORNEL_REQUIRE_COMPONENT(xvfb != nullptr, reason);
        display = std::make_unique<Display>(xvfb->display());
    }

    std::unique_ptr<vornel::test::XvfbServer> xvfb;
    InstalledTree tree;
    std::unique_ptr<Display> display;

    std::map<std::string, std::string> environment() const {
        return {{"DISPLAY", xvfb->display()},
                {"XDG_RUNTIME_DIR", tree.root.string()},
                {"NO_AT_BRIDGE", "1"}};
    }
};

TEST_F(ProgramWindow, StartsOnTheTestPageAndClosesThroughThePage) {
    ASSERT_TRUE(display->ok());
    auto vars = environment();
    vars.emplace("VORNEL_READY_FILE", (tree.root / "ready.txt").string());
    const auto started_at = std::chrono::steady_clock::now();
    ChildProgram child(tree, vars);
    ASSERT_TRUE(child.started());
    const ::Window window = display->wait_for(child.pid(), PAGE_READY_TITLE, WINDOW_START_SECONDS);
    ASSERT_NE(window, 0u) << "the page did not report its version: "
                          << read_file_or_empty(tree.root / "stderr.txt");

    display->request_close(window);
    // The process ends once the page agreed and the 8-second fallback timer has run.
    const auto result = child.wait(30);
    ASSERT_TRUE(result) << "the window did not close";
    EXPECT_TRUE(result->exited);
    EXPECT_EQ(result->status, 0) << result->err;
    // Not started by the launcher, so only the fallback timer signals ready: the process
    // outlived it even though the window may have closed sooner.
    const double lived =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - started_at).count();
    EXPECT_GE(lived, 8.0);
    EXPECT_EQ(read_file_or_empty(tree.root / "ready.txt"), "ready");
    EXPECT_EQ(read_file_or_empty(tree.logs / "vornel_error.log"), "");
    EXPECT_EQ(read_file_or_empty(tree.app / "vornel_error.log"),
              "");  // no script error on the page
}

TEST_F(ProgramWindow, AConsoleInterruptEndsTheProgramWithoutDialogOrLog) {
    ASSERT_TRUE(display->ok());
    ChildProgram child(tree, environment());
    ASSERT_TRUE(child.started());
    ASSERT_NE(display->wait_for(child.pid(), PAGE_READY_TITLE, WINDOW_START_SECONDS), 0u);
    ::kill(child.pid(), SIGINT);
    const auto result = child.wait(30);
    ASSERT_TRUE(result);
    EXPECT_EQ(result->signal, SIGINT);
    EXPECT_EQ(result->err.find("系统报错"), std::string::npos);
    EXPECT_EQ(read_file_or_empty(tree.logs / "vornel_error.log"), "");
}

}  // namespace
}  // namespace vornel::shell
