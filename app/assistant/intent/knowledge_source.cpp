/*
 * Puts the compiled-in knowledge tables behind the KnowledgeSource interface and gives the stable
 * length ordering of alias rows that the expansion applies.
 */
#include "assistant/intent/knowledge_source.h"

#include "core/text.h"

#include <algorithm>

namespace vornel::assistant::local_intent {

TextMap order_aliases_longest_first(const TextMap& aliases) {
    TextMap ordered = aliases;
    // The strict > on code-point length keeps equal-length rows in table order: "ab", "xyz", "cd"
    // become "xyz", "ab", "cd".
    std::stable_sort(ordered.begin(), ordered.end(), [](const auto& a, const auto& b) {
        return core::length(a.first) > core::length(b.first);
    });
    return ordered;
}

namespace {

class BuiltinKnowledge final : public KnowledgeSource {
  public:
    const std::vector<KnowledgeEntry>& knowledge() const override { return knowledge::KNOWLEDGE; }
    const TextMap& aliases_longest_first() const override {
        // Sorted once on the first call; C++ makes the initialisation of a function-local static
        // thread-safe.
        static const TextMap ordered = order_aliases_longest_first(knowledge::ALIASES);
        return ordered;
    }
    std::string correct_typos(std::string_view text) const override {
        return knowledge::correct_typos(text);
    }
};

}  // namespace

const KnowledgeSource& builtin_knowledge() {
    // One instance lives for the whole program, so the returned reference never dangles.
    static const BuiltinKnowledge source;
    return source;
}

}  // namespace vornel::assistant::local_intent
