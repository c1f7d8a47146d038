// The regression self-check's counting: the classifier over the regression case file, with
// the rates that the suite holds against its fixed bounds.
#pragma once

#include "assistant/intent/intent_tools.h"
#include "core/json.h"

#include <filesystem>
#include <string>

namespace vornel::assistant::test_intent_regression {

inline constexpr const char* DESCRIPTION = "本地意图回归集：防止重新训练后明显退化。";
inline constexpr double TOP1_BOUND = 0.85;
inline constexpr double TOP2_BOUND = 0.95;
inline constexpr double NEGATIVE_BOUND = 0.8;
// A negative case passes when the hit has no title or scores below this.
inline constexpr double NEGATIVE_SCORE = 0.5;

struct RegressionCounts {
    std::size_t positives = 0;
    std::size_t negatives = 0;
    std::size_t top1 = 0;
    std::size_t top2 = 0;
    std::size_t ambiguous = 0;
    std::size_t negative_ok = 0;
    std::size_t cases = 0;  // every case of the file

    double pos() const;  // max(1, positives)
    double neg() const;  // max(1, negatives)
    double top1_rate() const { return static_cast<double>(top1) / pos(); }
    double top2_rate() const { return static_cast<double>(top2) / pos(); }
    double ambiguous_rate() const { return static_cast<double>(ambiguous) / pos(); }
    double negative_rate() const { return static_cast<double>(negative_ok) / neg(); }
};

// A case list that cannot be counted: not a list, an item that is not a record, a case
// without `text`, a positive case with neither labels nor label, a score that is no number.
struct RegressionCaseError : std::runtime_error {
    using std::runtime_error::runtime_error;
};

// Classifies every case in order. An empty object or an empty text at the top level counts as
// no cases.
RegressionCounts count_cases(const core::Json& cases, const intent_tools::HitClassifier& classify);

// "\nINTENT_METRICS top1=%.2f top2=%.2f ambiguous=%.2f negative=%.2f n=%d"
std::string metrics_line(const RegressionCounts& counts);

// <program folder>/assistant/intent_regression_cases.json
std::filesystem::path cases_path(const std::filesystem::path& program_folder);

}  // namespace vornel::assistant::test_intent_regression
