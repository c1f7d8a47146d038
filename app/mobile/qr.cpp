// The QR symbol comes from qrcodegen; the SVG drawing of it is ours: the page scales the
// picture, so every module is one unit and the edges stay crisp.
#include "mobile/qr.h"

#include "core/base64.h"

#include <fmt/format.h>
#include <qrcodegen.hpp>

namespace vornel::mobile {

std::string qr_svg_data_url(std::string_view text, int border, std::string_view dark,
                            std::string_view light) {
    try {
        const std::string owned(text);
        const qrcodegen::QrCode code =
            qrcodegen::QrCode::encodeText(owned.c_str(), qrcodegen::QrCode::Ecc::MEDIUM);
        const int n = code.getSize();
        const int d = n + 2 * border;
        std::string svg = fmt::format(
            "<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"{0}\" height=\"{0}\" "
            "viewBox=\"0 0 {0} {0}\" shape-rendering=\"crispEdges\">",
            d);
        svg += fmt::format("<rect width=\"{0}\" height=\"{0}\" fill=\"{1}\"/>", d, light);
        for (int y = 0; y < n; ++y)
            for (int x = 0; x < n; ++x)
                if (code.getModule(x, y))
                    svg += fmt::format(
                        "<rect x=\"{}\" y=\"{}\" width=\"1\" height=\"1\" fill=\"{}\"/>",
                        x + border, y + border, dark);
        svg += "</svg>";
        return "data:image/svg+xml;base64," + core::base64_encode(svg);
    } catch (...) {
        // qrcodegen::data_too_long, or anything else the encoding raised: no QR code.
        return "";
    }
}

}  // namespace vornel::mobile
