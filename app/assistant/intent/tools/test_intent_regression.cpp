// Developer command: the local intent classifier's self-check after a retraining: accuracy
// on the regression case file against fixed bounds, page steering of one generic question,
// and three entities of one fixed sentence. --gtest_filter runs one check.
#include "assistant/intent/classifier.h"
#include "assistant/intent/classifier_hits.h"
#include "assistant/intent/regression_suite.h"
#include "core/fs.h"
#include "core/json.h"
#include "core/pyvalue.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <iostream>
#include <string>

namespace {

namespace intent = vornel::assistant::local_intent;
namespace suite = vornel::assistant::test_intent_regression;
namespace tools = vornel::assistant::intent_tools;
using vornel::core::Json;

// The case file beside the model, fixed once at start.
const std::filesystem::path CASES = suite::cases_path(tools::program_folder());

// The parsed file, read afresh on every call; every error passes to the caller.
Json load_cases() {
    return vornel::core::loads(vornel::core::read_text(CASES));
}

// A hit's title followed directly by its runner-up.
std::string title_and_second(const std::optional<intent::IntentHit>& hit) {
    return hit ? hit->title + hit->second : std::string();
}

bool holds_any(const std::string& text, std::initializer_list<const char*> words) {
    return std::any_of(words.begin(), words.end(),
                       [&](const char* word) { return text.find(word) != std::string::npos; });
}

std::vector<std::string> texts_of(const Json& entities, const char* key) {
    std::vector<std::string> out;
    const Json& list = vornel::core::member(entities, key);
    if (list.is_array())
        for (const Json& item : list) out.push_back(tools::case_text(item));
    return out;
}

bool has(const std::vector<std::string>& list, const std::string& value) {
    return std::find(list.begin(), list.end(), value) != list.end();
}

class IntentRegressionTest : public ::testing::Test {};

TEST_F(IntentRegressionTest, test_intent_accuracy) {
    const suite::RegressionCounts counts = suite::count_cases(load_cases(), tools::default_hits());
    std::cout << suite::metrics_line(counts) << std::endl;
    ASSERT_GE(counts.top1_rate(), suite::TOP1_BOUND);
    ASSERT_GE(counts.top2_rate(), suite::TOP2_BOUND);
    ASSERT_GE(counts.negative_rate(), suite::NEGATIVE_BOUND);
}

TEST_F(IntentRegressionTest, test_context_page_mapping) {
    const auto history =
        intent::classify("这个怎么弄", intent::DEFAULT_MIN_SCORE, Json{{"page", "历史记录"}});
    const auto editor =
        intent::classify("这个怎么弄", intent::DEFAULT_MIN_SCORE, Json{{"page", "模板管理"}});
    const std::string history_text = title_and_second(history);
    ASSERT_TRUE(holds_any(history_text, {"历史", "记录", "批量"})) << history_text;
    const std::string editor_text = title_and_second(editor);
    ASSERT_TRUE(holds_any(editor_text, {"模板", "排版", "字段"})) << editor_text;
}

TEST_F(IntentRegressionTest, test_entity_extraction) {
    const Json context = {{"template_names", Json::array({"红纸延生位"})},
                          {"template_fields", Json::array({"名称"})}};
    const Json entities = intent::extract_entities("把“名称”改20mm，再加3张", context);
    ASSERT_TRUE(has(texts_of(entities, "quoted"), "名称")) << vornel::core::dumps(entities);
    ASSERT_TRUE(has(texts_of(entities, "measures"), "20mm")) << vornel::core::dumps(entities);
    ASSERT_TRUE(has(texts_of(entities, "objects"), "名称")) << vornel::core::dumps(entities);
}

}  // namespace

int main(int argc, char** argv) {
    std::cout << suite::DESCRIPTION << std::endl;
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
