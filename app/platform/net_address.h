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

// The IPv4 addresses of this computer's host name, in the resolver's order; empty when the
// name cannot be resolved.
std::vector<std::string> host_name_ipv4_addresses();

}  // namespace vornel::platform
