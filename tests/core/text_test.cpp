#include "core/text.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

using namespace vornel::core;
using Strings = std::vector<std::string>;

namespace {

// The toolkit's white space, and look-alikes that are not white space.
const std::vector<char32_t> SPACE_CODE_POINTS = {
    0x09, 0x0A,   0x0B,   0x0C,   0x0D,   0x1C,   0x1D,   0x1E,   0x1F,   0x20,  0x85,
    0xA0, 0x1680, 0x2000, 0x2005, 0x200A, 0x2028, 0x2029, 0x202F, 0x205F, 0x3000};
const std::vector<char32_t> NOT_SPACE_CODE_POINTS = {0x08,   0x0E,   0x7F,   0x180E,
                                                     0x200B, 0x2060, 0xFEFF, 'a'};

}  // namespace

TEST(TextUtf8, StrictDecodeRejectsEveryMalformedForm) {
    EXPECT_EQ(decode_utf8("a\xC3\xA9\xE4\xB8\x80\xF0\x9F\x98\x80"),
              (std::u32string{U'a', 0xE9, 0x4E00, 0x1F600}));
    const std::vector<std::string> bad = {
        "\x80",              // lone continuation byte
        "\xC3",              // truncated
        "\xC0\xAF",          // overlong '/'
        "\xE0\x80\xAF",      // overlong
        "\xED\xA0\x80",      // surrogate U+D800
        "\xF4\x90\x80\x80",  // beyond U+10FFFF
        "\xFF",
        std::string("a\0\xFE", 3),
        "\xE4\xB8\x80\xE4\xB8",  // truncated after a whole character
        "\xE4\x80\xE4\xB8\x80",  // a continuation byte missing
        "\xEF\xBF",
    };
    for (const auto& b : bad) {
        EXPECT_THROW(decode_utf8(b), Utf8Error) << testing::PrintToString(b);
        EXPECT_FALSE(is_valid_utf8(b)) << testing::PrintToString(b);
    }
    EXPECT_TRUE(is_valid_utf8(std::string("a\0b", 3)));
    EXPECT_TRUE(is_valid_utf8("\xEF\xBF\xBD\xE4\xB8\x80\xED\x9F\xBF\xE0\xA0\x80\xF0\x9F\x98\x80"));
}

TEST(TextUtf8, OneStepReadsACodePointOrTheMaximalInvalidPart) {
    struct Case {
        std::string bytes;
        std::size_t at;
        Utf8Step step;
    };
    const std::vector<Case> cases = {
        {"a", 0, {U'a', 1, true}},
        {"x\xE4\xB8\xAD", 1, {0x4E2D, 3, true}},
        {"\xF4\x8F\xBF\xBF", 0, {0x10FFFF, 4, true}},
        {"\xE4\xB8", 0, {0xFFFD, 2, false}},      // cut off at the end
        {"\xE4\xB8z", 0, {0xFFFD, 2, false}},     // cut off by an ASCII byte
        {"\xED\xA0\x80", 0, {0xFFFD, 1, false}},  // a surrogate: the second byte is out of range
        {"\xBF", 0, {0xFFFD, 1, false}},
    };
    for (const auto& c : cases) {
        const Utf8Step got = utf8_step_at(c.bytes, c.at);
        EXPECT_EQ(got.valid, c.step.valid) << testing::PrintToString(c.bytes);
        EXPECT_EQ(got.cp, c.step.cp) << testing::PrintToString(c.bytes);
        EXPECT_EQ(got.len, c.step.len) << testing::PrintToString(c.bytes);
    }
}

TEST(TextUtf8, LossyDecodeReplacesEachBadSequenceOnce) {
    EXPECT_EQ(decode_lossy("a\xE2\x82z"), "a\xEF\xBF\xBDz");  // maximal part: one U+FFFD
    EXPECT_EQ(decode_lossy("\xFF\xFE"), "\xEF\xBF\xBD\xEF\xBF\xBD");
    EXPECT_EQ(decode_lossy("ok \xC3\xA9"), "ok \xC3\xA9");
}

