#include "assistant/commands/word_finder.h"

#include <deque>
#include <stdexcept>

namespace vornel::assistant::commands::detail {

WordFinder::WordFinder(const std::vector<std::string>& words) : count_(words.size()) {
    for (const std::string& w : words) {
        if (w.empty()) throw std::invalid_argument("WordFinder: empty word");
        for (unsigned char b : w) {
            if (byte_class_[b] == 0) byte_class_[b] = static_cast<std::uint8_t>(classes_++);
            if (classes_ > 255) throw std::invalid_argument("WordFinder: too many byte classes");
        }
    }
    // The trie, with 0 meaning "no child" while it is built (the root is never a child).
    std::vector<std::vector<std::uint32_t>> child(1, std::vector<std::uint32_t>(classes_, 0));
    output_.assign(1, {});
    for (std::size_t id = 0; id < words.size(); ++id) {
        std::uint32_t state = 0;
        for (unsigned char b : words[id]) {
            std::uint32_t& c = child[state][byte_class_[b]];
            if (c == 0) {
                c = static_cast<std::uint32_t>(child.size());
                child.emplace_back(classes_, 0);
                output_.emplace_back();
            }
            state = child[state][byte_class_[b]];
        }
        output_[state].push_back(static_cast<int>(id));
    }
    // Complete transitions and fail links, breadth first; a state's output takes in its
    // fail state's.
    const std::size_t states = child.size();
    next_.assign(states * classes_, 0);
    std::vector<std::uint32_t> fail(states, 0);
    std::deque<std::uint32_t> queue;
    for (std::size_t c = 0; c < classes_; ++c) {
        next_[c] = child[0][c];
        if (child[0][c] != 0) queue.push_back(child[0][c]);
    }
    while (!queue.empty()) {
        const std::uint32_t s = queue.front();
        queue.pop_front();
        const auto& inherited = output_[fail[s]];
        output_[s].insert(output_[s].end(), inherited.begin(), inherited.end());
        for (std::size_t c = 0; c < classes_; ++c) {
            const std::uint32_t t = child[s][c];
            if (t != 0) {
                fail[t] = next_[fail[s] * classes_ + c];
                next_[s * classes_ + c] = t;
                queue.push_back(t);
            } else {
                next_[s * classes_ + c] = next_[fail[s] * classes_ + c];
            }
        }
    }
}

WordBits WordFinder::scan(std::string_view text) const {
    WordBits found(count_);
    std::uint32_t state = 0;
    const std::uint32_t* next = next_.data();
    const std::size_t k = classes_;
    for (unsigned char b : text) {
        state = next[state * k + byte_class_[b]];
        const auto& out = output_[state];
        if (!out.empty()) {
            for (int id : out) found.set(static_cast<std::size_t>(id));
        }
    }
    return found;
}

}  // namespace vornel::assistant::commands::detail
