// classify and classify_multi over fixture models, the clause split, and the shipped model
// from several threads and on hostile input.
#include "assistant/intent/classifier.h"
#include "core/base64.h"
#include "core/json.h"
#include "core/pyvalue.h"
#include "knowledge_fixtures.h"
#include "support/files.h"
#include "support/temp_dir.h"

#include <gtest/gtest.h>

#include <cmath>
#include <thread>

namespace vornel::assistant::local_intent {
namespace {

using core::Json;

// A label's centroid: bucket of a gram → stored byte (128 is zero).
struct Centroid {
    // The title a hit on this centroid reports.
    std::string label;
    // Pairs of gram text and stored byte; _bucket hashes each gram to one of the 384 slots.
    std::vector<std::pair<std::string, int>> grams;
};

// Builds the model JSON that ModelCache reads: a dimension of 384, plus per label a title, a
// base64 vector and a scale (the same for all labels). Two grams hashing to one bucket leave the
// later byte.
Json fixture_model(const std::vector<Centroid>& centroids, double scale = 0.01) {
    Json labels = Json::array(), vectors = Json::array(), scales = Json::array();
    for (const Centroid& c : centroids) {
        // Each slot starts at 128, the stored zero, so only the listed grams carry weight.
        std::string blob(384, static_cast<char>(128));
        for (const auto& [gram, byte] : c.grams) {
            // The dimension passed to _bucket must match the "dim" member, or slots land outside
            // the model's layout.
            blob[static_cast<std::size_t>(_bucket(gram, 384))] = static_cast<char>(byte);
        }
        labels.push_back(c.label);
        // The vectors are raw bytes rather than text, so they are stored as base64.
        vectors.push_back(core::base64_encode(blob));
        scales.push_back(scale);
    }
    return Json{{"dim", 384}, {"labels", labels}, {"vectors", vectors}, {"scales", scales}};
}

// Each with_model or without_model call replaces the cache and the classifier, so a returned
// reference stays valid only until the next such call or the end of the test.
class Classify : public ::testing::Test {
  protected:
    // A classifier over the fixture knowledge and a model file holding these centroids.
    const IntentClassifier& with_model(const std::vector<Centroid>& centroids) {
        test::write_file(path_, core::dumps(fixture_model(centroids)));
        cache_ = std::make_unique<ModelCache>(path_);
        classifier_ = std::make_unique<IntentClassifier>(source_, *cache_);
        return *classifier_;
    }
    const IntentClassifier& without_model() {
        // missing.json is never written, so no model can be read; only the rule and keyword paths
        // can answer.
        cache_ = std::make_unique<ModelCache>(dir_ / "missing.json");
        classifier_ = std::make_unique<IntentClassifier>(source_, *cache_);
        return *classifier_;
    }

