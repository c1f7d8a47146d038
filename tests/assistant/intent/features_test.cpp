// The n-gram hash and the feature counts.
#include "assistant/intent/local_intent.h"

#include <gtest/gtest.h>

namespace vornel::assistant::local_intent {
namespace {

TEST(Bucket, HashesCodePointsNotBytes) {
    EXPECT_EQ(_bucket("a", 384), 172);
    EXPECT_EQ(_bucket("abc", 384), 11);
    EXPECT_EQ(_bucket("打", 384), 290);  // its three UTF-8 bytes would give 25
    EXPECT_EQ(_bucket(std::u32string_view(U"\xe6\x89\x93"), 384), 25);
    EXPECT_EQ(_bucket("打印", 384), 150);
    EXPECT_EQ(_bucket("a", 1), 0);
    // The hash itself, before the modulus: 0xe40c292c for "a".
    EXPECT_EQ(_bucket("a", std::int64_t{1} << 32), 0xe40c292c);
}

TEST(Features, CountsOneTwoAndThreeGramsInFirstOccurrenceOrder) {
    EXPECT_TRUE(_features("", 384).empty());
    EXPECT_TRUE(_features(" ，！", 384).empty());
    EXPECT_EQ(_features("A", 384), (FeatureCounts{{172, 1}}));
    EXPECT_EQ(_features("打印", 384), (FeatureCounts{{290, 1}, {_bucket("印", 384), 1}, {150, 1}}));
    // Normalised first: "A a-A" is "aaa".
    EXPECT_EQ(_features("A a-A", 384),
              (FeatureCounts{{172, 3}, {_bucket("aa", 384), 2}, {_bucket("aaa", 384), 1}}));
}

TEST(Features, GramsSharingABucketAddUpAtTheFirstPlace) {
    // With one bucket everything lands in bucket 0: 3L - 3 grams for L = 4.
    EXPECT_EQ(_features("abcd", 1), (FeatureCounts{{0, 9}}));
    // With two buckets the order is that of first occurrence, not of bucket index.
    const FeatureCounts counts = _features("abcd", 2);
    ASSERT_EQ(counts.size(), 2u);
    EXPECT_EQ(counts[0].first, _bucket("a", 2));
    EXPECT_EQ(counts[0].second + counts[1].second, 9);
}

}  // namespace
}  // namespace vornel::assistant::local_intent
