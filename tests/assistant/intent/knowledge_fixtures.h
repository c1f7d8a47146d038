// Knowledge sources for the intent tests: fixture tables, and one that cannot be reached.
#pragma once

#include "assistant/intent/knowledge_source.h"
#include "core/text.h"

#include <stdexcept>
#include <utility>

namespace vornel::test {

using assistant::local_intent::KnowledgeEntry;
using assistant::local_intent::KnowledgeSource;
using assistant::local_intent::TextMap;

// Serves entries, typos and aliases held in memory, so tests can pick exactly the tables a stage
// sees.
class FixtureKnowledge final : public KnowledgeSource {
  public:
    // Aliases are put in longest-first order here, once, so aliases_longest_first can return the
    // stored map as the interface expects.
    explicit FixtureKnowledge(std::vector<KnowledgeEntry> entries = {}, TextMap typos = {},
                              TextMap aliases = {})
        : entries_(std::move(entries)),
          typos_(std::move(typos)),
          aliases_(assistant::local_intent::order_aliases_longest_first(aliases)) {}

    const std::vector<KnowledgeEntry>& knowledge() const override { return entries_; }
    const TextMap& aliases_longest_first() const override { return aliases_; }
    std::string correct_typos(std::string_view text) const override {
        std::string out(text);
        // Each typo row is applied to the result of the rows before it, so an earlier row's output
        // can be changed by a later one.
        for (const auto& [wrong, right] : typos_) out = core::replace(out, wrong, right);
        return out;
    }

  private:
    std::vector<KnowledgeEntry> entries_;
    TextMap typos_;
    TextMap aliases_;
};

// Every accessor throws, standing for a knowledge base that fails. Tests use it to check what each
// stage does without its tables.
class UnreachableKnowledge final : public KnowledgeSource {
  public:
    const std::vector<KnowledgeEntry>& knowledge() const override { fail(); }
    const TextMap& aliases_longest_first() const override { fail(); }
    std::string correct_typos(std::string_view) const override { fail(); }

  private:
    // [[noreturn]] lets the overrides that return values end with this call alone.
    [[noreturn]] static void fail() {
        throw std::runtime_error("knowledge base cannot be reached");
    }
};

}  // namespace vornel::test
