// The window probe under a private Xvfb, against test windows made here with the properties
// the main program's windows carry (or lack): the process id, mapping, an owner, a tool type,
// the task-bar state, a title; without a window manager and with one announced on the root.
#include "launcher/window_probe.h"

#include "support/component.h"
#include "support/xvfb_server.h"

// GoogleTest first: Xlib's None and Bool macros would break its headers.
#include <gtest/gtest.h>

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>

#include <cstring>
#include <memory>
#include <string>
#include <vector>

namespace vornel::launcher {
namespace {

struct TestWindow {
    long pid = 0;  // 0: no _NET_WM_PID
    std::string net_wm_name;
    std::string wm_name;
    bool mapped = true;
    bool transient = false;
    std::string type;  // "" none, else the _NET_WM_WINDOW_TYPE_ suffix
    bool skip_taskbar = false;
};

class ProbeTest : public ::testing::Test {
  protected:
    void SetUp() override {
        std::string reason;
        xvfb_ = test::try_start<test::XvfbServer>("Xvfb", reason);
        VORNEL_REQUIRE_COMPONENT(xvfb_, reason);
        display_ = XOpenDisplay(xvfb_->display().c_str());
        ASSERT_NE(display_, nullptr);
        root_ = DefaultRootWindow(display_);
    }
    void TearDown() override {
        if (display_) XCloseDisplay(display_);
    }

    Atom atom(const char* name) { return XInternAtom(display_, name, False); }

    Window make(const TestWindow& spec, Window parent = 0) {
        const Window w =
            XCreateSimpleWindow(display_, parent ? parent : root_, 10, 10, 100, 80, 0, 0, 0);
        if (spec.pid) {
            const long pid = spec.pid;
            XChangeProperty(display_, w, atom("_NET_WM_PID"), XA_CARDINAL, 32, PropModeReplace,
                            reinterpret_cast<const unsigned char*>(&pid), 1);
        }
        if (!spec.net_wm_name.empty())
            XChangeProperty(display_, w, atom("_NET_WM_NAME"), atom("UTF8_STRING"), 8,
                            PropModeReplace,
                            reinterpret_cast<const unsigned char*>(spec.net_wm_name.data()),
                            static_cast<int>(spec.net_wm_name.size()));
        if (!spec.wm_name.empty()) XStoreName(display_, w, spec.wm_name.c_str());
        if (spec.transient) XSetTransientForHint(display_, w, root_);
        if (!spec.type.empty()) {
            const Atom type = atom(("_NET_WM_WINDOW_TYPE_" + spec.type).c_str());
            XChangeProperty(display_, w, atom("_NET_WM_WINDOW_TYPE"), XA_ATOM, 32, PropModeReplace,
                            reinterpret_cast<const unsigned char*>(&type), 1);
        }
        if (spec.skip_taskbar) {
            const Atom state = atom("_NET_WM_STATE_SKIP_TASKBAR");
            XChangeProperty(display_, w, atom("_NET_WM_STATE"), XA_ATOM, 32, PropModeReplace,
                            reinterpret_cast<const unsigned char*>(&state), 1);
        }
        if (spec.mapped) XMapWindow(display_, w);
        XSync(display_, False);
        return w;
    }

    void set_root_windows(const char* property, const std::vector<Window>& windows) {
        std::vector<long> items(windows.begin(), windows.end());
        XChangeProperty(display_, root_, atom(property), XA_WINDOW, 32, PropModeReplace,
                        reinterpret_cast<const unsigned char*>(items.data()),
                        static_cast<int>(items.size()));
        XSync(display_, False);
    }

