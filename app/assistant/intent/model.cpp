// The model file, its lazy cache and the centroid ranking.
#include "assistant/intent/local_intent.h"

#include "core/base64.h"
#include "core/fs.h"
#include "core/json.h"
#include "core/pyvalue.h"
#include "platform/process_env.h"

#include <algorithm>
#include <cmath>

namespace vornel::assistant::local_intent {

namespace {

std::string error_text(const std::filesystem::path& path, const std::string& step,
                       const std::string& reason) {
    return "intent model " + path.string() + ": " + step + ": " + reason;
}

// Every byte must be below 0x80, so any UTF-8 multi-byte text fails here before base64 decoding is
// tried.
bool is_ascii(std::string_view text) {
    return std::all_of(text.begin(), text.end(),
                       [](char c) { return static_cast<unsigned char>(c) < 0x80; });
}

// A list-valued key: absent, null or empty (any false value) reads as nothing; a true value
// that is not a list cannot be read as one.
const core::Json* list_value(const core::Json& data, const char* key,
                             const std::filesystem::path& path) {
    auto it = data.find(key);
    if (it == data.end() || !core::truthy(*it)) return nullptr;
    if (!it->is_array()) {
        throw IntentModelError(path, std::string("reading ") + key, "not a list");
    }
    return &*it;
}

// A non-numeric item stays as an empty optional at its own index, so positions still line up with
// the vectors. It causes an error only when real_at later reads that entry.
std::vector<std::optional<double>> reals(const core::Json& list) {
    std::vector<std::optional<double>> out;
    out.reserve(list.size());
    for (const core::Json& item : list) out.push_back(core::to_float(item));
    return out;
}

// A dim of 0 is a false value, so it falls back to DEFAULT_DIM and never reaches the range check
// below; only a true value is converted and bounded.
std::int64_t read_dim(const core::Json& data, const std::filesystem::path& path) {
    auto it = data.find("dim");
    if (it == data.end() || !core::truthy(*it)) return DEFAULT_DIM;
    const std::optional<std::int64_t> dim = core::to_int(*it);
    if (!dim) throw IntentModelError(path, "reading dim", "not an integer: " + core::repr(*it));
    // Beyond these bounds the buckets would need a zero divisor, negative indices or a query
    // vector too large to allocate.
    if (*dim < 1 || *dim > MAX_DIM) {
        throw IntentModelError(
            path, "reading dim",
            "out of range 1.." + std::to_string(MAX_DIM) + ": " + std::to_string(*dim));
    }
    return *dim;
}

// Reads entry i, which the caller must keep below list.size(). It throws only for an entry that
// was not a number, which lets a bad idf or scale entry stay harmless until a ranking actually
// needs it.
double real_at(const std::vector<std::optional<double>>& list, std::size_t i,
               const IntentModel& model, const char* key) {
    if (!list[i]) {
        throw IntentModelError(model.path, std::string("reading ") + key,
                               "entry " + std::to_string(i) + " is not a number");
    }
    return *list[i];
}

}  // namespace

IntentModelError::IntentModelError(std::filesystem::path path_, std::string step_,
                                   const std::string& reason)
    : std::runtime_error(error_text(path_, step_, reason)),
      path(std::move(path_)),
      step(std::move(step_)) {}

// The steps run in order: parse the JSON, then dim, vectors, labels, idf and scales. The idf
// default depends on dim and the scales default on the number of decoded vectors, so that order
// must hold. Each failure names its step in the IntentModelError.
IntentModel parse_model(std::string_view text, const std::filesystem::path& path) {
    core::Json data;
    try {
        data = core::loads(text);
    } catch (const core::JsonError& e) {
        throw IntentModelError(path, "parsing", e.what());
    }
    if (!data.is_object()) throw IntentModelError(path, "parsing", "not a JSON object");

    IntentModel model;
    model.path = path;
    model.dim = read_dim(data, path);

    if (const core::Json* vectors = list_value(data, "vectors", path)) {
        for (const core::Json& item : *vectors) {
            // Every earlier item either was pushed or threw, so the count so far is this item's
            // position in the list.
            const std::size_t i = model.vectors.size();
            const std::string step = "decoding vector " + std::to_string(i);
            if (!item.is_string()) throw IntentModelError(path, step, "not a text");
            const std::string& encoded = item.get_ref<const std::string&>();
            if (!is_ascii(encoded)) {
                throw IntentModelError(path, step,
                                       "string argument should contain only ASCII characters");
            }
            try {
                model.vectors.push_back(core::base64_decode(encoded));
            } catch (const core::Base64Error& e) {
                throw IntentModelError(path, step, e.what());
            }
        }
    }
    if (const core::Json* labels = list_value(data, "labels", path)) {
        for (const core::Json& item : *labels) model.labels.push_back(core::to_str(item));
    }
    if (const core::Json* idf = list_value(data, "idf", path)) {
        model.idf = reals(*idf);
    } else {
        // Without an idf list every bucket gets weight 1.0, for example 256 ones when dim is 256.
        model.idf.assign(static_cast<std::size_t>(model.dim), 1.0);
    }
    if (const core::Json* scales = list_value(data, "scales", path)) {
        model.scales = reals(*scales);
    } else {
        // Without a scales list each decoded vector gets scale 1.0, one entry per vector.
        model.scales.assign(model.vectors.size(), 1.0);
    }
    return model;
}

ModelCache::ModelCache(std::filesystem::path path)
    : locate_([path = std::move(path)] { return path; }) {}

ModelCache::ModelCache(std::function<std::filesystem::path()> locate)
    : locate_(std::move(locate)) {}

// The lock is held for the whole load, so concurrent callers wait and the file is parsed at most
// once. If any step throws, model_ stays null and the next call tries again from the start.
std::shared_ptr<const IntentModel> ModelCache::load() {
    std::lock_guard<std::mutex> lock(mutex_);
    if (model_) return model_;
    std::filesystem::path path;
    try {
        path = locate_();
    } catch (const std::exception& e) {
        // The path is still empty here because locate_ did not return one.
        throw IntentModelError(path, "locating the model file", e.what());
    }
    std::string text;
    try {
        text = core::read_text(path);
    } catch (const std::exception& e) {
        throw IntentModelError(path, "reading", e.what());
    }
    // Published only now, when every step has succeeded.
    model_ = std::make_shared<const IntentModel>(parse_model(text, path));
    return model_;
}

// Never triggers a load; it returns null until a load() has succeeded.
std::shared_ptr<const IntentModel> ModelCache::loaded() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return model_;
}

