// The phone link's address on a LAN without a default route, for real: a network namespace
// whose only interfaces are its loopback and one end of a veth pair in 192.168.x, with no
// route out. The address probe fails there, so the link must come from the interfaces and
// never be a loopback address. Needs root and `ip` (iproute2).
#include "mobile_fixture.h"
#include "peer_namespace.h"
#include "platform/net_address.h"
#include "support/component.h"

#include <gtest/gtest.h>

namespace vornel::mobile::test {
namespace {

using LanAddress = MobileTest;

TEST_F(LanAddress, WithoutADefaultRouteTheLinkCarriesTheInterfacesPrivateAddress) {
    PeerNamespace ns;
    VORNEL_REQUIRE_COMPONENT(ns.ready(), ns.reason());

    // Only loopback in the namespace, and the host name as Debian maps it: nothing else to
    // offer. (The host name is given here: what this machine's own /etc/hosts says is not
    // the namespace's.)
    MobileOptions debian_host_name;
    debian_host_name.host_addresses = [] { return std::vector<std::string>{"127.0.1.1"}; };
    const auto debian = make_core(debian_host_name);
    std::string only_loopback;
    ASSERT_TRUE(ns.inside([&] { only_loopback = debian->lan_ip(); }));
    EXPECT_EQ(only_loopback, "127.0.0.1");

    ASSERT_TRUE(ns.address_inside("192.168.77.2", 24));
    std::optional<std::string> probed = "not run";
    std::vector<std::string> interfaces;
    std::string lan;
    Json info;
    ASSERT_TRUE(ns.inside([&] {
        probed = platform::udp_probe_local_address(LAN_PROBE_ADDRESS, LAN_PROBE_PORT);
        interfaces = platform::interface_private_ipv4_addresses();
        lan = debian->lan_ip();
        info = core->info();
    }));
    EXPECT_EQ(probed, std::nullopt);  // no route to anywhere
    EXPECT_EQ(interfaces, std::vector<std::string>{"192.168.77.2"});
    EXPECT_EQ(lan, "192.168.77.2");
    EXPECT_EQ(info["ip"], "192.168.77.2");
    EXPECT_EQ(info["url"], "http://192.168.77.2:" + std::to_string(core->port) + "/m#t=" +
                               core->token);
    std::string capture;
    ASSERT_TRUE(ns.inside([&] { capture = core->capture_url("sid1"); }));
    EXPECT_EQ(capture.rfind("http://192.168.77.2:", 0), 0u) << capture;

    // A link-local address counts only when no other private one exists.
    ASSERT_TRUE(ns.add_inside("169.254.9.9", 16));
    ASSERT_TRUE(ns.inside([&] { interfaces = platform::interface_private_ipv4_addresses(); }));
    EXPECT_EQ(interfaces, (std::vector<std::string>{"192.168.77.2", "169.254.9.9"}));
}

}  // namespace
}  // namespace vornel::mobile::test
