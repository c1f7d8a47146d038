/*
 * Checks how Json values are judged true or false, rendered as text in str and repr style, parsed
 * into integers and floats from numbers and texts, and rounded to decimal places. The conversions
 * report failure as an empty optional instead of throwing, while round_places throws
 * std::invalid_argument for negative places. text_or_empty pairs truthiness with the to_str text,
 * and a depth bound on to_str replaces deeper containers by [...] or {...}.
 */
#include "core/pyvalue.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <optional>
#include <vector>

using namespace vornel::core;

namespace {
// Shorthands for the non-finite doubles used across the tables.
const double INF = std::numeric_limits<double>::infinity();
const double NaN = std::numeric_limits<double>::quiet_NaN();
}  // namespace

TEST(PyTruthy, FalseValuesAndEverythingElse) {
    // Null, false, zero of either sign and type, the empty text and empty containers are false.
    // NaN, any non-empty text such as "0" or "False", and containers holding only false items are
    // true.
    for (const Json& v : {Json(nullptr), Json(false), Json(0), Json(0.0), Json(-0.0), Json(""),
                          Json::array(), Json::object()})
        EXPECT_FALSE(truthy(v)) << v.dump();
    for (const Json& v : {Json(true), Json(1), Json(-1), Json(0.1), Json(NaN), Json("0"), Json(" "),
                          Json("False"), Json::array({0}), Json::object({{"a", 0}})})
        EXPECT_TRUE(truthy(v)) << v.dump();
    // 2^63 fits only the unsigned integer type and still counts as non-zero.
    EXPECT_TRUE(truthy(Json(std::uint64_t{1} << 63)));
}

TEST(PyFloatRepr, ShortestRoundTripInReprLayout) {
    // The shortest text that reads back to the same double. Plain notation covers 1e-4 up to just
    // below 1e16, as 1e15 and 9999999999999998.0 show; beyond that comes exponent form with a sign
    // and at least two digits. Whole values keep .0, and the non-finite values are lower-case inf
    // and nan.
    const std::vector<std::pair<double, std::string>> cases = {
        {1.0, "1.0"},
        {0.1, "0.1"},
        {1e16, "1e+16"},
        {1e-05, "1e-05"},
        {0.0001, "0.0001"},
        {1.5e300, "1.5e+300"},
        {1e15, "1000000000000000.0"},
        {9999999999999998.0, "9999999999999998.0"},
        {-0.0, "-0.0"},
        {0.0, "0.0"},
        {-2.5, "-2.5"},
        {0.30000000000000004, "0.30000000000000004"},
        {123.456, "123.456"},
        {5e-324, "5e-324"},
        {1.7976931348623157e308, "1.7976931348623157e+308"},
        {1.2345678e-06, "1.2345678e-06"},
        {1234567890123456789.0, "1.2345678901234568e+18"},
        {INF, "inf"},
        {-INF, "-inf"},
        {NaN, "nan"},
    };
    for (const auto& [value, want] : cases) EXPECT_EQ(float_repr(value), want) << want;
}

TEST(PyStr, ScalarsAndContainers) {
    // A text prints raw at the top level but quoted inside containers, where items take their repr
    // form. Single quotes are used unless the text holds one; null and true print as None and
    // True, and floats keep their .0.
    const std::vector<std::pair<Json, std::string>> cases = {
        {Json(true), "True"},
        {Json(false), "False"},
        {Json(nullptr), "None"},
        {Json(5), "5"},
        {Json(-7), "-7"},
        {Json(std::uint64_t{18446744073709551615u}), "18446744073709551615"},
        {Json(1.0), "1.0"},
        {Json(1e16), "1e+16"},
        {Json(1e-05), "1e-05"},
        {Json("it's"), "it's"},
        {Json::array({1, 1.0, "a", nullptr, true}), "[1, 1.0, 'a', None, True]"},
        {Json::array({"it's"}), "[\"it's\"]"},
        {Json::array(), "[]"},
        {Json::object(), "{}"},
        {Json::parse(R"({"k": 1, "b": true})"), "{'k': 1, 'b': True}"},
        {Json::parse(R"({"z": [1, {"x": "名"}], "a": null})"),
         "{'z': [1, {'x': '名'}], 'a': None}"},
    };
    for (const auto& [value, want] : cases) EXPECT_EQ(to_str(value), want) << value.dump();
}

