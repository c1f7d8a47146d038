// The launcher's events against the main program's own event code (app/platform): the
// opener sets and waits through its sockets, the launcher sets its own, a taken name is
// opened, and peers that send other bytes or hang up early change nothing and leak nothing.
#include "launcher/named_events.h"

#include "platform/named_event.h"

#include <gtest/gtest.h>

#include <dirent.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <chrono>
#include <cstring>
#include <future>
#include <string>
#include <thread>

namespace vornel::launcher {
namespace {

using platform::EventWait;

constexpr core::Seconds SHORT{0.2};
constexpr core::Seconds LONG{10.0};

std::string unique_name(const char* what) {
    static int counter = 0;
    return std::string("VornelLauncherTest") + what + "-" + std::to_string(::getpid()) + "-" +
           std::to_string(++counter);
}

int open_descriptors() {
    int count = 0;
    if (DIR* dir = ::opendir("/proc/self/fd")) {
        while (const dirent* e = ::readdir(dir))
            if (e->d_name[0] != '.') ++count;
        ::closedir(dir);
    }
    return count;
}

// Connects to the event and sends `bytes` (maybe none), then hangs up.
void raw_peer(const std::string& name, const std::string& bytes) {
    const std::string abstract = event_socket_name(name, ::getuid());
    sockaddr_un addr{};
    addr.sun_family = AF_UNIX;
    std::memcpy(addr.sun_path, abstract.data(), abstract.size());
    const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    ASSERT_GE(fd, 0);
    ASSERT_EQ(::connect(fd, reinterpret_cast<sockaddr*>(&addr),
                        static_cast<socklen_t>(offsetof(sockaddr_un, sun_path) + abstract.size())),
              0);
    if (!bytes.empty()) ::send(fd, bytes.data(), bytes.size(), MSG_NOSIGNAL);
    ::close(fd);
}

TEST(LauncherEvents, SameSocketNameAsTheMainProgram) {
    EXPECT_EQ(event_socket_name(MAIN_READY_EVENT, 1000),
              platform::event_socket_name("Local\\VornelMainReady", 1000));
    EXPECT_EQ(event_socket_name(SPLASH_CLOSED_EVENT, 0),
              platform::event_socket_name("Local\\VornelSplashClosed", 0));
    EXPECT_EQ(event_socket_name("VornelMainReady", 7), std::string("\0VornelMainReady.7", 18));
}

TEST(LauncherEvents, TheMainProgramSetsAndWaitsThroughItsOwnCode) {
    const std::string ready = unique_name("Ready");
    const std::string closed = unique_name("Closed");
    NamedEvents events({ready, closed});
    ASSERT_EQ(events.kind(0), NamedEvents::Kind::owned);
    ASSERT_EQ(events.kind(1), NamedEvents::Kind::owned);

    // Not set at creation.
    EXPECT_EQ(platform::wait_named_event(ready, SHORT), EventWait::timed_out);

    // The main program's ready signal: it stays set until a wait takes it (auto reset).
    EXPECT_TRUE(platform::set_named_event("Local\\" + ready));
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (events.times_set_by_openers(0) < 1 && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    EXPECT_EQ(events.times_set_by_openers(0), 1);
    EXPECT_EQ(platform::wait_named_event(ready, LONG), EventWait::signalled);
    EXPECT_EQ(platform::wait_named_event(ready, SHORT), EventWait::timed_out);
    EXPECT_EQ(events.times_set_by_openers(1), 0);  // the other event is untouched

    // The launcher sets SplashClosed itself; every waiter gets it.
    auto first =
        std::async(std::launch::async, [&] { return platform::wait_named_event(closed, LONG); });
    auto second =
        std::async(std::launch::async, [&] { return platform::wait_named_event(closed, LONG); });
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    events.set(1);
    EXPECT_EQ(first.get(), EventWait::signalled);
    EXPECT_EQ(second.get(), EventWait::signalled);
    EXPECT_EQ(platform::wait_named_event(closed, SHORT), EventWait::timed_out);

    // Set before anybody waits: the next wait returns at once.
    events.set(1);
    EXPECT_EQ(platform::wait_named_event(closed, LONG), EventWait::signalled);
}

TEST(LauncherEvents, ASetJustBeforeTheEndStillReachesTheWaiter) {
    const std::string closed = unique_name("Closed");
    auto events = std::make_unique<NamedEvents>(std::vector<std::string>{closed});
    auto waiter =
        std::async(std::launch::async, [&] { return platform::wait_named_event(closed, LONG); });
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    events->set(0);
    events.reset();  // the launcher ends right after setting it
    EXPECT_EQ(waiter.get(), EventWait::signalled);
    // Gone with the launcher: the main program's attempts fail without effect.
    EXPECT_FALSE(platform::set_named_event(closed));
    EXPECT_EQ(platform::wait_named_event(closed, SHORT), EventWait::no_event);
}

TEST(LauncherEvents, ANameOwnedByAnotherLauncherIsOpenedAndSetByConnecting) {
    const std::string name = unique_name("Taken");
    NamedEvents first({name});
    NamedEvents second({name});
    ASSERT_EQ(first.kind(0), NamedEvents::Kind::owned);
    ASSERT_EQ(second.kind(0), NamedEvents::Kind::opened);
    second.set(0);
    EXPECT_EQ(platform::wait_named_event(name, LONG), EventWait::signalled);
    EXPECT_EQ(first.times_set_by_openers(0), 1);
}

TEST(LauncherEvents, PeersSendingOtherBytesOrHangingUpChangeNothingAndLeakNothing) {
    const int before = open_descriptors();
    {
        const std::string name = unique_name("Peers");
        NamedEvents events({name});
        const std::vector<std::string> peers = {"",   "X",    std::string(1, '\0'), "WW", "SS",
                                                "WS", "hello"};
        for (const auto& bytes : peers) raw_peer(name, bytes);
        // Only a first byte 'S' sets the event; any other byte, or a byte after the first,
        // ends the connection ("WS" is a waiter that sent more: hung up, not a set).
        std::this_thread::sleep_for(std::chrono::milliseconds(200));
        const int sets = events.times_set_by_openers(0);
        EXPECT_EQ(sets, 1);  // the "SS" peer: its first byte set the event
        // A peer that hangs up while waiting takes no signal away.
        EXPECT_EQ(platform::wait_named_event(name, LONG), EventWait::signalled);
        EXPECT_EQ(platform::wait_named_event(name, SHORT), EventWait::timed_out);
        // Many openers that come and go. The main program's opener does not wait when the
        // backlog is full, so it may be refused until the launcher has caught up.
        for (int i = 0; i < 200; ++i) raw_peer(name, i % 2 ? "W" : "");
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
        bool set = false;
        while (!(set = platform::set_named_event(name)) &&
               std::chrono::steady_clock::now() < deadline)
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        EXPECT_TRUE(set);
        auto waited = EventWait::no_event;
        while ((waited = platform::wait_named_event(name, LONG)) == EventWait::no_event &&
               std::chrono::steady_clock::now() < deadline)
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        EXPECT_EQ(waited, EventWait::signalled);
    }
    EXPECT_EQ(open_descriptors(), before);
}

}  // namespace
}  // namespace vornel::launcher