TEST(TextUtf8, DroppingDecodeLeavesOutWhatLossyReplaces) {
    const struct {
        const char* bytes;
        const char* text;
    } cases[] = {
        {"a\xE2\x82z", "az"},
        {"\xFF\xFE", ""},
        {"ok \xC3\xA9", "ok \xC3\xA9"},
        {"\xE4\xB8\xAD\xE4\xB8", "\xE4\xB8\xAD"},  // cut off at the end
        {"\x80\x80\xE4\xB8\xAD", "\xE4\xB8\xAD"},  // stray continuation bytes
        {"\xED\xA0\x80x", "x"},                    // a surrogate
        {"\xC0\xAF\xF4\x90\x80\x80y", "y"},        // overlong, above U+10FFFF
        {"\xE2\x28\xA1", "("},                     // the bad part ends before "("
    };
    for (const auto& c : cases) {
        EXPECT_EQ(decode_dropping_invalid(c.bytes), c.text) << testing::PrintToString(c.bytes);
        // the same as replacing, then taking the replacements out
        EXPECT_EQ(decode_dropping_invalid(c.bytes),
                  replace(decode_lossy(c.bytes), "\xEF\xBF\xBD", ""));
    }
}

TEST(TextUtf8, EncodeRoundTripsAndReplacesUnencodable) {
    const std::u32string cps = {U'x', 0x7FF, 0xFFFF, 0x10FFFF};
    EXPECT_EQ(decode_utf8(encode_utf8(cps)), cps);
    EXPECT_EQ(encode_utf8(char32_t{0xD800}), "\xEF\xBF\xBD");

    // append_utf8 adds to what is there; every length of form, and U+FFFD for what has none.
    std::string out = "a";
    for (char32_t c : {char32_t{0x24}, char32_t{0xE9}, char32_t{0x4E2D}, char32_t{0x1F600},
                       char32_t{0xDFFF}, char32_t{0x110000}})
        append_utf8(out, c);
    EXPECT_EQ(out, "a$\xC3\xA9\xE4\xB8\xAD\xF0\x9F\x98\x80\xEF\xBF\xBD\xEF\xBF\xBD");
}

TEST(TextSpace, ExactSetInPredicateStripAndSplit) {
    for (char32_t c : SPACE_CODE_POINTS) {
        const std::string sp = encode_utf8(c);
        EXPECT_TRUE(is_space(c)) << std::hex << static_cast<unsigned>(c);
        EXPECT_EQ(strip(sp + "a b" + sp), "a b") << std::hex << static_cast<unsigned>(c);
        EXPECT_EQ(strip_view(sp + sp + "a b" + sp), "a b") << std::hex << static_cast<unsigned>(c);
        EXPECT_EQ(split_ws("a" + sp + "b"), (Strings{"a", "b"}))
            << std::hex << static_cast<unsigned>(c);
    }
    for (char32_t c : NOT_SPACE_CODE_POINTS) {
        const std::string sp = encode_utf8(c);
        EXPECT_FALSE(is_space(c)) << std::hex << static_cast<unsigned>(c);
        EXPECT_EQ(strip(sp + "a" + sp), sp + "a" + sp) << std::hex << static_cast<unsigned>(c);
        EXPECT_EQ(strip_view(sp + "a" + sp), sp + "a" + sp) << std::hex << static_cast<unsigned>(c);
        EXPECT_EQ(split_ws("a" + sp + "b"), (Strings{"a" + sp + "b"}))
            << std::hex << static_cast<unsigned>(c);
    }
    EXPECT_TRUE(is_space(std::string_view(" \t\u3000")));
    EXPECT_FALSE(is_space(std::string_view("")));
}

TEST(TextStrip, SidesAndCharSets) {
    EXPECT_EQ(lstrip("\u3000 a \u3000"), "a \u3000");
    EXPECT_EQ(rstrip("\u3000 a \u3000"), "\u3000 a");
    EXPECT_EQ(strip("  "), "");
    EXPECT_EQ(strip("xyaxy", "yx"), "a");
    EXPECT_EQ(strip("「名」", "「」"), "名");
    EXPECT_EQ(lstrip("「名」", "「」"), "名」");
    EXPECT_EQ(rstrip("名名", "名"), "");
    EXPECT_EQ(strip(" a ", ""), " a ");
}

