#include "core/digest.h"

#include <gtest/gtest.h>

namespace vornel::core {
namespace {

TEST(Digest, KnownValuesOfEmptyAndUtf8Input) {
    EXPECT_EQ(md5_hex(""), "d41d8cd98f00b204e9800998ecf8427e");
    EXPECT_EQ(sha1_hex(""), "da39a3ee5e6b4b0d3255bfef95601890afd80709");
    EXPECT_EQ(sha256_hex(""), "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855");
    EXPECT_EQ(md5_hex("abc"), "900150983cd24fb0d6963f7d28e17f72");
    EXPECT_EQ(sha1_hex("abc"), "a9993e364706816aba3e25717850c26c9cd0d89d");
    EXPECT_EQ(sha256_hex("abc"),
              "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad");
    // Bytes, not code points: "牌位" is six UTF-8 bytes, and a NUL inside counts.
    EXPECT_EQ(sha1_hex("\xe7\x89\x8c\xe4\xbd\x8d"), "192333456a4f3d9706204c77f043a71e981ed94e");
    EXPECT_NE(sha256_hex(std::string_view("a\0b", 3)), sha256_hex("ab"));
}

}  // namespace
}  // namespace vornel::core
