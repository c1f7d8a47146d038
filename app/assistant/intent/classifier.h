// The local intent classifier's entry points: one sentence to the title of one knowledge
// entry, several candidate titles for a sentence holding several questions, and the entity
// hints for the cloud model.
//
// classify runs its stages in a fixed order: the hand rules, the long-keyword hit, then the
// model ranking nudged by the page context, and a threshold. Rule and keyword hits need no
// model file; every other sentence needs it, and the model's load failure (IntentModelError)
// passes out unchanged.
//
// The free functions work over the process-wide default (the compiled-in knowledge tables
// and the shipped model file); an IntentClassifier built over other tables and another
// model cache serves the tests and the developer commands. Everything is read-only after
// construction: any number of threads may classify at once.
#pragma once

#include "assistant/intent/knowledge_source.h"
#include "assistant/intent/local_intent.h"
#include "core/json.h"

#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace vornel::assistant::local_intent {

inline constexpr double DEFAULT_MIN_SCORE = 0.28;
inline constexpr int DEFAULT_MULTI_LIMIT = 3;

// The result of classify. `rule` is true on rule and keyword hits, false on model hits;
// only model hits carry `second_score`.
struct IntentHit {
    std::string title;
    double score = 0.0;
    bool rule = false;
    std::string second;
    double second_score = 0.0;
    double margin = 0.0;
    bool ambiguous = false;

    // Rule and keyword hits: {title, score, rule, second, margin, ambiguous}; model hits:
    // {title, score, second, second_score, margin, ambiguous}. Reals rounded to 4 places.
    core::Json to_json() const;
};

// One candidate of classify_multi; `score` may exceed 1.0.
struct IntentCandidate {
    std::string title;
    double score = 0.0;

    core::Json to_json() const;  // {title, score}, the score rounded to 4 places
};

// The entity hints: an ordered JSON object with, when not empty and in this order, `quoted`,
// `measures`, `numbers` (lists of texts), `context` (label → text) and `objects` (texts).
using IntentEntities = core::Json;

// The page state the page sends with an assistant call: anything that is not an object is
// no context.
using PageContext = core::Json;

class IntentClassifier {
  public:
    // The tables and the model cache must outlive the classifier.
    IntentClassifier(const KnowledgeSource& source, ModelCache& cache);
    ~IntentClassifier();
    IntentClassifier(const IntentClassifier&) = delete;
    IntentClassifier& operator=(const IntentClassifier&) = delete;

    // The best title for the sentence, or nothing when no stage gives a hit.
    std::optional<IntentHit> classify(std::string_view text, double min_score = DEFAULT_MIN_SCORE,
                                      const PageContext& context = PageContext()) const;
    // Up to limit candidates, highest score first (no page context, no rerank). A negative
    // limit gives the empty list.
    std::vector<IntentCandidate> classify_multi(std::string_view text,
                                                int limit = DEFAULT_MULTI_LIMIT,
                                                double min_score = DEFAULT_MIN_SCORE) const;
    // Never throws for its input.
    IntentEntities extract_entities(std::string_view text,
                                    const PageContext& context = PageContext()) const;

    // The stages, exposed for the tests and the developer commands.
    std::string _rule(std::string_view text) const;
    std::optional<IntentHit> _keyword_hit(std::string_view text) const;
    RankedList _rank(std::string_view text) const;
    RankedList _rerank(RankedList scores, const PageContext& context) const;
    // The model hit classify builds from a reranked list, or nothing below min_score.
    static std::optional<IntentHit> model_hit(const RankedList& reranked, double min_score);

    const KnowledgeSource& source() const { return source_; }

  private:
    struct Prepared;
    struct Pass;
    const Prepared& prepared() const;
    std::optional<IntentHit> keyword_hit(const Pass& pass) const;

    const KnowledgeSource& source_;
    ModelCache& cache_;
    std::unique_ptr<Prepared> prepared_;
};

// The classifier over the compiled-in tables and the shipped model file (_MODEL).
const IntentClassifier& default_classifier();

std::optional<IntentHit> classify(std::string_view text, double min_score = DEFAULT_MIN_SCORE,
                                  const PageContext& context = PageContext());
std::vector<IntentCandidate> classify_multi(std::string_view text, int limit = DEFAULT_MULTI_LIMIT,
                                            double min_score = DEFAULT_MIN_SCORE);
IntentEntities extract_entities(std::string_view text, const PageContext& context = PageContext());

// --- the stages that need no tables of their own

// The hand rules on an already corrected text: a knowledge title, or "".
std::string rule_title(std::string_view value);
std::size_t rule_row_count();
// The hand rules on the text after the source's typo correction (a failing correction
// leaves the text as it is).
std::string _rule(std::string_view text, const KnowledgeSource& source);

// The context hint: the values of the hint keys joined, then _norm.
std::string _context_text(const PageContext& context);
// The page terms of the page kind that `page` and `surface` name, or none.
std::vector<std::string> _page_terms(const PageContext& context);
// Boosts each score by the context and sorts again (stable, highest first). An empty hint or
// an empty list gives the list as it came.
RankedList _rerank(RankedList scores, const PageContext& context);

// page kind → page terms, in the order the page kinds are tested.
extern const std::vector<std::pair<std::string, std::vector<std::string>>> _PAGE_HINTS;

// The clauses of a sentence, in order, each trimmed; pieces normalising to under 2
// characters are dropped.
std::vector<std::string> _split_clauses(std::string_view text);

}  // namespace vornel::assistant::local_intent
