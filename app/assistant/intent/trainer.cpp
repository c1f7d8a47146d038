// The intent model trainer.
#include "assistant/intent/trainer.h"

#include "core/base64.h"
#include "core/fs.h"
#include "core/pyvalue.h"
#include "core/text.h"
#include "platform/process_env.h"

#include <algorithm>
#include <cmath>

namespace vornel::assistant::local_intent::trainer {

// These fix the shared feature functions at DIM, 384 buckets, so the trainer counts features with
// the same functions and size that the model records.
std::string norm(std::string_view text) {
    return _norm(text);
}

std::int64_t bucket(std::string_view chars) {
    return _bucket(chars, DIM);
}

FeatureCounts features(std::string_view text) {
    return _features(text, DIM);
}

namespace {

// Keys are trimmed and those left blank are dropped, keeping their order. Only these keys count in
// the joined keys and the variants.
std::vector<std::string> kept_keys(const KnowledgeEntry& entry) {
    std::vector<std::string> key_list;
    for (const std::string& key : entry.keys) {
        std::string stripped = core::strip(key);
        if (!stripped.empty()) key_list.push_back(std::move(stripped));
    }
    return key_list;
}

std::string document_of(const std::string& title, const KnowledgeEntry& entry) {
    const std::vector<std::string> key_list = kept_keys(entry);
    const std::string keys = core::join(key_list, " ");
    const std::string answer =
        core::slice(entry.answer, 0, static_cast<std::ptrdiff_t>(ANSWER_CUT));
    // The parts joined with single blanks, written straight into one text: the title three
    // times, the joined keys twice, the answer, then the variants of the first keys.
    std::size_t forms_size = 0;
    // forms_size is what the seven forms add around one key, counting a blank before each. That is
    // 42 bytes of prefixes and suffixes in UTF-8 plus 7 blanks, 49 in all. The total is only a
    // reserve hint and may exceed the text, since keys outside the length bounds are still
    // counted.
    for (const VariantForm& form : VARIANT_FORMS) {
        forms_size += std::char_traits<char>::length(form.prefix) +
                      std::char_traits<char>::length(form.suffix) + 1;
    }
    // Only the first KEY_CUT, 12, kept keys give variants, while all of them are in the joined
    // keys.
    const std::size_t cut = std::min(key_list.size(), KEY_CUT);
    std::size_t size = (title.size() + 1) * TITLE_REPEATS + (keys.size() + 1) * KEYS_REPEATS +
                       answer.size();
    for (std::size_t k = 0; k < cut; ++k) {
        size += key_list[k].size() * VARIANT_FORMS.size() + forms_size;
    }
    std::string document;
    document.reserve(size);
    // first keeps a blank out before the first part, so parts are separated by exactly one blank.
    // An empty part, such as an empty answer, still adds its blank.
    bool first = true;
    const auto part = [&](std::string_view a, std::string_view b = {}, std::string_view c = {}) {
        if (!first) document += ' ';
        first = false;
        document += a;
        document += b;
        document += c;
    };
    for (int i = 0; i < TITLE_REPEATS; ++i) part(title);
    for (int i = 0; i < KEYS_REPEATS; ++i) part(keys);
    part(answer);
    for (std::size_t k = 0; k < cut; ++k) {
        const std::string& key = key_list[k];
        const std::size_t length = core::length(key);
        // A key shorter than KEY_MIN_LENGTH or longer than KEY_MAX_LENGTH, as core::length
        // measures it, gets no variants but still uses one of the 12 places.
        if (length < KEY_MIN_LENGTH || length > KEY_MAX_LENGTH) continue;
        for (const VariantForm& form : VARIANT_FORMS) part(form.prefix, key, form.suffix);
    }
    return document;
}

// The label's unit vector at DIM buckets, quantised: its Base64 text and its rounded scale.
std::pair<std::string, double> centroid(const FeatureCounts& counts,
                                        const std::vector<double>& idf) {
    // The bucket numbers in counts index vec and idf directly, so they must lie below DIM.
    std::vector<double> vec(static_cast<std::size_t>(DIM), 0.0);
    for (const auto& [i, c] : counts) {
        const std::size_t at = static_cast<std::size_t>(i);
        vec[at] = sublinear_count(c) * idf[at];
    }
    double squares = 0.0;
    for (double v : vec) squares += v * v;
    double norm_value = std::sqrt(squares);
    // A document with no features gives a zero vector; dividing by 1 keeps it zero instead of
    // producing NaN.
    if (norm_value == 0.0) norm_value = 1.0;
    for (double& v : vec) v /= norm_value;

    double max_abs = 0.0;
    for (double v : vec) max_abs = std::max(max_abs, std::fabs(v));
    if (max_abs == 0.0) max_abs = 1.0;
    // scale maps the largest component to ±127. With max_abs 0.5, a component of -0.5 becomes r =
    // -127 and byte 1, zero becomes byte 128, and 0.5 becomes byte 255. A zero vector takes
    // max_abs 1 and gives 128 in every byte.
    const double scale = max_abs / STEP_DIVISOR;

    std::string blob(static_cast<std::size_t>(DIM), '\0');
    for (std::size_t j = 0; j < vec.size(); ++j) {
        // nearbyint rounds in the default mode, to nearest with halves to even; the bytes
        // take the unrounded scale.
        const double r = std::nearbyint(vec[j] / scale);
        const double byte = std::max(static_cast<double>(BYTE_MIN),
                                     std::min(static_cast<double>(BYTE_MAX), r + BYTE_OFFSET));
        blob[j] = static_cast<char>(static_cast<unsigned char>(byte));
    }
    // The JSON carries the scale rounded to SCALE_PLACES, 8 places.
    return {core::base64_encode(blob), core::round_places(scale, SCALE_PLACES)};
}

}  // namespace

std::vector<TrainingDocument> documents(const KnowledgeSource& source) {
    // An entry without a title gets no label and does not count in total.
    std::vector<const KnowledgeEntry*> items;
    for (const KnowledgeEntry& entry : source.knowledge()) {
        if (!entry.title.empty()) items.push_back(&entry);
    }
    std::vector<TrainingDocument> docs;
    docs.reserve(items.size());
    for (const KnowledgeEntry* entry : items) {
        // The label is the stripped title, and the document repeats that same stripped form.
        std::string title = core::strip(entry->title);
        std::string text = document_of(title, *entry);
        docs.push_back({std::move(title), std::move(text)});
    }
    return docs;
}

core::Json train(const KnowledgeSource& source) {
    const std::vector<TrainingDocument> docs = documents(source);
    std::vector<FeatureCounts> raw_counts;
    raw_counts.reserve(docs.size());
    for (const TrainingDocument& doc : docs) raw_counts.push_back(features(doc.text));

    // df counts, for each bucket, the documents in which it occurs, not how often it occurs.
    std::vector<std::int64_t> df(static_cast<std::size_t>(DIM), 0);
    for (const FeatureCounts& counts : raw_counts) {
        for (const auto& [i, c] : counts) ++df[static_cast<std::size_t>(i)];
    }
    // total is at least 1, so an empty knowledge base still gives finite values. With 100
    // documents and a bucket found in 9 of them, ln(101/10) + 1 is 3.312535 once rounded to 6
    // places.
    const std::size_t total = std::max<std::size_t>(docs.size(), 1);
    std::vector<double> idf(static_cast<std::size_t>(DIM));
    for (std::size_t i = 0; i < idf.size(); ++i) {
        const double raw =
            std::log((1.0 + static_cast<double>(total)) / (1.0 + static_cast<double>(df[i]))) + 1.0;
        idf[i] = core::round_places(raw, IDF_PLACES);  // stored and used rounded
    }

    core::Json labels = core::Json::array();
    core::Json vectors = core::Json::array();
    core::Json scales = core::Json::array();
    // Labels, vectors and scales are pushed in document order, so the i-th entries of the three
    // belong together.
    for (std::size_t d = 0; d < docs.size(); ++d) {
        auto [blob_text, scale] = centroid(raw_counts[d], idf);
        labels.push_back(docs[d].label);
        vectors.push_back(std::move(blob_text));
        scales.push_back(scale);
    }

    core::Json model = core::Json::object();
    model["version"] = FORMAT_VERSION;
    model["dim"] = DIM;
    model["labels"] = std::move(labels);
    model["idf"] = idf;
    model["vectors"] = std::move(vectors);
    model["scales"] = std::move(scales);
    return model;
}

std::string model_text(const core::Json& model) {
    core::DumpOptions options;
    options.compact = true;
    return core::dumps(model, options);
}

std::filesystem::path output_path() {
    // The path is taken from the running executable, not the working folder.
    const auto env = platform::make_process_environment();
    return std::filesystem::absolute(env->executable_path().parent_path() / "assistant" /
                                     "local_intent_model.json");
}

std::size_t train_to_file(const KnowledgeSource& source, const std::filesystem::path& out) {
    const core::Json model = train(source);
    core::atomic_write_file(out, model_text(model));
    // The count is read back from the model: one label per titled entry.
    return model["labels"].size();
}

}  // namespace vornel::assistant::local_intent::trainer
