// The CSV reader's record and field forms, its two failures, and the delimiter guess.
#include "assistant/data_entry/csv_reader.h"

#include <gtest/gtest.h>

#include <array>
#include <string>
#include <vector>

namespace de = vornel::assistant::data_entry;
using Records = std::vector<std::vector<std::string>>;

namespace {

Records split(std::string_view text, char delimiter = ',') {
    Records records;
    de::read_csv(text, delimiter, [&](std::span<const std::string_view> fields) {
        records.emplace_back(fields.begin(), fields.end());
        return true;
    });
    return records;
}

constexpr std::array<char, 4> CANDIDATES = {',', '\t', ';', '|'};

}  // namespace

TEST(CsvReader, RecordAndFieldForms) {
    struct Case {
        const char* text;
        Records expected;
    };
    const std::vector<Case> cases = {
        {"", {}},
        {"a,b\n1,2\n", {{"a", "b"}, {"1", "2"}}},
        {"a,b\r\n1,2", {{"a", "b"}, {"1", "2"}}},
        {"a,b\r1,2\r", {{"a", "b"}, {"1", "2"}}},
        {"a\n\nb", {{"a"}, {""}, {"b"}}},
        {"a,", {{"a", ""}}},
        {",\n", {{"", ""}}},
        {"\"a,b\",c", {{"a,b", "c"}}},
        {"\"say \"\"hi\"\"\",x", {{"say \"hi\"", "x"}}},
        {"\"two\nlines\",x\r\ny", {{"two\nlines", "x"}, {"y"}}},
        {"\"cr\r\nlf\"", {{"cr\r\nlf"}}},
        {"\"ab\"cd,e", {{"abcd", "e"}}},
        {"\"ab\"c\"d\",e", {{"abc\"d\"", "e"}}},
        {"a\"b,c\"", {{"a\"b", "c\""}}},
        {"\"\"", {{""}}},
        {"\"\",\"\"\"\"", {{"", "\""}}},
        {"王五,北京\n", {{"王五", "北京"}}},
    };
    for (const Case& c : cases) EXPECT_EQ(split(c.text), c.expected) << c.text;
    EXPECT_EQ(split("a\tb,c\n", '\t'), (Records{{"a", "b,c"}}));
    EXPECT_EQ(split("a|\"b|c\"|d", '|'), (Records{{"a", "b|c", "d"}}));
}

TEST(CsvReader, FailsOnOpenQuoteAndOverlongField) {
    for (const char* text : {"\"open", "a,\"b\nc", "x\n\"\"\"", "\"a\"\"\n"})
        EXPECT_THROW(split(text), de::CsvError) << text;

    const std::string at_limit(de::CSV_FIELD_LIMIT, 'x');
    EXPECT_EQ(split(at_limit + ",y").at(0).at(0).size(), de::CSV_FIELD_LIMIT);
    EXPECT_THROW(split(at_limit + "x,y"), de::CsvError);
    EXPECT_THROW(split("\"" + at_limit + "\"\"\""), de::CsvError);  // the doubled quote counts once
    // The limit counts code points: 131,072 Chinese characters are 393,216 bytes and pass.
    std::string wide;
    for (std::size_t i = 0; i < de::CSV_FIELD_LIMIT; ++i) wide += "名";
    EXPECT_EQ(split(wide).size(), 1u);
    EXPECT_THROW(split(wide + "名"), de::CsvError);
}

TEST(CsvReader, StopsWhenAsked) {
    int seen = 0;
    de::read_csv("a\nb\n\"open", ',',
                 [&](std::span<const std::string_view>) { return ++seen < 2; });
    EXPECT_EQ(seen, 2);
}

TEST(CsvSniffer, GuessesAmongTheCandidates) {
    struct Case {
        std::string text;
        std::optional<char> expected;
    };
    std::string many_commas;
    for (int i = 0; i < 10; ++i) many_commas += "a,b,c\n";
    std::string single_lines;
    for (int i = 0; i < 60; ++i) single_lines += "single\n";
    const std::vector<Case> cases = {
        {"姓名,地址\n王五,北京\n", ','},
        {"姓名\t地址\n王五\t北京\n", '\t'},
        {"a;b;c\n1;2;3\n", ';'},
        {"a|b\n1|2\n", '|'},
        {"just one field\nper line\n", std::nullopt},
        {"", std::nullopt},
        // Fewer than five records: all must agree.
        {"a,b\n1,2,3\n", std::nullopt},
        // Five or more: 80 % is enough (4 of 5).
        {"a,b\n1,2\n3,4\n5,6\n7,8,9\n", ','},
        {"a,b\n1,2\n3,4\n5,6,7\n8,9,0\n", std::nullopt},
        // Commas inside quotes do not count; the tab split is consistent.
        {"\"x,y\"\t1\n\"x,y,z\"\t2\n", '\t'},
        // Same share: more fields wins (three by semicolon over two by comma).
        {"a,b;c;d\ne,f;g;h\n", ';'},
        // Same share and fields: the earlier candidate wins.
        {"a,b;c\nd,e;f\n", ','},
        // Blank lines are not looked at.
        {"a,b\n\n\n1,2\n,\n", ','},
        // Only the first 50 records count: 50 of three fields, then 60 of one.
        {many_commas + many_commas + many_commas + many_commas + many_commas + single_lines, ','},
    };
    for (const Case& c : cases)
        EXPECT_EQ(de::sniff_delimiter(c.text, CANDIDATES), c.expected) << c.text;
}

TEST(CsvSniffer, SampleIsTheFirst8192CodePointsWithoutItsCutRecord) {
    // Three two-field records, then one of a single field that the sample's end cuts: fewer
    // than five records must all agree, so the guess holds only when the cut one is dropped.
    std::string text;
    for (int i = 0; i < 3; ++i) text += std::string(1997, 'a') + "名,地址\n";  // 2002 code points
    text += std::string(3000, 'c') + "\n";
    EXPECT_EQ(de::sniff_delimiter(text, CANDIDATES), ',');
    // Four records of exactly 2048 code points fill the sample; the fourth is dropped as
    // possibly cut, and the one-field lines beyond the sample are never looked at.
    std::string head;
    for (int i = 0; i < 4; ++i) head += std::string(2045, 'a') + ",b\n";
    std::string tail;
    for (int i = 0; i < 100; ++i) tail += "single\n";
    EXPECT_EQ(de::sniff_delimiter(head + tail, CANDIDATES), ',');
    // The whole text within the sample: nothing is dropped, and the one-field record counts.
    EXPECT_EQ(de::sniff_delimiter("a,b\nc,d\ne\n", CANDIDATES), std::nullopt);
}
