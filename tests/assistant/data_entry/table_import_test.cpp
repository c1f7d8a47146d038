// The table file import over the text formats: content and size, the dispatch on the file
// name, encodings, the delimiter, blank rows, the header and the row limits; and its answer
// record.
#include "assistant/data_entry/table_import.h"

#include "assistant/data_entry/text_decoding.h"
#include "core/base64.h"
#include "core/json.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace de = vornel::assistant::data_entry;
using vornel::core::Json;
using Rows = std::vector<std::vector<std::string>>;

namespace {

std::string b64(std::string_view bytes) {
    return vornel::core::base64_encode(bytes);
}

de::ParsedTableFile import(std::string_view bytes, std::string_view name) {
    return de::parse_table_file(Json(b64(bytes)), Json(std::string(name)));
}

std::string hex_bytes(std::string_view hex) {
    std::string out;
    for (std::size_t i = 0; i + 1 < hex.size(); i += 2)
        out += static_cast<char>(std::stoi(std::string(hex.substr(i, 2)), nullptr, 16));
    return out;
}

std::string read_failed(std::string_view what) {
    return std::string("读取表格失败：") + std::string(what);
}

}  // namespace

TEST(TableImport, AnswerRecordKeysInOrder) {
    const de::ParsedTableFile ok = import("姓名,地址\n王五,北京\n", "名单.csv");
    ASSERT_TRUE(ok.ok) << ok.message;
    EXPECT_EQ(vornel::core::dumps(ok.to_json()),
              R"({"ok": true, "format": "csv", "sheet": "", "headers": ["姓名", "地址"], )"
              R"("rows": [["王五", "北京"]], "row_count": 1, "has_header": true})");
    EXPECT_EQ(vornel::core::dumps(import("", "a.doc").to_json()),
              R"({"ok": false, "message": "支持 CSV、TSV、TXT、XLSX 格式。"})");
}