TEST(TextStrip, ViewsTrimAsStripDoes) {
    const std::string text = "\u3000 「名」\t";
    const std::string_view view = strip_view(text);
    EXPECT_EQ(view, strip(text));
    EXPECT_EQ(view.data(), text.data() + 4);  // a view into the text, not a copy
    EXPECT_EQ(strip_view(view, "「」"), "名");
    EXPECT_EQ(strip_view("  "), "");
    EXPECT_EQ(strip_view("名名", "名"), "");
}

// strip_view skips the decoding when the two end bytes show there is nothing to strip; every
// byte at either end, alone or ending or beginning a sequence, must give what strip gives.
TEST(TextStrip, ViewsAgreeWithStripForEveryEndByte) {
    const std::string inner = "a\xE4\xB8\xAD";
    for (int b = 0; b < 256; ++b) {
        const std::string one(1, static_cast<char>(b));
        for (const std::string& edge : {one, "\xC2" + one, "\xE2\x80" + one, "\xE3\x80" + one,
                                        "\xE1\x9A" + one, one + "\x80", one + "\x80\x80"}) {
            for (const std::string& text : {edge + inner, inner + edge, edge + inner + edge, edge})
                EXPECT_EQ(strip_view(text), strip(text)) << std::hex << b;
        }
    }
}

TEST(TextSplit, WhiteSpaceSplitWithMaxsplitKeepsTrailingSpaceOfTheRest) {
    EXPECT_EQ(split_ws("  a\u3000b \t c  "), (Strings{"a", "b", "c"}));
    EXPECT_EQ(split_ws(" a b  c ", 1), (Strings{"a", "b  c "}));
    EXPECT_EQ(split_ws(" a ", 0), (Strings{"a "}));
    EXPECT_EQ(split_ws("   "), Strings{});
    EXPECT_EQ(split_ws(""), Strings{});
}

TEST(TextSplit, AtSeparatorKeepsEmptyPieces) {
    EXPECT_EQ(split(",a,,b,", ","), (Strings{"", "a", "", "b", ""}));
    EXPECT_EQ(split("a::b::c", "::", 1), (Strings{"a", "b::c"}));
    EXPECT_EQ(split("", ","), (Strings{""}));
    EXPECT_THROW(split("a", ""), std::invalid_argument);
}

TEST(TextSplit, SplitlinesOnEveryBoundaryVersusSplitAtLineFeed) {
    const std::string text =
        "a\r\nb\rc\x0b"
        "d\x0c"
        "e\x1d"
        "f\x1eg\u0085h\u2028i\u2029j\x1ck\nl";
    EXPECT_EQ(splitlines(text),
              (Strings{"a", "b", "c", "d", "e", "f", "g", "h", "i", "j", "k", "l"}));
    EXPECT_EQ(splitlines(text, true),
              (Strings{"a\r\n", "b\r", "c\x0b", "d\x0c", "e\x1d", "f\x1e", "g\u0085", "h\u2028",
                       "i\u2029", "j\x1c", "k\n", "l"}));
    EXPECT_EQ(split(text, "\n"), (Strings{"a\r", text.substr(3, text.size() - 5), "l"}));
    // U+001F is white space but not a line boundary; a final break adds no empty line.
    EXPECT_EQ(splitlines("a\x1f"
                         "b\n"),
              (Strings{"a\x1f"
                       "b"}));
    EXPECT_EQ(splitlines("\n\n"), (Strings{"", ""}));
    EXPECT_EQ(splitlines(""), Strings{});
    EXPECT_EQ(join({"a", "b", "c"}, "\u3001"), "a\u3001b\u3001c");
    EXPECT_EQ(join({}, ","), "");
}

