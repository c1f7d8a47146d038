// Message digests as lower-case hex text (hashlib's hexdigest), over OpenSSL's EVP interface.
// Used for cache file names, download checks and content fingerprints, never for secrets.
#pragma once

#include <string>
#include <string_view>

namespace vornel::core {

std::string md5_hex(std::string_view bytes);
std::string sha1_hex(std::string_view bytes);
std::string sha256_hex(std::string_view bytes);

}  // namespace vornel::core