TEST(PyStr, BoundedDepthMarksTheContainersBelowTheBound) {
    const Json nested = Json::parse(R"({"a": [1, {"b": [2]}], "c": {}})");
    // Depth 1 prints the outer map's members but replaces each container value by [...] or {...},
    // the empty map c included. At depth 3, c prints as {} and only the list under b is cut.
    EXPECT_EQ(to_str(nested, 1), "{'a': [...], 'c': {...}}");
    EXPECT_EQ(to_str(nested, 3), "{'a': [1, {'b': [...]}], 'c': {}}");
    EXPECT_EQ(to_str(nested, 4), to_str(nested));
    // At depth 0 the whole top container becomes the marker.
    EXPECT_EQ(to_str(nested, 0), "{...}");
    EXPECT_EQ(to_str(Json("text"), 0), "text") << "a text is no level";
    EXPECT_EQ(repr(Json("text"), 0), "'text'");

    // Far deeper than any JSON text the reader accepts: written without exhausting the stack.
    Json deep = Json::array();
    // 200000 nested arrays, built by moving the previous level into a new one each round.
    for (int i = 0; i < 200000; ++i) deep = Json::array({std::move(deep)});
    const std::string text = to_str(deep, 1000);
    // Depth 1000 gives 1000 opening brackets, the level-1001 list as [...], then 1000 closing
    // brackets.
    EXPECT_EQ(text, std::string(1000, '[') + "[...]" + std::string(1000, ']'));
}

TEST(PyTextOrEmpty, FalseValuesAreEmptyOthersTheirText) {
    // False values give empty text and all others their to_str text, so blanks inside a text
    // survive and container items print quoted.
    const std::vector<std::pair<Json, std::string>> cases = {
        {Json(nullptr), ""},
        {Json(false), ""},
        {Json(0), ""},
        {Json(0.0), ""},
        {Json(""), ""},
        {Json::array(), ""},
        {Json::object(), ""},
        {Json(true), "True"},
        {Json(5), "5"},
        {Json(1.0), "1.0"},
        {Json(" a "), " a "},
        {Json::array({0}), "[0]"},
        {Json({{"k", nullptr}}), "{'k': None}"},
    };
    for (const auto& [value, want] : cases) EXPECT_EQ(text_or_empty(value), want) << value.dump();
}

TEST(PyRepr, TextQuotingAndEscapes) {
    const std::vector<std::pair<std::string, std::string>> cases = {
        {"abc", "'abc'"},
        {"it's", "\"it's\""},
        {"say \"hi\"", "'say \"hi\"'"},
        {"\"it's\"", "'\"it\\'s\"'"},  // both quotes: single quotes, ' escaped
        {"a\\b", "'a\\\\b'"},
        {"\n\r\t", "'\\n\\r\\t'"},
        {std::string("\x00\x1f\x7f", 3), "'\\x00\\x1f\\x7f'"},
        {"名é", "'名é'"},                  // printable non-ASCII as is
        {"\u00a0\u0085", "'\\xa0\\x85'"},  // Zs and Cc below U+0100
        {"\u3000\u200b\u2028", "'\\u3000\\u200b\\u2028'"},
        {"\U0001F600\U000E0001", "'\U0001F600\\U000e0001'"},
        {"", "''"},
    };
    for (const auto& [text, want] : cases) EXPECT_EQ(repr(Json(text)), want) << want;
    EXPECT_EQ(repr(Json::array({"x"})), "['x']");
    EXPECT_EQ(repr(Json(true)), "True");
}

