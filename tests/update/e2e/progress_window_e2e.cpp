// VornelUpdateProgress under a private X server: the window comes up centred with its
// colours, texts and bar, closes itself within 300 ms of the flag's removal, and the
// program ends with status 0.
#include "support/component.h"
#include "support/temp_dir.h"
#include "support/xvfb_server.h"

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <gtest/gtest.h>

#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>

#include <chrono>
#include <fstream>
#include <optional>
#include <string>
#include <thread>
#include <vector>

// The process's own environment, which Program copies for the child with DISPLAY swapped out.
extern char** environ;

namespace vornel::update {
namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

// Channel values from 0 to 255, as the `at` helper unpacks them from a pixel value.
struct Pixel {
    int r = 0, g = 0, b = 0;
};

// The X display for the test's own look at the window.
class Display {
  public:
    // XOpenDisplay returns null when the server cannot be reached; the test asserts get() is
    // non-null before any use, and the destructor skips closing in that case.
    explicit Display(const std::string& name) : display_(XOpenDisplay(name.c_str())) {}
    ~Display() {
        if (display_ != nullptr) XCloseDisplay(display_);
    }
    ::Display* get() const { return display_; }

    // The mapped top-level window of the process (no window manager: a child of the root).
    std::optional<Window> window_of(int pid) const {
        ::Window root = 0, parent = 0, *children = nullptr;
        unsigned count = 0;
        // Only direct children of the root are searched: with no window manager, nothing reparents
        // the program's window into a frame.
        if (!XQueryTree(display_, DefaultRootWindow(display_), &root, &parent, &children, &count))
            return std::nullopt;
        std::optional<::Window> found;
        // Windows without this property, or with a value that is not a single CARDINAL, are passed
        // over because data stays null or items differs from 1.
        const Atom pid_atom = XInternAtom(display_, "_NET_WM_PID", False);
        for (unsigned i = 0; i < count && !found; ++i) {
            XWindowAttributes attributes;
            // Windows that are unmapped or not yet viewable are skipped, so callers keep polling
            // until the window is really on screen.
            if (!XGetWindowAttributes(display_, children[i], &attributes) ||
                attributes.map_state != IsViewable)
                continue;
            Atom type = 0;
            int format = 0;
            unsigned long items = 0, after = 0;
            unsigned char* data = nullptr;
            // Format-32 property items come back from Xlib as C longs whatever the platform's
            // width, which is why the value is read as unsigned long.
            if (XGetWindowProperty(display_, children[i], pid_atom, 0, 1, False, XA_CARDINAL, &type,
                                   &format, &items, &after, &data) == Success &&
                data != nullptr && items == 1) {
                if (static_cast<int>(*reinterpret_cast<unsigned long*>(data)) == pid)
                    found = children[i];
            }
            // Freed whether or not the pid matched, so each child's property buffer is released.
            if (data != nullptr) XFree(data);
        }
        if (children != nullptr) XFree(children);
        return found;
    }

  private:
    ::Display* display_;
};

class Program {
  public:
    // Every inherited DISPLAY= entry is dropped and one for the given display is appended, so the
    // child draws on the private server and not the user's.
    Program(const std::string& display, const std::vector<std::string>& args) {
        std::vector<std::string> env;
        for (char** e = environ; *e != nullptr; ++e)
            if (std::string(*e).rfind("DISPLAY=", 0) != 0) env.emplace_back(*e);
        env.push_back("DISPLAY=" + display);
        std::vector<char*> envp, argv;
        // The char pointers point into env and all, which must stay alive until posix_spawn
        // returns; they do as locals of this constructor.
        for (auto& e : env) envp.push_back(e.data());
        envp.push_back(nullptr);
        std::vector<std::string> all = {VORNEL_UPDATE_PROGRESS_EXE};
        all.insert(all.end(), args.begin(), args.end());
        for (auto& a : all) argv.push_back(a.data());
        argv.push_back(nullptr);
        // A failed spawn leaves pid 0, which each test asserts against before going on.
        if (posix_spawn(&pid_, argv[0], nullptr, nullptr, argv.data(), envp.data()) != 0) pid_ = 0;
    }
    ~Program() {
        // A set status_ means poll already reaped the child, so only a still-running program is
        // killed and collected here.
        if (pid_ > 0 && !status_) {
            kill(pid_, SIGKILL);
            int s = 0;
            waitpid(pid_, &s, 0);
        }
    }
    int pid() const { return pid_; }
    // The exit status once the program has ended, polled; nothing while it runs.
    std::optional<int> poll() {
        if (status_) return status_;
        int s = 0;
        // With WNOHANG, waitpid returns 0 while the child runs and status_ stays empty; any end
        // other than a normal exit is recorded as -1, which never equals 0 or 2.
        if (waitpid(pid_, &s, WNOHANG) == pid_) status_ = WIFEXITED(s) ? WEXITSTATUS(s) : -1;
        return status_;
    }

