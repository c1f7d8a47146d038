// The committed intent case files: the blind questions name knowledge titles (or null for an
// off-topic question) and never repeat; the hand-written regression cases are a valid list
// the builder accepts.
#include "assistant/intent/blind_eval.h"
#include "assistant/intent/intent_tools.h"
#include "assistant/intent/regression_builder.h"
#include "assistant/knowledge/knowledge.h"

#include <gtest/gtest.h>

#include <set>

namespace vornel {
namespace {

const std::filesystem::path DATA = VORNEL_INTENT_SOURCE_DATA;

TEST(IntentCaseFiles, BlindLabelsAreKnowledgeTitlesAndTextsAreUnique) {
    std::set<std::string> titles;
    for (const auto& entry : assistant::knowledge::KNOWLEDGE) titles.insert(entry.title);
    const auto cases = assistant::eval_intent_blind::blind_cases(
        assistant::intent_tools::read_case_list(DATA / "intent_blind_cases.json"));
    ASSERT_FALSE(cases.empty());
    std::set<std::string> texts;
    for (const auto& blind : cases) {
        ASSERT_TRUE(blind.text.is_string()) << core::dumps(blind.text);
        const std::string text = blind.text.get<std::string>();
        EXPECT_TRUE(texts.insert(text).second) << "repeated: " << text;
        if (!blind.label.is_null()) {
            ASSERT_TRUE(blind.label.is_string()) << text;
            EXPECT_TRUE(titles.count(blind.label.get<std::string>()))
                << text << ": " << blind.label.get<std::string>() << " is no knowledge title";
        }
    }
}

TEST(IntentCaseFiles, HandWrittenRegressionCasesAreAValidList) {
    const core::Json previous =
        assistant::intent_tools::read_case_list(DATA / "intent_regression_cases.json");
    for (const core::Json& record : assistant::build_intent_regression::hand_written(previous))
        EXPECT_TRUE(record.contains("text")) << core::dumps(record);
}

}  // namespace
}  // namespace vornel
