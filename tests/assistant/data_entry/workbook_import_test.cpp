// Workbooks through the import: written by libxlsxwriter (the forms Excel writes), and
// packages zipped part by part (forms other writers use: inline strings, cells without
// references, the 1904 system, phonetic runs, unusual relationship targets).
#include "assistant/data_entry/table_import.h"
#include "assistant/data_entry/xlsx_reader.h"
#include "core/base64.h"
#include "table_files.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace de = vornel::assistant::data_entry;
namespace vt = vornel::testing;
using vornel::core::Json;
using Row = std::vector<std::string>;
using Rows = std::vector<Row>;

namespace {

// Sends the bytes as base64 content with a file name, the form a caller's answer takes. The
// default name ends in .xlsx, so each call that omits it goes to the workbook reader rather than
// the text parser.
de::ParsedTableFile import(const std::string& bytes, std::string_view name = "名单.xlsx") {
    return de::parse_table_file(Json(vornel::core::base64_encode(bytes)), Json(std::string(name)));
}

// The arguments fill lxw_datetime in declaration order: year, month, day, hour, minute, seconds.
// Omitted time parts give midnight.
lxw_datetime at(int y, int m, int d, int hh = 0, int mm = 0, double ss = 0) {
    return {y, m, d, hh, mm, ss};
}

// Adds a format bound to a built-in number format id, so the styles part carries only the id and
// the reader must classify the cell from the id alone. The id is narrowed to uint8_t, as the
// library's setter takes; that holds for 14, 21, 22 and 31, the ids used here.
lxw_format* number_format(lxw_workbook* wb, int builtin) {
    lxw_format* f = workbook_add_format(wb);
    format_set_num_format_index(f, static_cast<uint8_t>(builtin));
    return f;
}

// Adds a format with a custom number format code. The code text goes into the styles part, so the
// reader must tell from the code itself whether the cell is a date, a time or a number.
lxw_format* custom_format(lxw_workbook* wb, const char* code) {
    lxw_format* f = workbook_add_format(wb);
    format_set_num_format(f, code);
    return f;
}

}  // namespace

