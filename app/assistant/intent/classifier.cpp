// The classifier's entry points, the long-keyword stage and the result records.
#include "assistant/intent/classifier.h"

#include "assistant/intent/context_values.h"
#include "assistant/knowledge/phrase_automaton.h"
#include "core/pyvalue.h"
#include "core/regex.h"
#include "core/text.h"

#include <algorithm>
#include <atomic>
#include <bitset>
#include <unordered_map>

namespace vornel::assistant::local_intent {

namespace {

constexpr double RULE_SCORE = 1.0;
constexpr double KEYWORD_SCORE = 0.92;
constexpr std::size_t KEYWORD_MIN_LENGTH = 3;
constexpr std::size_t KEYWORD_TITLE_BONUS = 20;
constexpr double AMBIGUOUS_MARGIN = 0.04;
constexpr double AMBIGUOUS_BELOW = 0.62;
constexpr int MULTI_EXTRA_ENTRIES = 2;
constexpr double MULTI_CLAUSE_RULE_SCORE = 0.95;
constexpr double MULTI_CLAUSE_SLACK = 0.02;
constexpr double MULTI_CLAUSE_BONUS = 0.14;

// Every step works on text: bytes that are not UTF-8 stand for replacement characters.
struct CheckedInput {
    explicit CheckedInput(std::string_view text) : view(text) {
        if (!core::is_valid_utf8(text)) {
            owned = core::decode_lossy(text);
            view = owned;
        }
    }
    std::string owned;
    std::string_view view;
};

// Which code points (folded to 16 bits) a text holds: a word whose first or last code point
// is missing cannot occur in it, which spares the substring search for most of the
// knowledge base's titles and keys.
class CodePointFilter {
  public:
    explicit CodePointFilter(std::string_view text) {
        for (char32_t c : core::decode_utf8(text)) bits_[c & 0xFFFF] = true;
    }
    bool may_hold(char32_t first, char32_t last) const {
        return bits_[first & 0xFFFF] && bits_[last & 0xFFFF];
    }

  private:
    std::bitset<0x10000> bits_;
};

// The insertion-ordered title → score map of classify_multi.
class Candidates {
  public:
    void raise_to(const std::string& title, double score) {
        auto [it, inserted] = index_.try_emplace(title, entries_.size());
        if (inserted) {
            entries_.push_back({title, std::max(0.0, score)});
        } else {
            double& current = entries_[it->second].score;
            current = std::max(current, score);
        }
    }
    void set(const std::string& title, double score) {
        auto [it, inserted] = index_.try_emplace(title, entries_.size());
        if (inserted) {
            entries_.push_back({title, score});
        } else {
            entries_[it->second].score = score;
        }
    }
    std::vector<IntentCandidate> best(std::size_t limit) && {
        std::stable_sort(
            entries_.begin(), entries_.end(),
            [](const IntentCandidate& a, const IntentCandidate& b) { return a.score > b.score; });
        if (entries_.size() > limit) entries_.resize(limit);
        return std::move(entries_);
    }

  private:
    std::vector<IntentCandidate> entries_;
    std::unordered_map<std::string, std::size_t> index_;
};

const core::Regex& clause_pattern() {
    static const core::Regex pattern(
        "[，,。；;、\\n]|而且|并且|还有|另外|同时|顺便|以及|但是|然后|如果|顺便问|又|也");
    return pattern;
}

}  // namespace

namespace detail {

std::string text_form(const core::Json& value) {
    if (value.is_string()) return value.get_ref<const std::string&>();
    return core::to_str(value, TEXT_FORM_DEPTH);
}

std::string text_or_empty(const core::Json& value) {
    return core::truthy(value) ? text_form(value) : std::string();
}

}  // namespace detail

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

// The knowledge titles and keys in the keyword stage's normal form, computed once from the
// source (the knowledge tables are constant after start), and the model labels' normal
// forms for the rerank, computed once per loaded model.
struct IntentClassifier::Prepared {
    struct Word {
        std::string text;
        std::size_t length = 0;  // code points
        char32_t first = 0, last = 0;
        int id = -1;  // in the finder; only words long enough to decide have one
    };
    struct Entry {
        std::string title;  // stripped
        Word title_word;
        std::vector<Word> keys;
    };
    struct LabelNorms {
        std::shared_ptr<const IntentModel> model;
        std::unordered_map<std::string, std::string> norms;
    };

