// Which peers the phone service answers: private and loopback addresses only, after the IANA
// special-purpose registries' "not globally reachable" entries. 100.64.0.0/10 (shared address
// space, carrier NAT) is reachable from outside the premises and does not count.
#include "mobile/mobile_server.h"

#include <arpa/inet.h>

#include <array>
#include <cstdint>
#include <cstring>

namespace vornel::mobile {

namespace {

struct Net4 {
    const char* address;
    int prefix;
};
struct Net6 {
    const char* address;
    int prefix;
};

constexpr std::array<Net4, 13> PRIVATE_V4 = {{
    {"0.0.0.0", 8},
    {"10.0.0.0", 8},
    {"127.0.0.0", 8},
    {"169.254.0.0", 16},
    {"172.16.0.0", 12},
    {"192.0.0.0", 24},
    {"192.0.2.0", 24},
    {"192.168.0.0", 16},
    {"198.18.0.0", 15},
    {"198.51.100.0", 24},
    {"203.0.113.0", 24},
    {"240.0.0.0", 4},
    {"255.255.255.255", 32},
}};
// Globally reachable inside the blocks above.
constexpr std::array<Net4, 2> PUBLIC_V4_EXCEPTIONS = {{{"192.0.0.9", 32}, {"192.0.0.10", 32}}};

constexpr std::array<Net6, 9> PRIVATE_V6 = {{
    {"::1", 128},
    {"::", 128},
    {"64:ff9b:1::", 48},
    {"100::", 64},
    {"2001::", 23},
    {"2001:db8::", 32},
    {"2002::", 16},
    {"fc00::", 7},
    {"fe80::", 10},
}};
constexpr std::array<Net6, 6> PUBLIC_V6_EXCEPTIONS = {{
    {"2001:1::1", 128},
    {"2001:1::2", 128},
    {"2001:3::", 32},
    {"2001:4:112::", 48},
    {"2001:20::", 28},
    {"2001:30::", 28},
}};

bool in_net(const std::uint8_t* address, const std::uint8_t* net, int prefix) {
    for (int bit = 0; bit < prefix; ++bit) {
        const int byte = bit / 8;
        const int mask = 0x80 >> (bit % 8);
        if ((address[byte] & mask) != (net[byte] & mask)) return false;
    }
    return true;
}

// A table's networks as bytes, parsed once.
struct ParsedNet {
    std::uint8_t net[16] = {};
    int prefix = 0;
};

template <std::size_t N, class Net>
std::array<ParsedNet, N> parse_table(const std::array<Net, N>& table, int family) {
    std::array<ParsedNet, N> parsed{};
    for (std::size_t i = 0; i < N; ++i) {
        if (::inet_pton(family, table[i].address, parsed[i].net) != 1) continue;
        parsed[i].prefix = table[i].prefix;
    }
    return parsed;
}

template <std::size_t N>
bool in_any(const std::uint8_t* address, const std::array<ParsedNet, N>& table) {
    for (const auto& entry : table)
        if (entry.prefix > 0 && in_net(address, entry.net, entry.prefix)) return true;
    return false;
}

// Every request of the front asks: the tables' texts are parsed on the first call only.
bool private_v4(const std::uint8_t* a) {
    static const auto networks = parse_table(PRIVATE_V4, AF_INET);
    static const auto exceptions = parse_table(PUBLIC_V4_EXCEPTIONS, AF_INET);
    return in_any(a, networks) && !in_any(a, exceptions);
}

bool private_v6(const std::uint8_t* a) {
    static const auto networks = parse_table(PRIVATE_V6, AF_INET6);
    static const auto exceptions = parse_table(PUBLIC_V6_EXCEPTIONS, AF_INET6);
    return in_any(a, networks) && !in_any(a, exceptions);
}

}  // namespace

bool MobileServerCore::_client_allowed(std::string_view ip) {
    std::string text(ip.substr(0, ip.find('%')));
    if (text.find('\0') != std::string::npos) return false;
    std::uint8_t v4[4];
    if (::inet_pton(AF_INET, text.c_str(), v4) == 1) return private_v4(v4);
    std::uint8_t v6[16];
    if (::inet_pton(AF_INET6, text.c_str(), v6) != 1) return false;
    static constexpr std::uint8_t MAPPED_PREFIX[12] = {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0xff, 0xff};
    if (std::memcmp(v6, MAPPED_PREFIX, 12) == 0) return private_v4(v6 + 12);
    return private_v6(v6);
}

}  // namespace vornel::mobile
