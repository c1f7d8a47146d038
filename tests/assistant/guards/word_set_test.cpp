// The word-group automaton against a plain substring search per word.
#include "assistant/guards/word_set.h"

#include <gtest/gtest.h>

#include <array>
#include <random>
#include <string>
#include <string_view>
#include <vector>

namespace vornel::assistant::detail {
namespace {

// Words that overlap, nest and share prefixes and suffixes, in bytes and in Chinese.
constexpr std::array<std::string_view, 5> FIRST = {"abab", "bab", "", "打印", "c"};
constexpr std::array<std::string_view, 4> SECOND = {"aba", "印打", "abc", "b\xff"};
constexpr std::array<std::string_view, 1> THIRD = {"babb"};

std::uint32_t naive(std::string_view text) {
    std::uint32_t groups = 0, bit = 1;
    for (const auto& words :
         {std::span<const std::string_view>(FIRST), std::span<const std::string_view>(SECOND),
          std::span<const std::string_view>(THIRD)}) {
        for (std::string_view word : words) {
            if (!word.empty() && text.find(word) != std::string_view::npos) groups |= bit;
        }
        bit <<= 1;
    }
    return groups;
}

TEST(WordSet, AgreesWithASearchPerWord) {
    const WordSet set{FIRST, SECOND, THIRD};
    const std::vector<std::string> pieces = {"a", "b", "c", "打", "印", "\xe6", "\xff", " "};
    std::mt19937 rng(7);
    for (int round = 0; round < 5000; ++round) {
        std::string text;
        // Short texts are scanned in one piece, long ones in pieces side by side.
        const int length = static_cast<int>(round % 2 ? rng() % 12 : rng() % 160);
        for (int k = 0; k < length; ++k) text += pieces[rng() % pieces.size()];
        ASSERT_EQ(set.find(text), naive(text)) << text;
    }
    EXPECT_EQ(set.find(""), 0u);
    EXPECT_EQ(set.find("xbabbx"), 1u | 4u);  // "bab" and "babb"
    EXPECT_EQ(set.find("打\xe5\x8d\xb0打"), 1u | 2u);
}

TEST(WordSet, StopsAtTheAskedGroup) {
    const WordSet set{FIRST, SECOND, THIRD};
    // "c" (first group) comes before "aba"; stopping at the first group leaves the rest unread.
    EXPECT_EQ(set.find("c aba", 1), 1u);
    EXPECT_EQ(set.find("c aba"), 1u | 2u);
    EXPECT_EQ(set.find("aba c", 1), 1u | 2u);
    // A text long enough to be scanned in pieces side by side: the asked group is always in
    // the answer, whichever piece finds its word first.
    const std::string long_text = std::string(100, '-') + "aba" + std::string(100, '-') + "c";
    EXPECT_EQ(set.find(long_text, 1) & 1u, 1u);
    EXPECT_EQ(set.find(long_text, 2) & 2u, 2u);
    EXPECT_EQ(set.find(long_text), 1u | 2u);
    EXPECT_EQ(set.find(std::string(300, '-') + "babb"), 1u | 4u);
}

}  // namespace
}  // namespace vornel::assistant::detail