    bool knowledge_available = false;
    std::vector<Entry> entries;
    // Every title and key long enough to decide, once each: one pass over a text tells which
    // of them it holds.
    std::unique_ptr<knowledge::detail::PhraseAutomaton> finder;
    mutable std::atomic<std::shared_ptr<const LabelNorms>> label_norms;

    explicit Prepared(const KnowledgeSource& source) {
        try {
            const std::vector<KnowledgeEntry>& knowledge = source.knowledge();
            entries.reserve(knowledge.size());
            for (const KnowledgeEntry& e : knowledge) {
                Entry entry;
                entry.title = core::strip(e.title);
                entry.title_word = word(entry.title);
                for (const std::string& key : e.keys) entry.keys.push_back(word(key));
                entries.push_back(std::move(entry));
            }
            std::vector<std::string> texts;
            std::unordered_map<std::string, int> ids;
            const auto index = [&](Word& w) {
                if (w.length < KEYWORD_MIN_LENGTH) return;
                auto [it, added] = ids.try_emplace(w.text, static_cast<int>(texts.size()));
                if (added) texts.push_back(w.text);
                w.id = it->second;
            };
            for (Entry& entry : entries) {
                index(entry.title_word);
                for (Word& key : entry.keys) index(key);
            }
            finder = std::make_unique<knowledge::detail::PhraseAutomaton>(texts);
            knowledge_available = true;
        } catch (const std::exception&) {
            // Without the knowledge tables the keyword stage gives nothing; the other
            // stages go on.
            entries.clear();
        }
    }

    static Word word(std::string_view text) {
        Word w{_norm(text), 0};
        const std::u32string chars = core::decode_utf8(w.text);
        w.length = chars.size();
        if (!chars.empty()) {
            w.first = chars.front();
            w.last = chars.back();
        }
        return w;
    }

    std::shared_ptr<const LabelNorms> norms_for(
        const std::shared_ptr<const IntentModel>& model) const {
        std::shared_ptr<const LabelNorms> current = label_norms.load();
        if (current && current->model == model) return current;
        auto next = std::make_shared<LabelNorms>();
        next->model = model;
        for (const std::string& label : model->labels) next->norms.try_emplace(label, _norm(label));
        std::shared_ptr<const LabelNorms> published = next;
        label_norms.store(published);
        return published;
    }
};

IntentClassifier::IntentClassifier(const KnowledgeSource& source, ModelCache& cache)
    : source_(source), cache_(cache), prepared_(std::make_unique<Prepared>(source)) {}

IntentClassifier::~IntentClassifier() = default;

const IntentClassifier::Prepared& IntentClassifier::prepared() const {
    return *prepared_;
}

std::string IntentClassifier::_rule(std::string_view text) const {
    return local_intent::_rule(text, source_);
}

// A request on its way through the stages: the typo correction of the request as given
// (for the rules), and of the trimmed request with the rest of the expansion (for the keyword
// stage and the model), each made once and shared when the two texts are the same.
struct IntentClassifier::Pass {
    std::string_view text;
    const KnowledgeSource& source;
    bool corrected_tried = false;
    std::optional<std::string> corrected;  // nothing: the correction failed

    // The request in its own words (typo-corrected, trimmed, normalised, nothing replaced),
    // the texts that the expansion wrote into it (each local synonym and alias that fired,
    // normalised), the expansion and its normal form.
    std::string own;
    std::vector<std::string> written;
    std::string expanded;
    std::string value;

    Pass(std::string_view text_, const KnowledgeSource& source_) : text(text_), source(source_) {}

    // As the rule stage corrects: a correction that fails with an error leaves the text as
    // it is, anything else thrown passes out.
    const std::optional<std::string>& correction() {
        if (!corrected_tried) {
            try {
                corrected = source.correct_typos(text);
            } catch (const std::exception&) {
                corrected.reset();
            }
            corrected_tried = true;
        }
        return corrected;
    }

