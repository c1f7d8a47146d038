// A peer that is not on the local network, for real: the test makes a network namespace of
// its own joined to this one by a veth pair, gives the pair addresses of the shared address
// space (100.64.0.0/10, reachable from outside the premises) and then link-local ones, and
// asks from inside the namespace. Needs root and `ip` (iproute2).
#include "mobile_fixture.h"
#include "support/component.h"

#include <fcntl.h>
#include <sched.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cstdlib>
#include <thread>

namespace vornel::mobile::test {
namespace {

bool run(const std::string& command) {
    return std::system((command + " >/dev/null 2>&1").c_str()) == 0;
}

// A namespace with one end of a veth pair; the other end stays here. Both go with the object.
class PeerNamespace {
  public:
    PeerNamespace() {
        const std::string id = std::to_string(::getpid() % 100000);
        name_ = "vornel-mob-" + id;
        host_if_ = "vmh" + id;
        peer_if_ = "vmp" + id;
        if (::geteuid() != 0) {
            reason_ = "a network namespace needs root";
            return;
        }
        if (!run("command -v ip")) {
            reason_ = "`ip` (Debian iproute2) is not installed";
            return;
        }
        if (!run("ip netns add " + name_) ||
            !run("ip link add " + host_if_ + " type veth peer name " + peer_if_) ||
            !run("ip link set " + peer_if_ + " netns " + name_) ||
            !run("ip link set " + host_if_ + " up") ||
            !run("ip netns exec " + name_ + " ip link set " + peer_if_ + " up") ||
            !run("ip netns exec " + name_ + " ip link set lo up")) {
            reason_ = "could not make the network namespace " + name_ + " and its veth pair";
            return;
        }
        ready_ = true;
    }
    ~PeerNamespace() {
        run("ip link del " + host_if_);
        run("ip netns del " + name_);
    }

    bool ready() const { return ready_; }
    const std::string& reason() const { return reason_; }

    // Puts host_ip/prefix here and peer_ip/prefix in the namespace, replacing earlier ones.
    bool address(const std::string& host_ip, const std::string& peer_ip, int prefix) {
        const std::string p = "/" + std::to_string(prefix);
        return run("ip addr flush dev " + host_if_) &&
               run("ip netns exec " + name_ + " ip addr flush dev " + peer_if_) &&
               run("ip addr add " + host_ip + p + " dev " + host_if_) &&
               run("ip netns exec " + name_ + " ip addr add " + peer_ip + p + " dev " + peer_if_);
    }

    // A raw request made from inside the namespace.
    vornel::test::RawResponse request(const std::string& host_ip, int port,
                                      const std::string& text) {
        vornel::test::RawResponse response;
        std::thread inside([&] {
            const int fd = ::open(("/var/run/netns/" + name_).c_str(), O_RDONLY | O_CLOEXEC);
            if (fd < 0) return;
            const bool joined = ::setns(fd, CLONE_NEWNET) == 0;
            ::close(fd);
            if (!joined) return;
            vornel::test::RawOptions options;
            options.host = host_ip;
            options.timeout_seconds = 10;
            response = vornel::test::raw_request(port, text, options);
        });
        inside.join();
        return response;
    }

  private:
    std::string name_, host_if_, peer_if_, reason_;
    bool ready_ = false;
};

using PublicPeer = MobileTest;

TEST_F(PublicPeer, SharedAddressSpaceIsRefusedLinkLocalIsServed) {
    PeerNamespace ns;
    VORNEL_REQUIRE_COMPONENT(ns.ready(), ns.reason());
    core = make_core();
    core->host = "0.0.0.0";
    start();

    ASSERT_TRUE(ns.address("100.64.77.1", "100.64.77.2", 30));
    for (const char* path : {"/m", "/api/ping", "/nothing"}) {
        const auto refused =
            ns.request("100.64.77.1", port(), std::string("GET ") + path + " HTTP/1.0\r\n\r\n");
        EXPECT_EQ(refused.status, 403) << path;
        EXPECT_EQ(refused.body, R"({"error": "仅允许局域网访问"})") << path;
    }
    const auto post = ns.request("100.64.77.1", port(),
                                 "POST /api/print HTTP/1.0\r\nContent-Length: 2\r\n\r\n{}");
    EXPECT_EQ(post.status, 403);
    EXPECT_EQ(core->rate_buckets.count("100.64.77.2"), 0u);  // refused peers are not counted

    ASSERT_TRUE(ns.address("169.254.77.1", "169.254.77.2", 30));
    const auto served = ns.request("169.254.77.1", port(), "GET /m HTTP/1.0\r\n\r\n");
    EXPECT_EQ(served.status, 200);
    EXPECT_EQ(served.header("Content-Type"), "text/html; charset=utf-8");
    EXPECT_EQ(core->rate_buckets.count("169.254.77.2"), 1u);
}

}  // namespace
}  // namespace vornel::mobile::test
