/*
 * Scores the intent classifier against the regression case list. count_cases walks the records in
 * order and sends each text to the classifier. A negative case (expect_none) passes when the hit
 * has no title or scores below NEGATIVE_SCORE. A positive case is checked for whether its expected
 * titles contain the hit's title (top1) or its title or `second` (top2), and whether the hit is
 * flagged ambiguous. The rate methods of RegressionCounts divide these tallies, and metrics_line
 * formats them.
 */
#include "assistant/intent/regression_suite.h"

#include "core/pyvalue.h"

#include <fmt/format.h>

#include <algorithm>

namespace vornel::assistant::test_intent_regression {

namespace {

std::vector<core::Json> expected_titles(const core::Json& record, std::size_t index) {
    const core::Json& labels = core::member(record, "labels");
    if (core::truthy(labels)) {
        // A list of labels gives its items; any other true value is a single expected title.
        if (labels.is_array()) return {labels.begin(), labels.end()};
        return {labels};
    }
    const core::Json& label = core::member(record, "label");
    // Only a null or missing `label` is rejected. A false but present value, such as "", is
    // accepted as the one expected title.
    if (label.is_null())
        throw RegressionCaseError("case " + std::to_string(index) +
                                  " has neither labels nor label");
    return {label};
}

bool negative_passes(const core::Json& hit) {
    if (!core::truthy(core::member(hit, "title"))) return true;
    const core::Json& score = core::member(hit, "score");
    // An absent or false score counts as 0 and so passes; a true non-numeric score throws.
    const std::optional<double> value =
        core::truthy(score) ? core::to_float(score) : std::optional<double>(0.0);
    if (!value) throw RegressionCaseError("the hit's score is not a number: " + core::dumps(score));
    return *value < NEGATIVE_SCORE;
}

}  // namespace

double RegressionCounts::pos() const {
    // The floor of 1 avoids division by zero: with no positive cases every positive rate reads 0.
    return static_cast<double>(std::max<std::size_t>(1, positives));
}

double RegressionCounts::neg() const {
    return static_cast<double>(std::max<std::size_t>(1, negatives));
}

RegressionCounts count_cases(const core::Json& cases, const intent_tools::HitClassifier& classify) {
    static const core::Json no_hit = core::Json::object();
    RegressionCounts counts;
    // An empty object or empty string counts as no cases and returns all zeros, with `cases` left
    // at 0.
    if ((cases.is_object() || cases.is_string()) && !core::truthy(cases)) return counts;
    if (!cases.is_array()) throw RegressionCaseError("the case file does not hold a list");
    for (std::size_t i = 0; i < cases.size(); ++i) {
        const core::Json& record = cases[i];
        if (!record.is_object())
            throw RegressionCaseError("case " + std::to_string(i) + " is not a record");
        if (!record.contains("text"))
            throw RegressionCaseError("case " + std::to_string(i) + " has no text");
        const bool negative = core::truthy(core::member(record, "expect_none"));
        const std::vector<core::Json> expected =
            negative ? std::vector<core::Json>{} : expected_titles(record, i);
        const core::Json found = classify(intent_tools::case_text(record["text"]));
        // A result that is not an object is treated as an empty hit: a negative case passes and a
        // positive case misses.
        const core::Json& hit = found.is_object() ? found : no_hit;
        if (negative) {
            ++counts.negatives;
            if (negative_passes(hit)) ++counts.negative_ok;
            continue;
        }
        ++counts.positives;
        const core::Json& title = core::member(hit, "title");
        const core::Json& second = core::member(hit, "second");
        if (std::find(expected.begin(), expected.end(), title) != expected.end()) ++counts.top1;
        // Top2 also accepts the top title, so top2 is never below top1.
        if (std::any_of(expected.begin(), expected.end(),
                        [&](const core::Json& label) { return label == title || label == second; }))
            ++counts.top2;
        // Ambiguity is tallied only for positive cases, and ambiguous_rate divides by the positive
        // count.
        if (core::truthy(core::member(hit, "ambiguous"))) ++counts.ambiguous;
    }
    // The total covers negative and positive cases, so n can exceed either denominator.
    counts.cases = cases.size();
    return counts;
}

std::string metrics_line(const RegressionCounts& counts) {
    return fmt::format(
        "\nINTENT_METRICS top1={:.2f} top2={:.2f} ambiguous={:.2f} negative={:.2f} n={}",
        counts.top1_rate(), counts.top2_rate(), counts.ambiguous_rate(), counts.negative_rate(),
        counts.cases);
}

std::filesystem::path cases_path(const std::filesystem::path& program_folder) {
    return intent_tools::assistant_folder(program_folder) / "intent_regression_cases.json";
}

}  // namespace vornel::assistant::test_intent_regression
