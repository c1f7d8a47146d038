// The worksheet scanner against expat: every worksheet is read both ways and the rows (or the
// failure) must be the same, cell for cell. The shapes spreadsheet programs write go through
// the scanner; everything else is left to expat, which then reads the part from its start
// without handing out a row twice.
#include "assistant/data_entry/xlsx_reader.h"
#include "core/pyvalue.h"
#include "table_files.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

namespace de = vornel::assistant::data_entry;
namespace vt = vornel::testing;

namespace {

// The default namespace that sheet() and the hand-written worksheet parts declare, so their
// elements are in the SpreadsheetML main namespace.
constexpr const char* MAIN_NS = "http://schemas.openxmlformats.org/spreadsheetml/2006/main";

// Every sheet's rows written out, cell by cell, with the kind and every field of a cell.
class RecordingSink : public de::XlsxRowSink {
  public:
    // Everything both readings report, in order; the two parsers are compared by comparing this
    // text.
    std::string out;
    // Each sheet opens with a "sheet <title>" line, so even a reading that fails at once starts
    // with "sheet 表\n", as the limit tests expect.
    void begin_sheet(std::string_view title) override { out += "sheet " + std::string(title) + "\n"; }
    // Each cell becomes kind:text:number:boolean:date-time, ended by '|', whatever its kind, so
    // two readings match only if every field of every cell matches, including fields the cell's
    // kind leaves unused.
    void row(std::span<const de::XlsxCell> cells) override {
        for (const de::XlsxCell& c : cells) {
            const de::XlsxDateTime& w = c.when;
            out += std::to_string(static_cast<int>(c.kind)) + ":" + std::string(c.text) + ":" +
                   vornel::core::float_repr(c.number) + ":" + (c.boolean ? "T" : "F") + ":" +
                   std::to_string(w.year) + "-" + std::to_string(w.month) + "-" +
                   std::to_string(w.day) + " " + std::to_string(w.hour) + ":" +
                   std::to_string(w.minute) + ":" + std::to_string(w.second) + "." +
                   std::to_string(w.microsecond) + "|";
        }
        // One line per row: a sheet of 3000 rows gives 3001 line feeds, counting the sheet line.
        out += "\n";
    }
    bool end_sheet() override { return true; }
};

// The outcome of one reading: the recorded rows, or those rows followed by the failure, plus the
// reader's account of which parser read each part.
struct Reading {
    std::string rows;  // or "error: " and the failure
    // Counts how many parts the scanner read (scanned) and how many it gave up on and left to
    // expat (left_to_expat).
    de::detail::SheetReadingReport report;
};

// Reads the whole package with the chosen parser. On an XlsxError the rows already handed out are
// kept and "error: " and the message are appended, so a failure only compares equal if both
// parsers delivered the same rows before it. Other exceptions are not caught and fail the test.
Reading read(const std::string& bytes, de::detail::SheetReading how,
             const de::XlsxLimits& limits = {}) {
    RecordingSink sink;
    Reading r;
    try {
        de::detail::read_xlsx(bytes, sink, 50, limits, how, r.report);
        r.rows = sink.out;
    } catch (const de::XlsxError& error) {
        r.rows = sink.out + "error: " + error.what();
    }
    return r;
}

// Cell styles 1, 2 and 3 point at number formats 14, the custom 164 and 21, so cells with s="1",
// s="2" or s="3" are read as dates or times; style 0 is left as plain numbers.
const std::string STYLES =
    "<numFmts count=\"1\"><numFmt numFmtId=\"164\" formatCode=\"yyyy-mm-dd hh:mm\"/></numFmts>"
    "<cellXfs count=\"4\"><xf numFmtId=\"0\"/><xf numFmtId=\"14\"/><xf numFmtId=\"164\"/>"
    "<xf numFmtId=\"21\"/></cellXfs>";
// Three shared strings at indices 0, 1 and 2: plain text, two rich-text runs whose second keeps
// its spaces through xml:space, and an entity. t="s" cells refer to them by index, as i % 3 does
// in the large sheet.
const std::string SHARED =
    "<si><t>姓名</t></si><si><r><t>王</t></r><r><rPr><b/></rPr><t xml:space=\"preserve\"> 五 "
    "</t></r></si><si><t>A&amp;B</t></si>";

// A workbook whose only worksheet part is `sheet_xml`, whole, with the shared strings and
// styles above.
std::string workbook(const std::string& sheet_xml) {
    // A one-sheet package named 表 whose worksheet holds a placeholder; the loop below swaps in the
    // test's XML.
    std::vector<vt::ZipPart> parts = vt::package_parts(
        {.sheets = {{"表", "<sheetData/>"}}, .shared_strings = SHARED, .styles = STYLES});
    for (vt::ZipPart& part : parts) {
        // The part is replaced whole, so sheet_xml brings its own root, declaration, prefixes or
        // junk, unlike package_parts, which wraps its sheet data in a worksheet element.
        if (part.name == "xl/worksheets/sheet1.xml") part.content = sheet_xml;
    }
    return vt::zip_bytes(parts);
}

// Wraps row markup in a worksheet with the default main namespace and a sheetData element.
std::string sheet(const std::string& data) {
    return std::string("<worksheet xmlns=\"") + MAIN_NS + "\"><sheetData>" + data +
           "</sheetData></worksheet>";
}

// Ends with a line feed, so parts that use it have whitespace between the declaration and the
// root.
const std::string DECLARATION = "<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"yes\"?>\n";

struct Shape {
    // Used as the SCOPED_TRACE label. In the expat test, one entry is also picked out by this
    // exact text.
    const char* what;
    // The whole worksheet part, not only its rows.
    std::string xml;
};

// The shapes the writers produce, each read by the scanner.
const std::vector<Shape> SCANNED = {
    {"shared strings, numbers, declaration",
     DECLARATION + sheet("<row r=\"1\" spans=\"1:3\"><c r=\"A1\" t=\"s\"><v>0</v></c><c r=\"B1\" "
                         "t=\"s\"><v>1</v></c><c r=\"C1\" t=\"s\"><v>2</v></c></row><row r=\"2\">"
                         "<c r=\"A2\"><v>13800000000</v></c><c r=\"B2\"><v>0.1</v></c><c r=\"C2\">"
                         "<v>-1.5E-3</v></c></row>")},
    {"inline strings and rich text runs with xml:space",
     sheet("<row><c t=\"inlineStr\"><is><t>王五</t></is></c><c t=\"inlineStr\"><is><r><rPr><b/>"
           "</rPr><t>甲</t></r><r><t xml:space=\"preserve\"> 乙 </t></r></is></c>"
           "<c t=\"inlineStr\"><is><t>张</t><rPh sb=\"0\" eb=\"1\"><t>ZHANG</t></rPh></is></c>"
           "</row>")},
    {"entities and character references",
     sheet("<row><c t=\"inlineStr\"><is><t>A&amp;B &lt;x&gt; &quot;q&quot; &apos;s&apos; "
           "&#x4E2D;&#25991;</t></is></c></row>")},
    {"empty cells, gaps and cells without references",
     sheet("<row r=\"3\"><c r=\"A3\"/><c r=\"C3\" s=\"0\"/><c r=\"D3\"><v>4</v></c><c><v>5</v></c>"
           "<c r=\"E3\" t=\"inlineStr\"><is><t>  </t></is></c></row><row><c/></row>"
           "<row spans=\"1:2\"><c><v>7</v></c></row>")},
    {"formulas with cached values, shared formulas, formula strings",
     sheet("<row r=\"1\"><c r=\"A1\"><f>1+1</f><v>2</v></c><c r=\"B1\"><f t=\"shared\" "
           "ref=\"B1:B2\" si=\"0\">A1*2</f><v>4</v></c><c r=\"C1\" t=\"str\"><f>\"a\"&amp;\"b\""
           "</f><v>ab</v></c></row><row r=\"2\"><c r=\"B2\"><f t=\"shared\" si=\"0\"/><v>6</v>"
           "</c><c r=\"C2\"><f>NOW()</f></c></row>")},
    {"dates by style, ISO dates, times",
     sheet("<row><c s=\"1\"><v>45000</v></c><c s=\"2\"><v>45000.461689814794</v></c>"
           "<c t=\"d\"><v>2024-03-05T10:20:30</v></c><c s=\"3\"><v>0.5</v></c>"
           "<c s=\"1\"><v>59</v></c></row>")},
    {"booleans and errors",
     sheet("<row><c t=\"b\"><v>1</v></c><c t=\"b\"><v>0</v></c><c t=\"e\"><v>#DIV/0!</v></c>"
           "<c t=\"e\"><v>#N/A</v></c></row>")},
    {"Excel's namespaces and extensions",
     DECLARATION +
         "<worksheet xmlns=\"" + MAIN_NS +
         "\" xmlns:r=\"http://schemas.openxmlformats.org/officeDocument/2006/relationships\" "
         "xmlns:mc=\"http://schemas.openxmlformats.org/markup-compatibility/2006\" "
         "mc:Ignorable=\"x14ac\" xmlns:x14ac=\"http://schemas.microsoft.com/office/"
         "spreadsheetml/2009/9/ac\"><dimension ref=\"A1:B2\"/><sheetViews><sheetView "
         "workbookViewId=\"0\"/></sheetViews><sheetData><row r=\"1\" spans=\"1:2\" "
         "x14ac:dyDescent=\"0.25\"><c r=\"A1\" t=\"s\"><v>0</v></c><c r=\"B1\"><v>1</v></c>"
         "</row></sheetData><extLst><ext uri=\"{78C0D931}\" xmlns:x14=\"http://schemas."
         "microsoft.com/office/spreadsheetml/2009/9/main\"><x14:conditionalFormattings/>"
         "</ext></extLst></worksheet>"},
    {"prefixed elements throughout",
     "<x:worksheet xmlns:x=\"" + std::string(MAIN_NS) +
         "\"><x:sheetData><x:row><x:c t=\"inlineStr\"><x:is><x:t>前缀</x:t></x:is></x:c><x:c>"
         "<x:v>3</x:v></x:c></x:row></x:sheetData></x:worksheet>"},
    {"pretty-printed with tabs and line feeds",
     DECLARATION + "<worksheet xmlns=\"" + MAIN_NS +
         "\">\n\t<sheetData>\n\t\t<row r=\"1\" >\n\t\t\t<c r=\"A1\"\n\t\t\t   t=\"inlineStr\" >"
         "<is><t>a\n b\tc</t></is></c>\n\t\t\t<c r=\"B1\"><v> 12 </v></c>\n\t\t</row>\n\t"
         "</sheetData>\n</worksheet>\n"},
    {"the text forms a cell may hold",
     sheet("<row><c t=\"inlineStr\"><is><t>&gt;]&gt; ] ]] a>b 'x' \"y\" ~</t></is></c>"
           "<c t=\"inlineStr\"><is><t>😀 \xC2\xA0é 中&#x1F600;&#9;&#10;&#13;</t></is></c></row>")},
};

// Shapes outside what the scanner knows: each goes to expat, whose answer (rows or failure)
// stands.
const std::vector<Shape> LEFT_TO_EXPAT = {
    {"DOCTYPE", "<!DOCTYPE worksheet []>" + sheet("<row><c><v>1</v></c></row>")},
    {"comment in the data", sheet("<row><!-- x --><c><v>1</v></c></row>")},
    {"CDATA", sheet("<row><c t=\"inlineStr\"><is><t><![CDATA[a<b]]></t></is></c></row>")},
    {"processing instruction", sheet("<row><?mso x?><c><v>1</v></c></row>")},
    {"unknown entity", sheet("<row><c t=\"inlineStr\"><is><t>&nbsp;</t></is></c></row>")},
    {"unbound prefix", sheet("<row><y:c><v>1</v></y:c></row>")},
    {"a space in a namespace name",
     "<worksheet xmlns=\"urn:a b\"><sheetData><row><c><v>1</v></c></row></sheetData></worksheet>"},
    {"a prefix bound to nothing",
     "<worksheet xmlns:y=\"\"><sheetData><row><c><v>1</v></c></row></sheetData></worksheet>"},
    {"single quotes", sheet("<row r='1'><c r='A1'><v>1</v></c></row>")},
    {"carriage returns", sheet("<row>\r\n<c><v>1</v></c></row>")},
    {"reference in an attribute", sheet("<row><c r=\"A&#49;\"><v>1</v></c></row>")},
    {"space around the equals sign", sheet("<row><c r = \"A1\"><v>1</v></c></row>")},
    {"another encoding",
     "<?xml version=\"1.0\" encoding=\"ISO-8859-1\"?>" +
         sheet("<row><c t=\"inlineStr\"><is><t>caf\xE9</t></is></c></row>")},
    {"byte-order mark", "\xEF\xBB\xBF" + sheet("<row><c><v>1</v></c></row>")},
    {"mismatched end tag", sheet("<row><c><v>1</v></c></rows>")},
    {"unclosed element", "<worksheet><sheetData><row><c><v>1</v></c>"},
    {"repeated attribute", sheet("<row><c r=\"A1\" r=\"B1\"><v>1</v></c></row>")},
    {"attribute without a space before it", sheet("<row><c r=\"A1\"t=\"s\"><v>0</v></c></row>")},
    {"'<' in an attribute", sheet("<row><c r=\"<\"><v>1</v></c></row>")},
    {"invalid UTF-8", sheet("<row><c t=\"inlineStr\"><is><t>\xC3(</t></is></c></row>")},
    {"a control character", sheet("<row><c t=\"inlineStr\"><is><t>a\x01</t></is></c></row>")},
    {"']]>' in text", sheet("<row><c t=\"inlineStr\"><is><t>a]]>b</t></is></c></row>")},
    {"junk after the root", sheet("<row/>") + "<more/>"},
    {"text before the root", "x" + sheet("<row/>")},
    {"no root", DECLARATION},
    {"NUL character reference", sheet("<row><c t=\"inlineStr\"><is><t>&#0;</t></is></c></row>")},
    {"surrogate character reference",
     sheet("<row><c t=\"inlineStr\"><is><t>&#xD800;</t></is></c></row>")},
    {"a bad cell reference after good rows",
     sheet("<row><c><v>1</v></c></row><row><c r=\"1A\"><v>1</v></c></row>")},
};

}  // namespace