    std::unique_ptr<test::XvfbServer> xvfb_;
    Display* display_ = nullptr;
    Window root_ = 0;
};

struct ProbeCase {
    std::string name;
    TestWindow window;
    bool found;
};

TestWindow titled(long pid) {
    TestWindow w;
    w.pid = pid;
    w.net_wm_name = "Vornel Suite 牌位";
    return w;
}

TEST_F(ProbeTest, QualifyingWindowsWithoutAWindowManager) {
    std::vector<ProbeCase> cases;
    long pid = 700000;
    auto add = [&](std::string name, TestWindow w, bool found) {
        w.pid = ++pid;
        cases.push_back({name, w, found});
    };
    add("titled normal window", titled(0), true);
    TestWindow wm_name_only;
    wm_name_only.wm_name = "Vornel";
    add("title in WM_NAME only", wm_name_only, true);
    add("no title", TestWindow{}, false);
    TestWindow unmapped = titled(0);
    unmapped.mapped = false;
    add("unmapped", unmapped, false);
    TestWindow transient = titled(0);
    transient.transient = true;
    add("has an owner", transient, false);
    for (const auto& [type, found] :
         std::vector<std::pair<std::string, bool>>{{"NORMAL", true},
                                                   {"DIALOG", true},
                                                   {"UTILITY", false},
                                                   {"SPLASH", false},
                                                   {"TOOLBAR", false}}) {
        TestWindow typed = titled(0);
        typed.type = type;
        add("type " + type, typed, found);
    }
    TestWindow skip = titled(0);
    skip.skip_taskbar = true;
    add("not in the task bar", skip, false);

    for (const auto& c : cases) make(c.window);
    WindowProbe probe(xvfb_->display().c_str());
    ASSERT_TRUE(probe.connected());
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(probe.has_main_window(static_cast<pid_t>(c.window.pid)), c.found);
    }
    EXPECT_FALSE(probe.has_main_window(699999));  // a process without windows
}

TEST_F(ProbeTest, OneLevelBelowTheRootsChildrenAndNoDeeper) {
    TestWindow frame;  // a frame without properties, as a window manager's would be
    const Window outer = make(frame);
    make(titled(800001), outer);
    const Window middle = make(frame, outer);
    make(titled(800002), middle);
    TestWindow hidden_frame;
    hidden_frame.mapped = false;
    const Window unmapped_outer = make(hidden_frame);
    make(titled(800003), unmapped_outer);

    WindowProbe probe(xvfb_->display().c_str());
    EXPECT_TRUE(probe.has_main_window(800001));
    EXPECT_FALSE(probe.has_main_window(800002));  // two levels down
    EXPECT_FALSE(probe.has_main_window(800003));  // mapped, but its frame is not: not viewable
}

TEST_F(ProbeTest, WithAWindowManagerOnlyItsClientListCounts) {
    const Window listed = make(titled(900001));
    make(titled(900002));  // qualifies, but the window manager does not list it
    // A window manager announces itself with a check window that names itself.
    const Window check = XCreateSimpleWindow(display_, root_, 0, 0, 1, 1, 0, 0, 0);
    const long self = static_cast<long>(check);
    XChangeProperty(display_, check, atom("_NET_SUPPORTING_WM_CHECK"), XA_WINDOW, 32,
                    PropModeReplace, reinterpret_cast<const unsigned char*>(&self), 1);
    set_root_windows("_NET_SUPPORTING_WM_CHECK", {check});
    // The list may name a window that has gone already: the probe survives it.
    set_root_windows("_NET_CLIENT_LIST", {static_cast<Window>(0x7ffffff), listed});

    WindowProbe probe(xvfb_->display().c_str());
    EXPECT_TRUE(probe.has_main_window(900001));
    EXPECT_FALSE(probe.has_main_window(900002));

    // A check window that does not name itself is a stale announcement: no window manager.
    XDeleteProperty(display_, check, atom("_NET_SUPPORTING_WM_CHECK"));
    XSync(display_, False);
    EXPECT_TRUE(probe.has_main_window(900002));
}

TEST(WindowProbeWithoutServer, FindsNothing) {
    WindowProbe probe(":9999");
    EXPECT_FALSE(probe.connected());
    EXPECT_FALSE(probe.has_main_window(1));
}

}  // namespace
}  // namespace vornel::launcher