TEST(WorkbookImport, CellValuesAsTexts) {
    // Rows 0 to 11 are written. Row 0 becomes the header, so eleven data rows are expected below.
    const std::string bytes = vt::xlsx_bytes([](lxw_workbook* wb) {
        // The sheet name holds & and <, which are escaped in the workbook XML and must come back
        // unescaped in r.sheet.
        lxw_worksheet* ws = workbook_add_worksheet(wb, "名单 & <一>");
        worksheet_write_string(ws, 0, 0, "姓名", nullptr);
        worksheet_write_string(ws, 0, 1, "值", nullptr);
        // The reader trims the spaces around a text cell, giving "王五".
        worksheet_write_string(ws, 1, 0, "  王五  ", nullptr);
        worksheet_write_number(ws, 1, 1, 0.1, nullptr);
        // Numbers print as the shortest text of the double, in exponent form when very large or
        // small: 1e16 becomes "1e+16" and 1.5e-05 stays "1.5e-05", while 13812345678.0 loses its
        // ".0".
        worksheet_write_number(ws, 2, 0, 1e16, nullptr);
        worksheet_write_number(ws, 2, 1, 1.5e-05, nullptr);
        worksheet_write_number(ws, 3, 0, 2.0, nullptr);
        worksheet_write_number(ws, 3, 1, 13812345678.0, nullptr);
        worksheet_write_number(ws, 4, 0, -3.25, nullptr);
        worksheet_write_number(ws, 4, 1, 123456789.123, nullptr);
        lxw_datetime day = at(2024, 3, 5);
        lxw_datetime moment = at(2024, 3, 5, 10, 20, 30);
        // Built-in 14 is a date format and 22 a date-time format. Values at midnight print as the
        // date alone, so 2023-12-31 under 31 also has no time part.
        worksheet_write_datetime(ws, 5, 0, &day, number_format(wb, 14));
        worksheet_write_datetime(ws, 5, 1, &moment, number_format(wb, 22));
        lxw_datetime d31 = at(2023, 12, 31);
        lxw_datetime custom = at(2024, 2, 29, 8, 5, 0);
        worksheet_write_datetime(ws, 6, 0, &d31, number_format(wb, 31));
        // Whatever pattern the code spells, the output is in ISO order: this code, with its quoted
        // Chinese literals, yields "2024-02-29 08:05:00".
        worksheet_write_datetime(ws, 6, 1, &custom,
                                 custom_format(wb, "yyyy\"年\"m\"月\"d\"日\" hh:mm"));
        worksheet_write_number(ws, 7, 0, 0.5, custom_format(wb, "hh:mm:ss"));
        // The serial is (43200 + 1.5) / 86400, and built-in 21 is time-only. The half second
        // survives as six fraction digits, giving "12:00:01.500000".
        worksheet_write_number(ws, 7, 1, (12 * 3600 + 1.5) / 86400.0, number_format(wb, 21));
        // Booleans print as "True" and "False".
        worksheet_write_boolean(ws, 8, 0, 1, nullptr);
        worksheet_write_boolean(ws, 8, 1, 0, nullptr);
        // Formula cells show their cached results, 2 and "ab", never the formula text.
        worksheet_write_formula_num(ws, 9, 0, "=1+1", nullptr, 2);
        worksheet_write_formula_str(ws, 9, 1, "=\"a\"&\"b\"", nullptr, "ab");
        worksheet_write_string(ws, 10, 0, "\"quoted\" 'x'", nullptr);
        worksheet_write_number(ws, 10, 1, 1.5,
                               custom_format(wb, "0.00\"d\""));  // quoted d: a number
        // The elapsed-hours code counts as time-only, but 45000 is a whole count of days. It
        // therefore prints as the date 2023-03-15 with no time part.
        worksheet_write_number(ws, 11, 0, 45000,
                               custom_format(wb, "[h]:mm"));  // elapsed hours, beyond a day
        // A colour section in brackets does not make a code a date, so 0.25 stays a plain number.
        worksheet_write_number(ws, 11, 1, 0.25, custom_format(wb, "[Red]0.00"));
    });
    const de::ParsedTableFile r = import(bytes);
    ASSERT_TRUE(r.ok) << r.message;
    // The format is the lower-cased extension without its dot.
    EXPECT_EQ(r.format, "xlsx");
    EXPECT_EQ(r.sheet, "名单 & <一>");
    // The header word in "姓名" is what marks the first row as a header.
    EXPECT_TRUE(r.has_header);
    EXPECT_EQ(r.headers, (Row{"姓名", "值"}));
    const Rows expected = {
        {"王五", "0.1"},
        {"1e+16", "1.5e-05"},
        {"2", "13812345678"},
        {"-3.25", "123456789.123"},
        {"2024-03-05", "2024-03-05 10:20:30"},
        {"2023-12-31", "2024-02-29 08:05:00"},
        {"12:00:00", "12:00:01.500000"},
        {"True", "False"},
        {"2", "ab"},
        {"\"quoted\" 'x'", "1.5"},
        {"2023-03-15", "0.25"},
    };
    EXPECT_EQ(r.rows, expected);
    EXPECT_EQ(r.row_count, expected.size());
}

