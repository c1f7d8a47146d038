// The blind evaluation: how often a case's expected title is the classifier's first answer
// and how often its first or second, over a hand-made case set that takes no part in tuning,
// with the first misses listed.
//
// intent_blind_cases.json is one JSON list of BlindCase records {text, label}; a null label
// expects no intent at all.
#pragma once

#include "assistant/intent/intent_tools.h"
#include "core/json.h"

#include <string>
#include <vector>

namespace vornel::assistant::eval_intent_blind {

inline constexpr std::size_t PRINTED_MISSES = 20;
inline constexpr const char* DESCRIPTION = "盲测集：不参与调参，只在版本检查时运行。";

struct BlindCase {
    core::Json text;
    core::Json label;  // a title, or null
};

// A case that failed the top-2 test: its text and label, the hit's title, second and score
// (null when absent).
struct MissRow {
    core::Json text;
    core::Json label;
    core::Json title;
    core::Json second;
    core::Json score;
};

struct BlindResult {
    std::size_t top1 = 0;
    std::size_t top2 = 0;
    std::vector<MissRow> misses;
    std::size_t total = 1;  // max(1, cases): the divisor of both rates
    std::size_t cases = 0;
};

// The cases of a parsed file: every record needs both `text` and `label`. Throws
// intent_tools::CaseFileError otherwise.
std::vector<BlindCase> blind_cases(const core::Json& list);

BlindResult evaluate(const std::vector<BlindCase>& cases,
                     const intent_tools::HitClassifier& classify);

// "BLIND_METRICS top1=%.3f top2=%.3f n=%d"
std::string metrics_line(const BlindResult& result);
// "MISS ('text', 'label', 'title', 'second', 0.4321)", None for an absent value.
std::string miss_line(const MissRow& row);
// The result line, then the first 20 miss lines, each ending with a line break.
std::string report(const BlindResult& result);

// <program folder>/assistant/intent_blind_cases.json
std::filesystem::path default_cases_path();

}  // namespace vornel::assistant::eval_intent_blind
