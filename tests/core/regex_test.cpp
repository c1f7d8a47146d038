/*
 * Pins the regex wrapper's behaviour with inline patterns and literal expectations. The tests
 * cover whole, anchored and searching matches; Unicode-aware classes and white space; and group
 * positions counted in code points rather than bytes. They also cover findall, finditer, sub and
 * split, including empty matches, templates and maxsplit. Unsupported syntax, invalid text and
 * runaway backtracking must surface as RegexError. Finally, the tests check escaping and one
 * compiled pattern shared between threads. No test depends on another or on shared state.
 */
#include "core/regex.h"

#include <gtest/gtest.h>

#include <string>
#include <thread>
#include <vector>

using namespace vornel::core;
using Strings = std::vector<std::string>;

TEST(RegexMatch, FullMatchIsNotSearchNorDollar) {
    const Regex digits(R"(\d+)");
    EXPECT_TRUE(digits.search("ab12cd"));
    // full_match must cover the whole subject, while search finds "12" inside it.
    EXPECT_FALSE(digits.full_match("ab12cd"));
    EXPECT_TRUE(digits.full_match("12"));
    EXPECT_FALSE(digits.full_match("12\n"));  // "$" would accept the final LF
    EXPECT_TRUE(Regex(R"(\d+$)").search("12\n"));
    EXPECT_EQ(Regex("a|ab").full_match("ab")->group(), "ab");  // backtracks into "ab"
    EXPECT_FALSE(digits.match("ab12"));
    // match anchors at pos: from 0 the "a" fails \d, and from 2 "12" matches.
    EXPECT_EQ(digits.match("ab12", 2)->group(), "12");
    EXPECT_FALSE(Regex("^b").search("ab", 1));  // "^" is the real start only
    EXPECT_TRUE(Regex("").search("ab", 10));    // pos beyond the end means the end
}

// \s here matches U+001F and U+1680 but not U+200B, U+FEFF or U+180E, the same set the text
// helpers treat as white space.
TEST(RegexMatch, UnicodeClassesFollowTheToolkit) {
    EXPECT_TRUE(Regex(R"(^\d$)").search("８"));
    EXPECT_EQ(Regex(R"(\d+)").search("No.１２３")->group(), "１２３");
    EXPECT_TRUE(Regex(R"(^\s$)").search("\u3000"));
    EXPECT_TRUE(Regex(R"(^\s$)").search("\x1f"));
    EXPECT_TRUE(Regex(R"(^\s$)").search("\u1680"));
    EXPECT_FALSE(Regex(R"(\s)").search("\u200b"));
    EXPECT_FALSE(Regex(R"(\s)").search("\ufeff"));
    EXPECT_FALSE(Regex(R"(\s)").search("\u180e"));
    EXPECT_TRUE(Regex(R"(^\S$)").search("\u200b"));
    EXPECT_FALSE(Regex(R"(\S)").search(" \u3000\t"));
    EXPECT_TRUE(Regex(R"(^\w+$)").search("名前abc_1"));
    EXPECT_TRUE(Regex("^STRASSE$", Regex::IGNORECASE).search("strasse"));
    EXPECT_TRUE(Regex("^é$", Regex::IGNORECASE).search("É"));
}

// Inside a class, \S and a negated \s must keep the Unicode set. Both take U+200B as non-space,
// and "[^a\S]" leaves only the white space.
TEST(RegexMatch, WhiteSpaceInsideClasses) {
    const std::vector<std::tuple<std::string, std::string, Strings>> cases = {
        {R"([\s,]+)", "a,\u3000b\u200bc", {",\u3000"}},
        {R"([^\s]+)", "ab c\u200bd", {"ab", "c\u200bd"}},
        {R"([\S]+)", "ab c\u200bd", {"ab", "c\u200bd"}},
        {R"([a\S])", " a b", {"a", "b"}},
        {R"([^\S])", "a \u3000", {" ", "\u3000"}},
        {R"([^a\S])", " a b\t", {" ", " ", "\t"}},
        {R"([^\S\n]+)", "a \t\nb", {" \t"}},
        {R"([\S^])", " ^a", {"^", "a"}},
        {R"([^\S^])", " ^\t", {" ", "\t"}},
        {R"([]a]+)", "x]a]", {"]a]"}},
        {R"([[:x]+)", "a[:x]", {"[:x"}},  // "[" in a class is a literal, not a POSIX class
    };
    for (const auto& [pattern, text, want] : cases)
        EXPECT_EQ(Regex(pattern).findall(text), want) << pattern;
}