TEST(TextCodePoints, LengthSliceAndIndexCountCodePoints) {
    const std::string s = "a名\U0001F600b";  // 1 + 3 + 4 + 1 bytes, 4 code points
    EXPECT_EQ(length(s), 4u);
    EXPECT_EQ(length(""), 0u);
    struct Case {
        std::ptrdiff_t start;
        std::optional<std::ptrdiff_t> stop;
        std::string want;
    };
    const std::vector<Case> cases = {
        {0, std::nullopt, s},
        {1, 3, "名\U0001F600"},
        {-2, std::nullopt, "\U0001F600b"},
        {-3, -1, "名\U0001F600"},
        {3, 1, ""},
        {-10, 2, "a名"},
        {10, std::nullopt, ""},
        {0, -10, ""},
        {2, 100, "\U0001F600b"},
    };
    for (const auto& c : cases) EXPECT_EQ(slice(s, c.start, c.stop), c.want) << c.start;
    EXPECT_EQ(slice("abcdef", -3), "def");
    EXPECT_EQ(slice("abcdef", 2, -1), "cde");
    EXPECT_EQ(char_at(s, 1), "名");
    EXPECT_EQ(char_at(s, -1), "b");
    EXPECT_THROW(char_at(s, 4), std::out_of_range);
    EXPECT_THROW(char_at(s, -5), std::out_of_range);
    EXPECT_EQ(chars(s), (Strings{"a", "名", "\U0001F600", "b"}));
}

TEST(TextCodePoints, FindRfindCount) {
    const std::string s = "名a名b名";
    EXPECT_EQ(find(s, "名"), 0);
    EXPECT_EQ(find(s, "b"), 3);
    EXPECT_EQ(find(s, "名", 1), 2);
    EXPECT_EQ(find(s, "名", -1), 4);
    EXPECT_EQ(find(s, "x"), -1);
    EXPECT_EQ(find("abc", "", 3), 3);
    EXPECT_EQ(find("abc", "", 4), -1);
    EXPECT_EQ(rfind(s, "名"), 4);
    EXPECT_EQ(rfind(s, "x"), -1);
    EXPECT_EQ(count(s, "名"), 3u);
    EXPECT_EQ(count("aaa", "aa"), 1u);
    EXPECT_EQ(count("ab", ""), 3u);
}

TEST(TextReplace, CountAndEmptyPattern) {
    EXPECT_EQ(replace("aXbXc", "X", "-"), "a-b-c");
    EXPECT_EQ(replace("aXbXc", "X", "-", 1), "a-bXc");
    EXPECT_EQ(replace("名名", "名", "名前"), "名前名前");
    EXPECT_EQ(replace("a名", "", "-"), "-a-名-");
    EXPECT_EQ(replace("ab", "", "-", 2), "-a-b");
    EXPECT_TRUE(starts_with("名前", "名"));
    EXPECT_TRUE(ends_with("名前", "前"));
    EXPECT_TRUE(contains("a名b", "名"));
    EXPECT_FALSE(contains("a", "b"));
}

TEST(TextClassify, PredicatesFollowUnicodeCategories) {
    EXPECT_TRUE(is_decimal(U'８'));
    EXPECT_TRUE(is_decimal(U'٣'));
    EXPECT_FALSE(is_decimal(U'²'));
    EXPECT_TRUE(is_digit(U'²'));
    EXPECT_FALSE(is_digit(U'½'));
    EXPECT_TRUE(is_alnum(U'½'));
    EXPECT_TRUE(is_alpha(U'名'));
    EXPECT_TRUE(is_alpha(U'ǅ'));
    EXPECT_FALSE(is_alpha(U'1'));
    EXPECT_EQ(decimal_value(U'８'), 8);
    EXPECT_EQ(decimal_value(U'²'), -1);
    EXPECT_TRUE(is_cjk(U'一'));
    EXPECT_TRUE(is_cjk(0x9FFF));
    EXPECT_FALSE(is_cjk(0x3400));
    EXPECT_TRUE(is_decimal(std::string_view("１５")));
    EXPECT_FALSE(is_decimal(std::string_view("")));
    EXPECT_FALSE(is_digit(std::string_view("1a")));
    EXPECT_TRUE(is_alnum(std::string_view("a1名")));
    EXPECT_FALSE(is_alpha(std::string_view("a b")));
}

