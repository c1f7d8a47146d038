// The X11 desktop windows under a private Xvfb: windows this test makes by hand, listed
// topmost first with titles, visibility and process ids, found by title, placed, hidden
// and raised to the front.
#include "platform/native_windows.h"
#include "support/component.h"
#include "support/xvfb_server.h"

// GoogleTest first: Xlib's None and Bool macros would break its headers.
#include <gtest/gtest.h>

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>

#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <memory>
#include <optional>

namespace vornel::platform {
namespace {

// Fixture: each test gets its own Xvfb server and an Xlib connection to it, and the windows it
// creates through `display` are what the code under test later finds through its own connection to
// the same server.
class X11NativeWindowsTest : public ::testing::Test {
  protected:
    // Null when try_start gives no server back; the check in SetUp tests this before xvfb()
    // dereferences it.
    std::unique_ptr<test::XvfbServer> xvfb_server;
    Display* display = nullptr;

    void SetUp() override {
        std::string reason;
        xvfb_server = test::try_start<test::XvfbServer>("Xvfb", reason);
        VORNEL_REQUIRE_COMPONENT(xvfb_server != nullptr, reason);
        // Connects to the server's own display name rather than to whatever DISPLAY names, so
        // every window below lives on the private server.
        display = XOpenDisplay(xvfb().display().c_str());
        ASSERT_NE(display, nullptr);
    }
    // TearDown runs before the fixture's members are destroyed, so the connection closes while the
    // server is still up; the null check covers a SetUp that stopped before connecting.
    void TearDown() override {
        if (display) XCloseDisplay(display);
    }
    const test::XvfbServer& xvfb() const { return *xvfb_server; }

