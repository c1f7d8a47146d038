// The regression self-check's counting over fake classifiers.
#include "assistant/intent/regression_suite.h"

#include "scripted_classifier.h"

#include <gtest/gtest.h>

#include <map>

namespace vornel {
namespace {

namespace suite = assistant::test_intent_regression;
using assistant::intent_tools::HitClassifier;
using core::Json;

// Each scripted text maps to a fixed hit; any other text gets null.
const auto scripted = assistant::intent_tools::testing::scripted_classifier;

// Parses the case list text and counts it against the given classifier.
suite::RegressionCounts count(const char* cases, const HitClassifier& classify) {
    return suite::count_cases(Json::parse(cases), classify);
}

// An empty list, an empty object and an empty string all count no cases; with nothing to divide
// by, every rate prints 0.00.
TEST(RegressionCounting, EmptyListsAndGroups) {
    EXPECT_EQ(suite::metrics_line(count("[]", scripted({}))),
              "\nINTENT_METRICS top1=0.00 top2=0.00 ambiguous=0.00 negative=0.00 n=0");
    EXPECT_EQ(suite::metrics_line(count("{}", scripted({}))),
              "\nINTENT_METRICS top1=0.00 top2=0.00 ambiguous=0.00 negative=0.00 n=0");
    EXPECT_EQ(count("\"\"", scripted({})).cases, 0u);
    // Only negative cases: every one passes, the positive rates stay 0.
    const auto negatives =
        count(R"([{"text":"a","expect_none":true},{"text":"b","expect_none":1}])", scripted({}));
    EXPECT_EQ(suite::metrics_line(negatives),
              "\nINTENT_METRICS top1=0.00 top2=0.00 ambiguous=0.00 negative=1.00 n=2");
    // No negative cases: the negative rate is 0 over 1.
    const auto positives =
        count(R"([{"text":"a","labels":["T"]}])", scripted({{"a", {{"title", "T"}, {"score", 0.9}}}}));
    EXPECT_EQ(suite::metrics_line(positives),
              "\nINTENT_METRICS top1=1.00 top2=1.00 ambiguous=0.00 negative=0.00 n=1");
}

// A negative case fails only when a titled hit scores 0.5 or more. The string "0.3" is read as a
// number and passes, and a hit with no score also passes.
TEST(RegressionCounting, NegativeCases) {
    const auto counts = count(
        R"([{"text":"half","expect_none":true},{"text":"below","expect_none":true},
            {"text":"none","expect_none":true},{"text":"untitled","expect_none":true},
            {"text":"ambiguous","expect_none":true},{"text":"noscore","expect_none":true},
            {"text":"textscore","expect_none":true}])",
        scripted({{"half", {{"title", "T"}, {"score", 0.5}}},
              {"below", {{"title", "T"}, {"score", 0.49}}},
              {"untitled", {{"title", ""}, {"score", 0.9}}},
              {"ambiguous", {{"title", "T"}, {"score", 0.8}, {"ambiguous", true}}},
              {"noscore", {{"title", "T"}}},
              {"textscore", {{"title", "T"}, {"score", "0.3"}}}}));
    EXPECT_EQ(counts.negatives, 7u);
    EXPECT_EQ(counts.negative_ok, 5u);  // all but 0.5 and 0.8
    EXPECT_EQ(counts.ambiguous, 0u);    // negative cases never count as ambiguous
}

// first hits in top1 (B is a label). second hits only in second place and is ambiguous. label uses
// its single label A. miss matches neither place. amb hits and is ambiguous. none gets no hit, and
// neg is the one negative case, which passes.
TEST(RegressionCounting, PositiveCases) {
    const auto counts = count(
        R"([{"text":"first","labels":["A","B"]},{"text":"second","labels":["B"]},
            {"text":"label","labels":[],"label":"A"},{"text":"miss","label":"C"},
            {"text":"amb","labels":["A"],"generated":true},{"text":"none","labels":["A"]},
            {"text":"neg","expect_none":true}])",
        scripted({{"first", {{"title", "B"}, {"second", "X"}}},
              {"second", {{"title", "A"}, {"second", "B"}, {"ambiguous", true}}},
              {"label", {{"title", "A"}}},
              {"miss", {{"title", "A"}, {"second", "B"}}},
              {"amb", {{"title", "A"}, {"ambiguous", true}}}}));
    EXPECT_EQ(counts.positives, 6u);
    EXPECT_EQ(counts.top1, 3u);  // first, label, amb
    EXPECT_EQ(counts.top2, 4u);  // and second
    EXPECT_EQ(counts.ambiguous, 2u);
    EXPECT_EQ(counts.cases, 7u);
    // The positive rates are over six cases: 3/6 = 0.50, 4/6 = 0.67, 2/6 = 0.33; n counts the
    // negative case too.
    EXPECT_EQ(suite::metrics_line(counts),
              "\nINTENT_METRICS top1=0.50 top2=0.67 ambiguous=0.33 negative=1.00 n=7");
}

TEST(RegressionCounting, FaultsOfTheCaseList) {
    const auto none = scripted({});
    // These throw: a list that is neither a list nor an empty object; an item that is not a
    // record; labels without text; text with neither labels nor expect_none; empty labels with a
    // null label; and a non-empty object.
    const std::vector<const char*> bad = {"null",
                                          "3",
                                          "[1]",
                                          R"([{"labels":["A"]}])",
                                          R"([{"text":"a"}])",
                                          R"([{"text":"a","labels":[],"label":null}])",
                                          R"({"text":"a"})"};
    for (const char* cases : bad)
        EXPECT_THROW(count(cases, none), suite::RegressionCaseError) << cases;
    // A score that cannot be read as a number is a fault of the case list, not a passing negative.
    EXPECT_THROW(count(R"([{"text":"a","expect_none":true}])",
                       scripted({{"a", {{"title", "T"}, {"score", "high"}}}})),
                 suite::RegressionCaseError);
}

}  // namespace
}  // namespace vornel