// Every writer shape must be read entirely by the scanner and give exactly expat's rows.
TEST(SheetScanner, WritersShapesAreScannedToExpatsRows) {
    for (const Shape& shape : SCANNED) {
        SCOPED_TRACE(shape.what);
        const std::string bytes = workbook(shape.xml);
        const Reading scanned = read(bytes, de::detail::SheetReading::scanner_first);
        const Reading expat = read(bytes, de::detail::SheetReading::expat_only);
        EXPECT_EQ(scanned.report.scanned, 2u);  // the worksheet and the shared strings
        // Both parsers are run on the same bytes, so any difference lies in the parsers alone.
        EXPECT_EQ(scanned.rows, expat.rows);
        // Without this, a shape that both parsers rejected with the same message would still pass
        // the comparison above.
        EXPECT_EQ(scanned.rows.find("error"), std::string::npos) << scanned.rows;
    }
}

// The rows must match expat's, including the failure text and any rows handed out before it.
TEST(SheetScanner, OtherShapesAreLeftToExpatWithItsAnswer) {
    for (const Shape& shape : LEFT_TO_EXPAT) {
        SCOPED_TRACE(shape.what);
        const std::string bytes = workbook(shape.xml);
        const Reading scanned = read(bytes, de::detail::SheetReading::scanner_first);
        const Reading expat = read(bytes, de::detail::SheetReading::expat_only);
        EXPECT_EQ(scanned.rows, expat.rows);
        // A bad cell reference is the reader's own refusal, met by either parser alike.
        if (std::string_view(shape.what) != "a bad cell reference after good rows") {
            // The scanner gave up exactly once, on the worksheet; the shared strings in the same
            // package still count as scanned.
            EXPECT_EQ(scanned.report.left_to_expat, 1u) << scanned.rows;
        }
    }
}

