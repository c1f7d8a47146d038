// A multi-pattern substring finder (Aho-Corasick over UTF-8 bytes) for the knowledge search:
// one pass over a text tells which of a fixed set of phrases occur in it anywhere. On
// well-formed UTF-8 a byte match is always a match of whole characters, so the answer is the
// same as testing each phrase with a substring search.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace vornel::assistant::knowledge::detail {

class PhraseAutomaton {
  public:
    // Phrases must be distinct and non-empty; a phrase's id is its index.
    explicit PhraseAutomaton(const std::vector<std::string>& phrases);

    // Appends to hits the id of every phrase that occurs in text and is not yet marked in
    // seen (sized to the phrase count), marking it. seen must hold only marks made by
    // earlier calls of this function (the scan stops along a chain at the first mark).
    void scan(std::string_view text, std::vector<std::uint8_t>& seen, std::vector<int>& hits) const;

    std::size_t size() const { return count_; }

  private:
    struct Node {
        std::vector<std::pair<unsigned char, int>> next;  // sorted by byte
        int fail = 0;
        int pattern = -1;  // the phrase ending here
        int dict = -1;     // the nearest node along the fail chain that ends a phrase
    };
    int step(int state, unsigned char byte) const;
    int child(int state, unsigned char byte) const;

    std::vector<Node> nodes_;
    std::array<int, 256> root_{};  // the root's moves, complete
    std::size_t count_ = 0;
};

}  // namespace vornel::assistant::knowledge::detail
