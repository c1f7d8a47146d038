// The regression case builder: hand-written cases carried over, knowledge cases, the fixed
// negative cases, and a previous file that must stay as it was when it cannot be used.
#include "assistant/intent/knowledge_fixtures.h"
#include "assistant/intent/regression_builder.h"
#include "core/json.h"
#include "support/files.h"
#include "support/temp_dir.h"

#include <gtest/gtest.h>

namespace vornel {
namespace {

namespace builder = assistant::build_intent_regression;
using core::Json;
using test::FixtureKnowledge;

// Collects the text member of each case in order, for checks on where a given case lands.
Json texts(const Json& cases) {
    Json out = Json::array();
    for (const Json& c : cases) out.push_back(c["text"]);
    return out;
}

// The cases the builder appends for the fixed negative texts, in their listed order: no labels,
// expect_none and generated both true.
Json negatives_only() {
    Json out = Json::array();
    for (const char* text : builder::NEGATIVE_TEXTS)
        out.push_back({{"text", text}, {"expect_none", true}, {"generated", true}});
    return out;
}

TEST(RegressionBuilder, AddTrimsDropsRepeatsAndCutsLabels) {
    builder::RegressionBuild build;
    // The full-width space and the tab are trimmed, and the repeated "a" is dropped, keeping first
    // order.
    build.add("\u3000 问题 \t", {"a", "b", "a"});
    // The text is already taken, so this whole case is ignored; its label is not merged into the
    // first one.
    build.add("问题", {"c"});    // taken after trimming
    build.add(nullptr, {"a"});   // empty
    build.add(false, {"a"});     // empty
    build.add(" ", {"a"});       // empty after trimming
    // A number is turned into its text form, and the third argument sets generated.
    build.add(42, {"a"}, true);  // text form
    // The fourth argument makes a negative case: its labels are dropped for expect_none.
    build.add("否", {"x"}, true, true);
    // Only the first ten of the twelve labels are kept.
    build.add("多", {"1", "2", "3", "4", "5", "6", "7", "8", "9", "10", "11", "12"});
    EXPECT_EQ(build.cases, Json::parse(R"([
        {"text": "问题", "labels": ["a", "b"], "generated": false},
        {"text": "42", "labels": ["a"], "generated": true},
        {"text": "否", "expect_none": true, "generated": true},
        {"text": "多", "labels": ["1","2","3","4","5","6","7","8","9","10"], "generated": false}
    ])"));
    // Only the four texts actually taken are in seen; the rejected and empty adds leave no mark.
    EXPECT_EQ(build.seen.size(), 4u);
}

// The three-character key gives no case while four-character and longer keys do. An entry's first
// long key gets "怎么办" appended and each later one gets "想问一下" prefixed, and keys and titles are
// trimmed.
TEST(RegressionBuilder, KnowledgeCasesFromLongKeys) {
    const FixtureKnowledge source({
        {{"三字键", "模板编辑器布局", "左侧工具栏"}, "编辑器布局", "a"},
        {{"模板编辑器布局", "第二个长键"}, "重复键", "a"},  // first key taken: no case, counts
        {{"短", "也短"}, "只有短键", "a"},                  // passed over
        {{"没有标题的键"}, "", "a"},                        // passed over
        {{" 单个长键 "}, " 标题带空白 ", "a"},
    });
    const Json cases = builder::build_cases(Json::array(), source);
    // The second entry's first key gives the same text as the first entry's, so its title joins
    // that case's labels instead of making a new case.
    Json expected = Json::parse(R"([
        {"text": "模板编辑器布局怎么办", "labels": ["编辑器布局", "重复键"], "generated": true},
        {"text": "想问一下左侧工具栏", "labels": ["编辑器布局"], "generated": true},
        {"text": "想问一下第二个长键", "labels": ["重复键"], "generated": true},
        {"text": "单个长键怎么办", "labels": ["标题带空白"], "generated": true}
    ])");
    for (const Json& negative : negatives_only()) expected.push_back(negative);
    EXPECT_EQ(cases, expected);
}

// The ten entries with only a short key are interleaved but do not use up the eighty, so cases[79]
// is still entry 79's case: 80 knowledge cases plus the 15 negatives.
TEST(RegressionBuilder, OnlyTheFirstEightyCountedEntries) {
    std::vector<test::KnowledgeEntry> entries;
    for (int i = 0; i < 100; ++i) {
        const std::string n = std::to_string(i);
        if (i % 10 == 0) entries.push_back({{"短"}, "无长键" + n, "a"});  // does not count
        entries.push_back({{"长键一号" + n}, "标题" + n, "a"});
    }
    const Json cases = builder::build_cases(Json::array(), FixtureKnowledge(entries));
    EXPECT_EQ(cases.size(), 80u + 15u);
    EXPECT_EQ(cases[79]["text"], "长键一号79怎么办");
}

// Previous cases marked generated are dropped and rebuilt. The rest are trimmed, fall back from
// empty labels to label, lose repeated labels and extra members, and come out with generated
// false.
TEST(RegressionBuilder, CarriesHandWrittenCases) {
    const FixtureKnowledge source({{{"长键一号"}, "标题", "a"}});
    const Json previous = Json::parse(R"([
        {"text": " 手写 ", "label": "甲", "note": "dropped member"},
        {"text": "生成的", "labels": ["乙"], "generated": true},
        {"text": "空标签用单个", "labels": [], "label": "丙"},
        {"text": "重复", "labels": ["丁", "戊", "丁"], "generated": 0},
        {"text": "手写否定", "expect_none": true},
        {"text": "两者都有", "labels": ["己"], "expect_none": true, "generated": ""},
        {"text": "长键一号怎么办", "labels": ["自己的"], "generated": null},
        {"text": "天气怎么样", "labels": ["庚"]},
        {"labels": [], "text": "无标签"}
    ])");
    const Json cases = builder::build_cases(previous, source);
    // Cases with only expect_none or with no labels at all are not carried, a case with both keeps
    // its labels, and the hand-written 长键一号怎么办 takes that text from the knowledge case it would
    // collide with.
    Json expected = Json::parse(R"([
        {"text": "手写", "labels": ["甲"], "generated": false},
        {"text": "空标签用单个", "labels": ["丙"], "generated": false},
        {"text": "重复", "labels": ["丁", "戊"], "generated": false},
        {"text": "两者都有", "labels": ["己"], "generated": false},
        {"text": "长键一号怎么办", "labels": ["自己的"], "generated": false},
        {"text": "天气怎么样", "labels": ["庚"], "generated": false}
    ])");
    Json negatives = negatives_only();
    negatives.erase(negatives.begin());  // its text is taken by the hand-written case
    for (const Json& negative : negatives) expected.push_back(negative);
    EXPECT_EQ(cases, expected);
}