TEST(RegexMatch, AnchorsLookaroundAndLazyQuantifiers) {
    EXPECT_TRUE(Regex(R"(a$)").search("a\n"));
    // \Z is the very end of the text, unlike "$", which also accepts a position before a final LF.
    EXPECT_FALSE(Regex(R"(a\Z)").search("a\n"));
    EXPECT_TRUE(Regex(R"(a\Z)").search("xa"));
    EXPECT_EQ(Regex(R"((?<=名)\w+)").search("名前")->group(), "前");
    EXPECT_EQ(Regex(R"((?<!a)b)").findall("abcb"), (Strings{"b"}));
    EXPECT_EQ(Regex(R"((?<!a)b)").search("abcb")->start(), 3);
    EXPECT_EQ(Regex(R"(a.*?b)").findall("aXbaYb"), (Strings{"aXb", "aYb"}));
    EXPECT_EQ(Regex(R"(a.*b)").findall("aXbaYb"), (Strings{"aXbaYb"}));
    // "{,2}" as a quantifier means zero to two and "{,}" means unbounded. Inside a class, the
    // braces and comma are literals.
    EXPECT_EQ(Regex("^a{,2}").search("aaa")->group(), "aa");
    EXPECT_EQ(Regex("x{,}").search("xxx")->group(), "xxx");
    EXPECT_EQ(Regex("[{,2}]+").search("{,2}")->group(), "{,2}");
    EXPECT_EQ(Regex("^b", Regex::MULTILINE).findall("a\nb"), (Strings{"b"}));
    EXPECT_TRUE(Regex("a.b", Regex::DOTALL).search("a\nb"));
    EXPECT_FALSE(Regex("a.b").search("a\nb"));
    // VERBOSE drops unescaped white space and "#" comments, even one holding "[". The surviving
    // "\s" still matches U+3000.
    EXPECT_TRUE(Regex("a \\s b # a comment with [ and \\s\n", Regex::VERBOSE).search("a\u3000b"));
    EXPECT_TRUE(Regex("(?x) a b # [\n").search("ab"));
    EXPECT_TRUE(Regex(R"(\u540d\x41\N{DIGIT ONE}\v)").search("名A1\x0b"));
    EXPECT_EQ(Regex(R"([\x{4e00}-\x{9fa5}]+\x{b7})").search("a名前·")->group(), "名前·");
}

// Positions count code points. "名前 " is three code points (seven bytes), so the match starts at 3,
// "2024-05" ends it at 10, and group 2 starts after "2024-" at 8.
TEST(RegexMatch, GroupsPositionsInCodePoints) {
    const Regex r(R"((?P<year>\d{4})-(\d\d)(x)?)");
    const auto m = r.search("名前 2024-05!");
    ASSERT_TRUE(m);
    EXPECT_EQ(m->group(), "2024-05");
    EXPECT_EQ(m->group("year"), "2024");
    EXPECT_EQ(m->group(2), "05");
    EXPECT_EQ(m->start(), 3);
    EXPECT_EQ(m->end(), 10);
    EXPECT_EQ(m->start(2), 8);
    EXPECT_EQ(m->group_count(), 3u);
    EXPECT_TRUE(m->has_group(2));
    // An optional group that took no part reports has_group false, an empty text and start -1;
    // groups() fills it with "".
    EXPECT_FALSE(m->has_group(3));
    EXPECT_EQ(m->group(3), "");
    EXPECT_EQ(m->start(3), -1);
    EXPECT_EQ(m->groups(), (Strings{"2024", "05", ""}));
    EXPECT_THROW(m->group(4), std::out_of_range);
    EXPECT_THROW(m->group("nope"), std::out_of_range);
    EXPECT_TRUE(Regex(R"((?P<a>x)(?P=a))").search("xx"));

    std::vector<std::pair<std::ptrdiff_t, std::ptrdiff_t>> spans;
    // Each "名" is one code point, so the spans are 0..2 and 3..5, not byte offsets.
    for (const Match& f : Regex("名.").finditer("名前a名x")) spans.emplace_back(f.start(), f.end());
    EXPECT_EQ(spans, (std::vector<std::pair<std::ptrdiff_t, std::ptrdiff_t>>{{0, 2}, {3, 5}}));
}

