// The word-group automaton: a trie of the words, completed into a transition table by a
// breadth-first pass over the failure links.
#include "assistant/guards/word_set.h"

#include <algorithm>
#include <deque>

namespace vornel::assistant::detail {

WordSet::WordSet(std::initializer_list<std::span<const std::string_view>> groups) {
    for (const auto& words : groups) {
        for (std::string_view word : words) {
            for (char c : word) {
                std::uint8_t& cls = byte_class_[static_cast<unsigned char>(c)];
                if (cls == 0) cls = static_cast<std::uint8_t>(classes_++);
            }
        }
    }
    constexpr std::uint32_t NONE = ~std::uint32_t{0};
    std::vector<std::uint32_t> child(classes_, NONE);  // the trie's edges, state 0 the root
    found_.push_back(0);
    std::uint32_t group_bit = 1;
    for (const auto& words : groups) {
        for (std::string_view word : words) {
            if (word.empty()) continue;
            std::uint32_t state = 0;
            for (char c : word) {
                const std::size_t edge =
                    state * classes_ + byte_class_[static_cast<unsigned char>(c)];
                if (child[edge] == NONE) {
                    child[edge] = static_cast<std::uint32_t>(found_.size());
                    found_.push_back(0);
                    child.resize(found_.size() * classes_, NONE);
                }
                state = child[edge];
            }
            found_[state] |= group_bit;
            longest_ = std::max(longest_, word.size());
        }
        group_bit <<= 1;
    }

    // Breadth first: a state's failure target is shallower, so its row is complete already.
    next_.assign(found_.size() * classes_, 0);
    std::vector<std::uint32_t> fail(found_.size(), 0);
    std::deque<std::uint32_t> queue;
    for (std::size_t c = 0; c < classes_; ++c) {
        const std::uint32_t to = child[c];
        if (to == NONE) continue;
        next_[c] = to;
        queue.push_back(to);
    }
    while (!queue.empty()) {
        const std::uint32_t state = queue.front();
        queue.pop_front();
        found_[state] |= found_[fail[state]];
        for (std::size_t c = 0; c < classes_; ++c) {
            const std::uint32_t to = child[state * classes_ + c];
            const std::uint32_t via_fail = next_[fail[state] * classes_ + c];
            if (to == NONE) {
                next_[state * classes_ + c] = via_fail;
            } else {
                next_[state * classes_ + c] = to;
                fail[to] = via_fail;
                queue.push_back(to);
            }
        }
    }
    for (std::uint32_t& to : next_) {
        to = static_cast<std::uint32_t>(to * classes_) << 1 | (found_[to] != 0 ? 1u : 0u);
    }
}

std::uint32_t WordSet::scan(std::string_view text, std::uint32_t stop_at) const {
    std::uint32_t entry = 0, groups = 0;
    for (char c : text) {
        entry = step(entry, c);
        if (entry & 1) {
            groups |= found_[(entry >> 1) / classes_];
            if (groups & stop_at) break;
        }
    }
    return groups;
}

std::uint32_t WordSet::find(std::string_view text, std::uint32_t stop_at) const {
    // Each step waits for the one before it, so a long text is scanned as four pieces side by
    // side, each from the start state and running on by the longest word less one byte: a word
    // starting in a piece then ends within what that piece's scan reads, and a scan that starts
    // afresh finds only words that are really there.
    constexpr std::size_t CHAINS = 4;
    const std::size_t piece = (text.size() + CHAINS - 1) / CHAINS;
    if (piece < 4 * longest_) return scan(text, stop_at);
    std::array<std::string_view, CHAINS> parts;
    for (std::size_t k = 0; k < CHAINS; ++k)
        parts[k] = text.substr(k * piece, piece + longest_ - 1);
    const std::size_t common = parts[CHAINS - 1].size();  // the last piece is the shortest
    std::array<std::uint32_t, CHAINS> entry{};
    std::uint32_t groups = 0;
    for (std::size_t i = 0; i < common; ++i) {
        std::uint32_t ends = 0;
        for (std::size_t k = 0; k < CHAINS; ++k) {
            entry[k] = step(entry[k], parts[k][i]);
            ends |= entry[k];
        }
        if (ends & 1) {
            for (std::size_t k = 0; k < CHAINS; ++k) {
                if (entry[k] & 1) groups |= found_[(entry[k] >> 1) / classes_];
            }
            if (groups & stop_at) return groups;
        }
    }
    // The rest of the longer pieces, each on from where its chain stands.
    for (std::size_t k = 0; k + 1 < CHAINS && !(groups & stop_at); ++k) {
        std::uint32_t e = entry[k];
        for (char c : parts[k].substr(common)) {
            e = step(e, c);
            if (e & 1) {
                groups |= found_[(e >> 1) / classes_];
                if (groups & stop_at) break;
            }
        }
    }
    return groups;
}

}  // namespace vornel::assistant::detail
