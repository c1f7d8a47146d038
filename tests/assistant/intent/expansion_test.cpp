// Question normalisation and synonym expansion, on the compiled-in tables.
#include "assistant/intent/local_intent.h"
#include "knowledge_fixtures.h"

#include <gtest/gtest.h>

namespace vornel::assistant::local_intent {
namespace {

struct TextCase {
    const char* text;
    const char* expected;
};

TEST(Norm, LowerCasesAndKeepsLettersNumbersAndIdeographsOnly) {
    const TextCase cases[] = {
        {"Ａbc １２，打印！", "ａbc１２打印"},  // full-width stays full-width, only lower-cased
        {"Hello_World 2.5", "helloworld25"},
        {"½²Ⅻ〇", "½²ⅻ〇"},  // numeric characters stay; the Roman numeral is lower-cased
        {"", ""},
        {"ΣΑΣ Привет",
         "σας"
         "привет"},                 // Greek (with its final sigma) and Cyrillic
        {"é\xcc\x81🙂\t", "é"},  // the combining mark and the emoji are dropped
        {"ab\xff\xfe打", "ab打"},   // bytes that are not UTF-8 are dropped
        // Capital sigma lowers by its context, across ASCII and ideographs alike.
        {"ΑΣa", "ασa"},
        {"ΑΣ a",
         "ας"
         "a"},
        {"打ΑΣ", "打ας"},
        {"İstanbul ǅ", "istanbulǆ"},  // the full mapping; the combining dot is dropped
        // Each character keeps its form at every occurrence, whatever stands around it.
        {"Ａ，Ａ、ア。アａ", "ａａアアａ"},
        {"、ア，Ｂ１、", "アｂ１"},
        {"𠀀㐀ー〇", "𠀀㐀ー〇"},  // letters beyond the ideograph block and outside the plane
    };
    for (const auto& c : cases) EXPECT_EQ(_norm(c.text), c.expected) << c.text;
}

TEST(Expand, AppliesTyposSynonymsAliasesAndFillersInOrder) {
    const TextCase cases[] = {
        {"请问模版字太小怎么办", "模板字体设置怎么办"},
        {"手机扫码打不开", "手机连不上"},  // the first row consumes the text of later rows
        {"选不了图层咋弄", "不能选中图层怎么设置"},
        {"帮我整一下打印机吧", "设置打印机"},
        {"吧台", "台"},  // a filler goes also inside a word
        {"文字被切", "文模板边界"},
        {"模板锁定了咋办", "图层图层锁定定了怎么处理"},  // a row's output is matched by a later row
        {"USB打印机", "打印机驱动打印机"},
        {"usb打印机", "usb打印机"},  // matching is case-sensitive
        {" \u3000\t\n", ""},
        {"", ""},
    };
    for (const auto& c : cases) EXPECT_EQ(_expand(c.text), c.expected) << c.text;
}

TEST(Expand, AReplacementWrittenByOneAliasIsFoundByTheNextAndBadBytesHideNoPhrase) {
    // "b" appears only through the first alias's output; the second alias then matches it.
    // Bytes that are not UTF-8 stand right before and inside the phrases; the phrases after
    // them are still found, and a long text gives the same result as its parts would.
    const test::FixtureKnowledge source({}, {}, {{"aa", "ab"}, {"b", "[b]"}, {"咋", "?"}});
    const TextCase cases[] = {
        {"aa", "a[b]"},
        {"\xE6咋\xC2" "aa\xE6\x89", "\xE6怎么\xC2" "a[b]\xE6\x89"},
        {"\xE6\xE6咋办", "\xE6\xE6怎么处理"},
    };
    for (const auto& c : cases) EXPECT_EQ(_expand(c.text, source), c.expected) << c.text;
    std::string long_text, expected;
    for (int i = 0; i < 20000; ++i) {
        long_text += "x\xE6" "aa吧";
        expected += "x\xE6" "a[b]";
    }
    EXPECT_EQ(_expand(long_text, source), expected);
}

TEST(Expand, AliasesApplyLongestFirstAndTableOrderBreaksTies) {
    // "ab" is listed before "abc" but the longer alias applies first; "xy" and "yz" have equal
    // length, so the earlier row wins the overlap.
    const test::FixtureKnowledge source(
        {}, {}, {{"ab", "[2]"}, {"abc", "[3]"}, {"xy", "X"}, {"yz", "Y"}, {"", "never"}});
    EXPECT_EQ(_expand("abcab xyz", source), "[3][2] Xz");
}

TEST(Expand, AnUnreachableKnowledgeBaseCostsOnlyItsOwnSteps) {
    const test::UnreachableKnowledge source;
    // No typo correction (模版 stays) and no aliases (边界 stays), but synonyms and fillers run.
    EXPECT_EQ(_expand("  请问模版字被切吧 ", source), "模版边界");
}

TEST(Expand, ACorrectionFailureKeepsTheTrimmedTextAndTheAliasesStillRun) {
    class TyposFail final : public KnowledgeSource {
      public:
        const std::vector<KnowledgeEntry>& knowledge() const override { return none_; }
        const TextMap& aliases_longest_first() const override { return aliases_; }
        std::string correct_typos(std::string_view) const override {
            throw std::runtime_error("cannot be reached");
        }

      private:
        std::vector<KnowledgeEntry> none_;
        TextMap aliases_{{"边界", "模板边界"}};
    } source;
    EXPECT_EQ(_expand(" 模版边界 ", source), "模版模板边界");
}

}  // namespace
}  // namespace vornel::assistant::local_intent