TEST(TableImport, DispatchesOnTheFileNameExtension) {
    const std::string csv = "姓名,地址\n王五,北京\n";
    struct Case {
        std::string name;
        std::string format;  // "" for a refusal
        std::string_view message;
    };
    const std::vector<Case> cases = {
        {"名单.csv", "csv", ""},
        {"  名单.TSV  ", "tsv", ""},
        {"list.txt", "txt", ""},
        {"list.Tab", "tab", ""},
        {"dir\\名单.CSV", "csv", ""},
        {"C:\\a.b\\dir/名单.csv", "csv", ""},
        {"a.b.csv", "csv", ""},
        {".csv", "", de::TABLE_UNSUPPORTED_TYPE},
        {"...csv", "", de::TABLE_UNSUPPORTED_TYPE},
        {"csv", "", de::TABLE_UNSUPPORTED_TYPE},
        {"", "", de::TABLE_UNSUPPORTED_TYPE},
        {"名单.", "", de::TABLE_UNSUPPORTED_TYPE},
        {"名单.csv/", "", de::TABLE_UNSUPPORTED_TYPE},
        {"x.xls", "", de::TABLE_OLD_XLS},
        {"X.XLS", "", de::TABLE_OLD_XLS},
        {"x.xlsb", "", de::TABLE_UNSUPPORTED_TYPE},
        {"x.csv.doc", "", de::TABLE_UNSUPPORTED_TYPE},
        {std::string("a\x01\n\t.csv"), "csv", ""},
        {std::string(10'000, 'n') + ".csv", "csv", ""},
        {std::string(10'000, '.'), "", de::TABLE_UNSUPPORTED_TYPE},
    };
    for (const Case& c : cases) {
        const de::ParsedTableFile result = import(csv, c.name);
        if (c.format.empty()) {
            EXPECT_FALSE(result.ok) << c.name;
            EXPECT_EQ(result.message, c.message) << c.name;
        } else {
            EXPECT_TRUE(result.ok) << c.name << ": " << result.message;
            EXPECT_EQ(result.format, c.format) << c.name;
        }
    }
    EXPECT_EQ(de::table_file_extension(Json("A.XLSX")), ".xlsx");
    EXPECT_EQ(de::table_file_extension(Json(nullptr)), "");
    // A workbook name with text bytes goes to the workbook reader, which refuses them.
    const de::ParsedTableFile xlsx = import(csv, "A.XLSX");
    EXPECT_FALSE(xlsx.ok);
    EXPECT_TRUE(xlsx.message.starts_with("读取表格失败：")) << xlsx.message;
}

TEST(TableImport, ContentAsBase64OrDataUri) {
    const std::string csv = "姓名,电话\n王五,13812345678\n";
    const de::ParsedTableFile bare = import(csv, "a.csv");
    ASSERT_TRUE(bare.ok);
    for (const std::string& uri :
         {"data:text/csv;base64," + b64(csv), "  \tdata:;base64," + b64(csv)}) {
        const de::ParsedTableFile r = de::parse_table_file(Json(uri), Json("a.csv"));
        EXPECT_EQ(r.to_json(), bare.to_json()) << uri;
    }
    // Line breaks and other characters outside the alphabet are skipped.
    std::string wrapped = b64(csv);
    wrapped.insert(8, "\r\n");
    wrapped.insert(4, " ");
    EXPECT_EQ(de::parse_table_file(Json(wrapped), Json("a.csv")).to_json(), bare.to_json());

    // A comma without "data:" at the start is no data URI: the whole text is decoded.
    const de::ParsedTableFile comma = de::parse_table_file(Json("xx," + b64(csv)), Json("a.csv"));
    EXPECT_FALSE(comma.ok && comma.rows == bare.rows);

    EXPECT_EQ(de::parse_table_file(Json("abc"), Json("a.csv")).message,
              read_failed("Incorrect padding"));
    EXPECT_EQ(de::parse_table_file(Json("5Yy"
                                        "\xE5\x90\x8D"
                                        "Q=="),
                                   Json("a.csv"))
                  .message,
              read_failed("string argument should contain only ASCII characters"));
    // Missing or false content reads as empty: an empty text file.
    for (const Json& empty : {Json(nullptr), Json(false), Json(""), Json(0)})
        EXPECT_EQ(de::parse_table_file(empty, Json("a.csv")).message, de::TABLE_UNKNOWN_ENCODING);
    EXPECT_EQ(de::parse_table_file(Json(nullptr), Json("a.xls")).message, de::TABLE_OLD_XLS);
}

TEST(TableImport, SizeLimitComesBeforeTheFormat) {
    std::string file = "姓名,地址\n";
    const std::string line = "王五,北京市朝阳区建国路\n";
    while (file.size() + line.size() <= de::TABLE_FILE_MAX_BYTES) file += line;
    file += std::string(de::TABLE_FILE_MAX_BYTES - file.size() - 1, 'x') + "\n";
    ASSERT_EQ(file.size(), 20'971'520u);
    const de::ParsedTableFile at_limit = import(file, "a.csv");
    ASSERT_TRUE(at_limit.ok) << at_limit.message;
    EXPECT_EQ(at_limit.row_count, 5000u);
    file += "\n";
    EXPECT_EQ(import(file, "a.csv").message, de::TABLE_TOO_LARGE);
    EXPECT_EQ(import(file, "a.doc").message, de::TABLE_TOO_LARGE);
    EXPECT_EQ(import(file, "a.xls").message, de::TABLE_TOO_LARGE);
}

TEST(TableImport, DecodesUtf8Gb18030AndLatin1) {
    const Rows expected = {{"王五", "北京市"}};
    struct Case {
        std::string bytes;
        de::TextEncoding encoding;
        Rows rows;
    };
    const std::vector<Case> cases = {
        {"姓名,地址\n王五,北京市\n", de::TextEncoding::utf8, expected},
        {"\xEF\xBB\xBF姓名,地址\n王五,北京市\n", de::TextEncoding::utf8, expected},
        {hex_bytes("d0d5c3fb2cb5d8d6b70acdf5cee52cb1b1bea9cad00a"), de::TextEncoding::gb18030,
         expected},
        // A four-byte GB18030 sequence (U+20000, outside the BMP).
        {hex_bytes("d0d5c3fb2cb5d8d6b70a") + hex_bytes("953282362c780a"),
         de::TextEncoding::gb18030,
         {{"\xF0\xA0\x80\x80", "x"}}},
        // Not UTF-8, and 0xE9 followed by a comma is no GB18030 sequence: Latin-1.
        {"caf\xE9,x\n", de::TextEncoding::latin1, {{"caf\xC3\xA9", "x"}}},
        // A GB18030 lead byte cut off at the end fails GB18030 too.
        {hex_bytes("d0d5c3fb2cb5d8d6b70acdf5cee52cb1b1bea9cad00a") + "\xD0",
         de::TextEncoding::latin1,
         {}},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(de::decode_table_text(c.bytes).encoding, c.encoding) << c.bytes;
        const de::ParsedTableFile r = import(c.bytes, "a.csv");
        if (c.rows.empty()) continue;
        ASSERT_TRUE(r.ok) << r.message;
        if (c.encoding != de::TextEncoding::latin1) {
            EXPECT_EQ(r.headers, (std::vector<std::string>{"姓名", "地址"}));
        }
        EXPECT_EQ(r.rows, c.rows);
    }
    // Only one byte-order mark is dropped; a second one stays in the first cell.
    const de::ParsedTableFile two = import(
        "\xEF\xBB\xBF\xEF\xBB\xBF"
        "a,b\n",
        "a.csv");
    ASSERT_TRUE(two.ok);
    EXPECT_EQ(two.rows.at(0).at(0),
              "\xEF\xBB\xBF"
              "a");
    EXPECT_EQ(import("\xEF\xBB\xBF", "a.csv").message, de::TABLE_UNKNOWN_ENCODING);
    EXPECT_EQ(import("", "a.txt").message, de::TABLE_UNKNOWN_ENCODING);
}

TEST(TableImport, DelimiterGuessAndTheExtensionsDefault) {
    // Undecided: tab for .tsv and .tab, comma otherwise.
    const std::string undecided = "a\tb,c\nd\n";
    EXPECT_EQ(import(undecided, "a.tsv").rows, (Rows{{"a", "b,c"}, {"d"}}));
    EXPECT_EQ(import(undecided, "a.tab").rows, (Rows{{"a", "b,c"}, {"d"}}));
    EXPECT_EQ(import(undecided, "a.csv").rows, (Rows{{"a\tb", "c"}, {"d"}}));
    EXPECT_EQ(import(undecided, "a.txt").rows, (Rows{{"a\tb", "c"}, {"d"}}));
    // The guess is used for every extension.
    EXPECT_EQ(import("a,b\nc,d\n", "a.tsv").rows, (Rows{{"a", "b"}, {"c", "d"}}));
    EXPECT_EQ(import("a|b\nc|d\n", "a.csv").rows, (Rows{{"a", "b"}, {"c", "d"}}));
    EXPECT_EQ(import("a;\"b;c\"\nd;e\n", "a.txt").rows, (Rows{{"a", "b;c"}, {"d", "e"}}));
}

TEST(TableImport, BlankRowsTrimmingAndCellLimit) {
    std::string wide;
    for (int i = 1; i <= 60; ++i) wide += (i > 1 ? "," : "") + std::to_string(i);
    const de::ParsedTableFile r =
        import(" 王五 ,\u3000北京\u3000\n , \n\n,,\n\t\n赵六,\"  上海 \"\n" + wide + "\n", "a.csv");
    ASSERT_TRUE(r.ok) << r.message;
    EXPECT_FALSE(r.has_header);
    EXPECT_TRUE(r.headers.empty());
    ASSERT_EQ(r.row_count, 3u);
    EXPECT_EQ(r.rows[0], (std::vector<std::string>{"王五", "北京"}));
    EXPECT_EQ(r.rows[1], (std::vector<std::string>{"赵六", "上海"}));
    EXPECT_EQ(r.rows[2].size(), 50u);
    EXPECT_EQ(r.rows[2].back(), "50");
    // Rows keep their own lengths.
    EXPECT_EQ(import("a,b,c\nd\n", "a.csv").rows, (Rows{{"a", "b", "c"}, {"d"}}));
    // Blank only beyond the 50th cell counts as blank.
    EXPECT_EQ(import(std::string(50, ',') + "x\ny,z\n", "a.csv").rows.size(), 1u);
}

TEST(TableImport, HeaderWordsAndTheFailuresAroundThem) {
    for (const std::string_view word : de::TABLE_HEADER_WORDS) {
        const de::ParsedTableFile r = import("序" + std::string(word) + "列,备注\nx,y\n", "a.csv");
        ASSERT_TRUE(r.ok);
        EXPECT_TRUE(r.has_header) << word;
        EXPECT_EQ(r.row_count, 1u);
    }
    const de::ParsedTableFile none = import("王五,北京\n赵六,上海\n", "a.csv");
    EXPECT_FALSE(none.has_header);
    EXPECT_EQ(none.row_count, 2u);
    // The joined text is searched, with "|" between cells: no word is made across cells.
    EXPECT_FALSE(import("姓,名\nx,y\n", "a.csv").has_header);
    // The header is the first non-blank row, wherever it stands.
    EXPECT_TRUE(import("\n,\n姓名,地址\nx,y\n", "a.csv").has_header);

    EXPECT_EQ(import("姓名,地址\n,\n", "a.csv").message, de::TABLE_HEADER_ONLY);
    EXPECT_EQ(import("\n , \n\t\n", "a.csv").message, de::TABLE_NOTHING_TO_IMPORT);
    EXPECT_EQ(import("姓名,\"地址\n", "a.csv").message, de::TABLE_CSV_FAILED);
}

TEST(TableImport, KeepsFiveThousandRowsAndReadsToTheEnd) {
    std::string file = "姓名,序号\n";
    for (int i = 1; i <= 6000; ++i)
        file += "王" + std::to_string(i) + "," + std::to_string(i) + "\n";
    const de::ParsedTableFile r = import(file, "a.csv");
    ASSERT_TRUE(r.ok);
    EXPECT_EQ(r.row_count, 5000u);
    ASSERT_EQ(r.rows.size(), 5000u);
    EXPECT_EQ(r.rows.back(), (std::vector<std::string>{"王5000", "5000"}));
    // Without a header the first 5000 rows are data.
    const de::ParsedTableFile plain = import(file.substr(file.find('\n') + 1), "a.csv");
    EXPECT_EQ(plain.rows.front().front(), "王1");
    EXPECT_EQ(plain.row_count, 5000u);
    // A damaged tail far beyond the kept rows still fails the import.
    EXPECT_EQ(import(file + "\"open", "a.csv").message, de::TABLE_CSV_FAILED);
    EXPECT_EQ(import(file + std::string(131'073, 'x') + "\n", "a.csv").message,
              de::TABLE_CSV_FAILED);
}

// A text file is bounded by the same 64 MiB of answer as a workbook: a file within the 20 MiB
// limit whose cells are control characters, each written as a six-byte escape, would give an
// answer of about 120 MB. Quotes and backslashes count twice; a file under the bound passes.
TEST(TableImport, TheAnswersJsonTextIsBounded) {
    std::string hostile;
    for (int i = 0; i < 5001; ++i) hostile += std::string(4000, '\x01') + "\n";
    ASSERT_LE(hostile.size(), de::TABLE_FILE_MAX_BYTES);
    EXPECT_EQ(import(hostile, "a.csv").message,
              read_failed("表格的文字超过 64 MB，请拆分成小表格再导入。"));

    std::string quoted;
    for (int i = 0; i < 5001; ++i) quoted += "\"" + std::string(3000, '"') + "\"\n";  // 1500 quotes
    const de::ParsedTableFile fits = import(quoted, "a.csv");
    ASSERT_TRUE(fits.ok) << fits.message;
    EXPECT_EQ(fits.rows.front().front(), std::string(1500, '"'));
    EXPECT_LE(vornel::core::dumps(fits.to_json()).size(), de::TABLE_REPLY_MAX_BYTES);
}