    ::Window make_window(::Window parent) {
        // A 200x100 window at (10,10), with no border, left unmapped; XSync makes the creation
        // reach the server before another connection, such as the one under test, looks for it.
        const ::Window w = XCreateSimpleWindow(display, parent, 10, 10, 200, 100, 0, 0, 0);
        XSync(display, False);
        return w;
    }
    // A mapped window named by WM_NAME only.
    ::Window make_shown_window(::Window parent, const char* title) {
        const ::Window w = make_window(parent);
        XStoreName(display, w, title);
        // Not synced here: each test calls XSync itself before the code under test reads the
        // server.
        XMapWindow(display, w);
        return w;
    }
    // The length passed is in bytes, so multibyte UTF-8 titles such as the one in the first test
    // are stored whole as 8-bit data.
    void set_net_name(::Window w, const std::string& title) {
        XChangeProperty(display, w, XInternAtom(display, "_NET_WM_NAME", False),
                        XInternAtom(display, "UTF8_STRING", False), 8, PropModeReplace,
                        reinterpret_cast<const unsigned char*>(title.data()),
                        static_cast<int>(title.size()));
    }
    // Xlib takes format-32 property data as an array of long, which is why the pid is a long here;
    // one item is stored.
    void set_pid(::Window w, long pid) {
        XChangeProperty(display, w, XInternAtom(display, "_NET_WM_PID", False), XA_CARDINAL, 32,
                        PropModeReplace, reinterpret_cast<const unsigned char*>(&pid), 1);
    }
    // WM_STATE holds two 32-bit items, the state followed by an icon window (0 here), and its
    // property type is the WM_STATE atom itself.
    void set_wm_state(::Window w, long state) {
        const long data[2] = {state, 0};
        const Atom wm_state = XInternAtom(display, "WM_STATE", False);
        XChangeProperty(display, w, wm_state, wm_state, 32, PropModeReplace,
                        reinterpret_cast<const unsigned char*>(data), 2);
    }
    // Value-initialised, so a failed XGetWindowAttributes gives zeros instead of garbage.
    XWindowAttributes attributes(::Window w) {
        XWindowAttributes a{};
        XGetWindowAttributes(display, w, &a);
        return a;
    }
    ::Window topmost() {
        ::Window root = 0, parent = 0;
        ::Window* children = nullptr;
        unsigned int count = 0;
        // XQueryTree returns the root's children from bottom to top in stacking order, so the last
        // one is the topmost; 0 is returned when there are none.
        XQueryTree(display, DefaultRootWindow(display), &root, &parent, &children, &count);
        const ::Window top = count ? children[count - 1] : 0;
        if (children) XFree(children);
        return top;
    }
};

// Linear search by X window id; the pointer points into `list` and is valid only while that vector
// lives, and it is null when the id is absent.
const TopLevelWindow* find(const std::vector<TopLevelWindow>& list, unsigned long id) {
    auto it =
        std::find_if(list.begin(), list.end(), [&](const TopLevelWindow& w) { return w.id == id; });
    return it == list.end() ? nullptr : &*it;
}

TEST_F(X11NativeWindowsTest, ListsTopmostFirstWithTitlesVisibilityAndProcess) {
    const ::Window root = DefaultRootWindow(display);
    // `main` gets only _NET_WM_NAME and _NET_WM_PID, with no WM_NAME, so its title and pid can
    // only come from those two properties.
    const ::Window main = make_window(root);
    set_net_name(main, "某寺Vornel Suite v7.0.0");
    set_pid(main, ::getpid());
    XMapWindow(display, main);
    // `other` has WM_NAME and no pid property, which the checks below expect to be reported as pid
    // 0.
    const ::Window other = make_shown_window(root, "Plain title");
    // Named but never mapped, so it is expected in the list as not visible.
    const ::Window hidden = make_window(root);
    XStoreName(display, hidden, "Hidden");
    // A managed, minimised window: the root's child is a frame without a name, the client
    // inside it carries the name and WM_STATE Iconic; neither is mapped.
    const ::Window frame = make_window(root);
    const ::Window client = make_window(frame);
    set_net_name(client, "Minimised");
    // 3 is the Iconic state that the comment above describes.
    set_wm_state(client, 3);
    XSync(display, False);

    // A second, separate connection; the XSync just above made every window and property visible
    // to it.
    auto list = make_x11_native_windows(xvfb().display().c_str());
    const auto windows = list->windows();

    const auto* m = find(windows, main);
    const auto* o = find(windows, other);
    const auto* h = find(windows, hidden);
    const auto* c = find(windows, client);
    // ASSERT rather than EXPECT, so the dereferences below never reach a null pointer.
    ASSERT_TRUE(m && o && h && c);
    // The unnamed frame itself is left out, and its named client is listed in its place.
    EXPECT_EQ(find(windows, frame), nullptr);
    EXPECT_EQ(m->title, "某寺Vornel Suite v7.0.0");
    EXPECT_TRUE(m->visible);
    EXPECT_FALSE(m->minimized);
    EXPECT_EQ(m->pid, ::getpid());
    EXPECT_EQ(o->title, "Plain title");
    EXPECT_TRUE(o->visible);
    EXPECT_EQ(o->pid, 0);
    EXPECT_FALSE(h->visible);
    EXPECT_EQ(c->title, "Minimised");
    // Although neither it nor its frame is mapped, the iconic client is expected to be visible and
    // minimised, unlike `hidden`, which has no WM_STATE.
    EXPECT_TRUE(c->visible);
    EXPECT_TRUE(c->minimized);
    // Topmost first: "other" was mapped above "main".
    EXPECT_LT(o - windows.data(), m - windows.data());
}

TEST_F(X11NativeWindowsTest, BringsAWindowToTheFrontAndGivesItTheFocus) {
    const ::Window root = DefaultRootWindow(display);
    const ::Window below = make_shown_window(root, "below");
    const ::Window above = make_shown_window(root, "above");
    XSync(display, False);
    // This establishes the starting order, so a pass at the later check can only come from
    // bring_to_front.
    ASSERT_EQ(topmost(), above);

    auto list = make_x11_native_windows(xvfb().display().c_str());
    list->restore(below);  // a mapped window stays as it is
    EXPECT_TRUE(list->bring_to_front(below));
    XSync(display, False);
    EXPECT_EQ(topmost(), below);
    ::Window focus = 0;
    int revert = 0;
    // Both the focus and the stacking order are read back from the server rather than trusted from
    // the return value.
    XGetInputFocus(display, &focus, &revert);
    EXPECT_EQ(focus, below);

    // A window that is gone: refused, and the process lives on.
    XDestroyWindow(display, above);
    XSync(display, False);
    EXPECT_FALSE(list->bring_to_front(above));
    // For a window that is gone, the two calls report failure differently: bring_to_front returns
    // false, while restore throws.
    EXPECT_THROW(list->restore(above), NativeWindowsError);
    // The list is read from the server again, so the destroyed window no longer appears in it.
    EXPECT_EQ(find(list->windows(), above), nullptr);
}

TEST_F(X11NativeWindowsTest, FindsByTitleAndPlacesHidesAndMaximizesTheWindow) {
    const ::Window root = DefaultRootWindow(display);
    const ::Window splash = make_shown_window(root, "VornelSplash");
    // The main window as a managed client inside an unnamed frame.
    const ::Window frame = make_window(root);
    const ::Window main = make_window(frame);
    set_net_name(main, "某寺Vornel Suite v7.0.0");
    // Only the frame is mapped; `main` becomes viewable only through show_maximized below.
    XMapWindow(display, frame);
    XSync(display, False);

    auto desktop = make_x11_native_windows(xvfb().display().c_str());
    // The id found is the client carrying the name, not the frame that is the root's child.
    EXPECT_EQ(desktop->find_by_title("VornelSplash"), std::optional<NativeWindows::Id>(splash));
    EXPECT_EQ(desktop->find_by_title("某寺Vornel Suite v7.0.0"),
              std::optional<NativeWindows::Id>(main));
    EXPECT_EQ(desktop->find_by_title("Vornel Suite"), std::nullopt);  // exact titles only
    EXPECT_EQ(desktop->find_by_title(""), std::nullopt);              // the frame has none

    const auto [width, height] = desktop->screen_size();
    EXPECT_EQ(width, DisplayWidth(display, DefaultScreen(display)));
    EXPECT_EQ(height, DisplayHeight(display, DefaultScreen(display)));
    EXPECT_GT(width, 0);

    desktop->hide(splash);
    // Placement is done first; the checks below expect the geometry from move_resize to remain
    // after show_maximized, so maximising is checked here only through mapping.
    desktop->move_resize(main, 0, 0, 640, 480);
    desktop->show_maximized(main);
    XSync(display, False);
    EXPECT_EQ(attributes(splash).map_state, IsUnmapped);
    const XWindowAttributes placed = attributes(main);
    EXPECT_EQ(placed.map_state, IsViewable);
    EXPECT_EQ(placed.x, 0);
    EXPECT_EQ(placed.y, 0);
    EXPECT_EQ(placed.width, 640);
    EXPECT_EQ(placed.height, 480);

    // A window that is gone: every action is a no-op, and the process lives on.
    XDestroyWindow(display, splash);
    XSync(display, False);
    // GoogleTest turns an escaping exception into a failure, so each of these calls must return
    // quietly on a destroyed id.
    desktop->hide(splash);
    desktop->move_resize(splash, 0, 0, 10, 10);
    desktop->show_maximized(splash);
    EXPECT_EQ(desktop->find_by_title("VornelSplash"), std::nullopt);
}

TEST(X11NativeWindows, WithoutADisplayItCannotBeOpened) {
    // No server is expected on a display number this large, so opening must fail with the
    // library's own error type.
    EXPECT_THROW(make_x11_native_windows(":999999"), NativeWindowsError);
}

}  // namespace
}  // namespace vornel::platform