    // Members initialise in declaration order, so dir_ must come before path_, which is built from
    // it.
    test::TempDir dir_{"intent-classify"};
    std::filesystem::path path_ = dir_ / "local_intent_model.json";
    // Two fixture entries whose keywords nest: "abc" is a prefix of "abcdefg". A keyword hit on
    // the long one therefore names the short one as second.
    const test::FixtureKnowledge source_{{{{"abcdefg"}, "长关键词", ""}, {{"abc"}, "短", ""}}};
    // cache_ is declared before classifier_, so the classifier, which refers to the cache, is
    // destroyed first.
    std::unique_ptr<ModelCache> cache_;
    std::unique_ptr<IntentClassifier> classifier_;
};

// With no model file, a rule hit scores 1.0 and a keyword hit 0.92. Any other text throws, even
// empty text, which returns nothing once a model is readable. classify_multi throws even when the
// text matches a rule.
TEST_F(Classify, RuleAndKeywordHitsNeedNoModelFileAndEverythingElseFailsWithoutIt) {
    const IntentClassifier& c = without_model();
    const std::optional<IntentHit> rule = c.classify("打印机脱机了");
    ASSERT_TRUE(rule);
    EXPECT_EQ(
        rule->to_json().dump(),
        R"({"title":"打印机脱机","score":1.0,"rule":true,"second":"","margin":1.0,"ambiguous":false})");
    const std::optional<IntentHit> keyword = c.classify("xx abcdefg");
    ASSERT_TRUE(keyword);
    EXPECT_EQ(
        keyword->to_json().dump(),
        R"({"title":"长关键词","score":0.92,"rule":true,"second":"短","margin":1.0,"ambiguous":false})");
    EXPECT_THROW(c.classify("nothing known"), IntentModelError);
    EXPECT_THROW(c.classify(""), IntentModelError);
    EXPECT_THROW(c.classify_multi("打印机脱机了"), IntentModelError);
}

// The model centroid is built from the rule text's own characters at full weight, yet the rule
// still wins.
TEST_F(Classify, TheRuleWinsWhateverTheModelSays) {
    const IntentClassifier& c = with_model({{"模型标题", {{"脱", 255}, {"机", 255}}}});
    const std::optional<IntentHit> hit = c.classify("脱机");
    ASSERT_TRUE(hit);
    EXPECT_EQ(hit->title, "打印机脱机");
    EXPECT_TRUE(hit->rule);
}

// Alpha's byte for "q" (178) is above beta's (176), but a page hint naming beta lifts it to the
// top. A min_score equal to the reranked score passes; the next double above fails.
TEST_F(Classify, TheRerankedTopScorePassesAtEqualityAndTheNextDoubleFails) {
    const IntentClassifier& c = with_model({{"alpha", {{"q", 178}}}, {"beta", {{"q", 176}}}});
    const Json context = {{"page", "beta"}};
    // _rank and _rerank are the internal steps classify runs; calling them directly gives the
    // exact score the threshold is checked against.
    const RankedList reranked = c._rerank(c._rank("qq"), context);
    ASSERT_EQ(reranked.front().second, "beta");  // the hint lifts beta over alpha
    const double top = reranked.front().first;
    const std::optional<IntentHit> hit = c.classify("qq", top, context);
    ASSERT_TRUE(hit);
    EXPECT_EQ(hit->title, "beta");
    EXPECT_EQ(hit->score, top);
    EXPECT_EQ(hit->second, "alpha");
    // nextafter(top, 2.0) is the smallest double greater than top.
    EXPECT_FALSE(c.classify("qq", std::nextafter(top, 2.0), context));
    // Model hits carry second_score and no rule, reals rounded to 4 places.
    const Json json = hit->to_json();
    std::vector<std::string> keys;
    for (const auto& item : json.items()) keys.push_back(item.key());
    EXPECT_EQ(keys, (std::vector<std::string>{"title", "score", "second", "second_score", "margin",
                                              "ambiguous"}));
    EXPECT_EQ(json["score"], core::round_places(top, 4));
    EXPECT_EQ(json["second_score"], core::round_places(reranked[1].first, 4));
    // Empty and white-space text with a readable model: nothing.
    EXPECT_FALSE(c.classify(""));
    EXPECT_FALSE(c.classify(" \t\u3000"));
    EXPECT_TRUE(c.classify_multi("").empty());
}

// model_hit gives nothing for an empty list or a top score below min_score. A lone entry gets an
// empty second, a second_score of 0 and a margin equal to its score.
TEST(ModelHit, MarginAndAmbiguityAtTheirEdges) {
    // A one-entry list: no runner-up, the margin is the score, never ambiguous.
    const std::optional<IntentHit> single = IntentClassifier::model_hit({{0.3, "x"}}, 0.28);
    ASSERT_TRUE(single);
    EXPECT_EQ(
        single->to_json().dump(),
        R"({"title":"x","score":0.3,"second":"","second_score":0.0,"margin":0.3,"ambiguous":false})");
    EXPECT_FALSE(IntentClassifier::model_hit({}, 0.28));
    EXPECT_FALSE(IntentClassifier::model_hit({{0.2799, "x"}}, 0.28));

    // 0.05 - 0.04 is exact, so its runner-up stands exactly the double 0.04 below it.
    const double at_margin = 0.05 - 0.04;
    // Guards that the subtraction is exact in doubles, so a runner-up at at_margin sits exactly
    // 0.04 below the top. That margin is not ambiguous; the next closer runner-up is.
    ASSERT_EQ(0.05 - at_margin, 0.04);
    double closer = at_margin;  // the nearest runner-up whose margin lies below 0.04
    while (0.05 - closer >= 0.04) closer = std::nextafter(closer, 1.0);
    // Together with the 0.62 case, this shows a margin under 0.04 is ambiguous only while the top
    // score is below 0.62.
    const double below_062 = std::nextafter(0.62, 0.0);
    // Worked cases: 0.5 against 0.47 (margin 0.03) is ambiguous, while a runner-up with an empty
    // title never is.
    const struct {
        RankedList ranked;
        bool ambiguous;
    } cases[] = {
        {{{0.5, "a"}, {0.47, "b"}}, true},       {{{0.05, "a"}, {at_margin, "b"}}, false},
        {{{0.05, "a"}, {closer, "b"}}, true},    {{{0.62, "a"}, {0.61, "b"}}, false},
        {{{below_062, "a"}, {0.61, "b"}}, true}, {{{0.5, "a"}, {0.49, ""}}, false},
    };
    for (const auto& c : cases) {
        const std::optional<IntentHit> hit = IntentClassifier::model_hit(c.ranked, 0.0);
        ASSERT_TRUE(hit);
        EXPECT_EQ(hit->ambiguous, c.ambiguous) << c.ranked[0].first << " " << c.ranked[1].first;
        // The stored margin is exactly the difference of the two scores, unrounded.
        EXPECT_EQ(hit->margin, c.ranked[0].first - c.ranked[1].first);
    }
}

// Gamma weighs the "b" grams at 155 and strong weighs the "a" grams at 255. The first part checks
// the near-miss bonus for a single clause; the second shows a clause's boosted score can exceed a
// rule's 1.0.
TEST_F(Classify, MultiGivesASingleClauseItsBonusAndLetsAClauseOutrankARule) {
    const IntentClassifier& c =
        with_model({{"gamma", {{"b", 155}, {"bb", 155}}}, {"strong", {{"a", 255}, {"aa", 255}}}});
    // One clause below min_score but within 0.02 of it enters with its score + 0.14.
    const double raw = c._rank("bb").front().first;
    // With min_score at raw + 0.01 the clause is 0.01 short, inside the 0.02 allowance, so it
    // enters at raw + 0.14. At raw + 0.03 it is 0.03 short and stays out.
    const std::vector<IntentCandidate> one = c.classify_multi("bb", 3, raw + 0.01);
    ASSERT_EQ(one.size(), 1u);
    EXPECT_EQ(one[0].title, "gamma");
    EXPECT_EQ(one[0].score, raw + 0.14);
    EXPECT_TRUE(c.classify_multi("bb", 3, raw + 0.03).empty());

    // The whole sentence's rule gives 1.0; the clause "aa" ranks strong far above it.
    const double clause = c._rank("aa").front().first;
    ASSERT_GT(clause + 0.14, 1.0);
    // The rule hit on the whole sentence scores 1.0, while the clause "aa" scores clause + 0.14
    // above it and comes first.
    const std::vector<IntentCandidate> mixed = c.classify_multi("打印机脱机，aa");
    ASSERT_GE(mixed.size(), 2u);
    EXPECT_EQ(mixed[0].to_json(),
              (Json{{"title", "strong"}, {"score", core::round_places(clause + 0.14, 4)}}));
    EXPECT_EQ(mixed[1].to_json(), (Json{{"title", "打印机脱机"}, {"score", 1.0}}));

    // The first argument after the text caps the result count: zero or a negative cap gives
    // nothing, and 1 keeps only the top entry.
    EXPECT_TRUE(c.classify_multi("打印机脱机，aa", 0).empty());
    EXPECT_TRUE(c.classify_multi("打印机脱机，aa", -1).empty());
    EXPECT_EQ(c.classify_multi("打印机脱机，aa", 1).size(), 1u);
}

// Candidates are sorted by score, and ties keep their model order, so zeta stays ahead of alpha.
TEST_F(Classify, MultiKeepsInsertionOrderAmongEqualScores) {
    // zeta and alpha rank equal (model order); the one-character pieces are no clauses.
    const IntentClassifier& c = with_model({{"zeta", {{"x", 255}}}, {"alpha", {{"x", 255}}}});
    const std::vector<IntentCandidate> got = c.classify_multi("x，y，脱机");
    ASSERT_EQ(got.size(), 3u);
    // The rule hit scores 1.0, above both tied model labels, so it leads.
    EXPECT_EQ(got[0].title, "打印机脱机");
    EXPECT_EQ(got[0].score, 1.0);
    EXPECT_EQ(got[1].title, "zeta");
    EXPECT_EQ(got[2].title, "alpha");
    EXPECT_EQ(got[1].score, got[2].score);
}

// Text splits at commas, semicolons, the enumeration comma, newlines and connective words such as
// the one for "besides", and the connectives are dropped. A question mark stays inside its piece.
// Pieces are trimmed, and pieces under two characters are dropped.
TEST(SplitClauses, SeparatorsAndConnectivesInTheirWrittenOrder) {
    const struct {
        const char* sentence;
        std::vector<std::string> clauses;
    } cases[] = {
        {"打印机脱机了，怎么办？另外模板字太小", {"打印机脱机了", "怎么办？", "模板字太小"}},
        {"字太小也打不出来", {"字太小", "打不出来"}},
        {"顺便问一下手机怎么连", {"问一下手机怎么连"}},
        {"A，B", {}},
        {"", {}},
        {" \u3000\n", {}},
        {" 模板 ; 打印\n字体、颜色", {"模板", "打印", "字体", "颜色"}},
        {"以及而且并且然后如果但是又也同时还有", {}},
    };
    for (const auto& c : cases) EXPECT_EQ(_split_clauses(c.sentence), c.clauses) << c.sentence;
}

#ifdef VORNEL_BUILT_INTENT_MODEL
// Compiled only when the build defines VORNEL_BUILT_INTENT_MODEL as the path of the shipped model.
class ShippedModel : public ::testing::Test {
  protected:
    static std::vector<std::pair<std::string, Json>> inputs() {
        const Json editor = {{"page", "模板编辑"}, {"template", "红纸延生位"}};
        const Json history = {{"page", "历史记录"}, {"surface", "list"}};
        std::vector<std::pair<std::string, Json>> out = {
            {"打印机脱机了", Json()},     {"打印阵列", Json()},
            {"删除标签", Json()},         {"怎么把字调大一点", Json()},
            {"怎么把字调大一点", editor}, {"手机怎么连接电脑", history},
            {"导入表格", editor},         {"备份在哪里", history},
            {"这个东西怎么弄", editor},   {"", Json()},
        };
        return out;
    }
    // Serialises a hit, or "null" for none, so results from different threads compare as plain
    // text.
    static std::string run(const IntentClassifier& c, const std::string& text, const Json& ctx) {
        const std::optional<IntentHit> hit = c.classify(text, DEFAULT_MIN_SCORE, ctx);
        return hit ? hit->to_json().dump() : "null";
    }
};

TEST_F(ShippedModel, EightThreadsFromAColdCacheMatchOneThread) {
    // A separate cache and classifier, used on one thread only, produce the expected answers.
    ModelCache single_cache(VORNEL_BUILT_INTENT_MODEL);
    const IntentClassifier single(builtin_knowledge(), single_cache);
    std::vector<std::string> expected;
    for (const auto& [text, ctx] : inputs()) expected.push_back(run(single, text, ctx));
    // At least one input must hit, so the comparison does not pass on all-null results.
    EXPECT_NE(expected[3], "null");

    // A fresh cache never used before, so all eight threads start against an unloaded model.
    ModelCache cold(VORNEL_BUILT_INTENT_MODEL);
    const IntentClassifier shared(builtin_knowledge(), cold);
    std::vector<std::vector<std::string>> seen(8);
    std::vector<std::thread> threads;
    for (std::size_t t = 0; t < 8; ++t) {
        // t is captured by value, and each thread appends only to its own seen[t], which was sized
        // before any thread started, so no lock is needed.
        threads.emplace_back([&, t] {
            for (int round = 0; round < 3; ++round) {
                for (const auto& [text, ctx] : inputs()) seen[t].push_back(run(shared, text, ctx));
            }
        });
    }
    for (auto& thread : threads) thread.join();
    for (std::size_t t = 0; t < 8; ++t) {
        ASSERT_EQ(seen[t].size(), 3 * expected.size());
        for (std::size_t i = 0; i < seen[t].size(); ++i) {
            // Index i modulo the input count maps each of the three rounds back to the
            // single-thread answer.
            EXPECT_EQ(seen[t][i], expected[i % expected.size()]) << "thread " << t;
        }
    }
}

// Inputs include a 100 KiB text, a context nested 200 levels deep, wrong-typed context members and
// invalid UTF-8. Each must classify, split and extract without throwing.
TEST_F(ShippedModel, HostileTextsAndContextsGiveTheUsualResults) {
    ModelCache cache(VORNEL_BUILT_INTENT_MODEL);
    const IntentClassifier c(builtin_knowledge(), cache);
    std::string long_text;
    while (long_text.size() < 100 * 1024) long_text += "模板字体怎么调大，";
    Json deep = "核心";
    // Each pass wraps the previous value under "modal", so the innermost text sits 200 objects
    // deep.
    for (int i = 0; i < 200; ++i) deep = Json{{"modal", deep}};
    const std::vector<Json> contexts = {
        Json(),
        Json::array({"历史记录"}),
        Json("历史记录"),
        Json(42),
        deep,
        Json{{"page", Json::array({"历史", 1})}, {"modal", {{"a", Json::array({Json::object()})}}}},
        Json{{"fields", 5}, {"layers", true}, {"template_names", "名称"}},
        Json{{"page", deep}, {"template", deep}, {"selected_layer", deep}},
    };
    for (const std::string& text : {std::string(), std::string(" \t "), std::string("\xff\xfe\x80"),
                                   long_text, std::string("模板\xc3(字体")}) {
        for (const Json& ctx : contexts) {
            EXPECT_NO_THROW({
                c.classify(text, DEFAULT_MIN_SCORE, ctx);
                c.classify_multi(text);
                c.extract_entities(text, ctx);
            });
        }
    }
    // Empty and white-space text still give no hit and no candidates.
    EXPECT_FALSE(c.classify(""));
    EXPECT_FALSE(c.classify(" \t "));
    EXPECT_TRUE(c.classify_multi(" ").empty());
}
#endif

}  // namespace
}  // namespace vornel::assistant::local_intent