// Texts of ASCII and caseless CJK blocks are lower-cased without ICU; every code point of
// those blocks (and around them) must come out as ICU maps it. Appending "Ω" forces the ICU
// path, appending "A" leaves the text to the fast path where it applies.
// Every character of the blocks the fast path takes, followed once by a tail that keeps the
// text on the fast path and once by one that forces ICU; both must give the same character.
static void expect_fast_path_agrees_with_icu(std::string (*convert)(std::string_view),
                                             const std::string& fast_tail, const std::string& icu_tail) {
    const std::vector<std::pair<char32_t, char32_t>> ranges = {
        {0x1FF0, 0x2080}, {0x2FF0, 0xA010}, {0xFEF0, 0xFF70}};
    const std::string fast_end = convert(fast_tail), icu_end = convert(icu_tail);
    int differing = 0;
    for (const auto& [first, last] : ranges) {
        for (char32_t c = first; c <= last; ++c) {
            const std::string ch = encode_utf8(c);
            std::string fast = convert(ch + fast_tail);
            std::string icu = convert(ch + icu_tail);
            ASSERT_TRUE(fast.ends_with(fast_end) && icu.ends_with(icu_end));
            fast.resize(fast.size() - fast_end.size());
            icu.resize(icu.size() - icu_end.size());
            if (fast != icu && ++differing <= 5) ADD_FAILURE() << "U+" << std::hex << unsigned(c);
        }
    }
    EXPECT_EQ(differing, 0);
}

TEST(TextCase, LowerOfChineseTextsAgreesWithIcu) {
    EXPECT_EQ(lower("打印ABC，第３条「Ｑ」"), "打印abc，第３条「ｑ」");
    expect_fast_path_agrees_with_icu(lower, "A", "Ω");
}

// The same for upper(): "ω" forces the ICU path, "a" leaves the text to the fast path.
TEST(TextCase, UpperOfChineseTextsAgreesWithIcu) {
    EXPECT_EQ(upper("打印usb，第３条「ｑ」"), "打印USB，第３条「Ｑ」");
    EXPECT_EQ(upper("打印ß"), "打印SS");  // not in the blocks: ICU's full mapping
    expect_fast_path_agrees_with_icu(upper, "a", "ω");
}

TEST(TextCase, FullCaseMappingAndNormalisation) {
    EXPECT_EQ(lower("ABC def"), "abc def");
    EXPECT_EQ(lower("İ"), "i\u0307");  // full mapping: two code points
    EXPECT_EQ(lower("ΑΣ"), "ας");      // final sigma
    EXPECT_EQ(lower("ΑΣ Β"), "ας β");
    EXPECT_EQ(upper("straße"), "STRASSE");
    EXPECT_EQ(casefold("Straße"), "strasse");
    EXPECT_EQ(lower("ＡＢ"), "ａｂ");
    EXPECT_EQ(nfkc("１５"), "15");
    EXPECT_EQ(nfkc("ﾃﾞｽﾄ"), "デスト");
    EXPECT_EQ(nfkc("㍻①"), "平成1");
    EXPECT_EQ(nfkc("plain"), "plain");
    EXPECT_EQ(nfc("e\u0301"), "\u00e9");
    EXPECT_EQ(nfc("ﾃ"), "ﾃ");  // compatibility forms stay under NFC
}

TEST(TextUtf8, InvalidBytesCountAsOneCodePointAndAreKept) {
    const std::string s =
        "a\xFF\xE2\x82"
        "b";  // a, bad byte, truncated sequence, b
    EXPECT_EQ(length(s), 4u);
    EXPECT_EQ(slice(s, 1, 3), "\xFF\xE2\x82");
    EXPECT_EQ(char_at(s, -1), "b");
    EXPECT_EQ(strip(" \xFF "), "\xFF");
    EXPECT_EQ(chars(s).size(), 4u);
}