TEST(PyToInt, NumbersAndTexts) {
    // Texts may carry surrounding white space, one sign and any Unicode decimal digits, full-width
    // or Arabic-Indic ones included. Leading zeros are allowed, but underscores, fractions, base
    // prefixes and values beyond int64 are refused. Floats are cut toward zero, booleans give 1 or
    // 0, and non-finite or out-of-range numbers give nullopt, as do null and containers.
    const std::vector<std::pair<Json, std::optional<std::int64_t>>> cases = {
        {Json(" +15 "), 15},
        {Json("１５"), 15},
        {Json("\u3000-42\t"), -42},
        {Json("007"), 7},
        {Json("٣"), 3},
        {Json("9223372036854775807"), std::numeric_limits<std::int64_t>::max()},
        {Json("-9223372036854775808"), std::numeric_limits<std::int64_t>::min()},
        {Json(3.9), 3},
        {Json(-2.9), -2},
        {Json(true), 1},
        {Json(false), 0},
        {Json(12), 12},
        {Json("15.0"), std::nullopt},
        {Json("1_000"), std::nullopt},  // underscores are not taken
        {Json("1__0"), std::nullopt},
        {Json(""), std::nullopt},
        {Json("  "), std::nullopt},
        {Json("+"), std::nullopt},
        {Json("+-1"), std::nullopt},
        {Json("1 2"), std::nullopt},
        {Json("0x10"), std::nullopt},
        {Json("²"), std::nullopt},  // a digit but not a decimal
        {Json("\u200b1"), std::nullopt},
        {Json("99999999999999999999"), std::nullopt},
        {Json("9223372036854775808"), std::nullopt},
        {Json(INF), std::nullopt},
        {Json(-INF), std::nullopt},
        {Json(NaN), std::nullopt},
        {Json(1e19), std::nullopt},
        {Json(std::uint64_t{1} << 63), std::nullopt},
        {Json(nullptr), std::nullopt},
        {Json::array({1}), std::nullopt},
        {Json::object(), std::nullopt},
    };
    for (const auto& [value, want] : cases) EXPECT_EQ(to_int(value), want) << value.dump();
    // The text overloads take string_view, string and a literal alike; invalid UTF-8 in the text
    // makes the parse fail.
    EXPECT_EQ(to_int(std::string_view("12")), 12);
    EXPECT_EQ(to_int(std::string("12")), 12);
    EXPECT_EQ(to_int("12"), 12);
    EXPECT_EQ(to_int(std::string_view("\xff"
                                      "1")),
              std::nullopt);
}

TEST(PyToIntSaturating, BeyondSixtyFourBitsGivesTheBoundOtherFailuresStay) {
    constexpr auto MAX = std::numeric_limits<std::int64_t>::max();
    constexpr auto MIN = std::numeric_limits<std::int64_t>::min();
    // Overflowing digit texts and numbers clamp to the int64 bound of their sign; the full-width
    // text is 2^63, one past the maximum, and ends at MAX. NaN, the infinities, exponent texts,
    // trailing junk, fractions, null and containers still give nullopt.
    const std::vector<std::pair<Json, std::optional<std::int64_t>>> cases = {
        {Json("123456789012345678901234567890"), MAX},
        {Json(" -123456789012345678901234567890 "), MIN},
        {Json("９２２３３７２０３６８５４７７５８０８"), MAX},  // full-width digits, 2^63
        {Json("9223372036854775807"), MAX},
        {Json("-9223372036854775808"), MIN},
        {Json("-9223372036854775809"), MIN},
        {Json(std::numeric_limits<std::uint64_t>::max()), MAX},
        {Json(1e30), MAX},
        {Json(-1e30), MIN},
        {Json(2.9), 2},
        {Json("12"), 12},
        {Json(true), 1},
        {Json(NaN), std::nullopt},
        {Json(INF), std::nullopt},
        {Json(-INF), std::nullopt},
        {Json("1e30"), std::nullopt},
        {Json("12345678901234567890123x"), std::nullopt},
        {Json("2.5"), std::nullopt},
        {Json(""), std::nullopt},
        {Json(nullptr), std::nullopt},
        {Json::array({3}), std::nullopt},
    };
    for (const auto& [value, expected] : cases) {
        EXPECT_EQ(to_int_saturating(value), expected) << value.dump();
        // Inside the range there is nothing to clamp, so plain to_int must agree with the
        // saturating result.
        if (expected && *expected != MAX && *expected != MIN) {
            EXPECT_EQ(to_int(value), expected) << value.dump();
        }
    }
    // to_int keeps failing beyond 64 bits.
    EXPECT_EQ(to_int("123456789012345678901234567890"), std::nullopt);
    EXPECT_EQ(to_int(Json(1e30)), std::nullopt);
    EXPECT_EQ(to_int_saturating(std::string("99999999999999999999")), MAX);
}

