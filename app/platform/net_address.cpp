/*
 * Finds this machine's IPv4 addresses in three independent ways: the local address the kernel
 * would use to reach a given target, the private addresses of interfaces that are up, ranked, and
 * the addresses the host name resolves to. Every failure yields an empty result instead of an
 * error.
 */
#include "platform/net_address.h"

#include <arpa/inet.h>
#include <ifaddrs.h>
#include <net/if.h>
#include <netdb.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <tuple>

namespace vornel::platform {

std::optional<std::string> udp_probe_local_address(const std::string& ip, int port) {
    sockaddr_in target{};
    target.sin_family = AF_INET;
    target.sin_port = htons(static_cast<std::uint16_t>(port));
    if (::inet_pton(AF_INET, ip.c_str(), &target.sin_addr) != 1) return std::nullopt;
    const int fd = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    if (fd < 0) return std::nullopt;
    std::optional<std::string> result;
    sockaddr_in local{};
    socklen_t len = sizeof local;
    char text[INET_ADDRSTRLEN] = {};
    // Connecting a UDP socket sends no packet; it only picks the route and the local address,
    // which getsockname then reads. If any step fails, the result stays empty.
    if (::connect(fd, reinterpret_cast<sockaddr*>(&target), sizeof target) == 0 &&
        ::getsockname(fd, reinterpret_cast<sockaddr*>(&local), &len) == 0 &&
        ::inet_ntop(AF_INET, &local.sin_addr, text, sizeof text) != nullptr)
        result = text;
    ::close(fd);
    return result;
}

namespace {

// 0: not private; 1: RFC 1918; 2: link-local (a phone reaches it only on the same link).
int private_rank(std::uint32_t host_order) {
    const auto in = [&](std::uint32_t net, int prefix) {
        return (host_order >> (32 - prefix)) == (net >> (32 - prefix));
    };
    if (in(0x0A000000u, 8) || in(0xAC100000u, 12) || in(0xC0A80000u, 16)) return 1;
    if (in(0xA9FE0000u, 16)) return 2;
    return 0;
}

}  // namespace

std::vector<std::string> interface_private_ipv4_addresses() {
    ifaddrs* list = nullptr;
    if (::getifaddrs(&list) != 0) return {};
    // (rank, has no carrier, interface order) orders the addresses.
    struct Found {
        int rank;
        bool no_carrier;
        int order;
        std::string text;
    };
    std::vector<Found> found;
    int order = 0;
    // `order` advances for every entry, including skipped ones, so it keeps each address's
    // position in the getifaddrs list.
    for (const ifaddrs* it = list; it != nullptr; it = it->ifa_next, ++order) {
        if (it->ifa_addr == nullptr || it->ifa_addr->sa_family != AF_INET) continue;
        if (!(it->ifa_flags & IFF_UP) || (it->ifa_flags & IFF_LOOPBACK)) continue;
        const auto* in = reinterpret_cast<const sockaddr_in*>(it->ifa_addr);
        const int rank = private_rank(ntohl(in->sin_addr.s_addr));
        char text[INET_ADDRSTRLEN] = {};
        if (rank == 0 || ::inet_ntop(AF_INET, &in->sin_addr, text, sizeof text) == nullptr)
            continue;
        // An interface that is up but not running has no carrier.
        found.push_back({rank, !(it->ifa_flags & IFF_RUNNING), order, text});
    }
    ::freeifaddrs(list);
    std::stable_sort(found.begin(), found.end(), [](const Found& a, const Found& b) {
        return std::tie(a.rank, a.no_carrier, a.order) < std::tie(b.rank, b.no_carrier, b.order);
    });
    std::vector<std::string> addresses;
    for (auto& f : found) addresses.push_back(std::move(f.text));
    return addresses;
}

std::vector<std::string> host_name_ipv4_addresses() {
    std::vector<std::string> addresses;
    char name[256] = {};
    // Passing one byte less than the buffer keeps the last zero, so the name stays terminated even
    // if it is truncated.
    if (::gethostname(name, sizeof name - 1) != 0) return addresses;
    addrinfo hints{};
    hints.ai_family = AF_INET;
    hints.ai_socktype = SOCK_STREAM;
    addrinfo* list = nullptr;
    if (::getaddrinfo(name, nullptr, &hints, &list) != 0) return addresses;
    for (addrinfo* it = list; it != nullptr; it = it->ai_next) {
        char text[INET_ADDRSTRLEN] = {};
        const auto* in = reinterpret_cast<const sockaddr_in*>(it->ai_addr);
        if (::inet_ntop(AF_INET, &in->sin_addr, text, sizeof text) != nullptr)
            addresses.emplace_back(text);
    }
    ::freeaddrinfo(list);
    return addresses;
}

}  // namespace vornel::platform