TEST(RegexFind, FindallAndEmptyMatchAdvance) {
    // With no group, findall gives whole matches; with one group it gives that group, and "" where
    // the group did not take part.
    EXPECT_EQ(Regex(R"(\d+)").findall("a１２b34"), (Strings{"１２", "34"}));
    EXPECT_EQ(Regex("(a)b").findall("abab"), (Strings{"a", "a"}));
    EXPECT_EQ(Regex("(a)?b").findall("bab"), (Strings{"", "a"}));
    // After an empty match at a position, a non-empty one may start there: "" at 0, "a" over 0..1,
    // then "" at the end.
    EXPECT_EQ(Regex("|a").findall("a"), (Strings{"", "a", ""}));
    // Empty matches advance by code point, so "a名" gives three, not one per byte boundary.
    EXPECT_EQ(Regex("x*").findall("a名"), (Strings{"", "", ""}));
    // With two or more groups findall throws rather than returning tuples; finditer still yields
    // both matches.
    EXPECT_THROW(Regex("(a)(b)").findall("ab"), RegexError);
    EXPECT_EQ(Regex("(a)(b)").finditer("abab").size(), 2u);
}

TEST(RegexSub, TemplatesCountsAndCallbacks) {
    const Regex date(R"((?P<y>\d{4})-(\d\d))");
    EXPECT_EQ(date.sub(R"(\2/\g<y>/\g<0>\n)", "2024-05"), "05/2024/2024-05\n");
    // \g<2>0 keeps the group number apart from the literal "0" that follows.
    EXPECT_EQ(date.sub(R"(\g<2>0)", "2024-05"), "050");
    EXPECT_EQ(Regex("(a)|(b)").sub(R"([\1\2])", "ab"), "[a][b]");  // unmatched group: ""
    EXPECT_EQ(Regex("x").sub(R"(\\n)", "x"), "\\n");
    EXPECT_EQ(Regex("x").sub(R"(\n\t)", "x"), "\n\t");
    EXPECT_EQ(Regex("x").sub(R"(\&)", "x"), "\\&");  // unknown non-letter escapes stay
    EXPECT_EQ(Regex("x").sub(R"(\101)", "x"), "A");  // octal
    // Worked through "abxd": "" before a, "" before b, "x" itself, "" right after x, then "" at
    // the end give five dashes.
    EXPECT_EQ(Regex("x*").sub("-", "abxd"), "-a-b--d-");
    EXPECT_EQ(Regex("a").sub("o", "banana", 2), "bonona");
    EXPECT_EQ(Regex("a").subn("o", "banana"), (std::pair<std::string, int>{"bonono", 3}));
    EXPECT_EQ(Regex("名").sub("", "名前名"), "前");
    const auto tag = [](const Match& m) {
        std::string out = m.group();
        out += std::to_string(m.start());
        return out;
    };
    // The callback sees code-point positions, so the two "a" matches report 1 and 3.
    EXPECT_EQ(Regex("a").sub(tag, "名a a"), "名a1 a3");
    // Rejected templates: an unknown letter escape, \x (not a template escape), group 3 of a
    // two-group pattern, an unknown name, an unclosed \g<, and a trailing backslash.
    for (const char* bad : {R"(\q)", R"(\x41)", R"(\3)", R"(\g<nope>)", R"(\g<1)", "\\"})
        EXPECT_THROW(date.sub(bad, "2024-05"), RegexError) << bad;
    EXPECT_THROW(date.sub(R"(\q)", "no match here"), RegexError);  // checked before matching
}

