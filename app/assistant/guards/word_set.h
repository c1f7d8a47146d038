// Which groups of words occur in a text, in one pass over it. The text guards test a pasted
// 5 KB message against dozens of words; one pass of an Aho-Corasick automaton over the bytes
// replaces one search per word, with exactly the answers of a plain substring search per word
// (byte for byte, so a text that is not valid UTF-8 is compared as it stands).
#pragma once

#include <array>
#include <cstdint>
#include <initializer_list>
#include <span>
#include <string_view>
#include <vector>

namespace vornel::assistant::detail {

class WordSet {
  public:
    // Group i (at most 32) is bit 1 << i of the answers; empty words are skipped.
    explicit WordSet(std::initializer_list<std::span<const std::string_view>> groups);

    // The groups of which a word occurs in the text. The scan ends early, once a group of
    // `stop_at` has been found (never, by default); the answer then holds at least that group.
    std::uint32_t find(std::string_view text, std::uint32_t stop_at = 0) const;

  private:
    std::uint32_t step(std::uint32_t entry, char c) const {
        return next_[(entry >> 1) + byte_class_[static_cast<unsigned char>(c)]];
    }
    std::uint32_t scan(std::string_view text, std::uint32_t stop_at) const;

    std::size_t longest_ = 1;                     // bytes of the longest word
    std::array<std::uint8_t, 256> byte_class_{};  // 0 for bytes that no word holds
    std::size_t classes_ = 1;
    // Per state and class, the next state as (its row's offset << 1) | (1 when words end
    // there): the scan needs no multiplication and looks up found_ only where a word ends.
    std::vector<std::uint32_t> next_;
    std::vector<std::uint32_t> found_;  // per state: the groups of the words ending there
};

}  // namespace vornel::assistant::detail
