/*
 * Checks the random helpers by the shape of what they return: exact byte counts, distinct results
 * across calls, and the alphabet and fixed bits of generated ids and tokens. Two equal 16-byte
 * draws, or a repeat among 200 ids, would point at a broken source rather than chance.
 */
#include "core/random.h"

#include <gtest/gtest.h>

#include <set>

namespace vornel::core {
namespace {

TEST(SecureRandom, GivesTheAskedLengthAndDiffersBetweenCalls) {
    EXPECT_EQ(secure_random_bytes(0).size(), 0u);
    EXPECT_EQ(secure_random_bytes(33).size(), 33u);
    EXPECT_NE(secure_random_bytes(16), secure_random_bytes(16));
}

TEST(Uuid4Hex, IsVersionFourVariantOneHex) {
    std::set<std::string> seen;
    for (int i = 0; i < 200; ++i) {
        const std::string id = uuid4_hex();
        ASSERT_EQ(id.size(), 32u);
        EXPECT_EQ(id.find_first_not_of("0123456789abcdef"), std::string::npos);
        // In 32 hex digits with no dashes, index 12 is the version nibble. Index 16 carries the
        // variant bits, where 8, 9, a or b means variant one.
        EXPECT_EQ(id[12], '4');
        EXPECT_NE(std::string("89ab").find(id[16]), std::string::npos) << id;
        seen.insert(id);
    }
    EXPECT_EQ(seen.size(), 200u);
}

TEST(TokenUrlsafe, IsUnpaddedUrlSafeBase64OfTheAskedBytes) {
    // 10 bytes give 14 characters (ceil(10 * 4 / 3) without padding), 3 give 4.
    EXPECT_EQ(token_urlsafe(10).size(), 14u);
    EXPECT_EQ(token_urlsafe(3).size(), 4u);
    // Zero bytes must give an empty token, not padding or a lone character.
    EXPECT_EQ(token_urlsafe(0), "");
    for (int i = 0; i < 200; ++i) {
        const std::string token = token_urlsafe(10);
        EXPECT_EQ(token.find_first_not_of(
                      "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789-_"),
                  std::string::npos)
            << token;
    }
}

}  // namespace
}  // namespace vornel::core
