// The phrase finder behind the single-pass search: the same phrases as a substring test
// of each, over overlapping phrases of a small alphabet and over multi-byte characters.
#include "assistant/knowledge/phrase_automaton.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <set>
#include <string>
#include <vector>

namespace vornel::assistant::knowledge::detail {
namespace {

// Scans the text once with fresh marks, one per phrase, and sorts the hits so that the order in
// which the finder reports them does not matter for the comparison.
std::vector<int> found(const PhraseAutomaton& finder, const std::string& text) {
    std::vector<std::uint8_t> seen(finder.size(), 0);
    std::vector<int> hits;
    finder.scan(text, seen, hits);
    std::sort(hits.begin(), hits.end());
    return hits;
}

// The reference answer is the index of every phrase that occurs anywhere in the text, each index
// once and in ascending order. For example, with phrases {"he", "e"} and the text "ushers" it
// gives {0, 1}.
std::vector<int> expected(const std::vector<std::string>& phrases, const std::string& text) {
    std::vector<int> out;
    for (std::size_t i = 0; i < phrases.size(); ++i) {
        if (text.find(phrases[i]) != std::string::npos) out.push_back(static_cast<int>(i));
    }
    return out;
}

// Phrases end inside one another, so one position can finish several of them. For "ushers" the
// expected hits are he, she, hers and e, which is {0, 1, 3, 4}. For "打印机" they are all four
// Chinese phrases, {5, 6, 7, 8}.
TEST(PhraseAutomaton, OverlappingPhrasesAndSuffixChains) {
    const std::vector<std::string> phrases = {"he",   "she",    "his",  "hers", "e",
                                              "打印", "打印机", "印机", "机"};
    const PhraseAutomaton finder(phrases);
    for (const std::string text :
         {"ushers", "", "h", "sheshe", "打印机", "印", "他打印了机器", "hishe打印"}) {
        EXPECT_EQ(found(finder, text), expected(phrases, text)) << text;
    }
}

// The fixed seed makes every round repeatable. The alphabet mixes one-byte letters with three-byte
// characters, so a phrase boundary can fall inside either kind.
TEST(PhraseAutomaton, RandomPhrasesAgainstSubstringSearch) {
    std::mt19937 rng(3);
    const std::vector<std::string> alphabet = {"a", "b", "c", "打", "印"};
    auto random_text = [&](int max_len) {
        std::string s;
        const int n = static_cast<int>(rng() % static_cast<unsigned>(max_len + 1));
        for (int i = 0; i < n; ++i) s += alphabet[rng() % alphabet.size()];
        return s;
    };
    for (int round = 0; round < 200; ++round) {
        std::set<std::string> distinct;
        // The set rejects duplicate phrases, and its sorted order fixes which index each phrase
        // gets.
        while (distinct.size() < 12) {
            std::string p = random_text(5);
            if (!p.empty()) distinct.insert(p);
        }
        const std::vector<std::string> phrases(distinct.begin(), distinct.end());
        const PhraseAutomaton finder(phrases);
        for (int t = 0; t < 20; ++t) {
            const std::string text = random_text(30);
            // Two scans into the same marks find each phrase once in all.
            std::vector<std::uint8_t> seen(finder.size(), 0);
            std::vector<int> hits;
            finder.scan(text, seen, hits);
            // The second scan reuses the marks from the first. The result must still equal the
            // unique reference list, so a phrase already marked must not be added to hits again.
            finder.scan(text, seen, hits);
            std::sort(hits.begin(), hits.end());
            ASSERT_EQ(hits, expected(phrases, text)) << text;
        }
    }
}

}  // namespace
}  // namespace vornel::assistant::knowledge::detail
