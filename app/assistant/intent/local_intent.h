// The statistical half of the local intent classifier: question normalisation and synonym
// expansion, hashed character n-gram features, the model file and the centroid ranking.
//
// A sentence is expanded towards the knowledge base's wording, normalised (lower case;
// letters, numeric characters and CJK ideographs only), cut into 1-, 2- and 3-grams of code
// points, each hashed into one of `dim` buckets, and scored by cosine against one quantised
// centroid per knowledge title. The centroids live in local_intent_model.json, which the
// trainer (trainer.h) writes from the knowledge base and the classifier only reads, once.
//
// Everything here is pure except the model cache, whose loaded model is published once and
// never changed; any number of threads may rank at once.
#pragma once

#include "assistant/intent/knowledge_source.h"

#include <array>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace vornel::assistant::local_intent {

// --- normalisation and expansion

// Colloquial phrase → knowledge wording, applied row by row, each on the result of the
// previous rows (an earlier row may consume or create a later row's match).
extern const TextMap _LOCAL_SYNONYMS;
// Polite and filler words removed wherever they stand, in this order.
extern const std::vector<std::string> _FILLERS;

// Lower case (full mapping), keeping only letters, numeric characters and U+4E00..U+9FFF.
std::string _norm(std::string_view text);
// Trim, typo correction, local synonyms, knowledge aliases (longest first), filler removal.
// Matching is exact and case-sensitive; the result is not normalised. A source that fails
// costs only its steps: the typo step then keeps the trimmed text, the alias step the text
// as it stood before the failing replacement.
std::string _expand(std::string_view text);
std::string _expand(std::string_view text, const KnowledgeSource& source);

namespace detail {

// The source's typo correction of text, or nothing when the source fails.
std::optional<std::string> try_correct_typos(std::string_view text, const KnowledgeSource& source);
// The first two steps of _expand: the trimmed text, typo-corrected when the source can.
std::string corrected_trimmed(std::string_view text, const KnowledgeSource& source);
// The remaining steps of _expand on that text. When `written` is given, the normal form of
// each local synonym and alias replacement that fired is appended to it, in firing order.
std::string expand_corrected(std::string value, const KnowledgeSource& source,
                             std::vector<std::string>* written);

}  // namespace detail

// --- hashed features

inline constexpr std::array<int, 3> NGRAM_SIZES = {1, 2, 3};
inline constexpr std::int64_t DEFAULT_DIM = 384;

// (bucket, count) in the order the buckets first occurred: the 1-grams from the start of
// the text, then the 2-grams, then the 3-grams. The order fixes the ranking's summation.
using FeatureCounts = std::vector<std::pair<std::int64_t, int>>;

// FNV-1a (32 bits) over the code points of an n-gram, modulo dim (dim >= 1).
std::int64_t _bucket(std::u32string_view chars, std::int64_t dim);
std::int64_t _bucket(std::string_view chars, std::int64_t dim);  // UTF-8 (decoded strictly)
// The counts of the n-grams of _norm(text).
FeatureCounts _features(std::string_view text, std::int64_t dim);
// The same for a text already in normal form (the result of _norm).
FeatureCounts features_of_normalised(std::string_view normalised, std::int64_t dim);
// The sublinear weight of a count, 1 + ln(count), as the ranking and the trainer take it;
// the small counts that make up nearly every feature are looked up, not recomputed.
double sublinear_count(int count);

// --- the model file

inline constexpr std::int64_t MAX_DIM = std::int64_t{1} << 20;

// The loaded model, never changed after loading. idf and scales hold each file entry read
// as a real, or nothing when it cannot be: a ranking that reaches such an entry fails.
struct IntentModel {
    std::int64_t dim = DEFAULT_DIM;
    std::vector<std::string> labels;
    std::vector<std::optional<double>> idf;
    std::vector<std::string> vectors;  // decoded bytes, one string per label; 128 is zero
    std::vector<std::optional<double>> scales;
    std::filesystem::path path;  // where it was read from, for the texts of ranking errors
};

// A model file that cannot be loaded, or a model entry that a ranking cannot read: the
// file's path, the step that failed and the reason.
struct IntentModelError : std::runtime_error {
    IntentModelError(std::filesystem::path path, std::string step, const std::string& reason);
    std::filesystem::path path;
    std::string step;
};

// The parsed form of a model file's text (no file access): what _load builds.
IntentModel parse_model(std::string_view text, const std::filesystem::path& path);

// The lazy model cache. The first load that succeeds is published and returned from then
// on; a failed load publishes nothing, so the next call reads the file again. The check
// and the publication run under one mutex: concurrent first callers wait for one load.
class ModelCache {
  public:
    explicit ModelCache(std::filesystem::path path);
    // The path is asked for at the first load (the process-wide cache finds the program's
    // folder then, not at start-up); a locator that throws fails that load.
    explicit ModelCache(std::function<std::filesystem::path()> locate);

    std::shared_ptr<const IntentModel> load();
    std::shared_ptr<const IntentModel> loaded() const;  // null until a load succeeded

  private:
    std::function<std::filesystem::path()> locate_;
    mutable std::mutex mutex_;
    std::shared_ptr<const IntentModel> model_;
};

// <folder of the running executable>/assistant/local_intent_model.json
std::filesystem::path default_model_path();

// The process-wide cache over default_model_path(), serving _load and _rank.
extern ModelCache _MODEL;

std::shared_ptr<const IntentModel> _load();

// --- ranking

// (score, label), highest score first; equal scores keep model order; NaN scores last.
using RankedList = std::vector<std::pair<double, std::string>>;

// Loads the model first (its failure passes out), then scores _features(_expand(text)).
RankedList _rank(std::string_view text);
RankedList _rank(std::string_view text, ModelCache& cache, const KnowledgeSource& source);
// The scoring against a model at hand.
RankedList rank_with(const IntentModel& model, std::string_view text,
                     const KnowledgeSource& source);
// The scoring of feature counts taken with the model's dim.
RankedList rank_counts(const IntentModel& model, const FeatureCounts& counts);

// Stable sort by score, highest first, NaN after every number.
void sort_ranked(RankedList& ranked);

}  // namespace vornel::assistant::local_intent
