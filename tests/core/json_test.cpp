/*
 * Pins the JSON layer byte for byte. dumps, dumps_line and dumps_indent write values in one-line,
 * compact or indented layouts. loads and try_loads read strict text back, and member looks up
 * object keys. Writing and reading are checked against each other: round trips keep member order,
 * the integer-versus-float type, NaN and the infinities, and both sides stop at the same nesting
 * limit. Failures surface as JsonError, except that try_loads returns false and leaves its output
 * alone; a byte-order mark must be removed with strip_bom before reading.
 */
#include "core/json.h"

#include <gtest/gtest.h>

#include <cmath>
#include <iterator>
#include <limits>
#include <optional>
#include <string>

namespace vornel::core {
namespace {

// Shared input for the layout and round-trip tests. It holds non-ASCII text, an integer and a
// float in one list, empty containers and three levels of nesting, so each layout rule is hit.
// Every call parses afresh, which lets tests compare two calls for equality.
Json sample() {
    // Members deliberately out of alphabetical order: the order must survive.
    return Json::parse(R"({"z": 1, "name": "山田", "list": [1, 2.5, "a"], "empty_list": [],
                          "empty_map": {}, "nested": {"b": [{}], "a": null, "t": true}})");
}

// Default options give the one-line layout: one blank after each colon and comma, members in
// insertion order and non-ASCII written raw. dumps_line must produce exactly the default dumps
// text.
TEST(JsonDumps, OneLineLayoutKeepsMemberOrderAndNonAscii) {
    EXPECT_EQ(dumps(sample()),
              R"({"z": 1, "name": "山田", "list": [1, 2.5, "a"], "empty_list": [], )"
              R"("empty_map": {}, "nested": {"b": [{}], "a": null, "t": true}})");
    EXPECT_EQ(dumps_line(sample()), dumps(sample()));
}

TEST(JsonDumps, CompactLayoutHasNoBlanks) {
    // Compact drops every blank after colons and commas, inside nested containers too.
    const Json v = loads(R"({"b": [1, {"c": "é 字"}], "a": {}, "e": [], "d": 1.5})");
    DumpOptions compact;
    compact.compact = true;
    EXPECT_EQ(dumps(v, compact), R"({"b":[1,{"c":"é 字"}],"a":{},"e":[],"d":1.5})");
    // sort_keys reorders the members but leaves the layout alone, here giving a, b, d, e.
    compact.sort_keys = true;
    EXPECT_EQ(dumps(v, compact), R"({"a":{},"b":[1,{"c":"é 字"}],"d":1.5,"e":[]})");
    // An indent takes precedence: compact changes only the one-line layout.
    compact.indent = 1;
    compact.sort_keys = false;
    // With indent 1 the indented layout applies in full, blank after the colon included, and each
    // level adds one space.
    EXPECT_EQ(dumps(loads(R"({"a": [1]})"), compact), "{\n \"a\": [\n  1\n ]\n}");
}

// Each item and member sits on its own line, closing brackets go back to the parent's indent,
// empty containers stay as [] or {}, and there is no trailing newline.
TEST(JsonDumps, TwoSpaceLayoutByteForByte) {
    const char* expected =
        "{\n"
        "  \"z\": 1,\n"
        "  \"name\": \"山田\",\n"
        "  \"list\": [\n"
        "    1,\n"
        "    2.5,\n"
        "    \"a\"\n"
        "  ],\n"
        "  \"empty_list\": [],\n"
        "  \"empty_map\": {},\n"
        "  \"nested\": {\n"
        "    \"b\": [\n"
        "      {}\n"
        "    ],\n"
        "    \"a\": null,\n"
        "    \"t\": true\n"
        "  }\n"
        "}";
    EXPECT_EQ(dumps_indent(sample()), expected);
    // dumps_indent must match dumps with an indent of 2, given here through a designated
    // initializer on DumpOptions.
    EXPECT_EQ(dumps(sample(), {.indent = 2}), expected);
}

TEST(JsonDumps, IndentZeroAndFourAndScalars) {
    const Json v = Json::parse(R"([1, {"a": []}])");
    // Unlike the default layout, an indent of 0 still breaks lines; it just adds no leading
    // spaces.
    EXPECT_EQ(dumps(v, {.indent = 0}), "[\n1,\n{\n\"a\": []\n}\n]");
    // With 4 the nested object's member sits eight spaces in, four per level.
    EXPECT_EQ(dumps(v, {.indent = 4}), "[\n    1,\n    {\n        \"a\": []\n    }\n]");
    // Scalars and empty containers have no inner lines, so their indented form equals their
    // one-line form.
    EXPECT_EQ(dumps_indent(Json("x")), "\"x\"");
    EXPECT_EQ(dumps_indent(Json::array()), "[]");
    EXPECT_EQ(dumps_indent(Json::object()), "{}");
    EXPECT_EQ(dumps(Json(nullptr)), "null");
    EXPECT_EQ(dumps(Json(false)), "false");
}

TEST(JsonDumps, SortKeysByCodePoint) {
    const Json v = loads(R"({"b": 1, "é": 2, "A": {"y": 1, "x": 2}, "a": 3})");
    // Keys are compared by code point, so upper-case A precedes every lower-case key and é, above
    // U+007F, comes last; the nested object's keys are sorted as well.
    EXPECT_EQ(dumps(v, {.sort_keys = true}), R"({"A": {"x": 2, "y": 1}, "a": 3, "b": 1, "é": 2})");
}

TEST(JsonDumps, Numbers) {
    struct Case {
        Json value;
        const char* text;
    };
    // Floats always carry a decimal point or an exponent, so 1.0 stays apart from the integer 1.
    // Large and small magnitudes switch to exponent form with a sign and at least two exponent
    // digits, as in 1e+16 and 1e-05. Non-finite values become the bare words NaN, Infinity and
    // -Infinity, and the 64-bit integer extremes are exact.
    const Case cases[] = {
        {Json(1.0), "1.0"},
        {Json(1e16), "1e+16"},
        {Json(1e-05), "1e-05"},
        {Json(0.1), "0.1"},
        {Json(-0.0), "-0.0"},
        {Json(123456789.125), "123456789.125"},
        {Json(std::numeric_limits<double>::quiet_NaN()), "NaN"},
        {Json(std::numeric_limits<double>::infinity()), "Infinity"},
        {Json(-std::numeric_limits<double>::infinity()), "-Infinity"},
        {Json(5), "5"},
        {Json(-42), "-42"},
        {Json(std::numeric_limits<std::int64_t>::min()), "-9223372036854775808"},
        {Json(std::numeric_limits<std::uint64_t>::max()), "18446744073709551615"},
    };
    for (const auto& c : cases) EXPECT_EQ(dumps(c.value), c.text) << c.text;
}

TEST(JsonDumps, StringEscapes) {
    struct Case {
        std::string value;
        const char* plain;
        const char* ascii;
    };
    const Case cases[] = {
        {"q\"b\\s/", R"("q\"b\\s/")", R"("q\"b\\s/")"},
        {"\n\r\t\b\f", R"("\n\r\t\b\f")", R"("\n\r\t\b\f")"},
        {std::string("\x00\x01\x1f", 3), R"("\u0000\u0001\u001f")", R"("\u0000\u0001\u001f")"},
        {"\x7f", "\"\x7f\"", R"("\u007f")"},
        {"é山", "\"é山\"", R"("\u00e9\u5c71")"},
        {"\U0001F600", "\"\U0001F600\"", R"("\ud83d\ude00")"},
        {"\u2028", "\"\u2028\"", R"("\u2028")"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(dumps(Json(c.value)), c.plain);
        EXPECT_EQ(dumps(Json(c.value), {.ensure_ascii = true}), c.ascii);
    }
    // Keys are escaped the same way.
    EXPECT_EQ(dumps(Json{{"键\n", 1}}, {.ensure_ascii = true}), R"({"\u952e\n": 1})");
}

// Long texts are scanned eight bytes at a time: every escape and every refusal must still be
// found wherever it falls in such a block, and plain text around it must come out unchanged.
TEST(JsonDumps, EscapesAndRefusalsAtEveryPlaceOfALongText) {
    struct Case {
        std::string value;
        std::string plain;  // the escaped form, without quotes
    };
    // One case for each kind of byte that must be escaped, and neighbours that must pass through
    // raw, including multi-byte characters that can straddle a block boundary.
    const Case cases[] = {
        {"\"", R"(\")"},
        {"\\", R"(\\)"},
        {"\n", R"(\n)"},
        {std::string(1, '\0'), R"(\u0000)"},
        {"\x1f", R"(\u001f)"},
        {"\x7f", "\x7f"},
        {"é", "é"},
        {"\U0001F600", "\U0001F600"},
        {" ", " "},
        {"~", "~"},
    };
    for (const auto& c : cases) {
        // Moving the special text from offset 0 to 17 puts it at every position in and across the
        // first eight-byte blocks. For example, before = 7 splits the two bytes of é between the
        // first and second block; the tail keeps the text at least 24 bytes long.
        for (std::size_t before = 0; before <= 17; ++before) {
            const std::string head(before, 'a');
            const std::string tail(24 - before, 'z');
            EXPECT_EQ(dumps(Json(head + c.value + tail)), "\"" + head + c.plain + tail + "\"")
                << before << " " << c.plain;
        }
    }
    // An invalid byte must raise JsonError at every offset, not only where a block starts.
    for (std::size_t before = 0; before <= 17; ++before) {
        const std::string text = std::string(before, 'a') + "\xff" + std::string(20, 'z');
        EXPECT_THROW(dumps(Json(text)), JsonError) << before;
    }
}

TEST(JsonDumps, InvalidUtf8IsRefused) {
    const std::string bad[] = {"\xff", "a\xc3", "\xc0\xaf", "\xed\xa0\x80", "\xf4\x90\x80\x80"};
    // Each sample is refused as a string value, as an object key and under ensure_ascii, so
    // escaping never lets bad bytes through.
    for (const auto& s : bad) {
        EXPECT_THROW(dumps(Json(s)), JsonError);
        EXPECT_THROW(dumps(Json{{s, 1}}), JsonError);
        EXPECT_THROW(dumps(Json(s), {.ensure_ascii = true}), JsonError);
    }
}

TEST(JsonLoads, RoundTripKeepsOrderAndTypes) {
    // Reading back the default output must reproduce it exactly, so loads keeps member order and
    // the integer-versus-float distinction; indented text must read back to an equal value.
    const std::string text = dumps(sample());
    const Json v = loads(text);
    EXPECT_EQ(dumps(v), text);
    EXPECT_TRUE(v["z"].is_number_integer());
    EXPECT_TRUE(v["list"][1].is_number_float());
    EXPECT_EQ(loads(dumps_indent(sample())), sample());
}

TEST(JsonLoads, Scalars) {
    EXPECT_EQ(loads(" 5 "), Json(5));
    EXPECT_TRUE(loads("1.0").is_number_float());
    EXPECT_TRUE(loads("1e2").is_number_float());
    // -0 has neither a point nor an exponent, so it reads as an integer equal to 0.
    EXPECT_EQ(loads("-0").get<std::int64_t>(), 0);
    // The unsigned maximum and the signed minimum stay exact integers rather than falling back to
    // float.
    EXPECT_EQ(loads("18446744073709551615").get<std::uint64_t>(),
              std::numeric_limits<std::uint64_t>::max());
    EXPECT_EQ(loads("-9223372036854775808").get<std::int64_t>(),
              std::numeric_limits<std::int64_t>::min());
    // Beyond 64 bits an integer becomes a float (the dynamic language keeps it exact).
    EXPECT_TRUE(loads("123456789012345678901234567890").is_number_float());
    // Exponents out of double range overflow to an infinity or underflow to zero instead of
    // failing.
    EXPECT_EQ(loads("1e400").get<double>(), std::numeric_limits<double>::infinity());
    EXPECT_EQ(loads("-1e400").get<double>(), -std::numeric_limits<double>::infinity());
    EXPECT_EQ(loads("1e-400").get<double>(), 0.0);
    EXPECT_EQ(loads("0.1").get<double>(), 0.1);
    EXPECT_EQ(loads("\"a\\u00e9\\ud83d\\ude00\\/\"").get<std::string>(), "aé\U0001F600/");
    EXPECT_EQ(loads("null"), Json(nullptr));
}

TEST(JsonLoads, NanAndInfinityAsTheJsonModuleReadsThem) {
    // Outside strings the bare words read as floats, but inside strings and keys they stay text;
    // dumps writes both back in the same form.
    const Json v = loads(R"([NaN, Infinity, -Infinity, "NaN", {"Infinity": -Infinity}])");
    EXPECT_TRUE(std::isnan(v[0].get<double>()));
    EXPECT_EQ(v[1].get<double>(), std::numeric_limits<double>::infinity());
    EXPECT_EQ(v[2].get<double>(), -std::numeric_limits<double>::infinity());
    EXPECT_EQ(v[3], Json("NaN"));
    EXPECT_EQ(v[4]["Infinity"].get<double>(), -std::numeric_limits<double>::infinity());
    EXPECT_EQ(dumps(v), R"([NaN, Infinity, -Infinity, "NaN", {"Infinity": -Infinity}])");
}

TEST(JsonLoads, DuplicateKeyKeepsLastValueAtFirstPlace) {
    // A repeated key keeps the place where it first appeared and takes the last value, so a stays
    // ahead of b and holds 3.
    EXPECT_EQ(dumps(loads(R"({"a": 1, "b": 2, "a": 3})")), R"({"a": 3, "b": 2})");
    // A large object takes the hashed path.
    std::string text = "{";
    // Keys k0 to k99, then k7 and k99 again: the size stays 100, k7 keeps place 7 with its last
    // value, and k99 becomes null.
    for (int i = 0; i < 100; ++i)
        text += "\"k" + std::to_string(i) + "\": " + std::to_string(i) + ", ";
    text += "\"k7\": \"last\", \"k99\": null}";
    const Json v = loads(text);
    EXPECT_EQ(v.size(), 100u);
    EXPECT_EQ(v["k7"], Json("last"));
    EXPECT_EQ(v.begin().key(), "k0");
    EXPECT_EQ(std::next(v.begin(), 7).key(), "k7");
    EXPECT_EQ(v["k99"], Json(nullptr));
}

TEST(JsonLoads, NestedContainersKeepTheirOwnMembersAndItems) {
    // Inner lists and maps are read while the outer ones are half read: each keeps its own
    // members, its own repeats and its own order.
    std::string big = "{";
    // Forty members make the inner map large; its m3 is repeated at the end by a map that itself
    // repeats m3.
    for (int i = 0; i < 40; ++i)
        big += "\"m" + std::to_string(i) + "\": [" + std::to_string(i) + "], ";
    big += "\"m3\": {\"m3\": 1, \"m3\": 2}}";
    // The outer object repeats a around b, so a keeps first place with the final array value, and
    // the repeats inside the first a never leak into the outer object.
    const std::string text = R"({"a": [1, {"a": 2, "b": [3, [4, {}]], "a": 5}, 6], "b": )" + big +
                             R"(, "a": [[], [7, [8]], {"c": {"d": [9]}}], "e": {}})";
    // The expected inner map: m3 holds its last value {"m3": 2}, every other member keeps [i],
    // joined by comma and blank with no trailing comma.
    const std::string expected = [&] {
        std::string inner = "{";
        for (int i = 0; i < 40; ++i) {
            inner += "\"m" + std::to_string(i) + "\": " +
                     (i == 3 ? std::string(R"({"m3": 2})") : "[" + std::to_string(i) + "]");
            inner += i < 39 ? ", " : "}";
        }
        return R"({"a": [[], [7, [8]], {"c": {"d": [9]}}], "b": )" + inner + R"(, "e": {}})";
    }();
    EXPECT_EQ(dumps(loads(text)), expected);
    // The object inside the list repeats y, keeping first place and the last value 6.
    EXPECT_EQ(dumps(loads(R"([{"x": [1, 2]}, [3, {"y": 4, "x": 5, "y": 6}], 7])")),
              R"([{"x": [1, 2]}, [3, {"y": 6, "x": 5}], 7])");
}

TEST(JsonLoads, StrictFormRefusals) {
    // Every text must be refused by both readers. The list covers empty and blank input, trailing
    // text, trailing commas, single quotes, malformed numbers, lower-case or signed NaN, cut
    // literals, bad or short escapes, lone surrogates, invalid UTF-8 and nesting one level past
    // the limit.
    const std::string bad[] = {
        "",
        "   ",
        "\xEF\xBB\xBF{}",  // byte-order mark
        "{} x",            // trailing text
        "[1] [2]",
        "[1,]",
        "{\"a\": 1,}",
        "{'a': 1}",
        "{\"a\" 1}",
        "01",
        "1.",
        ".5",
        "1e",
        "+1",
        "-",
        "nan",
        "-NaN",
        "Infinit",
        "tru",
        "\"unterminated",
        "\"tab\there\"",  // raw control character in a string
        "\"bad \\x escape\"",
        "\"\\u12\"",
        "\"\\ud800\"",  // lone surrogates have no UTF-8 form
        "\"\\udc00\"",
        "\"\\ud800\\u0041\"",
        "\"\xff\"",  // invalid UTF-8 in a string
        "\"\xc3\"",
        "\"\xc0\xaf\"",                                   // overlong
        "\"\xed\xa0\x80\"",                               // encoded surrogate
        "[\xe5]",                                         // non-ASCII outside a string
        std::string(1001, '[') + std::string(1001, ']'),  // nesting too deep
    };
    for (const auto& text : bad) {
        EXPECT_THROW(loads(text), JsonError) << text;
        // Starting out at 42 shows that a failed try_loads leaves its output untouched.
        Json out = 42;
        EXPECT_FALSE(try_loads(text, out)) << text;
        EXPECT_EQ(out, Json(42));
    }
    // 1000 levels are the deepest accepted, which pins the limit from the other side.
    EXPECT_NO_THROW(loads(std::string(1000, '[') + std::string(1000, ']')));
}

// Lists and maps nested `levels` deep, the outermost counting as level 1; the innermost one
// holds `inner` when it is set, else nothing.
Json nested(int levels, bool maps, const std::optional<Json>& inner) {
    // Builds the innermost container first, then wraps it levels - 1 more times, so levels = 1
    // gives a single container; every map level uses the one key k.
    Json v = maps ? Json::object() : Json::array();
    // void() is needed because the map assignment yields a reference while push_back yields void,
    // and the two branches of a conditional must agree.
    if (inner) maps ? void(v["k"] = *inner) : v.push_back(*inner);
    for (int i = 1; i < levels; ++i) {
        Json outer = maps ? Json::object() : Json::array();
        if (maps)
            outer["k"] = std::move(v);
        else
            outer.push_back(std::move(v));
        v = std::move(outer);
    }
    return v;
}

// The writer and the reader refuse at the same depth: 1000 levels are written and read back,
// 1001 are neither. A value that is neither list nor map is no level of its own.
TEST(JsonNesting, WriterAndReaderShareTheirLimit) {
    struct Case {
        int levels;
        bool maps;
        std::optional<Json> inner;
        bool allowed;
    };
    // Cases straddle the limit from both sides for lists and maps, with and without a scalar at
    // the bottom. The scalar adds no level, so 1000 lists holding 7 still pass.
    const std::vector<Case> cases = {
        {999, false, std::nullopt, true},   {1000, false, std::nullopt, true},
        {1000, false, Json(7), true},       {1000, true, Json("x"), true},
        {1000, true, std::nullopt, true},   {1001, false, std::nullopt, false},
        {1001, false, Json(7), false},      {1001, true, std::nullopt, false},
        {1002, true, Json(nullptr), false},
    };
    for (const Case& c : cases) {
        const Json value = nested(c.levels, c.maps, c.inner);
        const std::string what = std::to_string(c.levels) + (c.maps ? " maps" : " lists");
        std::string text;
        // Builds the expected text by hand. Each map level opens with {"k": , except that an empty
        // innermost map is a bare {; the inner value and the closing brackets follow. For example,
        // two empty map levels give {"k": {}}.
        for (int i = 0; i < c.levels; ++i) {
            if (c.maps)
                text += i + 1 < c.levels || c.inner ? "{\"k\": " : "{";
            else
                text += "[";
        }
        if (c.inner) text += dumps(*c.inner);
        text += std::string(static_cast<std::size_t>(c.levels), c.maps ? '}' : ']');
        // Allowed depths must round-trip exactly and also write in the indented layout; refused
        // depths must fail in both layouts and in the reader.
        if (c.allowed) {
            EXPECT_EQ(dumps(value), text) << what;
            EXPECT_EQ(loads(text), value) << what;
            EXPECT_NO_THROW(dumps_indent(value)) << what;
        } else {
            EXPECT_THROW(dumps(value), JsonError) << what;
            EXPECT_THROW(dumps_indent(value), JsonError) << what;
            EXPECT_THROW(loads(text), JsonError) << what;
        }
    }
}

TEST(JsonLoads, ByteOrderMarkStrippedOnlyByRequest) {
    const std::string text = "\xEF\xBB\xBF{\"a\": 1}";
    // loads never skips the mark on its own.
    EXPECT_THROW(loads(text), JsonError);
    EXPECT_EQ(loads(strip_bom(text)), Json({{"a", 1}}));
    // strip_bom removes only the full three-byte mark and returns any other text unchanged, a
    // partial mark included.
    EXPECT_EQ(strip_bom("{}"), "{}");
    EXPECT_EQ(strip_bom("\xEF\xBB"), "\xEF\xBB");
    Json out;
    EXPECT_TRUE(try_loads(strip_bom(text), out));
    EXPECT_EQ(out["a"], Json(1));
}

TEST(JsonLoads, WhitespaceIsOnlyTheFourJsonCharacters) {
    // Space, tab, CR and LF are skipped between tokens and around the value; anything else, form
    // feed included, is refused.
    EXPECT_EQ(loads(" \t\r\n[ 1 ,\n2 ] \n"), Json({1, 2}));
    EXPECT_THROW(loads("\f[]"), JsonError);
    EXPECT_THROW(loads("[]\xc2\xa0"), JsonError);
}

TEST(JsonMember, TheMemberOfAnObjectElseNull) {
    // member returns a reference: the stored value for a present key, or a null Json for a missing
    // key or any value that is not an object.
    const Json record = {{"a", 1}, {"b", nullptr}, {"c", {{"d", "x"}}}};
    EXPECT_EQ(member(record, "a"), Json(1));
    EXPECT_TRUE(member(record, "b").is_null());
    EXPECT_TRUE(member(record, "missing").is_null());
    EXPECT_EQ(member(member(record, "c"), "d"), Json("x"));
    // Values that are not objects have no members, whatever the key.
    for (const Json& other : {Json(), Json(0), Json("a"), Json::array({"a", 1}), Json(true)}) {
        EXPECT_TRUE(member(other, "a").is_null()) << other.dump();
    }
    // The reference is the record's own member, not a copy.
    EXPECT_EQ(&member(record, "c"), &record.at("c"));
}

}  // namespace
}  // namespace vornel::core