// Large sheets cross the 64 KiB pieces the part is inflated in at every kind of place (inside
// names, attribute values, references, multi-byte characters, "]]"), shifted by a padding;
// one that turns out to be outside the scanner's shape near its end is read again by expat,
// and the rows the scanner handed out are not handed out twice.
TEST(SheetScanner, PiecesAndLateFallBack) {
    // Each row carries an entity, a character reference, "]]", a four-byte emoji, a shared-string
    // index, a styled date and a decimal, so these forms repeat across the whole part.
    std::string rows;
    for (int i = 1; i <= 3000; ++i) {
        const std::string n = std::to_string(i);
        rows += "<row r=\"" + n + "\" spans=\"1:4\"><c r=\"A" + n +
                "\" t=\"inlineStr\"><is><t>第" + n + "行 &amp;&#x4E2D;&lt;]] 😀</t></is></c><c r=\"B" +
                n + "\" t=\"s\"><v>" + std::to_string(i % 3) + "</v></c><c r=\"C" + n +
                "\" s=\"1\"><v>" + std::to_string(40000 + i) + "</v></c><c r=\"D" + n + "\"><v>" +
                std::to_string(i) + ".25</v></c></row>";
    }
    // More than four 64 KiB pieces, so several piece boundaries fall inside the rows.
    ASSERT_GT(rows.size(), 4u * 65536);
    // Each extra space shifts every boundary by one byte. Over twelve runs the boundaries land at
    // different points within the repeating row text.
    for (int padding = 0; padding < 12; ++padding) {
        SCOPED_TRACE(padding);
        const std::string bytes = workbook(DECLARATION + std::string(padding, ' ') + sheet(rows));
        const Reading scanned = read(bytes, de::detail::SheetReading::scanner_first);
        // The scanner never gives up, wherever the boundaries fall.
        EXPECT_EQ(scanned.report.scanned, 2u);
        EXPECT_EQ(scanned.rows, read(bytes, de::detail::SheetReading::expat_only).rows);
    }
    // The comment comes only after all 3000 rows, so the scanner meets the unknown shape after it
    // has already handed rows out.
    const std::string late = workbook(sheet(rows + "<!-- late -->"));
    const Reading scanned = read(late, de::detail::SheetReading::scanner_first);
    EXPECT_EQ(scanned.report.left_to_expat, 1u);
    EXPECT_EQ(scanned.rows, read(late, de::detail::SheetReading::expat_only).rows);
    // One sheet line plus 3000 rows. A row delivered by the scanner and again by expat would push
    // the count above 3001.
    EXPECT_EQ(std::count(scanned.rows.begin(), scanned.rows.end(), '\n'), 3001);
}