TEST(WorkbookImport, FirstWorksheetWithARowAndTheRowShapes) {
    // The first sheet holds only a formatted blank cell and a string of spaces, both blank after
    // trimming, so it has no row and is passed over. The chartsheet is not a worksheet. "数据" is
    // taken, and "后面" after it is never read.
    const std::string bytes = vt::xlsx_bytes([](lxw_workbook* wb) {
        lxw_worksheet* empty = workbook_add_worksheet(wb, "空表");
        worksheet_write_blank(empty, 3, 3, workbook_add_format(wb));  // a formatted cell, no value
        worksheet_write_string(empty, 4, 0, "   ", nullptr);          // white space only
        lxw_chartsheet* chartsheet = workbook_add_chartsheet(wb, "图表");
        lxw_worksheet* data = workbook_add_worksheet(wb, "数据");
        lxw_worksheet* later = workbook_add_worksheet(wb, "后面");
        worksheet_write_string(later, 0, 0, "never read", nullptr);
        lxw_chart* chart = workbook_add_chart(wb, LXW_CHART_COLUMN);
        chart_add_series(chart, nullptr, "=数据!$A$1:$A$3");
        chartsheet_set_chart(chartsheet, chart);

        // Of the sixty numbers in the first row only the first 50 cells are kept, so rows[0] ends
        // with "50". No header word appears, so has_header is false.
        for (int c = 0; c < 60; ++c)
            worksheet_write_number(data, 0, static_cast<lxw_col_t>(c), c + 1, nullptr);
        // The gap between columns A and D comes back as empty strings, giving {"a", "", "", "d"}.
        worksheet_write_string(data, 2, 0, "a", nullptr);
        worksheet_write_string(data, 2, 3, "d", nullptr);  // gaps in between
        worksheet_write_blank(data, 2, 7,
                              workbook_add_format(wb));    // no value: not part of the row
        worksheet_write_string(data, 3, 1, "b", nullptr);  // begins at column B
        worksheet_write_string(data, 5, 60, "beyond the 50th", nullptr);  // a row blank within 50
        // Rows 1 and 4 have no cells and row 5 is dropped, which leaves four rows: 0, 2, 3 and 6.
        worksheet_write_string(data, 6, 0, "end", nullptr);
    });
    // The extension is matched regardless of case, and .xlsm is read like .xlsx but reported as
    // "xlsm".
    const de::ParsedTableFile r = import(bytes, "book.XLSM");
    ASSERT_TRUE(r.ok) << r.message;
    EXPECT_EQ(r.format, "xlsm");
    EXPECT_EQ(r.sheet, "数据");
    EXPECT_FALSE(r.has_header);
    ASSERT_EQ(r.row_count, 4u);
    ASSERT_EQ(r.rows[0].size(), 50u);
    EXPECT_EQ(r.rows[0][49], "50");
    EXPECT_EQ(r.rows[1], (Row{"a", "", "", "d"}));
    EXPECT_EQ(r.rows[2], (Row{"", "b"}));
    EXPECT_EQ(r.rows[3], (Row{"end"}));
}

TEST(WorkbookImport, SixThousandRowsGiveFiveThousand) {
    const std::string bytes = vt::xlsx_bytes([](lxw_workbook* wb) {
        // A null name gives the default name "Sheet1", which r.sheet reports.
        lxw_worksheet* ws = workbook_add_worksheet(wb, nullptr);
        worksheet_write_string(ws, 0, 0, "序号", nullptr);
        worksheet_write_string(ws, 0, 1, "姓名", nullptr);
        // Rows 1 to 6000 follow the header, and only the first 5000 data rows are kept. The last
        // one is row 5000, whose name is "王" plus 5000 % 97 = 53.
        for (int i = 1; i <= 6000; ++i) {
            worksheet_write_number(ws, static_cast<lxw_row_t>(i), 0, i, nullptr);
            worksheet_write_string(ws, static_cast<lxw_row_t>(i), 1,
                                   ("王" + std::to_string(i % 97)).c_str(), nullptr);
        }
    });
    const de::ParsedTableFile r = import(bytes);
    ASSERT_TRUE(r.ok) << r.message;
    EXPECT_EQ(r.sheet, "Sheet1");
    EXPECT_EQ(r.row_count, 5000u);
    ASSERT_EQ(r.rows.size(), 5000u);
    EXPECT_EQ(r.rows.back(), (Row{"5000", "王53"}));
}

TEST(WorkbookImport, EmptyWorkbookHasNothingToImport) {
    // A worksheet with no cells has nothing to import. One whose only row is a header yields the
    // header-only message instead.
    const std::string bytes =
        vt::xlsx_bytes([](lxw_workbook* wb) { workbook_add_worksheet(wb, nullptr); });
    EXPECT_EQ(import(bytes).message, de::TABLE_NOTHING_TO_IMPORT);
    const std::string header_only = vt::xlsx_bytes([](lxw_workbook* wb) {
        worksheet_write_string(workbook_add_worksheet(wb, nullptr), 0, 0, "姓名", nullptr);
    });
    EXPECT_EQ(import(header_only).message, de::TABLE_HEADER_ONLY);
}

