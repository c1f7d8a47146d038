/*
 * Draws bytes from OpenSSL's RAND_bytes and builds a hex UUID and a URL-safe token from them.
 */
#include "core/random.h"

#include "core/base64.h"

#include <openssl/rand.h>

#include <climits>
#include <stdexcept>

namespace vornel::core {

std::string secure_random_bytes(std::size_t n) {
    std::string bytes(n, '\0');
    if (n == 0) return bytes;
    // RAND_bytes takes an int count, so sizes above INT_MAX throw rather than being truncated.
    if (n > static_cast<std::size_t>(INT_MAX) ||
        RAND_bytes(reinterpret_cast<unsigned char*>(bytes.data()), static_cast<int>(n)) != 1)
        throw std::runtime_error("secure random source failed");
    return bytes;
}

std::string uuid4_hex() {
    std::string bytes = secure_random_bytes(16);
    // Sets the high nibble of byte 6 to 4 (the version) and the top two bits of byte 8 to 10 (the
    // RFC 4122 variant).
    bytes[6] = static_cast<char>((static_cast<unsigned char>(bytes[6]) & 0x0F) | 0x40);
    bytes[8] = static_cast<char>((static_cast<unsigned char>(bytes[8]) & 0x3F) | 0x80);
    static constexpr char HEX[] = "0123456789abcdef";
    std::string out;
    out.reserve(32);
    for (const char c : bytes) {
        const auto b = static_cast<unsigned char>(c);
        out.push_back(HEX[b >> 4]);
        out.push_back(HEX[b & 0x0F]);
    }
    return out;
}

std::string token_urlsafe(std::size_t n) {
    std::string text = base64_encode(secure_random_bytes(n));
    while (!text.empty() && text.back() == '=') text.pop_back();
    for (char& c : text) {
        if (c == '+') c = '-';
        else if (c == '/') c = '_';
    }
    return text;
}

}  // namespace vornel::core
