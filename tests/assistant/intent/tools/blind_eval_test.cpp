// The blind evaluation over a fake classifier: rates, miss rows and the case file's faults.
#include "assistant/intent/blind_eval.h"
#include "assistant/intent/intent_tools.h"
#include "support/files.h"
#include "support/temp_dir.h"

#include "scripted_classifier.h"

#include <gtest/gtest.h>

#include <map>

namespace vornel {
namespace {

namespace blind = assistant::eval_intent_blind;
using assistant::intent_tools::HitClassifier;
using core::Json;

// Answers from a table of sentence → hit; any other sentence finds nothing.
const auto fake = assistant::intent_tools::testing::scripted_classifier;

// Parses the JSON text and passes it to blind_cases, which throws CaseFileError for a record that
// lacks its text or its label.
std::vector<blind::BlindCase> cases_of(const char* json) {
    return blind::blind_cases(Json::parse(json));
}

TEST(BlindEvaluation, EmptyListIsNoError) {
    // With no cases the report still prints the metrics line, with both rates at 0.000 and n=0, so
    // an empty list never divides by zero.
    const auto result = blind::evaluate({}, fake({}));
    EXPECT_EQ(blind::report(result), "BLIND_METRICS top1=0.000 top2=0.000 n=0\n");
}

TEST(BlindEvaluation, FirstAndSecondTitles) {
    const auto hits = fake({{"a", {{"title", "T1"}, {"score", 0.7}, {"second", "T2"}}},
                            {"b", {{"title", "T1"}, {"score", 0.6}, {"second", "T2"}}},
                            {"c", {{"title", "T1"}, {"score", 0.5}, {"second", "T2"}}}});
    // A case counts for top1 when the title equals the label, and for top2 when either the title
    // or the second equals it. Here a and b match T1 by title, and c matches T2 only through its
    // second, so top1 is 2/3 = 0.667 and top2 is 3/3 = 1.000.
    const auto result =
        blind::evaluate(cases_of(R"([{"text":"a","label":"T1"},{"text":"b","label":"T1"},
                    {"text":"c","label":"T2"}])"),
                        hits);
    EXPECT_EQ(blind::report(result), "BLIND_METRICS top1=0.667 top2=1.000 n=3\n");
}

TEST(BlindEvaluation, NullLabelExpectsNoHit) {
    const auto hits = fake({{"hit", {{"title", "T"}, {"score", 1.0}, {"second", ""}}}});
    // A null label counts only when the classifier finds nothing. ("none", null) and ("hit", "T")
    // count, while ("hit", null) and ("none", "T") miss, which gives 2 of 4 for both rates.
    const auto result =
        blind::evaluate(cases_of(R"([{"text":"none","label":null},{"text":"hit","label":null},
                    {"text":"none","label":"T"},{"text":"hit","label":"T"}])"),
                        hits);
    EXPECT_EQ(result.top1, 2u);
    EXPECT_EQ(result.top2, 2u);
    // Miss rows keep the input order, and each is written as (text, label, title, second, score)
    // with None for a null. An empty second prints as '' rather than None.
    EXPECT_EQ(blind::report(result),
              "BLIND_METRICS top1=0.500 top2=0.500 n=4\n"
              "MISS ('hit', None, 'T', '', 1.0)\n"
              "MISS ('none', 'T', None, None, None)\n");
}

TEST(BlindEvaluation, MissRowForms) {
    const auto hits = fake({{"it's", {{"title", "标题"}, {"score", 0.4321}, {"second", "第二"}}},
                            {"int", {{"title", "x"}, {"score", 1}}}});
    // Texts are quoted with single quotes unless they hold an apostrophe, in which case they take
    // double quotes. Scores print as stored (0.4321, and an integer 1 stays 1), and a hit with no
    // second prints None.
    const auto result = blind::evaluate(
        cases_of(R"([{"text":"it's","label":"别的"},{"text":"int","label":"y"}])"), hits);
    ASSERT_EQ(result.misses.size(), 2u);
    EXPECT_EQ(blind::miss_line(result.misses[0]),
              "MISS (\"it's\", '别的', '标题', '第二', 0.4321)");
    EXPECT_EQ(blind::miss_line(result.misses[1]), "MISS ('int', 'y', 'x', None, 1)");
}

TEST(BlindEvaluation, OnlyTheFirstTwentyMissesArePrinted) {
    Json list = Json::array();
    // There are 25 misses and one passing null-label case, so both rates are 1/26 = 0.038.
    for (int i = 0; i < 25; ++i)
        list.push_back({{"text", "q" + std::to_string(i)}, {"label", "T"}});
    list.push_back({{"text", "ok"}, {"label", nullptr}});
    const auto result = blind::evaluate(blind::blind_cases(list), fake({}));
    const std::string text = blind::report(result);
    EXPECT_TRUE(text.starts_with("BLIND_METRICS top1=0.038 top2=0.038 n=26\n"));
    // The report holds 21 lines: the metrics line plus the first twenty misses (q0 to q19). The
    // result itself keeps all 25.
    EXPECT_EQ(std::count(text.begin(), text.end(), '\n'), 21);
    EXPECT_NE(text.find("MISS ('q19', 'T', None, None, None)\n"), std::string::npos);
    EXPECT_EQ(text.find("'q20'"), std::string::npos);
    EXPECT_EQ(result.misses.size(), 25u);
}

TEST(BlindEvaluation, CaseFileFaults) {
    EXPECT_THROW(cases_of(R"([{"text":"a"}])"), assistant::intent_tools::CaseFileError);
    EXPECT_THROW(cases_of(R"([{"label":"a"}])"), assistant::intent_tools::CaseFileError);
    // Each of these file contents is rejected by read_case_list: a prefixed empty list, an object,
    // a list with a non-record item, a cut-off list, and a string that is not UTF-8. A file that
    // does not exist is rejected as well.
    const std::vector<std::string> bad = {"\xEF\xBB\xBF[]", "{}", "[1]", "[", "[\"\xff\"]"};
    for (const std::string& bytes : bad) {
        const test::TempDir dir("blind");
        test::write_file(dir / "cases.json", bytes);
        EXPECT_THROW(assistant::intent_tools::read_case_list(dir / "cases.json"),
                     assistant::intent_tools::CaseFileError)
            << bytes;
    }
    const test::TempDir dir("blind");
    EXPECT_THROW(assistant::intent_tools::read_case_list(dir / "missing.json"),
                 assistant::intent_tools::CaseFileError);
}

}  // namespace
}  // namespace vornel
