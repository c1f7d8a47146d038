// The photo hand-over store on the fake clock: the id and image rules, the age limit, the
// removal of expired photos at each store, the store's bounds and the pixel cap read from a photo's header.
#include "core/base64.h"
#include "mobile_fixture.h"

#include <gtest/gtest.h>

#include <chrono>

namespace vornel::mobile::test {
namespace {

using std::chrono::duration;

class CaptureStore : public MobileTest {
  protected:
    // A data URI of exactly n characters.
    static std::string uri_of_length(std::size_t n) {
        std::string uri = "data:image/jpeg;base64,";
        uri.resize(n, 'A');
        return uri;
    }
    void advance(double seconds) { clock.advance(duration<double>(seconds)); }
};

// The 24 header bytes of a PNG and its IHDR chunk, declaring width × height.
std::string png_header(std::uint32_t width, std::uint32_t height) {
    std::string png("\x89PNG\r\n\x1a\n", 8);
    const auto be32 = [&](std::uint32_t v) {
        for (int shift = 24; shift >= 0; shift -= 8) png += static_cast<char>((v >> shift) & 0xFF);
    };
    be32(13);
    png += "IHDR";
    be32(width);
    be32(height);
    png += std::string("\x08\x02\x00\x00\x00", 5);
    be32(0);  // CRC, not checked by a header read
    return png;
}

TEST_F(CaptureStore, IdsAndImages) {
    const std::string photo = "data:image/png;base64,AAAA";
    struct Case {
        Json sid;
        Json image;
        bool stored;
    };
    const Case cases[] = {
        {"s1", photo, true},
        {"", photo, false},
        {" \t\u3000", photo, false},
        {nullptr, photo, false},
        {"s2", "data:text/plain;base64,AA", false},
        {"s3", "DATA:image/png;base64,AA", false},
        {"s4", nullptr, false},
        {"s5", uri_of_length(CAPTURE_MAX_CHARS), true},
        {"s6", uri_of_length(CAPTURE_MAX_CHARS + 1), false},
        {std::string(5000, 'k'), photo, true},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(core->store_capture(c.sid, c.image), c.stored) << c.sid.dump().substr(0, 40);
    }
    EXPECT_EQ(core->take_capture("s1"), photo);
    EXPECT_EQ(core->take_capture("s1"), std::nullopt);  // handed over once
    EXPECT_FALSE(core->take_capture("s6"));
    EXPECT_EQ(core->take_capture(std::string(5000, 'k')), photo);

    // Blanks around the id, on either side.
    EXPECT_TRUE(core->store_capture("  s7 ", photo));
    EXPECT_EQ(core->take_capture("s7"), photo);
    EXPECT_TRUE(core->store_capture("s8", photo));
    EXPECT_EQ(core->take_capture("\ts8 "), photo);

    // A photo of 23,592,942 bytes as image/jpeg is just under the limit; one byte more is over.
    EXPECT_EQ(23 + (23'592'942 + 2) / 3 * 4, 31'457'279);
    EXPECT_EQ(23 + (23'592'943 + 2) / 3 * 4, 31'457'283);
}

TEST_F(CaptureStore, AgeLimitOnTheFakeClock) {
    EXPECT_TRUE(core->store_capture("a", "data:image/png;base64,AA"));
    EXPECT_TRUE(core->store_capture("b", "data:image/png;base64,BB"));
    advance(600);
    EXPECT_EQ(core->take_capture("a"), "data:image/png;base64,AA");  // exactly 600 s: not expired
    advance(1);
    EXPECT_EQ(core->take_capture("b"), std::nullopt);  // 601 s: expired, and gone
    EXPECT_EQ(core->take_capture("b"), std::nullopt);
    EXPECT_TRUE(core->capture_images.empty());

    // A second upload under an id replaces the photo and its time.
    EXPECT_TRUE(core->store_capture("c", "data:image/png;base64,C1"));
    advance(500);
    EXPECT_TRUE(core->store_capture("c", "data:image/png;base64,C2"));
    advance(500);
    EXPECT_EQ(core->take_capture("c"), "data:image/png;base64,C2");
}

// The held text of the store, expired photos included: what the desktop's memory pays.
std::size_t held_chars(const MobileServerCore& core) {
    std::size_t chars = 0;
    for (const auto& [id, entry] : core.capture_images) chars += entry.image.size();
    return chars;
}

TEST_F(CaptureStore, ExpiredPhotosGoAtTheNextStoreAndTheBoundsCountAllThatIsHeld) {
    // Twenty photos of 10 MiB that nobody takes, then twenty more after they expired: the
    // expired ones must not stay beside the new ones (400 MiB in all).
    // (A small PNG's header first, so that the pixel check reads only the start.)
    std::string ten_mib = "data:image/png;base64," + core::base64_encode(png_header(10, 10));
    ten_mib.resize(10 * 1024 * 1024, 'A');
    for (int i = 0; i < 20; ++i)
        ASSERT_TRUE(core->store_capture("old" + std::to_string(i), ten_mib));
    advance(601);
    for (int i = 0; i < 20; ++i) {
        ASSERT_TRUE(core->store_capture("new" + std::to_string(i), ten_mib));
        EXPECT_EQ(core->capture_images.size(), static_cast<std::size_t>(i + 1));
        EXPECT_LE(held_chars(*core), CAPTURE_MAX_HELD_CHARS);
    }
    EXPECT_FALSE(core->take_capture("old0"));

    // Twenty photos at most; a photo under a held id counts instead of the old one.
    core->capture_images.clear();
    for (int i = 0; i < 20; ++i)
        ASSERT_TRUE(core->store_capture("p" + std::to_string(i), "data:image/png;base64,N"));
    EXPECT_FALSE(core->store_capture("one more", "data:image/png;base64,N"));
    EXPECT_TRUE(core->store_capture("p3", "data:image/png;base64,again"));
    EXPECT_EQ(core->take_capture("p3"), "data:image/png;base64,again");
    EXPECT_TRUE(core->store_capture("one more", "data:image/png;base64,N"));
    // A photo exactly 600 seconds old is not expired yet and still counts.
    advance(600);
    EXPECT_FALSE(core->store_capture("later", "data:image/png;base64,N"));
    advance(1);
    EXPECT_TRUE(core->store_capture("later", "data:image/png;base64,N"));
    EXPECT_EQ(core->capture_images.size(), 1u);

    // 200 MiB of photo text at most: six photos of 30 MiB fit, a seventh does not.
    core->capture_images.clear();
    for (int i = 0; i < 6; ++i)
        ASSERT_TRUE(
            core->store_capture("big" + std::to_string(i), uri_of_length(CAPTURE_MAX_CHARS)));
    EXPECT_FALSE(core->store_capture("big6", uri_of_length(CAPTURE_MAX_CHARS)));
    EXPECT_TRUE(
        core->store_capture("big6", uri_of_length(CAPTURE_MAX_HELD_CHARS - 6 * CAPTURE_MAX_CHARS)));
    EXPECT_EQ(held_chars(*core), CAPTURE_MAX_HELD_CHARS);
    EXPECT_TRUE(core->store_capture("big5", "data:image/png;base64,small"));
}

TEST_F(CaptureStore, PixelCapFromThePhotosHeader) {
    const auto uri = [](const std::string& bytes) {
        return "data:image/png;base64," + core::base64_encode(bytes);
    };
    EXPECT_FALSE(core->store_capture("huge", uri(png_header(20000, 20000))));
    EXPECT_TRUE(core->store_capture("fits", uri(png_header(10000, 12000))));  // at the cap
    EXPECT_FALSE(core->store_capture("over", uri(png_header(10000, 12001))));
    // A JPEG whose frame header comes after 320 KiB of EXIF-like segments is read whole.
    std::string jpeg("\xFF\xD8", 2);
    for (int i = 0; i < 5; ++i) {
        jpeg += std::string("\xFF\xE1\xFF\xFF", 4);
        jpeg += std::string(65533, '\0');
    }
    jpeg += std::string("\xFF\xC0\x00\x11\x08\x4E\x20\x4E\x20\x03", 10);
    jpeg += std::string("\x01\x22\x00\x02\x11\x01\x03\x11\x01", 9);
    EXPECT_FALSE(core->store_capture(
        "huge2", "data:image/jpeg;base64," + core::base64_encode(jpeg + std::string(1000, '\0'))));
    // What the image layer cannot read is not judged here.
    EXPECT_TRUE(core->store_capture(
        "heic", "data:image/heic;base64," + core::base64_encode("....ftypheic")));
    EXPECT_FALSE(core->take_capture("huge"));
    EXPECT_TRUE(core->take_capture("fits"));
}

}  // namespace
}  // namespace vornel::mobile::test
