// Standard base64 (RFC 4648 alphabet, "=" padding), as the dynamic language's b64encode and
// b64decode do it.
#pragma once

#include <stdexcept>
#include <string>
#include <string_view>

namespace vornel::core {

// Text that is not base64. The message is the one the dynamic language gives
// ("Incorrect padding", "Invalid base64-encoded string: ...").
struct Base64Error : std::runtime_error {
    using std::runtime_error::runtime_error;
};

// No line breaks.
std::string base64_encode(std::string_view bytes);

// What the decode does with a byte outside ASCII. Bytes are skipped like any other character
// outside the alphabet; a text (not bytes) handed to the dynamic language's decoder fails
// instead, with "string argument should contain only ASCII characters".
enum class NonAscii { skip, fail };

// The lenient decode (b64decode without validate): characters outside the alphabet are
// skipped, decoding stops at the padding that ends a group, and a final group that is cut
// short throws Base64Error.
std::string base64_decode(std::string_view text, NonAscii non_ascii = NonAscii::skip);

}  // namespace vornel::core