TEST(WorkbookImport, InlineStringsAndFormulaTexts) {
    const std::string bytes = vt::package_bytes({.sheets = {{"S", R"(<sheetData>
        <row r="1"><c r="A1" t="inlineStr"><is><t>姓名</t></is></c><c r="B1" t="inlineStr"><is><r><t>地</t></r><r><rPr><b/></rPr><t>址</t></r></is></c></row>
        <row r="2"><c r="A2" t="inlineStr"><is><t xml:space="preserve">  王五 </t><rPh sb="0" eb="1"><t>ワン</t></rPh></is></c><c r="B2" t="str"><f>A2</f><v>北京</v></c></row>
    </sheetData>)"}}});
    const de::ParsedTableFile r = import(bytes);
    ASSERT_TRUE(r.ok) << r.message;
    // The two runs of B1 join into "地址". The phonetic run "ワン" is left out, and the preserved
    // spaces are still trimmed. B2 shows its cached value "北京".
    EXPECT_EQ(r.headers, (Row{"姓名", "地址"}));
    EXPECT_EQ(r.rows, (Rows{{"王五", "北京"}}));
}

TEST(WorkbookImport, PackagesOfOtherWriters) {
    struct Case {
        const char* what;
        vt::PackageParts parts;
        Rows rows;
    };
    // Shared string 0 is "a". String 1 is "b c", once its runs join and its phonetic run and
    // phoneticPr are skipped. String 2 is "<&>" after entity unescaping.
    const std::string shared =
        R"(<si><t>a</t></si><si><r><t>b</t></r><r><t xml:space="preserve"> c</t></r><rPh><t>x</t></rPh><phoneticPr fontId="1"/></si><si><t>&lt;&amp;&gt;</t></si>)";
    // A cell's s attribute indexes cellXfs: index 1 points at custom format 164, a date, and index
    // 2 at built-in 20, a time-only format.
    const std::string date_styles =
        R"(<numFmts count="1"><numFmt numFmtId="164" formatCode="yyyy/mm/dd"/></numFmts>
        <cellStyleXfs count="1"><xf numFmtId="14"/></cellStyleXfs>
        <cellXfs count="3"><xf numFmtId="0"/><xf numFmtId="164"/><xf numFmtId="20"/></cellXfs>)";
    // With no references, A1 is "a" and B1 is "7", the empty row 2 is skipped, and C3 is followed
    // by D3, so that row pads to {"", "", "1", "2"}. In the 1904 system 0 is 1904-01-01, and 1.75
    // under a time format passes one day and prints as a date-time. In the 1900 system 59 and 60
    // both print 1900-02-28. Integer texts print as integers ("-007" is "-7"), while "1E3" prints
    // "1000.0". Style 99 is ignored when there is no styles part.
    const std::vector<Case> cases = {
        {"no references: cells follow each other, rows follow each other",
         {.sheets = {{"S",
                      "<sheetData><row><c t=\"s\"><v>0</v></c><c><v>7</v></c></row><row/><row><c "
                      "r=\"C3\"><v>1</v></c><c><v>2</v></c></row></sheetData>"}},
          .shared_strings = shared},
         {{"a", "7"}, {"", "", "1", "2"}}},
        {"shared strings: runs joined, phonetic runs left out, entities unescaped",
         {.sheets = {{"S",
                      "<sheetData><row r=\"1\"><c r=\"A1\" t=\"s\"><v>1</v></c><c r=\"B1\" "
                      "t=\"s\"><v>2</v></c></row></sheetData>"}},
          .shared_strings = shared},
         {{"b c", "<&>"}}},
        {"the 1904 system counts from 1904-01-01; a time-only format below one day is a time",
         {.sheets = {{"S",
                      "<sheetData><row><c s=\"1\"><v>0</v></c><c s=\"1\"><v>1.5</v></c><c "
                      "s=\"2\"><v>0.75</v></c><c s=\"2\"><v>1.75</v></c></row></sheetData>"}},
          .styles = date_styles,
          .workbook_pr = "date1904=\"1\""},
         {{"1904-01-01", "1904-01-02 12:00:00", "18:00:00", "1904-01-02 18:00:00"}}},
        {"the 1900 system: serials below 60 are one day later",
         {.sheets = {{"S",
                      "<sheetData><row><c s=\"1\"><v>1</v></c><c s=\"1\"><v>59</v></c><c "
                      "s=\"1\"><v>60</v></c><c s=\"1\"><v>61</v></c></row></sheetData>"}},
          .styles = date_styles},
         {{"1900-01-01", "1900-02-28", "1900-02-28", "1900-03-01"}}},
        {"d cells, e cells, b cells, long integers, a style index past the table",
         {.sheets =
              {{"S",
                "<sheetData><row><c t=\"d\"><v>2024-03-05T10:20:30Z</v></c><c "
                "t=\"d\"><v>2024-03-05</v></c><c t=\"e\"><v>#DIV/0!</v></c><c t=\"b\"><v>1</v></c>"
                "<c><v>123456789012345678901234567890</v></c><c><v>-007</v></c><c "
                "s=\"99\"><v>1E3</v></c></row></sheetData>"}}},
         {{"2024-03-05 10:20:30", "2024-03-05", "#DIV/0!", "True", "123456789012345678901234567890",
           "-7", "1000.0"}}},
        {"number texts that are no plain decimals are read as float() reads them",
         {.sheets = {{"S",
                      "<sheetData><row><c><v> 1.5 </v></c><c><v>+2.5</v></c><c><v>1.</v></c><c>"
                      "<v>.5</v></c><c><v>1e400</v></c><c><v>-0.0</v></c><c><v>1_0.5</v></c><c>"
                      "<v>2.5E-3</v></c></row></sheetData>"}}},
         {{"1.5", "2.5", "1.0", "0.5", "inf", "-0.0", "10.5", "0.0025"}}},
        {"a formula without a cached value and an empty value are empty",
         {.sheets = {{"S",
                      "<sheetData><row><c><f>1+1</f></c><c><v></v></c><c "
                      "t=\"s\"/><c><v>5</v></c></row></sheetData>"}}},
         {{"", "", "", "5"}}},
    };
    for (const Case& c : cases) {
        // ASSERT ends the test at the first case that fails to read. The case text labels the
        // failure.
        const de::ParsedTableFile r = import(vt::package_bytes(c.parts));
        ASSERT_TRUE(r.ok) << c.what << ": " << r.message;
        EXPECT_EQ(r.rows, c.rows) << c.what;
    }
}

TEST(WorkbookImport, RelationshipTargetsResolveInsideThePackage) {
    // This is a whole worksheet element with its namespace, because zip_bytes stores each part
    // exactly as given.
    const std::string sheet =
        "<worksheet "
        "xmlns=\"http://schemas.openxmlformats.org/spreadsheetml/2006/"
        "main\"><sheetData><row><c><v>1</v></c></row></sheetData></worksheet>";
    // The package has no content-types part. The root relationships name the workbook, whose own
    // relationships sit in the _rels folder beside it. Sheet 甲 targets a path that climbs above
    // the package root; 乙's part is stored under sheet_name.
    const auto package = [&](const std::string& workbook_target, const std::string& sheet_target,
                             const std::string& sheet_name) {
        return vt::zip_bytes({
            {"_rels/.rels",
             "<Relationships "
             "xmlns=\"http://schemas.openxmlformats.org/package/2006/relationships\"><Relationship "
             "Id=\"r\" "
             "Type=\"http://schemas.openxmlformats.org/officeDocument/2006/relationships/"
             "officeDocument\" Target=\"" +
                 workbook_target + "\"/></Relationships>"},
            {"book/main.xml",
             "<workbook xmlns=\"http://schemas.openxmlformats.org/spreadsheetml/2006/main\" "
             "xmlns:r=\"http://schemas.openxmlformats.org/officeDocument/2006/"
             "relationships\"><sheets><sheet name=\"甲\" sheetId=\"1\" r:id=\"a\"/><sheet "
             "name=\"乙\" sheetId=\"2\" r:id=\"b\"/></sheets></workbook>"},
            {"book/_rels/main.xml.rels",
             "<Relationships "
             "xmlns=\"http://schemas.openxmlformats.org/package/2006/relationships\">"
             "<Relationship Id=\"a\" "
             "Type=\"http://schemas.openxmlformats.org/officeDocument/2006/relationships/"
             "worksheet\" Target=\"../../../../etc/passwd\"/>"
             "<Relationship Id=\"b\" "
             "Type=\"http://schemas.openxmlformats.org/officeDocument/2006/relationships/"
             "worksheet\" Target=\"" +
                 sheet_target + "\"/></Relationships>"},
            {sheet_name, sheet},
        });
    };
    struct Case {
        std::string workbook_target, sheet_target, sheet_name;
        bool readable;
    };
    // A target resolves against the folder of the part that names it: "s/one.xml" from
    // book/main.xml is book/s/one.xml. A leading "/" starts at the package root, "." segments
    // drop, and "../x/../other/one.xml" from book/ reaches other/one.xml. A target that goes above
    // the root, names an absent part, or misses the workbook fails the import.
    const std::vector<Case> cases = {
        {"book/main.xml", "s/one.xml", "book/s/one.xml", true},
        {"/book/main.xml", "/other/one.xml", "other/one.xml", true},
        {"./book/./main.xml", "../x/../other/one.xml", "other/one.xml", true},
        {"book/main.xml", "../../other/one.xml", "other/one.xml",
         false},  // climbs out: names nothing
        {"book/main.xml", "s/missing.xml", "book/s/one.xml", false},
        {"missing.xml", "s/one.xml", "book/s/one.xml", false},
    };
    for (const Case& c : cases) {
        const de::ParsedTableFile r =
            import(package(c.workbook_target, c.sheet_target, c.sheet_name));
        // A readable package yields 乙, the second sheet, since 甲's target names no part.
        if (c.readable) {
            ASSERT_TRUE(r.ok) << c.sheet_target << ": " << r.message;
            EXPECT_EQ(r.sheet, "乙");
            EXPECT_EQ(r.rows, (Rows{{"1"}}));
        } else {
            EXPECT_FALSE(r.ok) << c.sheet_target;
        }
    }
}

// Each damaged value fails the import, and the message gives the reason followed by the offending
// text. The shared string table holds one entry, index 0.
TEST(WorkbookImport, DamagedCellsFailWithTheirReason) {
    struct Case {
        std::string sheet_data;
        std::string message;
    };
    // References fail for row 0 (A0), a column past XFD (XFE), a row past 1048576, digits before
    // letters (1A) and an empty text. A row's own r attribute is held to the same 1 to 1048576
    // range.
    const std::vector<Case> cases = {
        {"<row><c t=\"s\"><v>3</v></c></row>", "读取表格失败：共享字符串索引无效：3"},
        {"<row><c t=\"s\"><v>x</v></c></row>", "读取表格失败：共享字符串索引无效：x"},
        {"<row><c r=\"A0\"><v>1</v></c></row>", "读取表格失败：单元格引用无效：A0"},
        {"<row><c r=\"XFE1\"><v>1</v></c></row>", "读取表格失败：单元格引用无效：XFE1"},
        {"<row><c r=\"A1048577\"><v>1</v></c></row>", "读取表格失败：单元格引用无效：A1048577"},
        {"<row><c r=\"1A\"><v>1</v></c></row>", "读取表格失败：单元格引用无效：1A"},
        {"<row><c r=\"\"><v>1</v></c></row>", "读取表格失败：单元格引用无效："},
        {"<row r=\"0\"/>", "读取表格失败：行号无效：0"},
        {"<row r=\"1048577\"/>", "读取表格失败：行号无效：1048577"},
        {"<row><c><v>12abc</v></c></row>", "读取表格失败：无法识别的数字：12abc"},
        {"<row><c t=\"b\"><v>yes</v></c></row>", "读取表格失败：无法识别的逻辑值：yes"},
        {"<row><c t=\"d\"><v>2024-13-01</v></c></row>",
         "读取表格失败：无法识别的日期值：2024-13-01"},
        // The damage lies after the 5,001st row: the reader reads on and still fails.
        {std::string() +
             [] {
                 // 5100 rows of string 0 come before the bad index, well past the 5000 rows that
                 // are kept.
                 std::string rows;
                 for (int i = 0; i < 5100; ++i) rows += "<row><c t=\"s\"><v>0</v></c></row>";
                 return rows;
             }() +
             "<row><c t=\"s\"><v>9</v></c></row>",
         "读取表格失败：共享字符串索引无效：9"},
    };
    for (const Case& c : cases) {
        const de::ParsedTableFile r = import(
            vt::package_bytes({.sheets = {{"S", "<sheetData>" + c.sheet_data + "</sheetData>"}},
                               .shared_strings = "<si><t>姓名</t></si>"}));
        // Only the first 80 characters of the sheet data label a failure, which keeps the 5100-row
        // case short.
        EXPECT_EQ(r.message, c.message) << c.sheet_data.substr(0, 80);
    }
    // XFD1048576 itself is the last cell there is.
    const de::ParsedTableFile last = import(vt::package_bytes(
        {.sheets = {{"S",
                     "<sheetData><row r=\"1048576\"><c r=\"XFD1048576\"><v>1</v></c><c "
                     "r=\"A1048576\"><v>2</v></c></row></sheetData>"}}}));
    EXPECT_EQ(last.rows, (Rows{{"2"}}));
}

// Writers store a date-time as the double nearest its serial or a few units of the last place
// off it (xlsxwriter and openpyxl write the shortest text of such a double, LibreOffice 15
// significant digits), so a serial often lies a microsecond or two below the second the cell
// shows; rounded to the millisecond, as spreadsheets show it, it prints that second. A format
// with AM/PM or A/P is a time: its M is no month.
TEST(WorkbookImport, SerialsWithTheWritersFloatErrorAndTwelveHourFormats) {
    // cellXfs index 1 is a date-time code and index 2 is built-in 21, time-only. Index 3 is a
    // twelve-hour time, and index 4 a twelve-hour a/p time behind a locale tag, with a text
    // section after ";".
    const std::string styles =
        R"(<numFmts count="3"><numFmt numFmtId="164" formatCode="yyyy-mm-dd hh:mm:ss"/>
        <numFmt numFmtId="165" formatCode="h:mm:ss AM/PM"/>
        <numFmt numFmtId="166" formatCode="[$-409]hh:mm:ss\ a/p;@"/></numFmts>
        <cellXfs count="5"><xf numFmtId="0"/><xf numFmtId="164"/><xf numFmtId="21"/>
        <xf numFmtId="165"/><xf numFmtId="166"/></cellXfs>)";
    struct Case {
        const char* what;
        int style;
        const char* stored;
        const char* shown;
    };
    // 11:04:50 is 39890 s, or 0.4616898148 of a day, and rounding to the millisecond lifts values
    // a few microseconds low onto that second. 45000.99999999999 rounds to the next midnight, so
    // only 2023-03-16 prints. 0.0000014236111111 days is 0.123 s. Twelve-hour codes still print
    // 24-hour text. Since serial 1 is 1900-01-01, -1 is 1899-12-30.
    const std::vector<Case> cases = {
        {"3 units of the last place below 2023-03-15 11:04:50 (1.8 us early)", 1,
         "45000.461689814794", "2023-03-15 11:04:50"},
        {"the same second in 15 significant digits (1.3 us early)", 1, "45000.4616898148",
         "2023-03-15 11:04:50"},
        {"the nearest double of that second", 1, "45000.461689814816", "2023-03-15 11:04:50"},
        {"under a microsecond before midnight is the next day", 1, "45000.99999999999",
         "2023-03-16"},
        {"a time of day in 10 digits (1.3 us early)", 2, "0.4616898148", "11:04:50"},
        {"milliseconds are kept", 2, "0.5000014236111111", "12:00:00.123000"},
        {"h:mm:ss AM/PM is a time", 3, "0.75", "18:00:00"},
        {"h:mm:ss AM/PM a few units below", 3, "0.7499999999999998", "18:00:00"},
        {"hh:mm:ss a/p behind a locale is a time", 4, "0.25", "06:00:00"},
        {"AM/PM over a whole day is a date-time", 3, "45000.75", "2023-03-15 18:00:00"},
        {"a whole serial with blanks, a sign and a leading zero", 1, " +045000 ", "2023-03-15"},
        {"a whole serial below zero", 1, "-1", "1899-12-30"},
    };
    // Each case is a one-cell sheet whose style index picks a cellXfs entry above.
    for (const Case& c : cases) {
        const std::string sheet = std::string("<sheetData><row><c s=\"") +
                                  std::to_string(c.style) + "\"><v>" + c.stored +
                                  "</v></c></row></sheetData>";
        const de::ParsedTableFile r =
            import(vt::package_bytes({.sheets = {{"S", sheet}}, .styles = styles}));
        ASSERT_TRUE(r.ok) << c.what << ": " << r.message;
        EXPECT_EQ(r.rows, Rows({{c.shown}})) << c.what;
    }
}

// Characters in double quotes, after a backslash, or after "_" or "*" are not date tokens, so
// "0.00\"days\"", "\\d0" and "_m0*s" are none. Bracketed colour and locale sections are skipped,
// but [h] and [mm] count as elapsed time.
TEST(NumberFormats, DateAndTimeOnlyCodes) {
    struct Case {
        const char* code;
        de::DateFormat kind;
    };
    // A code with time tokens and no date token is time_only. An m after h or before s is minutes,
    // as is any m in a code with AM/PM or A/P. In "m h" the m follows nothing and precedes h, so
    // it counts as a month.
    const std::vector<Case> cases = {
        {"General", de::DateFormat::none},
        {"0.00", de::DateFormat::none},
        {"#,##0 \"元\"", de::DateFormat::none},
        {"0.00\"days\"", de::DateFormat::none},
        {"\\d0", de::DateFormat::none},
        {"_m0*s", de::DateFormat::none},
        {"[Red]0.00", de::DateFormat::none},
        {"[$-804]0", de::DateFormat::none},
        {"yyyy\"年\"m\"月\"d\"日\"", de::DateFormat::date_time},
        {"YYYY-MM-DD", de::DateFormat::date_time},
        {"m/d/yy h:mm", de::DateFormat::date_time},
        {"mmm", de::DateFormat::date_time},
        {"[$-804]yyyy/m/d", de::DateFormat::date_time},
        {"h:mm:ss", de::DateFormat::time_only},
        {"mm:ss", de::DateFormat::time_only},
        {"hh\"时\"mm\"分\"", de::DateFormat::time_only},
        {"[h]:mm", de::DateFormat::time_only},
        {"[mm]:ss", de::DateFormat::time_only},
        {"h:mm AM/PM", de::DateFormat::time_only},
        {"h:mm:ss AM/PM", de::DateFormat::time_only},
        {"hh:mm:ss am/pm", de::DateFormat::time_only},
        {"h:mm:ss A/P", de::DateFormat::time_only},
        {"[$-409]h:mm:ss AM/PM;@", de::DateFormat::time_only},
        {"AM/PM", de::DateFormat::time_only},
        {"yyyy-mm-dd h:mm AM/PM", de::DateFormat::date_time},
        {"m/d/yyyy h:mm:ss AM/PM", de::DateFormat::date_time},
        {"\"AM/PM\" 0", de::DateFormat::none},  // quoted: no marker
        {"m h", de::DateFormat::date_time},  // an m before h and after nothing is a month
    };
    for (const Case& c : cases) EXPECT_EQ(de::classify_number_format(c.code), c.kind) << c.code;
    // Built-in ids are classified by their number: the first list is dates or date-times, the
    // second is time-only, and the third, including 164, is no date at all.
    for (const int id : {14, 15, 16, 17, 22, 27, 30, 31, 36, 50, 58})
        EXPECT_EQ(de::classify_builtin_format(id), de::DateFormat::date_time) << id;
    for (const int id : {18, 19, 20, 21, 32, 35, 45, 46, 47})
        EXPECT_EQ(de::classify_builtin_format(id), de::DateFormat::time_only) << id;
    for (const int id : {0, 1, 13, 23, 26, 37, 44, 48, 49, 59, 164})
        EXPECT_EQ(de::classify_builtin_format(id), de::DateFormat::none) << id;
}
