// The assistant's built-in knowledge base and its retrieval.
//
// The tables (typo map, alias map, knowledge entries) come from data/knowledge.json, which
// the build compiles into the program; they are parsed once, on first use, and never change.
// Retrieval is by keywords, aliases and phrase weights: a question is normalised, expanded
// with the canonical phrases of the aliases it holds, and every entry is scored by how its
// keys and title meet it. Every list returned refers to the table's own entries.
//
// All operations are pure functions over the constant tables and fail on no text (empty,
// very long or not valid UTF-8); any thread may call them at any time.
#pragma once

#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace vornel::assistant::knowledge {

// One entry of the knowledge base. An entry whose content is not written yet has a title
// only: no keys and an empty answer; every operation accepts it.
struct KnowledgeEntry {
    std::vector<std::string> keys;
    std::string title;
    std::string answer;
};

using TextMap = std::vector<std::pair<std::string, std::string>>;  // ordered, wrong/alias → right

// The three tables, in their stored order (which is behaviour: ties keep table order).
extern const std::vector<KnowledgeEntry>& KNOWLEDGE;
extern const TextMap& TYPO_MAP;
extern const TextMap& ALIASES;

// The text with every typo-map replacement applied, row by row (literal, case-sensitive).
std::string correct_typos(std::string_view text);

// At most limit entries, best score first; equal scores keep table order.
std::vector<const KnowledgeEntry*> search(std::string_view text, int limit = 3);
// The whole text, then each clause: at most two entries per part, no title twice.
std::vector<const KnowledgeEntry*> search_multi(std::string_view text, int limit = 5);
// "【title】answer" lines of search_multi(text, 5), cut to max_chars code points.
std::string prompt_text(std::string_view text, int max_chars = 3000);
// The answer of an exact key, else of the longest contained key of 5 or more characters.
std::string answer_if_confident(std::string_view text);
// The answer of the best search entry, or the empty text.
std::string answer(std::string_view text);
// search_multi entries, else at most the one entry the intent classifier names.
std::vector<const KnowledgeEntry*> related(std::string_view text, int limit = 3);

// The local intent classifier that related() falls back on. Its model lives in another
// library, which registers its classify here; until then the fall-back finds nothing.
// The classifier may throw: related() treats any failure as no hit.
struct IntentHitTitle {
    std::string title;
};
using IntentClassifier = std::function<std::optional<IntentHitTitle>(const std::string& text)>;
void set_intent_classifier(IntentClassifier classifier);  // an empty function unregisters

// Internal steps, exposed for the tests and for the other assistant modules' own checks.
std::string _norm(std::string_view text);
std::string _expand(std::string_view normalised_question);
std::vector<std::string> _query_parts(std::string_view text);

namespace detail {
// The scoring in its plain form, over the raw tables (every key and title normalised
// afresh), for checking the prepared scan against.
std::vector<const KnowledgeEntry*> reference_search(std::string_view text, int limit = 3);
// The score of any entry, of the table or not, for a question.
int score_entry(const KnowledgeEntry& entry, std::string_view text);
// The score of the table's entry at the index, by the prepared scan that search runs.
int score_of(std::size_t entry_index, std::string_view text);
}  // namespace detail

}  // namespace vornel::assistant::knowledge
