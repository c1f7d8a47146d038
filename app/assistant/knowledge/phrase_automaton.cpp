/*
 * Builds an Aho-Corasick automaton over the bytes of a fixed phrase list, then reports which
 * phrases occur in a text. The constructor lays the phrases into a trie, with the root's moves in
 * a full 256-entry array and other nodes' moves in byte-sorted vectors. It then fills in the fail
 * and dictionary links breadth first. scan walks the text once through step and follows each
 * reached node's dictionary chain to collect phrase ids, and the caller's seen marks keep a phrase
 * from being reported twice across calls.
 */
#include "assistant/knowledge/phrase_automaton.h"

#include <algorithm>
#include <deque>

namespace vornel::assistant::knowledge::detail {

int PhraseAutomaton::child(int state, unsigned char byte) const {
    // A zero entry means no child, since node 0 is the root itself and no trie edge leads back to
    // it.
    if (state == 0) return root_[byte] > 0 ? root_[byte] : -1;
    const auto& next = nodes_[static_cast<std::size_t>(state)].next;
    auto it = std::lower_bound(
        next.begin(), next.end(), byte,
        [](const std::pair<unsigned char, int>& p, unsigned char b) { return p.first < b; });
    return (it != next.end() && it->first == byte) ? it->second : -1;
}

int PhraseAutomaton::step(int state, unsigned char byte) const {
    // Falls back along fail links until some shorter suffix state has a move for the byte. The
    // root's array is complete, so the walk always ends in a valid state, which is 0 when nothing
    // matches.
    while (state != 0) {
        const int c = child(state, byte);
        if (c >= 0) return c;
        state = nodes_[static_cast<std::size_t>(state)].fail;
    }
    return root_[byte];
}

PhraseAutomaton::PhraseAutomaton(const std::vector<std::string>& phrases) : count_(phrases.size()) {
    nodes_.emplace_back();
    root_.fill(0);
    for (std::size_t id = 0; id < phrases.size(); ++id) {
        int state = 0;
        for (unsigned char byte : phrases[id]) {
            int c = child(state, byte);
            if (c < 0) {
                c = static_cast<int>(nodes_.size());
                nodes_.emplace_back();
                if (state == 0) {
                    root_[byte] = c;
                } else {
                    auto& next = nodes_[static_cast<std::size_t>(state)].next;
                    // The byte has no entry yet, so upper_bound gives the slot after every smaller
                    // byte, which keeps next sorted for child's binary search.
                    next.insert(
                        std::upper_bound(next.begin(), next.end(), std::make_pair(byte, -1)),
                        std::make_pair(byte, c));
                }
            }
            state = c;
        }
        nodes_[static_cast<std::size_t>(state)].pattern = static_cast<int>(id);
    }
    // Fail and dictionary links, breadth first.
    std::deque<int> queue;
    for (int byte = 0; byte < 256; ++byte) {
        if (root_[static_cast<std::size_t>(byte)] > 0)
            queue.push_back(root_[static_cast<std::size_t>(byte)]);
    }
    auto children = [&](int state) {
        std::vector<std::pair<unsigned char, int>> out;
        if (state == 0) return out;
        return nodes_[static_cast<std::size_t>(state)].next;
    };
    // Breadth-first order settles every shallower node before its children, so the fail links that
    // step follows and the dict of the fail target are already final when read. Depth-one nodes
    // keep fail 0 and dict -1.
    while (!queue.empty()) {
        const int state = queue.front();
        queue.pop_front();
        for (const auto& [byte, c] : children(state)) {
            const int fail =
                state == 0 ? 0 : step(nodes_[static_cast<std::size_t>(state)].fail, byte);
            Node& node = nodes_[static_cast<std::size_t>(c)];
            node.fail = fail == c ? 0 : fail;
            const Node& f = nodes_[static_cast<std::size_t>(node.fail)];
            node.dict = f.pattern >= 0 ? node.fail : f.dict;
            queue.push_back(c);
        }
    }
}

void PhraseAutomaton::scan(std::string_view text, std::vector<std::uint8_t>& seen,
                           std::vector<int>& hits) const {
    int state = 0;
    for (unsigned char byte : text) {
        state = step(state, byte);
        const Node& node = nodes_[static_cast<std::size_t>(state)];
        // Example: with phrases "ab" (id 0) and "b" (id 1), node "ab" fails to node "b", which
        // ends a phrase, so its dict is "b". Scanning "ab" reaches "ab" on the second byte and
        // appends 0, then 1.
        int x = node.pattern >= 0 ? state : node.dict;
        while (x > 0) {
            const Node& n = nodes_[static_cast<std::size_t>(x)];
            // A marked phrase had its whole chain marked with it.
            if (seen[static_cast<std::size_t>(n.pattern)]) break;
            seen[static_cast<std::size_t>(n.pattern)] = 1;
            hits.push_back(n.pattern);
            x = n.dict;
        }
    }
}

}  // namespace vornel::assistant::knowledge::detail
