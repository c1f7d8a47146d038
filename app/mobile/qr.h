// The QR code of a link as an SVG data URL, for the desktop page to show (the phone link and
// the photo hand-over's capture link).
#pragma once

#include <string>
#include <string_view>

namespace vornel::mobile {

inline constexpr const char* QR_DARK = "#0f172a";
inline constexpr const char* QR_LIGHT = "#ffffff";

// "data:image/svg+xml;base64," and the SVG of the QR symbol of text (error correction
// MEDIUM): one unit per module, a light quiet zone of border modules, one square per dark
// module. "" when no symbol can be made (a text too long for any QR version).
std::string qr_svg_data_url(std::string_view text, int border = 2, std::string_view dark = QR_DARK,
                            std::string_view light = QR_LIGHT);

}  // namespace vornel::mobile
