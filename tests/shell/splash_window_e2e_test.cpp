// The animated splash window under a private Xvfb: started and stopped from other threads,
// its names, hints, place and shape, the window manager's close request, a second start,
// a display that cannot be opened, per-pixel alpha when a compositor is announced, and the
// shell's one-splash slot. Every test checks that no window is left behind.
#include "shell/splash.h"

#include "core/clock.h"
#include "core/testing/fake_clock.h"
#include "support/component.h"
#include "support/xvfb_server.h"

// Before the X headers, whose None and Bool macros it would not survive.
#include <gtest/gtest.h>

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/shape.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <thread>
#include <vector>

namespace vornel::shell {
namespace {

using Clock = std::chrono::steady_clock;

constexpr double WAIT_SECONDS = 5;

// The test's own connection: what windows exist and what they say about themselves. It
// connects in open(), once the test knows that its X server runs.
class Inspector {
  public:
    Inspector() = default;
    Inspector(const Inspector&) = delete;
    Inspector& operator=(const Inspector&) = delete;
    void open(const std::string& name) {
        display_ = XOpenDisplay(name.c_str());
        // A window may go between listing it and asking about it.
        previous_ = XSetErrorHandler([](::Display*, XErrorEvent*) { return 0; });
        opened_ = true;
    }
    ~Inspector() {
        if (display_) XCloseDisplay(display_);
        if (opened_) XSetErrorHandler(previous_);
    }
    ::Display* get() const { return display_; }

    std::set<::Window> top_level() const {
        ::Window root = 0, parent = 0, *children = nullptr;
        unsigned n = 0;
        std::set<::Window> result;
        if (XQueryTree(display_, DefaultRootWindow(display_), &root, &parent, &children, &n)) {
            result.insert(children, children + n);
            if (children) XFree(children);
        }
        return result;
    }

    // Top-level windows whose WM_CLASS names the splash.
    std::vector<::Window> splash_windows() const {
        std::vector<::Window> found;
        for (::Window w : top_level()) {
            XClassHint hint{};
            if (!XGetClassHint(display_, w, &hint)) continue;
            if (hint.res_class && std::string(hint.res_class) == SPLASH_WINDOW_CLASS)
                found.push_back(w);
            if (hint.res_name) XFree(hint.res_name);
            if (hint.res_class) XFree(hint.res_class);
        }
        return found;
    }

    std::string text_property(::Window w, const char* name, const char* type) const {
        Atom actual = 0;
        int format = 0;
        unsigned long items = 0, after = 0;
        unsigned char* data = nullptr;
        std::string text;
        if (XGetWindowProperty(display_, w, atom(name), 0, 1024, False, atom(type), &actual,
                               &format, &items, &after, &data) == Success &&
            data)
            text.assign(reinterpret_cast<char*>(data), items);
        if (data) XFree(data);
        return text;
    }

    std::vector<Atom> atom_list(::Window w, const char* name) const {
        Atom actual = 0;
        int format = 0;
        unsigned long items = 0, after = 0;
        unsigned char* data = nullptr;
        std::vector<Atom> atoms;
        if (XGetWindowProperty(display_, w, atom(name), 0, 64, False, XA_ATOM, &actual, &format,
                               &items, &after, &data) == Success &&
            data) {
            const auto* values = reinterpret_cast<const long*>(data);
            for (unsigned long i = 0; i < items; ++i) atoms.push_back(Atom(values[i]));
        }
        if (data) XFree(data);
        return atoms;
    }

    Atom atom(const char* name) const { return XInternAtom(display_, name, False); }

    void request_close(::Window w) const {
        XEvent event{};
        event.xclient.type = ClientMessage;
        event.xclient.window = w;
        event.xclient.message_type = atom("WM_PROTOCOLS");
        event.xclient.format = 32;
        event.xclient.data.l[0] = long(atom("WM_DELETE_WINDOW"));
        event.xclient.data.l[1] = CurrentTime;
        XSendEvent(display_, w, False, NoEventMask, &event);
        XFlush(display_);
    }

    int map_state(::Window w) const {
        XWindowAttributes attributes{};
        if (!XGetWindowAttributes(display_, w, &attributes)) return -1;
        return attributes.map_state;
    }

