/*
 * Checks a classifier against labelled blind cases. blind_cases turns a parsed JSON list into
 * BlindCase records and rejects malformed ones. evaluate runs each case's text through the given
 * classifier and counts top-1 and top-2 matches against the label. It also collects the cases that
 * fail the top-2 test. metrics_line and report then format that BlindResult as text.
 */
#include "assistant/intent/blind_eval.h"

#include "core/pyvalue.h"

#include <fmt/format.h>

#include <algorithm>

namespace vornel::assistant::eval_intent_blind {

namespace {

// Floats go through float_repr so a score prints as a float; everything else, null included, goes
// through repr.
std::string value_repr(const core::Json& value) {
    if (value.is_number_float()) return core::float_repr(value.get<double>());
    return core::repr(value);
}

}  // namespace

std::vector<BlindCase> blind_cases(const core::Json& list) {
    std::vector<BlindCase> cases;
    for (std::size_t i = 0; i < list.size(); ++i) {
        const core::Json& record = list[i];
        // A record that is not an object, or that lacks either key, stops the whole load and names
        // its index; a null label still counts as present.
        if (!record.is_object() || !record.contains("text") || !record.contains("label"))
            throw intent_tools::CaseFileError("blind case " + std::to_string(i) +
                                              " needs both text and label");
        cases.push_back({record["text"], record["label"]});
    }
    return cases;
}

BlindResult evaluate(const std::vector<BlindCase>& cases,
                     const intent_tools::HitClassifier& classify) {
    // An answer that is not an object is read as an empty hit, so title, second and score are all
    // absent; a null label then matches the absent title.
    static const core::Json no_hit = core::Json::object();
    BlindResult result;
    for (const BlindCase& blind : cases) {
        const core::Json found = classify(intent_tools::case_text(blind.text));
        const core::Json& hit = found.is_object() ? found : no_hit;
        const core::Json& title = core::member(hit, "title");
        const core::Json& second = core::member(hit, "second");
        if (blind.label == title) ++result.top1;
        // A case lands in misses only when neither title nor second equals the label, so top2 is
        // never below top1.
        if (blind.label == title || blind.label == second) {
            ++result.top2;
        } else {
            result.misses.push_back(
                {blind.text, blind.label, title, second, core::member(hit, "score")});
        }
    }
    result.cases = cases.size();
    // Example: 0 cases give total 1 and both rates 0.000 with n=0; 4 cases with 3 top-1 matches
    // give top1=0.750.
    result.total = std::max<std::size_t>(1, cases.size());
    return result;
}

std::string metrics_line(const BlindResult& result) {
    const double total = static_cast<double>(result.total);
    return fmt::format("BLIND_METRICS top1={:.3f} top2={:.3f} n={}",
                       static_cast<double>(result.top1) / total,
                       static_cast<double>(result.top2) / total, result.cases);
}

std::string miss_line(const MissRow& row) {
    return "MISS (" + value_repr(row.text) + ", " + value_repr(row.label) + ", " +
           value_repr(row.title) + ", " + value_repr(row.second) + ", " + value_repr(row.score) +
           ")";
}

std::string report(const BlindResult& result) {
    std::string out = metrics_line(result) + "\n";
    // With fewer misses than PRINTED_MISSES, all of them are printed.
    const std::size_t shown = std::min(PRINTED_MISSES, result.misses.size());
    for (std::size_t i = 0; i < shown; ++i) out += miss_line(result.misses[i]) + "\n";
    return out;
}

std::filesystem::path default_cases_path() {
    return intent_tools::assistant_folder(intent_tools::program_folder()) /
           "intent_blind_cases.json";
}

}  // namespace vornel::assistant::eval_intent_blind