  private:
    pid_t pid_ = 0;
    std::optional<int> status_;
};

template <class F>
bool wait_until(F&& done, std::chrono::milliseconds limit) {
    // Polls every 2 ms; the last check after the deadline still counts a condition that turns true
    // right at the limit.
    const auto end = Clock::now() + limit;
    while (Clock::now() < end) {
        if (done()) return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    return done();
}

// The tolerance applies to each channel separately; 0 demands an exact colour.
bool near(const Pixel& p, int r, int g, int b, int tolerance) {
    return std::abs(p.r - r) <= tolerance && std::abs(p.g - g) <= tolerance &&
           std::abs(p.b - b) <= tolerance;
}

TEST(ProgressWindowProgram, ShowsTheWindowAndEndsSoonAfterTheFlagIsGone) {
    std::string reason;
    const auto xvfb = test::try_start<test::XvfbServer>("Xvfb", reason);
    VORNEL_REQUIRE_COMPONENT(xvfb != nullptr, reason);
    test::TempDir dir("progress-e2e");
    const fs::path flag = dir / "update_progress.flag";
    std::ofstream(flag) << "updating";

    // Four arguments: the flag path, an empty installer name, no launcher and a limit of 300.
    Program program(xvfb->display(), {flag.string(), "", "", "300"});
    ASSERT_GT(program.pid(), 0);
    Display display(xvfb->display());
    ASSERT_NE(display.get(), nullptr);

    std::optional<::Window> window;
    // The assignment inside the lambda keeps the found window for the checks below.
    ASSERT_TRUE(wait_until([&] { return (window = display.window_of(program.pid())).has_value(); },
                           std::chrono::seconds(20)))
        << "the progress window did not appear";
    // Give the first frame and a few ticks time to be drawn.
    std::this_thread::sleep_for(std::chrono::milliseconds(400));

    XWindowAttributes attributes;
    ASSERT_TRUE(XGetWindowAttributes(display.get(), *window, &attributes));
    EXPECT_EQ(attributes.width, 720);
    EXPECT_EQ(attributes.height, 240);
    const int screen_w = DisplayWidth(display.get(), DefaultScreen(display.get()));
    const int screen_h = DisplayHeight(display.get(), DefaultScreen(display.get()));
    // Centred on the screen: a 1280 by 1024 screen, for example, gives x = (1280 - 720) / 2 = 280
    // and y = (1024 - 240) / 2 = 392.
    EXPECT_EQ(attributes.x, (screen_w - 720) / 2);
    EXPECT_EQ(attributes.y, (screen_h - 240) / 2);

    XImage* image = XGetImage(display.get(), *window, 0, 0, 720, 240, AllPlanes, ZPixmap);
    ASSERT_NE(image, nullptr);
    auto at = [&](int x, int y) {
        const unsigned long v = XGetPixel(image, x, y);
        // Assumes 8 bits per channel with red in bits 16 to 23, so a value of 0x0F172A gives (15,
        // 23, 42).
        return Pixel{static_cast<int>((v >> 16) & 0xff), static_cast<int>((v >> 8) & 0xff),
                     static_cast<int>(v & 0xff)};
    };
    // Counts pixels in the half-open rectangle [x0, x1) by [y0, y1) within 24 of the colour on
    // every channel, so anti-aliased glyph edges still count.
    auto count_near = [&](int x0, int y0, int x1, int y1, int r, int g, int b) {
        int n = 0;
        for (int y = y0; y < y1; ++y)
            for (int x = x0; x < x1; ++x) n += near(at(x, y), r, g, b, 24) ? 1 : 0;
        return n;
    };
    // Both corners must show the background colour exactly.
    EXPECT_TRUE(near(at(5, 5), 15, 23, 42, 0));
    EXPECT_TRUE(near(at(700, 230), 15, 23, 42, 0));
    // The title in its light colour, right of and below (40, 38), and nowhere above it.
    EXPECT_GT(count_near(40, 38, 200, 75, 241, 245, 249), 40);
    EXPECT_EQ(count_near(0, 0, 720, 36, 241, 245, 249), 0);
    // The waiting line in its grey, right of and below (42, 88).
    EXPECT_GT(count_near(42, 88, 420, 110, 148, 163, 184), 40);
    // The bar: its track reaches to x = 680 on the rows 145 to 156, and nothing of it is
    // outside that rectangle.
    EXPECT_FALSE(near(at(600, 150), 15, 23, 42, 10));
    // The bar's four edges: (40, 145) and (679, 156) lie inside it, while x = 39, x = 680, y = 144
    // and y = 157 lie just outside. The track therefore spans x 40 to 679 and rows 145 to 156.
    EXPECT_FALSE(near(at(40, 145), 15, 23, 42, 10));
    EXPECT_FALSE(near(at(679, 156), 15, 23, 42, 10));
    EXPECT_TRUE(near(at(39, 150), 15, 23, 42, 0));
    EXPECT_TRUE(near(at(680, 150), 15, 23, 42, 0));
    EXPECT_TRUE(near(at(300, 144), 15, 23, 42, 0));
    EXPECT_TRUE(near(at(300, 157), 15, 23, 42, 0));
    XDestroyImage(image);
    // The program must still be running while the flag exists.
    EXPECT_FALSE(program.poll().has_value());

    // Time is taken just before the removal, so the measurement covers the program's whole
    // reaction.
    const auto removed = Clock::now();
    fs::remove(flag);
    ASSERT_TRUE(wait_until([&] { return program.poll().has_value(); }, std::chrono::seconds(5)));
    const auto took = std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - removed);
    EXPECT_LE(took.count(), 300);
    EXPECT_EQ(program.poll(), 0);
}

TEST(ProgressWindowProgram, EndsWithAUsageStatusForOtherThanFourArguments) {
    // Only two arguments. No Xvfb is started, so the test relies on the program ending before it
    // opens a window.
    Program program(":0", {"/nowhere/update_progress.flag", ""});
    ASSERT_GT(program.pid(), 0);
    ASSERT_TRUE(wait_until([&] { return program.poll().has_value(); }, std::chrono::seconds(10)));
    EXPECT_EQ(program.poll(), 2);
}

}  // namespace
}  // namespace vornel::update
