// The classifier's entry points and its result records.
#include "assistant/intent/classifier.h"

#include "core/pyvalue.h"

namespace vornel::assistant::local_intent {

core::Json IntentHit::to_json() const {
    core::Json out = core::Json::object();
    out["title"] = title;
    out["score"] = core::round_places(score, 4);
    if (rule) {
        out["rule"] = true;
        out["second"] = second;
    } else {
        out["second"] = second;
        out["second_score"] = core::round_places(second_score, 4);
    }
    out["margin"] = core::round_places(margin, 4);
    out["ambiguous"] = ambiguous;
    return out;
}

core::Json IntentCandidate::to_json() const {
    core::Json out = core::Json::object();
    out["title"] = title;
    out["score"] = core::round_places(score, 4);
    return out;
}

struct IntentClassifier::Prepared {};

IntentClassifier::IntentClassifier(const KnowledgeSource& source, ModelCache& cache)
    : source_(source), cache_(cache), prepared_(std::make_unique<Prepared>()) {}

IntentClassifier::~IntentClassifier() = default;

const IntentClassifier::Prepared& IntentClassifier::prepared() const {
    return *prepared_;
}

std::optional<IntentHit> IntentClassifier::classify(std::string_view, double,
                                                    const PageContext&) const {
    return std::nullopt;
}

std::vector<IntentCandidate> IntentClassifier::classify_multi(std::string_view, int, double) const {
    return {};
}

IntentEntities IntentClassifier::extract_entities(std::string_view, const PageContext&) const {
    return core::Json::object();
}

std::string IntentClassifier::_rule(std::string_view) const {
    return {};
}
std::optional<IntentHit> IntentClassifier::_keyword_hit(std::string_view) const {
    return std::nullopt;
}
RankedList IntentClassifier::_rank(std::string_view text) const {
    return local_intent::_rank(text, cache_, source_);
}
RankedList IntentClassifier::_rerank(RankedList scores, const PageContext&) const {
    return scores;
}
std::optional<IntentHit> IntentClassifier::model_hit(const RankedList&, double) {
    return std::nullopt;
}

const IntentClassifier& default_classifier() {
    static const IntentClassifier classifier(builtin_knowledge(), _MODEL);
    return classifier;
}

std::optional<IntentHit> classify(std::string_view text, double min_score,
                                  const PageContext& context) {
    return default_classifier().classify(text, min_score, context);
}
std::vector<IntentCandidate> classify_multi(std::string_view text, int limit, double min_score) {
    return default_classifier().classify_multi(text, limit, min_score);
}
IntentEntities extract_entities(std::string_view text, const PageContext& context) {
    return default_classifier().extract_entities(text, context);
}

std::string rule_title(std::string_view) {
    return {};
}
std::string _rule(std::string_view, const KnowledgeSource&) {
    return {};
}
std::string _context_text(const PageContext&) {
    return {};
}
std::vector<std::string> _page_terms(const PageContext&) {
    return {};
}
RankedList _rerank(RankedList scores, const PageContext&) {
    return scores;
}
const std::vector<std::pair<std::string, std::vector<std::string>>> _PAGE_HINTS = {};
std::vector<std::string> _split_clauses(std::string_view) {
    return {};
}

}  // namespace vornel::assistant::local_intent
