#include "assistant/commands/word_finder.h"

#include <algorithm>
#include <deque>
#include <stdexcept>

namespace vornel::assistant::commands::detail {

WordFinder::WordFinder(const std::vector<std::string>& words) : count_(words.size()) {
    if (words.size() > WordBits::MAX_WORDS)
        throw std::invalid_argument("WordFinder: too many words");
    for (const std::string& w : words) {
        if (w.empty()) throw std::invalid_argument("WordFinder: empty word");
        max_length_ = std::max(max_length_, w.size());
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
    if (states * classes_ >= (std::size_t{1} << 31))
        throw std::invalid_argument("WordFinder: too many words");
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
    // Premultiplied rows and the output flag, so that the scan needs one load per byte.
    for (std::uint32_t& t : next_) {
        const bool ends = !output_[t].empty();
        t = static_cast<std::uint32_t>((t * classes_) << 1) | (ends ? 1U : 0U);
    }
}

WordBits WordFinder::scan(std::string_view text) const {
    WordBits found;
    const std::uint32_t* next = next_.data();
    const auto* bytes = reinterpret_cast<const unsigned char*>(text.data());
    const auto mark = [&](std::uint32_t row) {
        for (int id : output_[row / classes_]) found.set(static_cast<std::size_t>(id));
    };
    // A long text is read as four parts at once, each from the root, so that the four chains
    // of table loads overlap. Each part but the first starts max_length_ - 1 bytes early, so a
    // word that ends in it is seen whole; the first runs as long as the others, into the
    // second. A part reports only words that occur in it. The last part goes on to the end.
    std::size_t done = 0;
    if (text.size() >= 1024) {
        const std::size_t part = text.size() / 4;
        const std::size_t back = max_length_ - 1;
        const std::size_t steps = part + back;
        const unsigned char* p0 = bytes;
        const unsigned char* p1 = bytes + part - back;
        const unsigned char* p2 = bytes + 2 * part - back;
        const unsigned char* p3 = bytes + 3 * part - back;
        std::uint32_t r0 = 0, r1 = 0, r2 = 0, r3 = 0;
        for (std::size_t step = 0; step < steps; ++step) {
            const std::uint32_t e0 = next[r0 + byte_class_[p0[step]]];
            const std::uint32_t e1 = next[r1 + byte_class_[p1[step]]];
            const std::uint32_t e2 = next[r2 + byte_class_[p2[step]]];
            const std::uint32_t e3 = next[r3 + byte_class_[p3[step]]];
            r0 = e0 >> 1;
            r1 = e1 >> 1;
            r2 = e2 >> 1;
            r3 = e3 >> 1;
            if ((e0 | e1 | e2 | e3) & 1U) {
                if (e0 & 1U) mark(r0);
                if (e1 & 1U) mark(r1);
                if (e2 & 1U) mark(r2);
                if (e3 & 1U) mark(r3);
            }
        }
        done = 4 * part;
        std::uint32_t r = r3;
        for (std::size_t at = done; at < text.size(); ++at) {
            const std::uint32_t entry = next[r + byte_class_[bytes[at]]];
            r = entry >> 1;
            if (entry & 1U) mark(r);
        }
        return found;
    }
    std::uint32_t r = 0;
    for (std::size_t at = done; at < text.size(); ++at) {
        const std::uint32_t entry = next[r + byte_class_[bytes[at]]];
        r = entry >> 1;
        if (entry & 1U) mark(r);
    }
    return found;
}

}  // namespace vornel::assistant::commands::detail
