// A peer that is not on the local network, for real: the test makes a network namespace of
// its own joined to this one by a veth pair, gives the pair addresses of the shared address
// space (100.64.0.0/10, reachable from outside the premises) and then link-local ones, and
// asks from inside the namespace. Needs root and `ip` (iproute2).
#include "mobile_fixture.h"
#include "peer_namespace.h"
#include "support/component.h"

#include <gtest/gtest.h>

namespace vornel::mobile::test {
namespace {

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