std::filesystem::path default_model_path() {
    const auto env = platform::make_process_environment();
    return env->executable_path().parent_path() / "assistant" / "local_intent_model.json";
}

// The process-wide cache behind _rank. The model path is computed at the first load, not at
// startup.
ModelCache _MODEL{std::function<std::filesystem::path()>(default_model_path)};

std::shared_ptr<const IntentModel> _load() {
    return _MODEL.load();
}

// Sorts scores in descending order and puts NaN scores after every number. The sort is stable, so
// equal scores keep their input order.
void sort_ranked(RankedList& ranked) {
    std::stable_sort(ranked.begin(), ranked.end(), [](const auto& a, const auto& b) {
        if (std::isnan(a.first)) return false;
        return std::isnan(b.first) || a.first > b.first;
    });
}

RankedList rank_with(const IntentModel& model, std::string_view text,
                     const KnowledgeSource& source) {
    return rank_counts(model, _features(_expand(text, source), model.dim));
}

RankedList rank_counts(const IntentModel& model, const FeatureCounts& counts) {
    RankedList ranked;
    if (counts.empty()) return ranked;

    std::vector<double> query(static_cast<std::size_t>(model.dim), 0.0);
    for (const auto& [idx, count] : counts) {
        const std::size_t at = static_cast<std::size_t>(idx);
        const double w = at < model.idf.size() ? real_at(model.idf, at, model, "idf") : 1.0;
        query[at] = sublinear_count(count) * w;
    }
    double squares = 0.0;
    // Summing in bucket-index order keeps the rounding the same from run to run.
    for (double q : query) squares += q * q;  // in bucket-index order
    double norm = std::sqrt(squares);
    // An all-zero query gives every dot product 0, so a norm of 1 turns that into scores of 0
    // instead of NaN.
    if (norm == 0.0) norm = 1.0;

    // Only entries present in all three lists are ranked; extra entries in a longer list are
    // ignored.
    const std::size_t n =
        std::min({model.labels.size(), model.vectors.size(), model.scales.size()});
    ranked.reserve(n);
    for (std::size_t i = 0; i < n; ++i) {
        const std::string& vector = model.vectors[i];
        std::optional<double> scale;  // read when the first counted bucket reaches it
        double dot = 0.0;
        for (const auto& [idx, count] : counts) {
            const std::size_t at = static_cast<std::size_t>(idx);
            if (at >= vector.size()) continue;
            // A vector shorter than every counted bucket never reads its scale, so a non-numeric
            // scale there does not throw.
            if (!scale) scale = real_at(model.scales, i, model, "scales");
            // Components are stored offset by 128. Byte 130 reads as +2 and byte 0 as −128, so
            // with query value 0.4 and scale 0.5, byte 130 adds 0.4 × 2 × 0.5 = 0.4.
            const int component = static_cast<unsigned char>(vector[at]) - 128;
            dot += query[at] * static_cast<double>(component) * *scale;
        }
        ranked.emplace_back(dot / norm, model.labels[i]);
    }
    sort_ranked(ranked);
    return ranked;
}

// Loads the model through the cache (this may throw IntentModelError) and keeps it alive through
// the shared_ptr while ranking.
RankedList _rank(std::string_view text, ModelCache& cache, const KnowledgeSource& source) {
    const std::shared_ptr<const IntentModel> model = cache.load();
    return rank_with(*model, text, source);
}

RankedList _rank(std::string_view text) {
    return _rank(text, _MODEL, builtin_knowledge());
}

}  // namespace vornel::assistant::local_intent