TEST(PyToFloat, NumbersAndTexts) {
    // to_float also takes what to_int refuses: a point at either end, an exponent, single
    // underscores between digits, and the words inf or infinity in any case with a sign.
    // Underscores at an edge or doubled, a nan payload, hex, commas and inner blanks are refused.
    const std::vector<std::pair<std::string, std::optional<double>>> cases = {
        {"  1.5 ", 1.5},
        {"1e3", 1000.0},
        {"-2", -2.0},
        {".5", 0.5},
        {"5.", 5.0},
        {"１.５", 1.5},
        {"1_0.5e1_0", 105000000000.0},
        {"inf", INF},
        {"-Infinity", -INF},
        {"+INF", INF},
        {"1e400", INF},
        {"-1e400", -INF},
        {"1e-400", 0.0},
        {"\u30001\u3000", 1.0},
        {"", std::nullopt},
        {".", std::nullopt},
        {"e5", std::nullopt},
        {"1e", std::nullopt},
        {"1_.5", std::nullopt},
        {"_1", std::nullopt},
        {"1__0", std::nullopt},
        {"nan(1)", std::nullopt},
        {"0x10", std::nullopt},
        {"+-1", std::nullopt},
        {"in f", std::nullopt},
        {"1,5", std::nullopt},
        {"名", std::nullopt},
    };
    for (const auto& [text, want] : cases) EXPECT_EQ(to_float(text), want) << text;
    // NaN never equals itself, so it is checked with isnan outside the table.
    EXPECT_TRUE(std::isnan(*to_float("nan")));
    EXPECT_TRUE(std::isnan(*to_float(" -NaN ")));
    EXPECT_EQ(to_float(Json(true)), 1.0);
    EXPECT_EQ(to_float(Json(3)), 3.0);
    EXPECT_EQ(to_float(Json(" 2.5")), 2.5);
    EXPECT_EQ(to_float(Json(nullptr)), std::nullopt);
    EXPECT_EQ(to_float(Json::array()), std::nullopt);
}

