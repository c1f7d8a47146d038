// The launcher handshake: the ready file, the ready event as a listener that speaks the
// socket protocol by hand receives it, the page's ui_ready and the two internal methods.
#include "core/fs.h"
#include "platform/testing/fake_process_env.h"
#include "platform/named_event.h"
#include "shell/api.h"
#include "shell/launcher_signal.h"
#include "shell/main_window.h"
#include "shell_fixture.h"
#include "support/files.h"

#include <gtest/gtest.h>

#include <poll.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <atomic>
#include <cstddef>
#include <cstring>

namespace vornel::shell {
namespace {

namespace fs = std::filesystem;
using platform::FakeProcessEnvironment;
using testing::ShellContext;
using vornel::test::read_file_or_empty;

// Plays the launcher's side of an event with plain socket calls: binds the event's
// abstract name and reports the bytes that openers send.
class EventListener {
  public:
    // Computes the socket name from the event name and the current user id, as the shell side
    // does, so that the shell's opener and this listener meet on the same name.
    explicit EventListener(const std::string& event_name) {
        const std::string abstract =
            platform::event_socket_name(event_name, static_cast<unsigned>(::getuid()));
        sockaddr_un addr{};
        addr.sun_family = AF_UNIX;
        // The name is copied with no terminator because its exact length goes to bind() below.
        std::memcpy(addr.sun_path, abstract.data(), abstract.size());
        fd_ = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
        // The address length is the header plus the name's own size, not sizeof(sockaddr_un),
        // since abstract names match on their exact length. bound_ is true only when both bind and
        // listen succeed, and bind fails if another listener already holds the name.
        bound_ =
            ::bind(fd_, reinterpret_cast<const sockaddr*>(&addr),
                   static_cast<socklen_t>(offsetof(sockaddr_un, sun_path) + abstract.size())) ==
                0 &&
            ::listen(fd_, 8) == 0;
    }
    // Closing the last descriptor of an abstract socket frees its name.
    ~EventListener() { ::close(fd_); }
    bool bound() const { return bound_; }

    // The bytes of every connection waiting now, one string per connection.
    std::vector<std::string> received() {
        std::vector<std::string> result;
        // A zero poll time-out takes only the connections already queued, so received() never
        // waits for an opener that has not connected yet.
        pollfd p{fd_, POLLIN, 0};
        while (::poll(&p, 1, 0) > 0) {
            // The listen backlog of 8 lets several signals wait here until the test drains them.
            const int conn = ::accept(fd_, nullptr, nullptr);
            if (conn < 0) break;
            std::string bytes;
            char buffer[16];
            ssize_t n;
            // The accepted socket blocks, so this reads until the opener closes its end. A 16-byte
            // buffer appends longer messages in pieces.
            while ((n = ::recv(conn, buffer, sizeof buffer, 0)) > 0)
                bytes.append(buffer, static_cast<std::size_t>(n));
            ::close(conn);
            // A connection that sent nothing still adds an empty string, so a bare connect is not
            // mistaken for no signal.
            result.push_back(bytes);
        }
        return result;
    }

