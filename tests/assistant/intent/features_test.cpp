// The n-gram hash and the feature counts.
#include "assistant/intent/local_intent.h"

#include "core/text.h"

#include <gtest/gtest.h>

#include <algorithm>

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

TEST(Features, AgreeWithTheBucketOfEveryGramAtAnyDimension) {
    // Repeated grams, a character beyond the Basic Multilingual Plane and grams that share
    // their code points with grams of another size.
    const std::u32string text = U"模板打印abc１２ЖσxyZ打印机驱动𠀀模板𠀀aaa打印打印";
    const std::string value = _norm(core::encode_utf8(text));
    const std::u32string points = core::decode_utf8(value);
    for (std::int64_t dim : {std::int64_t{1}, std::int64_t{3}, std::int64_t{7}, std::int64_t{384},
                             std::int64_t{1000}, std::int64_t{65537}, MAX_DIM}) {
        SCOPED_TRACE(dim);
        FeatureCounts expected;
        for (std::size_t size = 1; size <= 3; ++size) {
            for (std::size_t i = 0; i + size <= points.size(); ++i) {
                const std::int64_t idx = _bucket(std::u32string_view(points).substr(i, size), dim);
                auto it = std::find_if(expected.begin(), expected.end(),
                                       [&](const auto& e) { return e.first == idx; });
                if (it == expected.end()) {
                    expected.emplace_back(idx, 1);
                } else {
                    ++it->second;
                }
            }
        }
        EXPECT_EQ(_features(value, dim), expected);
    }
    EXPECT_THROW(_features("a", 0), std::invalid_argument);
}

}  // namespace
}  // namespace vornel::assistant::local_intent
