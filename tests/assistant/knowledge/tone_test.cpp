// The reply tone pass: salutation, how-to opener, pass-through of structured answers and
// the one-sentence-a-line layout.
#include "assistant/knowledge/tone.h"

#include "core/text.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace vornel::assistant::tone {
namespace {

// Concatenates `n` copies of `piece`, so the wrap tests can build lines of an exact character
// count; for `n` of zero or less it returns an empty string.
std::string repeat(const std::string& piece, int n) {
    std::string out;
    for (int i = 0; i < n; ++i) out += piece;
    return out;
}

// Blank text gives an empty reply whatever the user wrote. JSON, tables, code fences, URLs and
// headings pass through trimmed but otherwise unchanged. A greeting or thanks from the user
// prefixes 阿弥陀佛。, but 善哉 in the middle of the question does not. A lone sentence that does not
// start with 请 or 检查 gets the 可以这样处理： opener on its own line.
TEST(Tone, SalutationOpenerAndPassThrough) {
    const std::string short_answer = "模板在模板管理里编辑。";
    struct Case {
        std::string text, user, expected;
    } cases[] = {
        {"", "谢谢", ""},
        {" \u3000\n ", "你好", ""},
        {"  阿弥陀佛，打印失败请重试。 ", "谢谢", "阿弥陀佛，打印失败请重试。"},
        {"善哉。第一句。第二句。", "", "善哉。第一句。第二句。"},
        {" 随喜", "你好", "随喜"},
        {"{\"a\": \"失败\"}  ", "谢谢", "{\"a\": \"失败\"}"},
        {"[1, 2]", "", "[1, 2]"},
        {"| a | b |\n| 失败 | c |", "你好", "| a | b |\n| 失败 | c |"},
        {"```\ncode。more。\n```", "", "```\ncode。more。\n```"},
        {"见下面。\n```\nx。y\n```", "谢谢", "见下面。\n```\nx。y\n```"},
        {"http://example.test 失败", "", "http://example.test 失败"},
        {"https://example.test", "", "https://example.test"},
        {short_answer, "你好", "阿弥陀佛。" + short_answer},
        {short_answer, "师父请问", "阿弥陀佛。" + short_answer},
        {short_answer, "在吗", "阿弥陀佛。" + short_answer},
        {short_answer, "感恩", "阿弥陀佛。" + short_answer},
        {short_answer, "  阿弥陀佛 请问", "阿弥陀佛。" + short_answer},
        {short_answer, "善哉，请问", "阿弥陀佛。" + short_answer},
        {short_answer, "请问善哉是什么", short_answer},
        {short_answer, "", short_answer},
        {short_answer, "模板在哪", short_answer},
        {"打印机脱机了。", "", "可以这样处理：\n打印机脱机了。"},
        {"请检查打印机是否脱机。", "", "请检查打印机是否脱机。"},
        {"检查打印机是否脱机。", "", "检查打印机是否脱机。"},
        {"保存失败了。", "谢谢", "阿弥陀佛。可以这样处理：\n保存失败了。"},
        {"# 标题。一句。\n正文。", "", "# 标题。一句。\n正文。"},
    };
    // Streaming the input text names the failing row, since all rows share one loop.
    for (const Case& c : cases)
        EXPECT_EQ(apply_buddhist_tone(c.text, c.user), c.expected) << c.text;
}

// Only full-width 。！？； end a sentence, and each mark ends its own piece, so ？！ yields two. ASCII
// punctuation never splits.
TEST(Tone, SentencesAndLongLines) {
    EXPECT_EQ(_split_sentences("第一句。第二句！第三句？"),
              (std::vector<std::string>{"第一句。", "第二句！", "第三句？"}));
    EXPECT_EQ(_split_sentences("One. Two! Three?"), (std::vector<std::string>{"One. Two! Three?"}));
    EXPECT_EQ(_split_sentences("真的吗？！"), (std::vector<std::string>{"真的吗？", "！"}));
    EXPECT_EQ(_split_sentences("甲；乙 \u3000丙"),
              (std::vector<std::string>{"甲；", "乙 \u3000丙"}));
    EXPECT_TRUE(_split_sentences("  ").empty());

    // half is 39 characters plus a comma, 40 in all, so eighty is exactly 80. It breaks after the
    // comma, while 80 characters with no comma stay whole. A 54-character line stays whole, so the
    // default limit lies between 54 and 79.
    const std::string half = repeat("字", 39) + "，";
    const std::string eighty = half + repeat("文", 40);
    ASSERT_EQ(core::length(eighty), 80u);
    EXPECT_EQ(_wrap_long(eighty), (std::vector<std::string>{half, repeat("文", 40)}));
    EXPECT_EQ(_wrap_long(repeat("字", 80)), (std::vector<std::string>{repeat("字", 80)}));
    const std::string fifty_four = repeat("字", 20) + "，" + repeat("字", 33);
    ASSERT_EQ(core::length(fifty_four), 54u);
    EXPECT_EQ(_wrap_long(fifty_four), (std::vector<std::string>{fifty_four}));
    // Pieces gather up to the limit; a total of exactly the limit causes no break.
    EXPECT_EQ(_wrap_long("甲乙，丙丁、戊己，庚", 6),
              (std::vector<std::string>{"甲乙，丙丁、", "戊己，庚"}));
    // With limit 5, the 6-character text exceeds it and breaks after the comma into 3 + 3.
    EXPECT_EQ(_wrap_long("甲乙，丙丁、", 5), (std::vector<std::string>{"甲乙，", "丙丁、"}));

    // A whole answer: three sentences become three lines.
    EXPECT_EQ(apply_buddhist_tone("第一句。第二句！第三句？"), "第一句。\n第二句！\n第三句？");
    // The full pass wraps the long sentence at its comma and joins the pieces with a newline.
    EXPECT_EQ(apply_buddhist_tone(eighty + "。"), half + "\n" + repeat("文", 40) + "。");
}

// List, table, heading and fence lines keep their indentation and are not split into sentences;
// only trailing space is cut. A table row indented with spaces loses the indent and is split. Runs
// of blank lines collapse to one. CR, CRLF, U+2028 and vertical tab all become line breaks.
TEST(Tone, BodyLayoutKeepsStructuredLinesAndTidiesBlankOnes) {
    struct Case {
        std::string in, out;
    } cases[] = {
        {"1. 第一步。第二步。  \n  2、第二项。\n３. 全角。",
         "1. 第一步。第二步。\n  2、第二项。\n３. 全角。"},
        {"  - 列表。项。 \n\t• 圆点。\n · 中点。", "  - 列表。项。\n\t• 圆点。\n · 中点。"},
        {"| 表格。行 |\n# 标题。句。\n```代码。", "| 表格。行 |\n# 标题。句。\n```代码。"},
        {"  | 缩进的表格。行", "| 缩进的表格。\n行"},
        {"\n\n\n第一段。\n\n\n\n第二段。\n\n\n", "第一段。\n\n第二段。"},
        {"行尾空白。   \n下一行。\u3000", "行尾空白。\n下一行。"},
        {"\u3000首尾全角空格。\u3000", "首尾全角空格。"},
        {"甲\r\n乙\r丙\u2028丁\u000b戊", "甲\n乙\n丙\n丁\n戊"},
    };
    for (const Case& c : cases) EXPECT_EQ(_format_body(c.in), c.out) << c.in;
}

// A greeting counts after leading spaces and even when followed by more words. An already styled
// reply is detected only at the start, after trimming ASCII and full-width spaces.
TEST(Tone, GreetingAndStyledTests) {
    EXPECT_TRUE(_should_greet("您好"));
    EXPECT_TRUE(_should_greet("辛苦了师父"));
    EXPECT_TRUE(_should_greet("  随喜功德"));
    EXPECT_FALSE(_should_greet(""));
    EXPECT_FALSE(_should_greet("  "));
    EXPECT_FALSE(_should_greet("打印失败"));
    EXPECT_TRUE(_already_styled(" \u3000善哉善哉"));
    EXPECT_FALSE(_already_styled("请问阿弥陀佛"));
}

}  // namespace
}  // namespace vornel::assistant::tone