    // Leaves the rules' correction behind: the rule stage is over when the expansion runs.
    void expand() {
        const std::string_view trimmed = core::strip_view(text);
        std::string base;
        if (trimmed.size() == text.size() && corrected_tried) {
            base = corrected ? std::move(*corrected) : std::string(trimmed);
        } else {
            std::optional<std::string> c = detail::try_correct_typos(trimmed, source);
            base = c ? std::move(*c) : std::string(trimmed);
        }
        corrected.reset();
        corrected_tried = false;
        own = _norm(base);
        expanded = detail::expand_corrected(std::move(base), source, &written);
        value = _norm(expanded);
    }
};

std::optional<IntentHit> IntentClassifier::_keyword_hit(std::string_view text) const {
    Pass pass(text, source_);
    pass.expand();
    return keyword_hit(pass);
}

std::optional<IntentHit> IntentClassifier::keyword_hit(const Pass& pass) const {
    const Prepared& p = prepared();
    const std::string& value = pass.value;
    if (value.empty() || core::utf8_step_at(value, 0).len == value.size()) {
        return std::nullopt;  // fewer than two characters
    }
    if (!p.knowledge_available) return std::nullopt;

    // A title or key decides only when the request holds it in its own words or the expansion
    // wrote it whole: one that a replacement builds with the words around it (the alias
    // "弄" → "设置" after "模板" making "模板设置") was never asked.
    const std::size_t words = p.finder->size();
    std::vector<std::uint8_t> in_value(words, 0), in_own(words, 0), in_written(words, 0);
    std::vector<int> hits;
    p.finder->scan(value, in_value, hits);
    if (hits.empty()) return std::nullopt;
    p.finder->scan(pass.own, in_own, hits);
    for (const std::string& t : pass.written) p.finder->scan(t, in_written, hits);
    const auto occurs = [&](const Prepared::Word& w) {
        const auto id = static_cast<std::size_t>(w.id);
        return w.id >= 0 && in_value[id] && (in_own[id] || in_written[id]);
    };
    const std::string* best = nullptr;
    std::size_t best_score = 0;
    const Prepared::Word* best_word = nullptr;
    for (const Prepared::Entry& entry : p.entries) {
        const Prepared::Word& tw = entry.title_word;
        if (tw.length >= KEYWORD_MIN_LENGTH && tw.length + KEYWORD_TITLE_BONUS > best_score &&
            occurs(tw)) {
            best = &entry.title;
            best_score = tw.length + KEYWORD_TITLE_BONUS;
            best_word = &tw;
        }
        for (const Prepared::Word& key : entry.keys) {
            if (key.length < KEYWORD_MIN_LENGTH || key.length <= best_score) continue;
            if (!occurs(key)) continue;
            best = &entry.title;
            best_score = key.length;
            best_word = &key;
        }
    }
    if (!best || best->empty()) return std::nullopt;

    IntentHit hit;
    hit.title = *best;
    hit.score = KEYWORD_SCORE;
    hit.rule = true;
    hit.margin = 1.0;
    hit.ambiguous = false;
    // The related entry: the first other entry with a key that contains the matched word or
    // lies inside it (no minimum length; an empty key lies inside every word).
    const Prepared::Word& matched = *best_word;
    const CodePointFilter in_matched(matched.text);
    const auto related_key = [&](const Prepared::Word& key) {
        if (key.length == 0) return true;
        if (key.length >= matched.length && core::contains(key.text, matched.text)) return true;
        return key.length <= matched.length && in_matched.may_hold(key.first, key.last) &&
               core::contains(matched.text, key.text);
    };
    for (const Prepared::Entry& entry : p.entries) {
        if (entry.title.empty() || entry.title == *best) continue;
        const bool related = std::any_of(entry.keys.begin(), entry.keys.end(), related_key);
        if (related) {
            hit.second = entry.title;
            break;
        }
    }
    return hit;
}

RankedList IntentClassifier::_rank(std::string_view text) const {
    return local_intent::_rank(text, cache_, source_);
}

RankedList IntentClassifier::_rerank(RankedList scores, const PageContext& context) const {
    if (scores.empty() || !context.is_object()) return scores;
    const std::shared_ptr<const IntentModel> model = cache_.loaded();
    if (!model) return local_intent::_rerank(std::move(scores), context);
    const std::shared_ptr<const Prepared::LabelNorms> norms = prepared().norms_for(model);
    std::string scratch;
    return detail::rerank_with(std::move(scores), context,
                               [&](const std::string& label) -> const std::string& {
                                   auto it = norms->norms.find(label);
                                   if (it != norms->norms.end()) return it->second;
                                   scratch = _norm(label);
                                   return scratch;
                               });
}

std::optional<IntentHit> IntentClassifier::model_hit(const RankedList& reranked, double min_score) {
    if (reranked.empty() || reranked.front().first < min_score) return std::nullopt;
    const auto& [s1, t1] = reranked.front();
    double s2 = 0.0;
    std::string t2;
    if (reranked.size() >= 2) {
        s2 = reranked[1].first;
        t2 = reranked[1].second;
    }
    IntentHit hit;
    hit.title = t1;
    hit.score = s1;
    hit.rule = false;
    hit.margin = s1 - s2;
    hit.ambiguous = !t2.empty() && hit.margin < AMBIGUOUS_MARGIN && s1 < AMBIGUOUS_BELOW;
    hit.second = std::move(t2);
    hit.second_score = s2;
    return hit;
}

std::optional<IntentHit> IntentClassifier::classify(std::string_view text, double min_score,
                                                    const PageContext& context) const {
    const CheckedInput input(text);
    Pass pass(input.view, source_);
    // The rules see the request as given, typo-corrected when the source can.
    const std::optional<std::string>& corrected = pass.correction();
    std::string title = rule_title(corrected ? std::string_view(*corrected) : input.view);
    if (!title.empty()) {
        IntentHit hit;
        hit.title = std::move(title);
        hit.score = RULE_SCORE;
        hit.rule = true;
        hit.margin = 1.0;
        return hit;
    }
    pass.expand();
    if (std::optional<IntentHit> hit = keyword_hit(pass)) return hit;
    const std::shared_ptr<const IntentModel> model = cache_.load();
    RankedList ranked = rank_counts(*model, features_of_normalised(pass.value, model->dim));
    return model_hit(_rerank(std::move(ranked), context), min_score);
}

std::vector<IntentCandidate> IntentClassifier::classify_multi(std::string_view text, int limit,
                                                              double min_score) const {
    // A negative limit asks for nothing; the stages still run, so their errors still show.
    const std::size_t wanted = limit > 0 ? static_cast<std::size_t>(limit) : 0;
    const CheckedInput input(text);
    Candidates candidates;

    const std::string whole_rule = _rule(input.view);
    if (!whole_rule.empty()) candidates.set(whole_rule, RULE_SCORE);

    const RankedList ranked = _rank(input.view);
    const std::size_t looked_at =
        std::min(ranked.size(), wanted + static_cast<std::size_t>(MULTI_EXTRA_ENTRIES));
    for (std::size_t i = 0; i < looked_at; ++i) {
        if (ranked[i].first >= min_score) candidates.raise_to(ranked[i].second, ranked[i].first);
    }

    for (const std::string& clause : _split_clauses(input.view)) {
        const std::string clause_rule = _rule(clause);
        if (!clause_rule.empty()) {
            candidates.raise_to(clause_rule, MULTI_CLAUSE_RULE_SCORE);
            continue;
        }
        const RankedList clause_ranked = _rank(clause);
        if (!clause_ranked.empty() &&
            clause_ranked.front().first >= min_score - MULTI_CLAUSE_SLACK) {
            candidates.raise_to(clause_ranked.front().second,
                                clause_ranked.front().first + MULTI_CLAUSE_BONUS);
        }
    }
    return std::move(candidates).best(wanted);
}

IntentEntities IntentClassifier::extract_entities(std::string_view text,
                                                  const PageContext& context) const {
    return detail::extract_entities(text, context);
}

std::vector<std::string> _split_clauses(std::string_view text) {
    const CheckedInput input(text);
    const std::string stripped = core::strip(input.view);
    if (stripped.empty()) return {};
    std::vector<std::string> clauses;
    for (const std::string& piece : clause_pattern().split(stripped)) {
        if (core::length(_norm(piece)) < 2) continue;
        clauses.push_back(core::strip(piece));
    }
    return clauses;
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
    return detail::extract_entities(text, context);
}

}  // namespace vornel::assistant::local_intent