  private:
    int fd_ = -1;
    bool bound_ = false;
};

// The process id keeps concurrent test processes apart, and the counter keeps calls within one
// process apart. For pid 900 the names end in ".900.0", then ".900.1", so no listener finds its
// name already bound.
std::string unique_event() {
    static std::atomic<int> counter{0};
    return "Local\\VornelMainReadyTest." + std::to_string(::getpid()) + "." +
           std::to_string(counter++);
}

// Installs a fake process environment in the shell context, so the environment variables the tests
// set reach the shell without touching the real environment.
struct HandshakeContext : ShellContext {
    FakeProcessEnvironment process{dir.path() / "app" / "VornelPrinter", dir.path()};
    HandshakeContext() { ctx.process = &process; }
};

TEST(ReadySignal, WritesExactlyReadyIntoTheReadyFileThenSetsTheEvent) {
    HandshakeContext h;
    const fs::path ready = h.dir / "VornelReady_4321.flag";
    // The old content is longer and ends in CR LF. A result of exactly "ready" therefore shows
    // that the file was replaced whole, not written over in place.
    core::atomic_write_file(ready, "an older, longer content\r\n");
    h.process.set_env("VORNEL_READY_FILE", ready.string());
    const std::string event = unique_event();
    EventListener listener(event);
    ASSERT_TRUE(listener.bound());

    // The event name is passed in explicitly so the signal reaches this test's own listener.
    // Exactly one connection carrying "S" is expected.
    signal_launcher_ready_to(h.ctx, event);
    EXPECT_EQ(read_file_or_empty(ready), "ready");
    EXPECT_EQ(listener.received(), std::vector<std::string>{"S"});

    // Every signal rewrites the file and sets the event again.
    fs::remove(ready);
    // received() already drained the first connection, so the one entry expected here comes from
    // the second signal alone.
    signal_launcher_ready_to(h.ctx, event);
    EXPECT_EQ(read_file_or_empty(ready), "ready");
    EXPECT_EQ(listener.received(), std::vector<std::string>{"S"});
}

TEST(ReadySignal, AFileThatCannotBeWrittenStillLetsTheEventBeSet) {
    struct Case {
        const char* what;
        std::optional<std::string> variable;
    };
    HandshakeContext h;
    const std::vector<Case> cases = {
        {"empty variable", std::string()},
        {"folder missing", (h.dir / "no-such-folder" / "ready.flag").string()},
        {"a folder in its place", h.dir.path().string()},
    };
    for (const auto& c : cases) {
        // Every case holds a value, so the dereference is always valid here.
        h.process.set_env("VORNEL_READY_FILE", *c.variable);
        const std::string event = unique_event();
        EventListener listener(event);
        ASSERT_TRUE(listener.bound());
        signal_launcher_ready_to(h.ctx, event);
        EXPECT_EQ(listener.received(), std::vector<std::string>{"S"}) << c.what;
    }
    // The missing-folder case must not make the ready file's parent folders.
    EXPECT_FALSE(fs::exists(h.dir / "no-such-folder"));
}

// Neither VORNEL_READY_FILE nor a listener exists, so all three calls must return without a file
// or an error. The folder count shows that nothing was written beside the fixture's folders.
TEST(ReadySignal, ADirectStartWritesNothingAndFindsNoEvent) {
    HandshakeContext h;
    signal_launcher_ready_to(h.ctx, unique_event());  // returns normally
    _signal_launcher_ready(h.ctx);
    _close_splash(h.ctx);
    EXPECT_EQ(std::distance(fs::directory_iterator(h.dir.path()), fs::directory_iterator()),
              3);  // app, data, logs
}

TEST(UiReady, ALaunchedStartSignalsThroughTheShowTimerAndADirectStartEndsTheSplashes) {
    struct Case {
        std::optional<std::string> launched;
        bool launched_path;
    };
    // Only the exact text "1" selects the launched path. An unset variable, an empty one, "true"
    // or a "1" with a space all take the direct path.
    const std::vector<Case> cases = {
        {std::string("1"), true},     {std::nullopt, false},      {std::string(""), false},
        {std::string("true"), false}, {std::string("1 "), false}, {std::string(" 1"), false},
    };
    for (const auto& c : cases) {
        HandshakeContext h;
        if (c.launched) h.process.set_env("VORNEL_LAUNCHED", *c.launched);
        // Stands in for the window's show step, which starts the show-window timer.
        h.ctx.set_show_window_callback([&h] { start_show_window_timer(h.ctx); });
        const std::string label = c.launched.value_or("<unset>");

        EXPECT_TRUE(ui_ready(h.ctx)) << label;
        // On a direct start both splash hooks run at once, in this order, and no timer is left
        // pending.
        if (!c.launched_path) {
            EXPECT_EQ(h.hook_log.get(),
                      (std::vector<std::string>{"stop_smooth_splash", "close_splash"}))
                << label;
            EXPECT_EQ(h.timers.pending(), 0) << label;
            continue;
        }
        // The signal follows 0.3 s later, from the window-show step.
        EXPECT_TRUE(h.hook_log.get().empty());
        const auto started = h.timers.started();
        ASSERT_EQ(started.size(), 1u);
        EXPECT_EQ(started[0].name, "show-window");
        EXPECT_DOUBLE_EQ(started[0].delay, 0.3);
        // Firing the timer runs the same two splash hooks as a direct start, and then the launcher
        // signal.
        h.timers.fire("show-window");
        EXPECT_EQ(h.hook_log.get(), (std::vector<std::string>{"stop_smooth_splash", "close_splash",
                                                              "signal_launcher_ready"}));
    }
}

// ui_ready reports true whether the callback is missing, works or throws.
TEST(UiReady, EveryCallCountsAndAMissingOrFailingCallbackNeverFailsIt) {
    HandshakeContext h;
    h.process.set_env("VORNEL_LAUNCHED", "1");
    EXPECT_TRUE(ui_ready(h.ctx));  // callback not set yet: nothing starts
    EXPECT_EQ(h.timers.pending(), 0);

    h.ctx.set_show_window_callback([&h] { start_show_window_timer(h.ctx); });
    EXPECT_TRUE(ui_ready(h.ctx));
    EXPECT_TRUE(ui_ready(h.ctx));
    // Each call starts its own timer, so two calls leave two pending; nothing merges repeated
    // calls.
    EXPECT_EQ(h.timers.pending("show-window"), 2);

    h.ctx.set_show_window_callback([] { throw std::runtime_error("no timer"); });
    EXPECT_TRUE(ui_ready(h.ctx));
}

// ui_ready is the only name here open to the page. Calls from the page with any argument, or to an
// underscore method, raise BridgeError, while api.call reaches the internal methods from program
// code.
TEST(HandshakeMethods, UiReadyIsPublishedAndTheNativeMethodsStayInternal) {
    HandshakeContext h;
    Api api(h.ctx);
    const auto names = api.bridge().public_names();
    EXPECT_NE(std::find(names.begin(), names.end(), "ui_ready"), names.end());
    EXPECT_EQ(std::find(names.begin(), names.end(), "_native_signal_ready"), names.end());

    EXPECT_EQ(api.bridge().call_from_page("ui_ready", {}), core::Json(true));
    EXPECT_THROW(api.bridge().call_from_page("ui_ready", {1}), platform::BridgeError);
    EXPECT_THROW(api.bridge().call_from_page("_native_signal_ready", {}), platform::BridgeError);

    // Program-side calls: the signal, and the wait that returns at once with no launcher.
    const fs::path ready = h.dir / "ready.flag";
    h.process.set_env("VORNEL_READY_FILE", ready.string());
    EXPECT_EQ(api.call("_native_signal_ready"), core::Json(nullptr));
    EXPECT_EQ(read_file_or_empty(ready), "ready");
    // With no launcher event to wait on, each of these returns null at once, whether the time-out
    // is absent, a number or a string.
    EXPECT_EQ(api.call("_native_wait_splash_closed"), core::Json(nullptr));
    EXPECT_EQ(api.call("_native_wait_splash_closed", {0.5}), core::Json(nullptr));
    EXPECT_EQ(api.call("_native_wait_splash_closed", {"3"}), core::Json(nullptr));
}

TEST(NativeWaitSplashClosed, ReturnsWhenTheLauncherSetsItsEventOrAtTheTimeOut) {
    const std::string event = "Local\\VornelSplashClosedTest." + std::to_string(::getpid());
    platform::NamedEventOwner launcher(event);
    // The owner plays the launcher and sets its event before the wait begins.
    launcher.set();
    const auto started = std::chrono::steady_clock::now();
    _native_wait_splash_closed(core::Json(30.0), event);  // set already: returns at once
    // A 30-second time-out finishing well under 10 seconds shows the wait ended on the event
    // rather than on the time-out.
    EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::seconds(10));
    _native_wait_splash_closed(core::Json(0), event);  // not set: a zero time-out returns
    // The owner's own zero wait reporting false shows the event is not left set after the shell's
    // waits.
    EXPECT_FALSE(launcher.wait(core::Seconds(0)));
}

}  // namespace
}  // namespace vornel::shell
