// The toolkit's one source of unpredictable bytes (the operating system's, through OpenSSL),
// and the random names built on it.
#pragma once

#include <cstddef>
#include <string>

namespace vornel::core {

// n bytes from a cryptographically secure generator. Throws std::runtime_error when the
// generator fails.
std::string secure_random_bytes(std::size_t n);

// A random version-4 UUID as 32 lower-case hex digits without hyphens (uuid4().hex).
std::string uuid4_hex();

// n random bytes as URL-safe Base64 without "=" padding (secrets.token_urlsafe(n)).
std::string token_urlsafe(std::size_t n);

}  // namespace vornel::core