  private:
    ::Display* display_ = nullptr;
    bool opened_ = false;
    XErrorHandler previous_ = nullptr;
};

// Frames a splash reported, in order.
struct WindowFrameLog {
    std::mutex mutex;
    std::vector<int> progress;
    void add(int p) {
        std::lock_guard lock(mutex);
        progress.push_back(p);
    }
    std::vector<int> all() {
        std::lock_guard lock(mutex);
        return progress;
    }
};

template <class Condition>
bool wait_until(Condition&& condition, double seconds = WAIT_SECONDS) {
    const auto deadline = Clock::now() + std::chrono::duration<double>(seconds);
    while (Clock::now() < deadline) {
        if (condition()) return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return condition();
}

class SplashWindowTest : public ::testing::Test {
  protected:
    static void SetUpTestSuite() {
        xvfb_ = vornel::test::try_start<vornel::test::XvfbServer>("Xvfb", unavailable_);
    }
    static void TearDownTestSuite() { xvfb_.reset(); }

    void SetUp() override {
        VORNEL_REQUIRE_COMPONENT(xvfb_ != nullptr, unavailable_);
        inspector_.open(xvfb_->display());
        before_ = inspector_.top_level();
    }
    void TearDown() override {
        if (!xvfb_) return;
        // Nothing left behind: the top-level windows are those from before the test.
        EXPECT_TRUE(wait_until([&] { return inspector_.top_level() == before_; }))
            << "a window was left behind";
    }

    // The log is shared with the splash thread, which may outlive the splash object.
    std::shared_ptr<SmoothSplash> make_splash(std::shared_ptr<WindowFrameLog> log = nullptr) {
        SmoothSplash::Options options;
        options.display = xvfb_->display();
        if (log) options.on_frame = [log](int progress, double) { log->add(progress); };
        return std::make_shared<SmoothSplash>(SPLASH_DEFAULT_WIDTH, SPLASH_DEFAULT_HEIGHT,
                                              std::move(options));
    }

    // start() returns once the window exists; on a slow machine the first frame may still be
    // under way, so the tests wait for the window to show before they look at it.
    ::Window start_and_wait_shown(SmoothSplash& splash) {
        if (!splash.start()) return 0;
        const ::Window id = splash.window();
        return wait_until([&] { return inspector_.map_state(id) == IsViewable; }) ? id : 0;
    }
    // stop() waits at most 1.0 s; the splash thread may take longer to close on a slow machine.
    static bool wait_closed(const SmoothSplash& splash) {
        return wait_until([&] { return splash.window() == 0; });
    }

    static inline std::unique_ptr<vornel::test::XvfbServer> xvfb_;
    static inline std::string unavailable_;
    Inspector inspector_;
    std::set<::Window> before_;
};

TEST_F(SplashWindowTest, StartsAndStopsFromOtherThreadsWithItsNamesPlaceAndShape) {
    const auto log = std::make_shared<WindowFrameLog>();
    const auto splash = make_splash(log);
    ::Window id = 0;
    std::thread([&] { id = start_and_wait_shown(*splash); }).join();
    ASSERT_NE(id, 0u);
    ASSERT_EQ(inspector_.splash_windows(), std::vector<::Window>{id});
    ::Display* d = inspector_.get();

    EXPECT_EQ(inspector_.text_property(id, "WM_NAME", "STRING"), SPLASH_WINDOW_TITLE);
    EXPECT_EQ(inspector_.text_property(id, "_NET_WM_NAME", "UTF8_STRING"), SPLASH_WINDOW_TITLE);
    EXPECT_EQ(inspector_.atom_list(id, "_NET_WM_WINDOW_TYPE"),
              std::vector<Atom>{inspector_.atom("_NET_WM_WINDOW_TYPE_SPLASH")});
    const std::vector<Atom> state = inspector_.atom_list(id, "_NET_WM_STATE");
    EXPECT_NE(std::find(state.begin(), state.end(), inspector_.atom("_NET_WM_STATE_ABOVE")),
              state.end());
    XWMHints* hints = XGetWMHints(d, id);
    ASSERT_NE(hints, nullptr);
    EXPECT_TRUE(hints->flags & InputHint);
    EXPECT_FALSE(hints->input);  // takes no focus
    XFree(hints);

    // Centred on the screen, of the asked size, shown, and shaped to the card.
    XWindowAttributes attributes{};
    ASSERT_TRUE(XGetWindowAttributes(d, id, &attributes));
    const SplashPoint at = splash_position(DisplayWidth(d, DefaultScreen(d)),
                                           DisplayHeight(d, DefaultScreen(d)), 780, 520);
    EXPECT_EQ(attributes.x, at.x);
    EXPECT_EQ(attributes.y, at.y);
    EXPECT_EQ(attributes.width, 780);
    EXPECT_EQ(attributes.height, 520);
    EXPECT_EQ(attributes.map_state, IsViewable);
    Bool bounding_shaped = False, clip_shaped = False;
    int bx = 0, by = 0, cx = 0, cy = 0;
    unsigned bw = 0, bh = 0, cw = 0, ch = 0;
    ASSERT_TRUE(XShapeQueryExtents(d, id, &bounding_shaped, &bx, &by, &bw, &bh, &clip_shaped, &cx,
                                   &cy, &cw, &ch));
    EXPECT_TRUE(bounding_shaped);
    EXPECT_EQ(bx, 22);
    EXPECT_EQ(by, 20);
    EXPECT_EQ(bx + int(bw), 758);
    EXPECT_EQ(by + int(bh), 499);

    // What the window shows: the opaque card (no compositor here), dark blue inside.
    XImage* image = XGetImage(d, id, 390, 100, 1, 1, AllPlanes, ZPixmap);
    ASSERT_NE(image, nullptr);
    const unsigned long pixel = XGetPixel(image, 0, 0);
    XDestroyImage(image);
    const unsigned blue = pixel & 0xFF, red = (pixel >> 16) & 0xFF;
    EXPECT_GT(blue, red);
    EXPECT_LT(blue, 80u);

    const auto stop_began = Clock::now();
    std::thread([&] { splash->stop(); }).join();
    EXPECT_LT(std::chrono::duration<double>(Clock::now() - stop_began).count(), 2.0);
    EXPECT_TRUE(wait_closed(*splash));
    EXPECT_TRUE(inspector_.splash_windows().empty());
    const std::vector<int> frames = log->all();
    ASSERT_GE(frames.size(), 2u);
    EXPECT_EQ(frames.front(), 0);
    EXPECT_EQ(frames.back(), 100);
}

TEST_F(SplashWindowTest, CloseRequestEndsTheSplashAfterTheFinalFrame) {
    const auto log = std::make_shared<WindowFrameLog>();
    const auto splash = make_splash(log);
    const ::Window id = start_and_wait_shown(*splash);
    ASSERT_NE(id, 0u);
    inspector_.request_close(id);
    ASSERT_TRUE(wait_closed(*splash));
    EXPECT_TRUE(splash->stopped());
    EXPECT_EQ(log->all().back(), 100);
    EXPECT_TRUE(inspector_.splash_windows().empty());
}

TEST_F(SplashWindowTest, SecondStartWhileRunningOpensNoSecondWindow) {
    const auto splash = make_splash();
    const ::Window id = start_and_wait_shown(*splash);
    ASSERT_NE(id, 0u);
    EXPECT_TRUE(splash->start());
    EXPECT_EQ(splash->window(), id);
    EXPECT_EQ(inspector_.splash_windows().size(), 1u);
    splash->stop();
    EXPECT_TRUE(wait_closed(*splash));
}

TEST_F(SplashWindowTest, HideLeavesTheLoopRunningAndStopAfterwardsCloses) {
    const auto splash = make_splash();
    const ::Window id = start_and_wait_shown(*splash);
    ASSERT_NE(id, 0u);
    splash->hide();
    EXPECT_TRUE(wait_until([&] { return inspector_.map_state(id) == IsUnmapped; }));
    EXPECT_EQ(splash->window(), id);
    EXPECT_FALSE(splash->stopped());
    splash->stop(false);
    EXPECT_TRUE(wait_closed(*splash));
}

TEST_F(SplashWindowTest, AnnouncedCompositorGivesPerPixelAlpha) {
    // Owning the compositing manager's selection is what tells the splash one runs.
    ::Display* d = inspector_.get();
    const ::Window owner = XCreateSimpleWindow(d, DefaultRootWindow(d), 0, 0, 1, 1, 0, 0, 0);
    const std::string selection = "_NET_WM_CM_S" + std::to_string(DefaultScreen(d));
    XSetSelectionOwner(d, inspector_.atom(selection.c_str()), owner, CurrentTime);
    XSync(d, False);
    before_ = inspector_.top_level();

    const auto splash = make_splash();
    ASSERT_NE(start_and_wait_shown(*splash), 0u);
    XWindowAttributes attributes{};
    ASSERT_TRUE(XGetWindowAttributes(d, splash->window(), &attributes));
    EXPECT_EQ(attributes.depth, 32);
    // Outside the card's corner the frame is fully transparent; inside it is opaque.
    XImage* image = XGetImage(d, splash->window(), 0, 0, 780, 520, AllPlanes, ZPixmap);
    ASSERT_NE(image, nullptr);
    EXPECT_EQ(XGetPixel(image, 5, 260) >> 24, 0u);
    EXPECT_EQ(XGetPixel(image, 390, 100) >> 24, 255u);
    XDestroyImage(image);
    splash->stop();
    EXPECT_TRUE(wait_closed(*splash));

    XDestroyWindow(d, owner);
    XSync(d, False);
    before_.erase(owner);
}

TEST_F(SplashWindowTest, DisplayThatCannotBeOpenedFailsTheStartAfterItsWait) {
    SmoothSplash::Options options;
    options.display = ":9999";  // no such server
    SmoothSplash splash(780, 520, options);
    const auto began = Clock::now();
    EXPECT_FALSE(splash.start());
    EXPECT_GE(std::chrono::duration<double>(Clock::now() - began).count(), 0.95);
    EXPECT_EQ(splash.window(), 0u);
}

TEST_F(SplashWindowTest, SlotKeepsTheStartedSplashAndStopsItOnce) {
    core::FakeClock clock;
    int closed = 0;
    SmoothSplashSlot slot([&] { return make_splash(); });
    EXPECT_EQ(slot.splash(), nullptr);
    EXPECT_EQ(slot.started_at(), 0);
    slot.stop();  // nothing started: nothing happens

    ASSERT_TRUE(slot.start([&] { ++closed; }, clock));
    EXPECT_EQ(closed, 1);
    ASSERT_NE(slot.splash(), nullptr);
    EXPECT_DOUBLE_EQ(slot.started_at(),
                     std::chrono::duration<double>(clock.now().time_since_epoch()).count());
    EXPECT_EQ(inspector_.splash_windows().size(), 1u);

    slot.stop();
    EXPECT_TRUE(wait_closed(*slot.splash()));
    EXPECT_NE(slot.splash(), nullptr);  // kept after the stop
    // Once the splash has ended, a further stop only sets the request again.
    const auto again = Clock::now();
    slot.stop();
    EXPECT_LT(std::chrono::duration<double>(Clock::now() - again).count(), 0.5);
}

TEST_F(SplashWindowTest, SlotThatCannotStartKeepsNothingAndClosesNothing) {
    core::FakeClock clock;
    int closed = 0;
    SmoothSplashSlot slot([] {
        SmoothSplash::Options options;
        options.display = ":9999";
        return std::make_shared<SmoothSplash>(780, 520, options);
    });
    EXPECT_FALSE(slot.start([&] { ++closed; }, clock));
    EXPECT_EQ(closed, 0);
    EXPECT_EQ(slot.splash(), nullptr);
    EXPECT_EQ(slot.started_at(), 0);

    SmoothSplashSlot throwing(
        []() -> std::shared_ptr<SmoothSplash> { throw std::runtime_error("no drawing"); });
    EXPECT_FALSE(throwing.start([&] { ++closed; }, clock));
    EXPECT_EQ(closed, 0);
}

}  // namespace
}  // namespace vornel::shell
