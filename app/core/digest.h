// Message digests as lower-case hex text (hashlib's hexdigest), over OpenSSL's EVP interface.
// Used for cache file names, download checks and content fingerprints, never for secrets.
#pragma once

#include <memory>
#include <string>
#include <string_view>

namespace vornel::core {

std::string md5_hex(std::string_view bytes);
std::string sha1_hex(std::string_view bytes);
std::string sha256_hex(std::string_view bytes);

// A SHA-256 fed piece by piece (a download hashed while it streams to disk).
class Sha256 {
  public:
    Sha256();
    ~Sha256();
    Sha256(const Sha256&) = delete;
    Sha256& operator=(const Sha256&) = delete;
    void update(std::string_view bytes);
    // The digest of everything fed so far as lower-case hex; the object is then spent.
    std::string hex_digest();

  private:
    struct State;
    std::unique_ptr<State> state_;
};

}  // namespace vornel::core

namespace vornel::core {

// Equality of two byte strings in time that depends only on their lengths, not on where
// they differ (hmac.compare_digest), for comparing secrets.
bool constant_time_equals(std::string_view a, std::string_view b);

}  // namespace vornel::core
