// The clean-up that forms the request, and the quick forms the resolver uses in place of a
// plain test: the one-pass word finder against substring tests, the field-edit prefix test
// against the whole pattern.
#include "assistant/commands/call.h"
#include "assistant/commands/word_finder.h"
#include "core/text.h"

#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

namespace vornel::assistant::commands::detail {
namespace {

// The cases show how remove_polite_openings treats a request. Leading polite phrases are dropped,
// and then at most one of the pattern's separators with the spaces around it. With four leading 请,
// three are removed and one stays, which is the three-pass limit. Phrases at the end stay, and an
// empty text stays empty.
TEST(ResolverCleanUp, PoliteOpeningsGoInAtMostThreePasses) {
    // Each pair is an input and the text expected back; an input made only of openings comes back
    // empty.
    const std::vector<std::pair<std::string, std::string>> cases{
        {"谢谢，请帮我检查录入", "检查录入"},
        {"请请请请录入姓名", "请录入姓名"},
        {"辛苦了！打印", "！打印"},  // "！" is no separator of the pattern
        {"劳驾 ：  打印", "打印"},
        {"麻烦,,打印", ",打印"},  // at most one separator
        {"帮忙\u3000、\n打印", "打印"},
        {"感谢", ""},
        {"打印，谢谢", "打印，谢谢"},
        {"请", ""},
        {"", ""},
    };
    // The input is streamed into the failure message, so a failing case names itself.
    for (const auto& [in, out] : cases) EXPECT_EQ(remove_polite_openings(in), out) << in;
}

// The expected text is the one the tables give in their fixed order. Several wrong spellings, such
// as 整列, 正列, 阵裂, 阵例 and 阵烈, all end up as 阵列, and text with no listed typo comes back unchanged.
TEST(ResolverCleanUp, TypoTablesApplyInOrder) {
    EXPECT_EQ(apply_typo_tables("模版阵例阵烈字休记绿手几二围码标鉴设制排板数居"),
              "模板阵列阵列字体记录手机二维码标签设置排版数据");
    EXPECT_EQ(apply_typo_tables("整列正列阵裂，整列"), "阵列阵列阵列，阵列");
    EXPECT_EQ(apply_typo_tables("打印"), "打印");
}

// A throwing corrector must not stop resolution. The trimmed text still reaches the typo tables,
// which turn 排板 into 排版, so the layout-review rule is still found.
TEST(ResolverCleanUp, CorrectorFailureKeepsTheTrimmedText) {
    CommandServices services;
    services.correct_typos = [](const std::string&) -> std::string {
        throw std::runtime_error("gone");
    };
    // The resolver is built from the services record, so the throwing corrector is the one it
    // calls.
    const CommandResolver resolver(services);
    const auto result = resolver.resolve(" 检查排板 ", core::Json());
    ASSERT_TRUE(result);
    EXPECT_EQ(result->rule, "review_layout");  // the typo tables still run after the failure
}

// The raw text is matched first, and the corrector is consulted only when that finds nothing.
TEST(ResolverCleanUp, ServiceTextIsTestedBeforeTheCorrector) {
    std::vector<std::string> seen;
    CommandServices services;
    services.correct_typos = [&](const std::string& t) {
        seen.push_back(t);
        return core::replace(t, "模版", "模板");
    };
    const CommandResolver resolver(services);
    // The leading spaces are trimmed and the text matches as it stands, so the corrector is never
    // called.
    EXPECT_EQ(resolver.resolve("  帮我做模板", core::Json())->rule, "custom_template");
    // An empty log proves the corrector was skipped for text that already matched.
    EXPECT_TRUE(seen.empty());
    // the corrected request is no custom-template request: the making-a-template answer
    EXPECT_EQ(resolver.resolve("帮我做模版", core::Json())->rule, "make_template_answer");
    // The corrector saw the text exactly once, as the request gave it.
    EXPECT_EQ(seen, std::vector<std::string>{"帮我做模版"});
}

// The upper-case test maps only the code point before each run of digits; the whole
// upper-cased text must agree, ligatures (ﬀ is FF) and bad bytes included.
TEST(ResolverUpperCase, HoldsWhatTheWholeUpperCaseFormHolds) {
    // The inputs mix ligatures, fullwidth letters, title-case and special forms, lone and
    // truncated multi-byte sequences, and a four-byte character. Adjacent literals are split (for
    // example "f\xff" "8") because a hex escape takes every following hex digit, and "\xff8" would
    // be a single escape.
    const std::vector<std::string> texts{"f10",
                                         "F10",
                                         "ﬀ10",
                                         "ﬁ10",
                                         "ﬂ8",
                                         "ﬃ8",
                                         "ǆ10",
                                         "ß10",
                                         "ａ10",
                                         "ｆ10",
                                         "x8",
                                         "8",
                                         "f\xff"
                                         "8",
                                         "\xef\xac\x80"
                                         "10",
                                         "\xac\x80"
                                         "10",
                                         "按f8打印",
                                         "F 8",
                                         "Ｆ8",
                                         "f1 0",
                                         "",
                                         "打印f",
                                         "f",
                                         "10f10",
                                         "ŉ8",
                                         "\xf0\x9f\x98\x80"
                                         "f8"};
    // Each fixed text is checked against both digit strings the resolver looks for.
    for (const std::string& text : texts) {
        for (std::string_view digits : {"8", "10"}) {
            // The oracle upper-cases the whole text and searches it for F followed by the digits;
            // upper_holds_f must give the same answer.
            EXPECT_EQ(upper_holds_f(text, digits),
                      core::contains(core::upper(text), "F" + std::string(digits)))
                << text << " / " << digits;
        }
    }
    // The fixed seed makes the random texts the same on every run, so a failure can be reproduced.
    std::mt19937 random(7);
    // The pieces include lone invalid bytes, a continuation byte and ligatures, so joined texts
    // put odd bytes right before digits.
    const std::vector<std::string> pieces{"f",  "F",  "ﬀ",    "ﬁ",    "8", "1", "0",
                                          "10", "打", "\xff", "\xac", "ß", "a", " "};
    for (int i = 0; i < 3000; ++i) {
        std::string text;
        // Each random text has from zero to seven pieces, so empty and single-piece texts occur
        // too.
        const int n = static_cast<int>(random() % 8);
        for (int k = 0; k < n; ++k) text += pieces[random() % pieces.size()];
        for (std::string_view digits : {"8", "10"}) {
            EXPECT_EQ(upper_holds_f(text, digits),
                      core::contains(core::upper(text), "F" + std::string(digits)))
                << text << " / " << digits;
        }
    }
}

// The one-pass finder must report exactly the words a plain byte search finds. The word list holds
// overlapping words (打印, 打印机, 印机, 机; a, ab, bab), a one-byte word and a word that contains several
// others.
TEST(ResolverWordFinder, FindsWhatSubstringTestsFind) {
    const std::vector<std::string> words{"打印",     "打印机", "印机", "机",
                                         "模板",     "a",      "ab",   "bab",
                                         "批量预览", "\xe6",   "预览", "预览批量打印机模板"};
    // Each word's position in the list is its id in the bits that scan returns.
    const WordFinder finder(words);
    std::mt19937 random(7);
    const std::vector<std::string> pieces{"打", "印",   "机",   "模",   "板",   "a",
                                          "b",  "批量", "预览", "\xe6", "\xff", "x"};
    // About 2400 random texts are compared against the byte search.
    for (int round = 0; round < 2400; ++round) {
        std::string text;
        // short texts, and long ones that the finder reads in parts
        const int n = static_cast<int>(round % 6 == 0 ? 400 + random() % 2000 : random() % 12);
        for (int i = 0; i < n; ++i) text += pieces[random() % pieces.size()];
        const WordBits found = finder.scan(text);
        for (std::size_t id = 0; id < words.size(); ++id) {
            // ASSERT stops at the first mismatch. decode_lossy makes stray bytes printable in the
            // message.
            ASSERT_EQ(found.test(id), text.find(words[id]) != std::string::npos)
                << core::decode_lossy(text) << " / " << core::decode_lossy(words[id]);
        }
    }
}

// The longest word, 27 bytes of UTF-8, is placed at every byte offset of a 4096-byte text of x.
// Some placements straddle any boundary between the parts the finder reads, and both it and 打印机
// inside it must still be found.
TEST(ResolverWordFinder, WordsAcrossThePartsOfALongText) {
    const std::vector<std::string> words{"打印机", "预览批量打印机模板"};
    const WordFinder finder(words);
    const std::string word = "预览批量打印机模板";
    // The bound keeps the whole word inside the text, so offsets run from 0 to 4069.
    for (std::size_t at = 0; at + word.size() <= 4096; at += 1) {
        std::string text(4096, 'x');
        text.replace(at, word.size(), word);
        const WordBits found = finder.scan(text);
        ASSERT_TRUE(found.test(0) && found.test(1)) << at;
    }
}

// The fast prefix test must agree with the full pattern on every alias. Several aliases hold
// pattern metacharacters (a.b, [地址], x*, \d, parentheses), and the requests include near misses
// such as axb是1 and 5为1, which would match only if an alias were read as a pattern.
TEST(ResolverFieldEdit, PrefixTestMatchesTheWholePattern) {
    const std::vector<std::string> aliases{"姓名", "把手", "姓名(阳上)", "a.b", "[地址]",
                                           "x*",   "把",   "名 称",      "\\d"};
    const std::vector<std::string> requests{
        "姓名改成张三",     "把姓名改成张三",  "把把手改成铜",
        "把手改成铜",       "把手把改成铜",    "姓名(阳上)改为李四",
        "姓名阳上改为李四", "a.b是1",          "axb是1",
        "[地址]：为 杭州",  "地址为杭州",      "x*写成y",
        "xx写成y",          "把把为1",         "把为1",
        "名 称 为 甲",      "\\d为1",          "5为1",
        "姓名改成张三\n",   "姓名改成\n张三",  "姓名 改成 ",
        "姓名改成：：张三", "把 姓名改成张三", "姓名是",
        "姓名为为"};
    // All 9 aliases are tried against all 25 requests, 225 comparisons in all.
    for (const std::string& alias : aliases) {
        for (const std::string& request : requests) {
            EXPECT_EQ(edit_capture(request, alias), edit_capture_by_pattern(request, alias))
                << alias << " / " << request;
        }
    }
}

}  // namespace
}  // namespace vornel::assistant::commands::detail