// 18 is one hand-written case, two knowledge cases and the 15 negatives.
TEST(RegressionBuilder, FileLayoutAndTwoRunsGiveTheSameFile) {
    const test::TempDir dir("regression");
    const auto file = dir / "intent_regression_cases.json";
    test::write_file(file, R"([{"text": "手写", "labels": ["甲", "甲"]}])");
    const FixtureKnowledge source({{{"长键一号", "长键二号"}, "标题", "a"}});
    EXPECT_EQ(builder::rebuild(file, source), 18u);
    const std::string first = test::read_file_or_empty(file);
    // Two-space indentation, and the file ends at the closing bracket with no final line break.
    EXPECT_TRUE(first.starts_with(
        "[\n  {\n    \"text\": \"手写\",\n    \"labels\": [\n      \"甲\"\n    ],\n"
        "    \"generated\": false\n  },\n"))
        << first;
    EXPECT_EQ(first.back(), ']');
    EXPECT_NE(first.find("\"expect_none\": true"), std::string::npos);
    // The second run reads the first run's output as its previous file and writes the same bytes
    // again.
    EXPECT_EQ(builder::rebuild(file, source), 18u);
    EXPECT_EQ(test::read_file_or_empty(file), first);
    // The first knowledge case comes straight after the carried hand-written case.
    EXPECT_EQ(texts(core::loads(first))[1], "长键一号怎么办");
}

// A missing previous file and an empty list both leave only the 15 negative cases.
TEST(RegressionBuilder, NoPreviousFileAndEmptyList) {
    const test::TempDir dir("regression");
    const FixtureKnowledge source;
    EXPECT_EQ(builder::rebuild(dir / "none.json", source), 15u);
    test::write_file(dir / "empty.json", "[]");
    EXPECT_EQ(builder::rebuild(dir / "empty.json", source), 15u);
    EXPECT_EQ(core::loads(test::read_file_or_empty(dir / "empty.json")), negatives_only());
}

TEST(RegressionBuilder, UnusablePreviousFileIsLeftAlone) {
    const FixtureKnowledge source;
    const std::vector<std::pair<const char*, std::string>> bad = {
        {"byte-order mark", "\xEF\xBB\xBF[]"},
        {"not JSON", "[{"},
        {"not UTF-8", "[\"\xff\"]"},
        {"not a list", "{\"text\": \"a\"}"},
        {"an item that is not a record", "[{\"text\": \"a\", \"label\": \"b\"}, 3]"},
        {"labels without text", "[{\"labels\": [\"a\"]}]"},
    };
    // Each bad file gets its own folder; rebuild must throw and leave the bytes exactly as
    // written.
    for (const auto& [name, bytes] : bad) {
        const test::TempDir dir("regression");
        const auto file = dir / "intent_regression_cases.json";
        test::write_file(file, bytes);
        EXPECT_ANY_THROW(builder::rebuild(file, source)) << name;
        EXPECT_EQ(test::read_file_or_empty(file), bytes) << name;
    }
}

}  // namespace
}  // namespace vornel