// The limits hold whichever parser reads: nesting, the inflated total and headers that lie.
TEST(SheetScanner, LimitsHoldOnTheScannedPath) {
    // 127 nested elements inside the worksheet root, so the part nests 128 deep.
    std::string deep;
    for (int i = 0; i < 127; ++i) deep += "<a>";
    for (int i = 0; i < 127; ++i) deep += "</a>";
    // A root with no namespace and no sheetData; the scanner still reads it, as the check below
    // shows.
    const std::string fits = workbook(std::string("<worksheet>") + deep + "</worksheet>");
    Reading r = read(fits, de::detail::SheetReading::scanner_first);
    EXPECT_EQ(r.report.scanned, 2u);
    // The same part with a depth limit of 100 fails after the sheet line and before any row.
    r = read(fits, de::detail::SheetReading::scanner_first, {.max_depth = 100});
    EXPECT_EQ(r.rows, "sheet 表\nerror: XML 嵌套超过 100 层");

    // 3 MiB of spaces inside sheetData.
    const std::string big = workbook(sheet(std::string(3 * de::MIB, ' ')));
    // The 3 MiB part is over the 2 MB total, so reading stops on inflation.
    r = read(big, de::detail::SheetReading::scanner_first, {.max_inflated_total = 2 * de::MIB});
    EXPECT_EQ(r.rows, "sheet 表\nerror: 解压后的内容超过 2 MB");
    // With only the ratio capped at 100, the expected message shows the compression-ratio check
    // trips on these spaces.
    r = read(big, de::detail::SheetReading::scanner_first, {.max_ratio = 100});
    EXPECT_EQ(r.rows, "sheet 表\nerror: 压缩比异常，疑似压缩炸弹");
}