// Which characters around a number int() and float() take off: str.strip's white space less
// the information separators U+001C-U+001F.
TEST(PyToIntAndFloat, SurroundingWhiteSpaceIsStripsLessTheInformationSeparators) {
    struct Case {
        std::string space;
        bool taken_off;
    };
    // Each character is tried before, after and around the number for both parsers. Listed true it
    // must be taken off; listed false it must make the parse fail.
    const std::vector<Case> cases = {
        {"\t", true},      {"\n", true},      {"\v", true},      {"\f", true},     {"\r", true},
        {" ", true},       {"\u0085", true},  {"\u00a0", true},  {"\u1680", true}, {"\u2000", true},
        {"\u200a", true},  {"\u2028", true},  {"\u2029", true},  {"\u202f", true}, {"\u205f", true},
        {"\u3000", true},  {"\x1c", false},   {"\x1d", false},   {"\x1e", false},  {"\x1f", false},
        {"\u200b", false}, {"\ufeff", false}, {"\u180e", false},
    };
    for (const Case& c : cases) {
        const std::optional<std::int64_t> whole =
            c.taken_off ? std::optional<std::int64_t>(15) : std::nullopt;
        // The expected float result for this character, by the same rule as whole.
        const std::optional<double> fraction = c.taken_off ? std::optional(1.5) : std::nullopt;
        EXPECT_EQ(to_int(c.space + "15" + c.space), whole) << repr(Json(c.space));
        EXPECT_EQ(to_int(c.space + "-15"), whole ? std::optional(-*whole) : std::nullopt)
            << repr(Json(c.space));
        EXPECT_EQ(to_int("15" + c.space), whole) << repr(Json(c.space));
        EXPECT_EQ(to_float(c.space + "1.5" + c.space), fraction) << repr(Json(c.space));
        EXPECT_EQ(to_float("1.5" + c.space), fraction) << repr(Json(c.space));
        EXPECT_EQ(to_float(Json(c.space + "1.5")), fraction) << repr(Json(c.space));
    }
    EXPECT_EQ(to_int(" \x1c"
                     "15"),
              std::nullopt);  // behind other white space too
    EXPECT_EQ(to_int(Json("\x1c"
                          "15\x1c")),
              std::nullopt);
    EXPECT_EQ(to_float("\x1f"
                       "1.5"),
              std::nullopt);
    EXPECT_EQ(to_float("\x1e"
                       "inf"),
              std::nullopt);
}

TEST(PyIsNumber, NumbersButNotBooleans) {
    // Booleans are not numbers here, even though truthy and to_int treat them as 1 and 0.
    EXPECT_TRUE(is_number(Json(1)));
    EXPECT_TRUE(is_number(Json(1.5)));
    EXPECT_FALSE(is_number(Json(true)));
    EXPECT_FALSE(is_number(Json("1")));
    EXPECT_FALSE(is_number(Json(nullptr)));
}

namespace vornel::core {
namespace {

TEST(PyRoundPlaces, ExactBinaryValueWithTiesToEven) {
    struct Case {
        double value;
        int places;
        double expected;
    };
    // round_places works on the exact binary value: 2.675 is stored just below the tie and drops
    // to 2.67, while true ties such as 0.125 and 2.5 go to the even digit. Huge places, as 400,
    // and huge values come back unchanged.
    const Case cases[] = {
        {2.675, 2, 2.67},  // stored just below the tie
        {0.125, 2, 0.12},  // exact tie: even
        {0.375, 2, 0.38},  // exact tie: even upwards
        {2.5, 0, 2.0},    {3.5, 0, 4.0},     {0.123456, 4, 0.1235}, {0.00015, 4, 0.0001},
        {1.0, 4, 1.0},    {1e300, 2, 1e300}, {-1.23456, 3, -1.235}, {0.1, 400, 0.1},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(round_places(c.value, c.places), c.expected) << c.value << " " << c.places;
    }
    // A negative value that rounds to zero keeps its sign; -0.0 equals 0.0, so signbit checks the
    // sign.
    const double negative_zero = round_places(-0.00001, 4);
    EXPECT_EQ(negative_zero, 0.0);
    EXPECT_TRUE(std::signbit(negative_zero));
    EXPECT_TRUE(std::isnan(round_places(std::nan(""), 4)));
    EXPECT_EQ(round_places(-HUGE_VAL, 4), -HUGE_VAL);
    // Negative places raise an exception, unlike the conversions, which report failure through
    // optional.
    EXPECT_THROW(round_places(1.5, -1), std::invalid_argument);
}

}  // namespace
}  // namespace vornel::core
