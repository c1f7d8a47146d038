// The long-keyword stage: the scoring on fixture tables, and the shipped tables' results.
#include "assistant/intent/classifier.h"
#include "knowledge_fixtures.h"
#include "support/temp_dir.h"

#include <gtest/gtest.h>

namespace vornel::assistant::local_intent {
namespace {

std::string repeat(const std::string& unit, int times) {
    std::string out;
    for (int i = 0; i < times; ++i) out += unit;
    return out;
}

class KeywordHit : public ::testing::Test {
  protected:
    std::optional<IntentHit> hit(std::vector<KnowledgeEntry> entries, std::string_view text) {
        const test::FixtureKnowledge source(std::move(entries));
        const IntentClassifier classifier(source, missing_);
        return classifier._keyword_hit(text);
    }
    std::string title(std::vector<KnowledgeEntry> entries, std::string_view text) {
        const std::optional<IntentHit> h = hit(std::move(entries), text);
        return h ? h->title : "<none>";
    }

    test::TempDir dir_{"intent-keyword"};
    ModelCache missing_{dir_ / "no_model.json"};  // the stage never needs the model
};

TEST_F(KeywordHit, TitlesScoreTheirLengthPlusTwentyAndKeysTheirLength) {
    const std::string k23 = repeat("k", 23), k24 = repeat("k", 24);
    const std::string text = "abc" + k24;
    // A found title of 3 characters scores 23: it beats a key of 23 and loses to one of 24.
    EXPECT_EQ(title({{{k23}, "Key23", ""}, {{}, "ABC", ""}}, text), "Key23");  // 23 > 23 fails
    EXPECT_EQ(title({{{}, "ABC", ""}, {{k23}, "Key23", ""}}, text), "ABC");
    EXPECT_EQ(title({{{}, "ABC", ""}, {{k24}, "Key24", ""}}, text), "Key24");
    // Equal keys in two entries: the earlier entry keeps the place.
    EXPECT_EQ(title({{{"xyzw"}, "first", ""}, {{"wxyz"}, "second", ""}}, "wxyzw"), "first");
    // Keys and titles under 3 characters never score; the value needs 2 characters.
    EXPECT_EQ(title({{{"ab"}, "Short", ""}, {{}, "ab", ""}}, "abab"), "<none>");
    EXPECT_EQ(title({{{"a"}, "x", ""}}, "a"), "<none>");
    // Titles and keys are normalised before the test: case and punctuation do not count.
    EXPECT_EQ(title({{{"A-B-C"}, " Spaced ", ""}}, "xabcx"), "Spaced");
    // An entry without a title can score but never be reported.
    EXPECT_EQ(title({{{"abcdef"}, "", ""}, {{"abc"}, "later", ""}}, "abcdef"), "<none>");
}

TEST_F(KeywordHit, TheRelatedWalkLooksBothWaysAndSkipsTheBestAndUntitled) {
    const std::optional<IntentHit> h = hit(
        {
            {{"zz", "bcd"}, "", ""},       // no title: skipped even though bcd relates
            {{"abcdef"}, "best", ""},      // the hit itself: skipped
            {{"abcdefgh"}, "longer", ""},  // contains the matched word
        },
        "abcdef");
    ASSERT_TRUE(h);
    EXPECT_EQ(h->to_json(), core::Json::parse(R"({"title":"best","score":0.92,"rule":true,
        "second":"longer","margin":1.0,"ambiguous":false})"));

    // A short key inside the matched word relates too (no minimum length).
    const std::optional<IntentHit> inside =
        hit({{{"qq", "cd"}, "short key", ""}, {{"abcdef"}, "best", ""}}, "abcdef");
    ASSERT_TRUE(inside);
    EXPECT_EQ(inside->second, "short key");
    const std::optional<IntentHit> alone =
        hit({{{"abcdef"}, "best", ""}, {{"xy"}, "o", ""}}, "abcdef");
    ASSERT_TRUE(alone);
    EXPECT_EQ(alone->second, "");
}

TEST_F(KeywordHit, AnUnreachableKnowledgeBaseGivesNothing) {
    const test::UnreachableKnowledge source;
    const IntentClassifier classifier(source, missing_);
    EXPECT_FALSE(classifier._keyword_hit("打印阵列"));
}

// A title or key decides only in the request's own words or as the expansion wrote it whole:
// the local synonym 弄 → 设置 written after 模板 makes 模板设置, which the request never held.
TEST_F(KeywordHit, AKeyThatAReplacementBuildsWithItsNeighboursDoesNotDecide) {
    const std::vector<KnowledgeEntry> entries = {
        {{"模板设置"}, "Settings", ""},
        {{"手机连不上"}, "Phone", ""},
        {{"模板边界"}, "Edges", ""},
    };
    const struct {
        const char* text;
        const char* title;  // nullptr: no hit
    } cases[] = {
        {"旧电脑的模板弄到新电脑", nullptr},  // 模板 + 设置 (from 弄): built across the replacement
        {"模板设置在哪", "Settings"},          // held in the request's own words
        {"手机扫码打不开", "Phone"},            // the synonym's replacement holds the key whole
        {"文字被切了", "Edges"},               // 字被切 → 边界, then the alias 边界 → 模板边界
    };
    for (const auto& c : cases) {
        const test::FixtureKnowledge source(entries, {}, {{"边界", "模板边界"}});
        const IntentClassifier classifier(source, missing_);
        const std::optional<IntentHit> h = classifier._keyword_hit(c.text);
        if (!c.title) {
            EXPECT_FALSE(h) << c.text << " gave " << h->title;
            continue;
        }
        ASSERT_TRUE(h) << c.text;
        EXPECT_EQ(h->title, c.title) << c.text;
    }
}

TEST_F(KeywordHit, OverlappingWordsAreAllFoundAnywhereInALongRequest) {
    // A key inside another, keys that share letters where one ends and the next begins, and
    // a title that ends another entry's key: every one is seen wherever it stands.
    const std::vector<KnowledgeEntry> entries = {
        {{"abcdef"}, "Long", ""},
        {{"cde"}, "Inner", ""},
        {{"efgh"}, "Overlap", ""},
        {{}, "def", ""},
    };
    const std::string filler = repeat("y", 30000);
    const struct {
        std::string text;
        const char* title;
    } cases[] = {
        {"abcdefgh", "def"},    // the title scores 23: more than any key
        {"abcdxfgh", "<none>"},
        {"zzcdez", "Inner"},
        {"xbcdefgh", "def"},
        {"xbcdefg", "def"},
        {"abcde", "Inner"},
        {"efgh", "Overlap"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(title(entries, c.text), c.title) << c.text;
        EXPECT_EQ(title(entries, filler + c.text), c.title) << c.text;
        EXPECT_EQ(title(entries, c.text + filler), c.title) << c.text;
    }
    // Two keys far apart: the longer one decides.
    EXPECT_EQ(title(entries, "cde" + filler + "efgh"), "Overlap");
    // A replacement's text is found in a long request as in a short one.
    const test::FixtureKnowledge source({{{"手机连不上"}, "Phone", ""}, {{"模板设置"}, "Settings", ""}});
    const IntentClassifier classifier(source, missing_);
    const std::optional<IntentHit> phone = classifier._keyword_hit(filler + "手机扫码打不开");
    ASSERT_TRUE(phone);
    EXPECT_EQ(phone->title, "Phone");
    EXPECT_FALSE(classifier._keyword_hit(filler + "模板弄" + filler));
}

TEST(KeywordHitShipped, TheShippedTablesGiveTheDocumentedHits) {
    const IntentClassifier& classifier = default_classifier();
    const struct {
        const char* text;
        const char* title;  // nullptr: no hit
        const char* second;
    } cases[] = {
        {"标签", nullptr, nullptr},
        {"打", nullptr, nullptr},
        {"", nullptr, nullptr},
        {"打印阵列", "打印阵列", "打印流程"},
        {"模板编辑器怎么用", "当前模板编辑器布局", "模板切换"},
        {"形状工具", "形状工具", ""},
        {"删除标签", "删除标签", "标签"},
    };
    for (const auto& c : cases) {
        const std::optional<IntentHit> h = classifier._keyword_hit(c.text);
        if (!c.title) {
            EXPECT_FALSE(h) << c.text << " gave " << h->title;
            continue;
        }
        ASSERT_TRUE(h) << c.text;
        EXPECT_EQ(h->title, c.title) << c.text;
        EXPECT_EQ(h->second, c.second) << c.text;
        EXPECT_EQ(h->score, 0.92);
        EXPECT_TRUE(h->rule);
    }
}

}  // namespace
}  // namespace vornel::assistant::local_intent
