// The QR code as an SVG data URL: drawn by rsvg-convert and read back by zbarimg it gives the
// phone link; its units, squares and pieces as the desktop page receives them.
#include "core/base64.h"
#include "core/fs.h"
#include "core/regex.h"
#include "mobile/qr.h"
#include "support/component.h"
#include "support/temp_dir.h"

#include <gtest/gtest.h>
#include <qrcodegen.hpp>

#include <cstdio>
#include <set>

namespace vornel::mobile {
namespace {

namespace fs = std::filesystem;

// Every result of qr_svg_data_url must begin with this header; svg_of strips it to reach the
// base64 payload.
constexpr std::string_view PREFIX = "data:image/svg+xml;base64,";

// A URL without the prefix records a non-fatal failure, but it is still decoded from the same
// offset so the rest of the test runs and reports its own failures.
std::string svg_of(const std::string& data_url) {
    EXPECT_TRUE(data_url.starts_with(PREFIX)) << data_url.substr(0, 40);
    return core::base64_decode(data_url.substr(PREFIX.size()));
}

// Returns everything the command wrote to stdout. If popen fails the result is empty, and the exit
// status is never looked at, so callers judge success by the output or by the files the command
// made.
std::string run(const std::string& command) {
    std::string out;
    if (FILE* pipe = ::popen(command.c_str(), "r")) {
        char buf[4096];
        // fread returns 0 at end of stream or on a read error, which ends the loop; each chunk of
        // up to 4096 bytes is appended as it arrives.
        for (std::size_t n; (n = std::fread(buf, 1, sizeof buf, pipe)) > 0;) out.append(buf, n);
        ::pclose(pipe);
    }
    return out;
}

TEST(QrCode, ReadsBackAsThePhoneLink) {
    // Both external tools are looked for at fixed paths; if either is missing, the test is
    // reported as lacking a component instead of failing.
    VORNEL_REQUIRE_COMPONENT(::access("/usr/bin/rsvg-convert", X_OK) == 0,
                             "rsvg-convert (Debian librsvg2-bin) is not installed");
    VORNEL_REQUIRE_COMPONENT(::access("/usr/bin/zbarimg", X_OK) == 0,
                             "zbarimg (Debian zbar-tools) is not installed");
    vornel::test::TempDir dir{"qr"};
    // The second link has a longer path and two fragment values, so the two links may give symbols
    // of different versions.
    const std::vector<std::string> links = {
        "http://192.168.1.20:8765/m#t=Ab-_0123456789xyzA",
        "http://10.0.0.5:8765/capture#t=Ab-_0123456789xyzA&sid=q-W_e1234Rt",
    };
    for (std::size_t i = 0; i < links.size(); ++i) {
        SCOPED_TRACE(links[i]);
        const fs::path svg = dir / ("code" + std::to_string(i) + ".svg");
        const fs::path png = dir / ("code" + std::to_string(i) + ".png");
        // The decoded SVG goes to disk because the external tools read files, not data URLs.
        core::atomic_write_file(svg, svg_of(qr_svg_data_url(links[i])));
        // -z 8 draws each SVG unit as eight pixels. Stderr is merged into the captured output so
        // it does not reach the test log; the only check is that the PNG exists afterwards.
        run("rsvg-convert -z 8 -o '" + png.string() + "' '" + svg.string() + "' 2>&1");
        ASSERT_TRUE(fs::exists(png));
        // --raw prints just the decoded text followed by a newline, so the pass condition is the
        // exact link plus "\n".
        EXPECT_EQ(run("zbarimg --quiet --raw '" + png.string() + "' 2>/dev/null"), links[i] + "\n");
    }
}

TEST(QrCode, UnitsSquaresAndPieces) {
    const std::string text = "http://a.b/m#t=abcde";  // 20 bytes: version 2, 25 modules
    const auto symbol = qrcodegen::QrCode::encodeText(text.c_str(), qrcodegen::QrCode::Ecc::MEDIUM);
    // The expected layout below is built from this 25-module symbol, so the size is pinned before
    // anything is compared.
    ASSERT_EQ(symbol.getSize(), 25);
    const std::string svg = svg_of(qr_svg_data_url(text));
    // With the default border of 2 on each side, the canvas is 25 + 2 + 2 = 29 units, and a white
    // rect covers all of it as the background.
    const std::string head =
        R"(<svg xmlns="http://www.w3.org/2000/svg" width="29" height="29" viewBox="0 0 29 29" )"
        R"(shape-rendering="crispEdges"><rect width="29" height="29" fill="#ffffff"/>)";
    EXPECT_TRUE(svg.starts_with(head)) << svg.substr(0, 200);
    EXPECT_TRUE(svg.ends_with("</svg>"));
    // The SVG must come out on a single line, with no newline anywhere.
    EXPECT_EQ(svg.find('\n'), std::string::npos);

    // Rebuilds the body row by row (y outer, x inner). Each dark module at (x, y) becomes one 1×1
    // rect shifted by the border of 2, so module (0,0) lands at (2,2); light modules draw nothing.
    // The order must match the SVG byte for byte.
    std::string expected;
    for (int y = 0; y < 25; ++y)
        for (int x = 0; x < 25; ++x)
            if (symbol.getModule(x, y))
                expected += "<rect x=\"" + std::to_string(x + 2) + "\" y=\"" +
                            std::to_string(y + 2) + R"(" width="1" height="1" fill="#0f172a"/>)";
    EXPECT_EQ(svg, head + expected + "</svg>");

    // Border and colours as passed.
    const std::string custom = svg_of(qr_svg_data_url(text, 0, "red", "rgb(1,2,3)"));
    // Here the arguments are the text, a border of 0, the dark colour and then the light colour.
    // The canvas shrinks to 25, the light colour fills the background rect and the dark colour
    // fills the modules.
    EXPECT_TRUE(custom.find(R"(viewBox="0 0 25 25")") != std::string::npos);
    EXPECT_TRUE(custom.find(R"x(<rect width="25" height="25" fill="rgb(1,2,3)"/>)x") !=
                std::string::npos);
    // The top-left finder pattern always has a dark corner module, so with no border a red rect
    // must sit at (0,0).
    EXPECT_TRUE(custom.find(R"(<rect x="0" y="0" width="1" height="1" fill="red"/>)") !=
                std::string::npos);
}

TEST(QrCode, TooLongForAnyVersionIsEmpty) {
    // Text that fits no version gives an empty string rather than an exception.
    EXPECT_EQ(qr_svg_data_url(std::string(3000, 'x')), "");
    EXPECT_NE(qr_svg_data_url(std::string(2331, 'x')), "");  // the largest at MEDIUM, bytes
}

}  // namespace
}  // namespace vornel::mobile
