// One pass over a text that tells which of a fixed set of words occur in it (Aho-Corasick
// over UTF-8 bytes, as a complete transition table over the bytes the words use). On
// well-formed UTF-8 a byte match is a match of whole characters, and on any bytes it is
// what a plain substring test finds, so it stands in for one substring test per word.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace vornel::assistant::commands::detail {

// A set of word ids, one bit each, for at most MAX_WORDS words (kept inline: one per call).
class WordBits {
  public:
    static constexpr std::size_t MAX_WORDS = 1024;
    void set(std::size_t id) { bits_[id / 64] |= std::uint64_t{1} << (id % 64); }
    bool test(std::size_t id) const { return (bits_[id / 64] >> (id % 64)) & 1U; }
    bool intersects(const WordBits& other) const {
        for (std::size_t i = 0; i < WORDS; ++i) {
            if (bits_[i] & other.bits_[i]) return true;
        }
        return false;
    }

  private:
    static constexpr std::size_t WORDS = MAX_WORDS / 64;
    std::array<std::uint64_t, WORDS> bits_{};
};

class WordFinder {
  public:
    // Words must be distinct and non-empty; a word's id is its index.
    explicit WordFinder(const std::vector<std::string>& words);

    // The ids of every word that occurs in text.
    WordBits scan(std::string_view text) const;
    std::size_t size() const { return count_; }

  private:
    std::size_t count_ = 0;
    std::size_t max_length_ = 1;  // bytes of the longest word
    std::size_t classes_ = 1;     // byte classes; class 0 is every byte no word uses
    std::uint8_t byte_class_[256] = {};
    // Row of the state plus the byte's class gives the next state's entry: its row offset
    // (state * classes_) shifted left by one, with the low bit set when words end there.
    std::vector<std::uint32_t> next_;
    std::vector<std::vector<int>> output_;  // per state: the words ending there
};

}  // namespace vornel::assistant::commands::detail
