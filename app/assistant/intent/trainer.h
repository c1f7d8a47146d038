// The intent model trainer: one label per titled knowledge entry, one document per label
// (title, keys, the start of the answer and phrase variants of the keys), sublinear tf ×
// smoothed idf over the classifier's own hashed features at 384 buckets, each document's
// unit vector quantised to one byte per bucket. The classifier (local_intent.h) reads the
// result back; the same knowledge base always gives the same bytes.
#pragma once

#include "assistant/intent/knowledge_source.h"
#include "assistant/intent/local_intent.h"
#include "core/json.h"

#include <array>
#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

namespace vornel::assistant::local_intent::trainer {

inline constexpr std::int64_t DIM = 384;
inline constexpr std::size_t ANSWER_CUT = 160;
inline constexpr std::size_t KEY_CUT = 12;
inline constexpr std::size_t KEY_MIN_LENGTH = 2;
inline constexpr std::size_t KEY_MAX_LENGTH = 20;
inline constexpr int TITLE_REPEATS = 3;
inline constexpr int KEYS_REPEATS = 2;
inline constexpr std::array<int, 3> TRAINER_NGRAM_SIZES = NGRAM_SIZES;
inline constexpr int IDF_PLACES = 6;
inline constexpr double STEP_DIVISOR = 127.0;
inline constexpr int BYTE_OFFSET = 128;
inline constexpr int BYTE_MIN = 0;
inline constexpr int BYTE_MAX = 255;
inline constexpr int SCALE_PLACES = 8;
inline constexpr int FORMAT_VERSION = 2;

// What a key becomes in the phrase variants, in this order.
struct VariantForm {
    const char* prefix;
    const char* suffix;
};
inline constexpr std::array<VariantForm, 7> VARIANT_FORMS = {{
    {"", ""},
    {"我想", ""},
    {"", "怎么办"},
    {"怎么", ""},
    {"能不能", ""},
    {"", "在哪"},
    {"请问", ""},
}};

// The classifier's functions at DIM buckets.
std::string norm(std::string_view text);
std::int64_t bucket(std::string_view chars);
FeatureCounts features(std::string_view text);

// One label's document, in label order; the labels are the stripped titles.
struct TrainingDocument {
    std::string label;
    std::string text;
};
std::vector<TrainingDocument> documents(const KnowledgeSource& source);

// The model record: version, dim, labels, idf, vectors, scales, in this order.
core::Json train(const KnowledgeSource& source);
// Its written form: compact JSON ("," and ":"), non-ASCII as is, no final line break.
std::string model_text(const core::Json& model);

// <folder of the running executable>/assistant/local_intent_model.json, absolute.
std::filesystem::path output_path();
// Trains, rewrites out whole (a temporary file moved over it) and returns the number of labels.
std::size_t train_to_file(const KnowledgeSource& source, const std::filesystem::path& out);

}  // namespace vornel::assistant::local_intent::trainer
