// The image of a print: the page's data URI decoded by the image layer (JPEG, PNG or WebP) and
// flattened onto white, ready for the device context.
#pragma once

#include "core/json.h"
#include "platform/spooler.h"

#include <memory>
#include <stdexcept>
#include <string_view>

namespace vornel::printing {

// Data that is not an image the print can use; the text is the user's message.
struct ImageError : std::runtime_error {
    using std::runtime_error::runtime_error;
};

// Images with more pixels than this are refused from their header, before they are decoded
// (decompression bombs).
inline constexpr long long MAX_IMAGE_PIXELS = 2LL * 89'478'485;

// The data after the first comma of the URI (up to a second comma), base64-decoded.
std::string data_uri_payload(const core::Json& data_uri);

// Decodes the bytes; transparent parts become white (alpha blended onto white as the
// image library pastes through a mask).
std::shared_ptr<platform::OpaqueImage> decode_image(std::string_view bytes);

}  // namespace vornel::printing