// Zero-width matches split too, and captured groups are inserted between pieces. A group that took
// no part adds "", maxsplit -1 splits nothing, and an empty text gives one empty piece.
TEST(RegexSplit, GroupsZeroWidthMatchesAndMaxsplit) {
    const std::vector<std::tuple<std::string, std::string, int, Strings>> cases = {
        {R"(\b)", "a b", 0, {"", "a", " ", "b", ""}},
        {"x*", "axbc", 0, {"", "a", "", "b", "c", ""}},
        {"", "ab", 0, {"", "a", "b", ""}},
        {R"((-)|x)", "a-bxc", 0, {"a", "-", "b", "", "c"}},
        {R"(\s+)", " a\u3000b\u200bc ", 0, {"", "a", "b\u200bc", ""}},
        {",", "a,b,c", 1, {"a", "b,c"}},
        {",", "a,b,c", -1, {"a,b,c"}},
        {",", "", 0, {""}},
    };
    for (const auto& [pattern, text, maxsplit, want] : cases)
        EXPECT_EQ(Regex(pattern).split(text, maxsplit), want) << pattern;
}

// Each pattern must fail at construction with RegexError rather than compile with some other
// meaning.
TEST(RegexErrors, BadPatternsAndTextsAreTypedErrors) {
    for (const char* bad :
         {"(", "[a", "a**", R"(\p{L})", R"(\h)", R"(\K)", R"(\Q)", "(?P<1>a)", R"(\x4)",
          R"(\x{110000})", R"(\x{})", R"(\u12)", R"([\Z])", R"(\N{NO SUCH NAME})", "\\", "(?a)x"})
        EXPECT_THROW(Regex{bad}, RegexError) << bad;
    // A subject that is not valid UTF-8 is also a RegexError, not undefined matching.
    EXPECT_THROW(Regex("a").search("\xff"), RegexError);
    // Catastrophic backtracking hits PCRE2's match limit: an error, not a hang or a crash.
    const std::string text = std::string(30, 'x') + "zy";
    EXPECT_THROW(Regex("(x+x+)+y").search(text), RegexError);
}

TEST(RegexEscape, EscapedTextMatchesItself) {
    EXPECT_EQ(regex_escape("a.b*c"), "a\\.b\\*c");
    const std::string tricky = "a.b*c?(d)[e]{f}|^$\\ +-#&~\t\n名_";
    EXPECT_TRUE(Regex(regex_escape(tricky)).full_match(tricky));
    // Escaping must hold under VERBOSE too, so white space and "#" in the text have to come out
    // escaped.
    EXPECT_TRUE(Regex(regex_escape(tricky), Regex::VERBOSE).full_match(tricky));
}

TEST(RegexThreads, OneCompiledPatternFromManyThreads) {
    const Regex r(R"((\d+)名)");
    std::vector<std::thread> threads;
    // Each thread writes only its own slot of ok, so the counters need no lock; the join makes
    // them visible before the compare.
    std::vector<int> ok(4, 0);
    for (int t = 0; t < 4; ++t)
        threads.emplace_back([&, t] {
            for (int k = 0; k < 500; ++k) {
                const std::string number = std::to_string(k);
                std::string text = "x";
                text += number;
                text += "名y";
                const auto m = r.search(text);
                // start() must be 1 because one "x" precedes the digits; a mixed-up match from
                // another thread would fail this.
                if (m && m->group(1) == number && m->start() == 1) ++ok[t];
            }
        });
    for (auto& th : threads) th.join();
    EXPECT_EQ(ok, (std::vector<int>(4, 500)));
}

TEST(RegexCheckedText, OneCheckForManyPatterns) {
    const std::string text = "请用 Python 写个脚本";
    // CheckedText::of validates the UTF-8 once and gives nullopt on bad bytes, so test() can run
    // many patterns on the text without rechecking.
    const auto checked = CheckedText::of(text);
    ASSERT_TRUE(checked.has_value());
    EXPECT_TRUE(Regex("python", Regex::IGNORECASE).test(*checked));
    EXPECT_TRUE(Regex(R"(用\s+py)", Regex::IGNORECASE).test(*checked));
    EXPECT_FALSE(Regex("java").test(*checked));
    EXPECT_FALSE(CheckedText::of("bad \xff byte").has_value());
    EXPECT_TRUE(Regex("^$").test(*CheckedText::of("")));
}
