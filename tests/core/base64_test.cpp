#include "core/base64.h"

#include <gtest/gtest.h>

namespace vornel::core {
namespace {

TEST(Base64, EncodesWithPaddingAndNoLineBreaks) {
    EXPECT_EQ(base64_encode(""), "");
    EXPECT_EQ(base64_encode("A"), "QQ==");
    EXPECT_EQ(base64_encode("AB"), "QUI=");
    EXPECT_EQ(base64_encode("ABC"), "QUJD");
    EXPECT_EQ(base64_encode(std::string("\xff\xfe\x00", 3)), "//4A");
    EXPECT_EQ(base64_encode(std::string(100, 'x')).find('\n'), std::string::npos);
}

TEST(Base64, RoundTripsEveryByte) {
    std::string all;
    for (int i = 0; i < 256; ++i) all += static_cast<char>(i);
    for (std::size_t n = 0; n < 5; ++n) {
        const std::string bytes = all.substr(0, all.size() - n);
        EXPECT_EQ(base64_decode(base64_encode(bytes)), bytes);
    }
}

// The lenient decode as b64decode does it.
TEST(Base64, DecodesLeniently) {
    struct Case {
        const char* text;
        std::string bytes;
    };
    const Case cases[] = {
        {"", ""},
        {"QUJD", "ABC"},
        {"QQ==", "A"},
        {"QUI=", "AB"},
        {"a b\nc=", "i\xb7"},  // characters outside the alphabet are skipped
        {"QQ==QUJD", "A"},     // decoding stops at the padding that ends a group
        {"QUI=QQ==", "AB"},
        {"====", ""},  // padding before any data is skipped
        {"QQ=x=", std::string("A\x0c", 2)},
        {"QUJDQUJ\nDQUJD", "ABCABCABC"},  // a group split by a skipped character
        {"QUJDQQ==QUJD", "ABCA"},
        {"QUJD=QUJD", "ABCABC"},  // a padding character after a whole group is skipped
    };
    for (const auto& c : cases) {
        EXPECT_EQ(base64_decode(c.text), c.bytes) << c.text;
    }
}

TEST(Base64, RejectsCutShortGroupsWithTheLanguagesMessages) {
    struct Case {
        const char* text;
        const char* message;
    };
    const Case cases[] = {
        {"QQ", "Incorrect padding"},
        {"QQ=", "Incorrect padding"},
        {"QUJDRA", "Incorrect padding"},
        {"Q",
         "Invalid base64-encoded string: number of data characters (1) cannot be 1 more than a "
         "multiple of 4"},
        {"QUJDR",
         "Invalid base64-encoded string: number of data characters (5) cannot be 1 more than a "
         "multiple of 4"},
    };
    for (const auto& c : cases) {
        try {
            base64_decode(c.text);
            ADD_FAILURE() << c.text << " decoded";
        } catch (const Base64Error& e) {
            EXPECT_STREQ(e.what(), c.message) << c.text;
        }
    }
}

// A text handed to the decoder must be ASCII; bytes outside it are skipped only when asked.
TEST(Base64, ATextWithNonAsciiCharactersFailsWhenAsked) {
    EXPECT_EQ(base64_decode("QU\xC3\xA9JD"), "ABC");
    EXPECT_EQ(base64_decode("QUJD\n", NonAscii::fail), "ABC");
    for (const char* text : {"QUJD\xC3\xA9", "\xE5\x9B\xBE", "QUJD\x80"}) {
        try {
            base64_decode(text, NonAscii::fail);
            ADD_FAILURE() << text << " decoded";
        } catch (const Base64Error& e) {
            EXPECT_STREQ(e.what(), "string argument should contain only ASCII characters");
        }
    }
}

}  // namespace
}  // namespace vornel::core
