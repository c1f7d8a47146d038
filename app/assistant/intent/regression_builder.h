// The regression case builder: rebuilds intent_regression_cases.json from the hand-written
// cases of the previous file, question cases derived from the knowledge base and a fixed
// list of off-topic questions that must match no intent.
//
// The file is one JSON list of RegressionCase records, positive {text, labels, generated}
// or negative {text, expect_none, generated}, two-space indent, non-ASCII as is, no line
// break after the closing bracket. It is rewritten whole through a temporary file: the
// hand-written cases live only there, and a write cut short in place would destroy them.
#pragma once

#include "assistant/intent/knowledge_source.h"
#include "core/json.h"

#include <array>
#include <filesystem>
#include <map>
#include <string>
#include <unordered_set>
#include <vector>

namespace vornel::assistant::build_intent_regression {

using local_intent::KnowledgeEntry;
using local_intent::KnowledgeSource;

inline constexpr std::size_t LONG_KEY_LENGTH = 4;
inline constexpr std::size_t KNOWLEDGE_ENTRIES = 80;
inline constexpr std::size_t MAX_LABELS = 10;
inline constexpr const char* FIRST_KEY_SUFFIX = "怎么办";
inline constexpr const char* SECOND_KEY_PREFIX = "想问一下";

// One record of the file: {text, labels, generated} or {text, expect_none, generated}.
using RegressionCase = core::Json;

// The off-topic questions, in the order they are added.
extern const std::array<const char*, 15> NEGATIVE_TEXTS;

// A hand-written record that cannot be carried over, or a previous file that cannot be used.
struct RegressionBuildError : std::runtime_error {
    using std::runtime_error::runtime_error;
};

// One run's working state.
struct RegressionBuild {
    std::unordered_set<std::string> seen;    // the trimmed texts already taken
    core::Json cases = core::Json::array();  // RegressionCase records in written order
    // knowledge key (trimmed, 4+ code points) → the titles of the entries listing it, in
    // knowledge order, each once
    std::map<std::string, std::vector<std::string>> key_titles;

    // Adds one case unless its trimmed text is empty or taken. Negative cases ignore labels;
    // positive ones keep each label once, at its first place, and at most 10.
    void add(const core::Json& text, const std::vector<std::string>& labels, bool generated = false,
             bool expect_none = false);
};

// The hand-written records of a previous file's list: those whose `generated` is a false
// value, in file order.
std::vector<core::Json> hand_written(const core::Json& previous);

// The labels of a hand-written record: its `labels` when not empty, else its `label`, else
// none. A list's items and any other value are taken in their text form.
std::vector<std::string> record_labels(const core::Json& record);

// The whole case list for a previous list (empty when there was no file) and the tables.
// Throws RegressionBuildError for a hand-written record that has labels but no `text`.
core::Json build_cases(const core::Json& previous, const KnowledgeSource& source);

// The file's text.
std::string cases_text(const core::Json& cases);

// Reads the previous file (none: no hand-written cases), builds, and only then rewrites the
// file. Returns the number of records written. Throws for an unusable previous file or a
// failed write; the file is then as it was.
std::size_t rebuild(const std::filesystem::path& file, const KnowledgeSource& source);

// <program folder>/assistant/intent_regression_cases.json
std::filesystem::path default_cases_path();

}  // namespace vornel::assistant::build_intent_regression
