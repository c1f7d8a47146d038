// Named events over abstract Unix sockets: both sides of the protocol, each also against a
// peer that speaks the bytes by hand, as the launcher does from its own code.
#include "platform/named_event.h"

#include <gtest/gtest.h>

#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <atomic>
#include <cstddef>
#include <cstring>
#include <future>
#include <string>
#include <thread>

namespace vornel::platform {
namespace {

using namespace std::chrono_literals;

// A name no other test or program uses.
std::string unique_event(const std::string& what) {
    // The counter together with the process id keeps names distinct between tests in this run and
    // between test processes running at the same time; it is atomic so concurrent callers never
    // get the same number.
    static std::atomic<int> counter{0};
    return "Local\\VornelTest" + what + "." + std::to_string(::getpid()) + "." +
           std::to_string(counter++);
}

// Builds the same abstract-namespace address the library derives from the name and the user id;
// the length ends right after the name, because every byte of an abstract name counts, including
// its leading NUL, and no terminator follows it.
sockaddr_un abstract_address(const std::string& name, socklen_t* length) {
    const std::string abstract = event_socket_name(name, static_cast<unsigned>(::getuid()));
    sockaddr_un addr{};
    addr.sun_family = AF_UNIX;
    std::memcpy(addr.sun_path, abstract.data(), abstract.size());
    *length = static_cast<socklen_t>(offsetof(sockaddr_un, sun_path) + abstract.size());
    return addr;
}

// The leading NUL marks an abstract socket name, so explicit lengths are needed: "\0Plain.7" is 1
// + 5 + 1 + 1 = 8 bytes, where a C string would stop at the first byte.
TEST(EventSocketName, IsTheNameWithoutLocalAndTheUserIdInTheAbstractNamespace) {
    EXPECT_EQ(event_socket_name("Local\\VornelMainReady", 1000),
              std::string("\0VornelMainReady.1000", 21));
    EXPECT_EQ(event_socket_name("Local\\VornelSplashClosed", 0),
              std::string("\0VornelSplashClosed.0", 21));
    EXPECT_EQ(event_socket_name("Plain", 7), std::string("\0Plain.7", 8));
}

TEST(NamedEvent, WithoutAnOwnerThereIsNoEventAndNothingWaits) {
    const std::string name = unique_event("None");
    EXPECT_FALSE(set_named_event(name));
    const auto started = std::chrono::steady_clock::now();
    // With no owner listening, the wait returns no_event at once instead of using up its 30
    // seconds.
    EXPECT_EQ(wait_named_event(name, core::Seconds(30)), EventWait::no_event);
    EXPECT_LT(std::chrono::steady_clock::now() - started, 5s);
}

TEST(NamedEvent, AnOpenersSetReachesTheOwnerAndResetsAfterOneWait) {
    const std::string name = unique_event("Set");
    NamedEventOwner owner(name);
    EXPECT_TRUE(set_named_event(name));
    // The set arrives over the socket and the owner counts it as coming from an opener; one wait
    // consumes it.
    EXPECT_TRUE(owner.wait(core::Seconds(10)));
    EXPECT_EQ(owner.times_set_by_openers(), 1);
    EXPECT_FALSE(owner.wait(core::Seconds(0)));  // auto-reset
}

TEST(NamedEvent, WaitersAreAnsweredWhenTheOwnerSetsAndAtOnceWhenItIsSetAlready) {
    const std::string name = unique_event("Wait");
    NamedEventOwner owner(name);

    // The waiter runs in its own thread and may connect before or after the set; either way it
    // must come back signalled.
    auto waiter =
        std::async(std::launch::async, [&] { return wait_named_event(name, core::Seconds(30)); });
    owner.set();
    EXPECT_EQ(waiter.get(), EventWait::signalled);
    // That wait took the signal: the next one finds the event reset.
    EXPECT_EQ(wait_named_event(name, core::Seconds(0)), EventWait::timed_out);

    // This set happens with no waiter connected, so the owner keeps the signal until a single wait
    // takes it.
    owner.set();
    EXPECT_EQ(wait_named_event(name, core::Seconds(30)), EventWait::signalled);
    EXPECT_EQ(wait_named_event(name, core::Seconds(0)), EventWait::timed_out);
}

TEST(NamedEvent, ASecondOwnerOfTheSameNameIsRefused) {
    const std::string name = unique_event("Twice");
    NamedEventOwner owner(name);
    // Binding the same abstract address twice fails, so a second owner of the name throws.
    EXPECT_THROW(NamedEventOwner second(name), NamedEventError);
}

TEST(NamedEvent, TheOwnerUnderstandsTheProtocolsBytes) {
    const std::string name = unique_event("Bytes");
    NamedEventOwner owner(name);
    socklen_t length = 0;
    const sockaddr_un addr = abstract_address(name, &length);

    const int setter = ::socket(AF_UNIX, SOCK_STREAM, 0);
    ASSERT_EQ(::connect(setter, reinterpret_cast<const sockaddr*>(&addr), length), 0);
    // A setter connects and sends the single byte 'S'; MSG_NOSIGNAL turns a closed peer into an
    // error return instead of SIGPIPE.
    ASSERT_EQ(::send(setter, "S", 1, MSG_NOSIGNAL), 1);
    ::close(setter);
    EXPECT_TRUE(owner.wait(core::Seconds(10)));

    const int waiter = ::socket(AF_UNIX, SOCK_STREAM, 0);
    ASSERT_EQ(::connect(waiter, reinterpret_cast<const sockaddr*>(&addr), length), 0);
    // A waiter sends 'W' and then blocks until the owner answers with 'S' on its set.
    ASSERT_EQ(::send(waiter, "W", 1, MSG_NOSIGNAL), 1);
    owner.set();
    char answer = 0;
    EXPECT_EQ(::recv(waiter, &answer, 1, 0), 1);
    EXPECT_EQ(answer, 'S');
    ::close(waiter);
}

TEST(NamedEvent, TheOpenerSpeaksTheProtocolsBytes) {
    const std::string name = unique_event("Listener");
    socklen_t length = 0;
    const sockaddr_un addr = abstract_address(name, &length);
    const int listener = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    // Here the test itself plays the owner, listening on the address the opener will use.
    ASSERT_EQ(::bind(listener, reinterpret_cast<const sockaddr*>(&addr), length), 0);
    ASSERT_EQ(::listen(listener, 4), 0);

    EXPECT_TRUE(set_named_event(name));
    int conn = ::accept(listener, nullptr, nullptr);
    char byte = 0;
    EXPECT_EQ(::recv(conn, &byte, 1, 0), 1);
    EXPECT_EQ(byte, 'S');
    // A recv that returns 0 means the opener closed the connection after its one byte.
    EXPECT_EQ(::recv(conn, &byte, 1, 0), 0);  // one byte, then the opener hangs up
    ::close(conn);

    auto waiter =
        std::async(std::launch::async, [&] { return wait_named_event(name, core::Seconds(30)); });
    conn = ::accept(listener, nullptr, nullptr);
    EXPECT_EQ(::recv(conn, &byte, 1, 0), 1);
    EXPECT_EQ(byte, 'W');
    ASSERT_EQ(::send(conn, "S", 1, MSG_NOSIGNAL), 1);
    EXPECT_EQ(waiter.get(), EventWait::signalled);
    ::close(conn);

    // An owner that never answers: the wait ends with its time-out.
    auto silent =
        std::async(std::launch::async, [&] { return wait_named_event(name, core::Seconds(0)); });
    // With a zero time-out, the opener gives up even though nothing answers; accepting afterwards
    // only takes its connection from the queue so that it can be closed.
    EXPECT_EQ(silent.get(), EventWait::timed_out);
    conn = ::accept(listener, nullptr, nullptr);
    ::close(conn);
    ::close(listener);
}

TEST(NamedEvent, AnOwnerThatStoppedAcceptingNeverHoldsTheOpener) {
    // The owner listens but never accepts: its backlog fills after a connection or two.
    const std::string name = unique_event("Stalled");
    socklen_t length = 0;
    const sockaddr_un addr = abstract_address(name, &length);
    const int listener = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    ASSERT_EQ(::bind(listener, reinterpret_cast<const sockaddr*>(&addr), length), 0);
    // A backlog of 0 lets the kernel queue very few connections, and nothing ever accepts them.
    ASSERT_EQ(::listen(listener, 0), 0);

    auto openers = std::async(std::launch::async, [&] {
        // Eight sets and a zero-time wait run in one thread, so a single connect that blocks on
        // the full queue keeps the future from being ready within 10 seconds.
        for (int i = 0; i < 8; ++i) set_named_event(name);
        return wait_named_event(name, core::Seconds(0));
    });
    const bool finished = openers.wait_for(10s) == std::future_status::ready;
    ::close(listener);  // lets an opener that hangs go, so the test can end either way
    EXPECT_TRUE(finished) << "an opener waited for an owner that does not accept";
    // Nothing ever answers 'S', so the final wait cannot report signalled, whatever else it
    // returns.
    EXPECT_NE(openers.get(), EventWait::signalled);
}

}  // namespace
}  // namespace vornel::platform
