// The knowledge tables as the local intent classifier and its trainer see them.
//
// The classifier fetches the entries, the alias table and the typo correction from the
// knowledge module on every call and degrades when the module cannot be reached: a source
// may throw from any of its three operations, and each caller says what it does then. The
// compiled-in tables serve the program; tests hand in fixtures or a source that fails.
#pragma once

#include "assistant/knowledge/knowledge.h"

#include <string>
#include <string_view>
#include <vector>

namespace vornel::assistant::local_intent {

using knowledge::KnowledgeEntry;
using knowledge::TextMap;

class KnowledgeSource {
  public:
    virtual ~KnowledgeSource() = default;
    // The entries in table order.
    virtual const std::vector<KnowledgeEntry>& knowledge() const = 0;
    // The alias table ordered by alias length in code points, longest first; aliases of
    // equal length keep their table order.
    virtual const TextMap& aliases_longest_first() const = 0;
    // The text with the typo table applied, row by row.
    virtual std::string correct_typos(std::string_view text) const = 0;
};

// The compiled-in tables (KNOWLEDGE, ALIASES, correct_typos); the alias order is computed once.
const KnowledgeSource& builtin_knowledge();

// The alias rows in the order the expansion applies them (a stable sort by length).
TextMap order_aliases_longest_first(const TextMap& aliases);

}  // namespace vornel::assistant::local_intent
