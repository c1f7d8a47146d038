// The computer's own addresses, as the phone service's link needs them.
#pragma once

#include <optional>
#include <string>
#include <vector>

namespace vornel::platform {

// The local IPv4 address the system would send from to ip:port: a UDP socket connected
// there (connecting a UDP socket sends no packet) and its own address read back. Nothing
// when any step fails.
std::optional<std::string> udp_probe_local_address(const std::string& ip, int port);

// The private IPv4 addresses (10.0.0.0/8, 172.16.0.0/12, 192.168.0.0/16, then link-local
// 169.254.0.0/16) of this computer's interfaces that are up, never a loopback one: those of
// interfaces with a carrier first, each group in the system's interface order. Empty when
// there is none or the interfaces cannot be listed.
std::vector<std::string> interface_private_ipv4_addresses();

// The IPv4 addresses of this computer's host name, in the resolver's order; empty when the
// name cannot be resolved.
std::vector<std::string> host_name_ipv4_addresses();

}  // namespace vornel::platform
