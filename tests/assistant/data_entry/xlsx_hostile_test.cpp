// Hostile and damaged workbooks are refused fast and before anything large is allocated: a
// real zip bomb, an entity bomb, deep nesting, floods under lowered limits, an old binary
// workbook, a cut archive, a bad CRC and headers that lie about their sizes.
#include "assistant/data_entry/table_import.h"
#include "assistant/data_entry/xlsx_reader.h"
#include "core/base64.h"
#include "table_files.h"

#include <gtest/gtest.h>

#include <sys/resource.h>

#include <chrono>
#include <string>
#include <vector>

namespace de = vornel::assistant::data_entry;
namespace vt = vornel::testing;
using vornel::core::Json;

namespace {

class CountingSink : public de::XlsxRowSink {
  public:
    void begin_sheet(std::string_view) override {}
    void row(std::span<const de::XlsxCell>) override { ++rows; }
    bool end_sheet() override { return true; }
    std::size_t rows = 0;
};

// The reader's failure text, or "" when it read the package.
std::string refusal(const std::string& bytes, const de::XlsxLimits& limits = {}) {
    CountingSink sink;
    try {
        de::read_xlsx(bytes, sink, 50, limits);
    } catch (const de::XlsxError& error) {
        return error.what();
    }
    return "";
}

std::string one_sheet(const std::string& sheet_xml, const std::string& shared = "") {
    return vt::package_bytes({.sheets = {{"S", sheet_xml}}, .shared_strings = shared});
}

double seconds_since(std::chrono::steady_clock::time_point start) {
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

long peak_kib() {
    struct rusage usage {};
    getrusage(RUSAGE_SELF, &usage);
    return usage.ru_maxrss;
}

// A worksheet of `rows` rows of `columns` cells, every one showing shared string 0; each cell
// has its reference, which keeps the part's compression ratio that of a real sheet.
std::string shared_string_sheet(int rows, int columns, int first_row = 1) {
    std::string xml = "<sheetData>";
    for (int r = first_row; r < first_row + rows; ++r) {
        xml += "<row r=\"" + std::to_string(r) + "\">";
        for (int c = 0; c < columns; ++c) {
            std::string ref;
            for (int n = c + 1; n > 0; n = (n - 1) / 26) ref.insert(ref.begin(), char('A' + (n - 1) % 26));
            xml += "<c r=\"" + ref + std::to_string(r) + "\" t=\"s\"><v>0</v></c>";
        }
        xml += "</row>";
    }
    return xml + "</sheetData>";
}

std::string one_long_string(std::size_t bytes) {
    return "<si><t>" + std::string(bytes, 'A') + "</t></si>";
}

}  // namespace

TEST(XlsxHostile, ZipBombIsRefusedBeforeInflating) {
    const std::string bomb = vt::zip_bomb(600 * de::MIB);
    ASSERT_LT(bomb.size(), 1'000'000u);
    const auto start = std::chrono::steady_clock::now();
    const de::ParsedTableFile r =
        de::parse_table_file(Json(vornel::core::base64_encode(bomb)), Json("bomb.xlsx"));
    EXPECT_LT(seconds_since(start), 1.0);
    EXPECT_EQ(r.message, "读取表格失败：解压后的内容超过 512 MB");
    // Under a lower total, and past the ratio once beyond 1 MiB.
    const std::string small_bomb = vt::zip_bomb(4 * de::MIB);
    EXPECT_EQ(refusal(small_bomb, {.max_inflated_total = 2 * de::MIB}), "解压后的内容超过 2 MB");
    EXPECT_EQ(refusal(small_bomb, {.max_ratio = 500}), "压缩比异常，疑似压缩炸弹");
    EXPECT_EQ(refusal(small_bomb), "");  // 4 MiB of empty rows is within the default limits
}

// One 64 KiB shared string behind every cell of 5,001 rows of 50 cells: a workbook of well
// under 1 MB that passes the ratio guard would ask for about 16 GB of cell texts. The answer's
// text is bounded (64 MiB of JSON): the import refuses it as soon as the kept rows pass that,
// holding one copy of the string and what was kept so far.
TEST(XlsxHostile, OneLongSharedStringBehindEveryCellIsRefusedAtTheReplyBound) {
    const std::string bomb = vt::package_bytes({.sheets = {{"S", shared_string_sheet(5001, 50)}},
                                                .shared_strings = one_long_string(65536)});
    ASSERT_LT(bomb.size(), 1'000'000u);
    const long before = peak_kib();
    const auto start = std::chrono::steady_clock::now();
    const de::ParsedTableFile r =
        de::parse_table_file(Json(vornel::core::base64_encode(bomb)), Json("a.xlsx"));
    EXPECT_LT(seconds_since(start), 10.0);
    EXPECT_FALSE(r.ok);
    EXPECT_EQ(r.message, "读取表格失败：表格的文字超过 64 MB，请拆分成小表格再导入。");
    EXPECT_LT(peak_kib() - before, 256 * 1024) << "peak KiB grew past 256 MiB";
}

// Under the bound the same string is read: the answer's JSON stays within it. Rows past the
// 5,001 kept ones are only looked at, never copied, so thousands more that show the long
// string cost no more than reading them.
TEST(XlsxHostile, LongSharedStringsUnderTheBoundAndPastTheKeptRows) {
    const std::string shared = one_long_string(65536);
    // 16 rows of 50 cells: 800 cells of 64 KiB, about 52 MB of JSON.
    de::ParsedTableFile r = de::parse_table_file(
        Json(vornel::core::base64_encode(
            vt::package_bytes({.sheets = {{"S", shared_string_sheet(16, 50)}}, .shared_strings = shared}))),
        Json("a.xlsx"));
    ASSERT_TRUE(r.ok) << r.message;
    EXPECT_EQ(r.row_count, 16u);
    EXPECT_EQ(r.rows[15][49], std::string(65536, 'A'));
    EXPECT_LE(vornel::core::dumps(r.to_json()).size(), de::TABLE_REPLY_MAX_BYTES);

    // 5,001 rows of one short cell, then 10,000 rows of 50 cells that show the long string.
    std::string sheet = "<sheetData>";
    for (int i = 1; i <= 5001; ++i)
        sheet += "<row r=\"" + std::to_string(i) + "\"><c r=\"A" + std::to_string(i) +
                 "\" t=\"s\"><v>1</v></c></row>";
    sheet += shared_string_sheet(10'000, 50, 5002).substr(std::string("<sheetData>").size());
    const std::string package = vt::package_bytes(
        {.sheets = {{"S", sheet}}, .shared_strings = shared + "<si><t>王五</t></si>"});
    ASSERT_LT(package.size(), de::TABLE_FILE_MAX_BYTES);
    const auto start = std::chrono::steady_clock::now();
    r = de::parse_table_file(Json(vornel::core::base64_encode(package)), Json("a.xlsx"));
    EXPECT_LT(seconds_since(start), 20.0) << "half a million cells of 64 KiB were copied";
    ASSERT_TRUE(r.ok) << r.message;
    EXPECT_EQ(r.row_count, 5000u);
    EXPECT_EQ(r.rows.back(), std::vector<std::string>{"王五"});
}

// A cell's text is bounded as a CSV field is: 131,072 code points.
TEST(XlsxHostile, ACellOfMoreThanTheFieldLimitIsRefused) {
    const auto import = [](const std::string& text) {
        return de::parse_table_file(
            Json(vornel::core::base64_encode(vt::package_bytes(
                {.sheets = {{"S", shared_string_sheet(1, 1)}},
                 .shared_strings = "<si><t>" + text + "</t></si>"}))),
            Json("a.xlsx"));
    };
    std::string at_limit;
    for (std::size_t i = 0; i < de::TABLE_CELL_MAX_CHARS; ++i) at_limit += "名";
    EXPECT_TRUE(import(at_limit).ok);
    EXPECT_EQ(import(at_limit + "名").message, "读取表格失败：单元格超过 131072 个字符");
}

TEST(XlsxHostile, HeadersThatLieAreCutOffWhileInflating) {
    // The worksheet's recorded size patched down to 100 bytes in both headers: reading stops as
    // soon as the inflated bytes pass it (or libzip's own consistency check refuses it).
    std::string bytes = vt::zip_bomb(4 * de::MIB);
    const std::string name = "xl/worksheets/sheet1.xml";
    for (std::size_t at = bytes.find(name); at != std::string::npos;
         at = bytes.find(name, at + 1)) {
        if (bytes.compare(at - 30, 4, "PK\x03\x04") == 0) vt::patch_u32(bytes, at - 30 + 22, 100);
        if (bytes.compare(at - 46, 4, "PK\x01\x02") == 0) vt::patch_u32(bytes, at - 46 + 24, 100);
    }
    const std::string message = refusal(bytes);
    EXPECT_FALSE(message.empty());
}

TEST(XlsxHostile, XmlBombsAndNesting) {
    const std::string entities =
        "<!DOCTYPE lolz [<!ENTITY a \"aaaaaaaaaa\"><!ENTITY b \"&a;&a;&a;&a;&a;&a;&a;&a;&a;&a;\">"
        "<!ENTITY c \"&b;&b;&b;&b;&b;&b;&b;&b;&b;&b;\"><!ENTITY d "
        "\"&c;&c;&c;&c;&c;&c;&c;&c;&c;&c;\">]>";
    std::vector<vt::ZipPart> parts = vt::package_parts({.sheets = {{"S", "<sheetData/>"}}});
    for (vt::ZipPart& part : parts) {
        if (part.name == "xl/worksheets/sheet1.xml")
            part.content = entities + "<worksheet>&d;&d;&d;</worksheet>";
    }
    EXPECT_EQ(refusal(vt::zip_bytes(parts)), "XML 含有 DOCTYPE 声明");

    std::string deep;
    for (int i = 0; i < 10'000; ++i) deep += "<a>";
    for (int i = 0; i < 10'000; ++i) deep += "</a>";
    EXPECT_EQ(refusal(one_sheet("<sheetData/>" + deep)), "XML 嵌套超过 128 层");
    // 128 levels in all (the worksheet element is the first) are fine.
    std::string fits;
    for (int i = 0; i < 127; ++i) fits += "<a>";
    for (int i = 0; i < 127; ++i) fits += "</a>";
    EXPECT_EQ(refusal(one_sheet(fits)), "");
    EXPECT_EQ(refusal(one_sheet(fits), {.max_depth = 100}), "XML 嵌套超过 100 层");
}

TEST(XlsxHostile, FloodsUnderLoweredLimits) {
    std::string strings;
    for (int i = 0; i < 5; ++i) strings += "<si><t>abcdefgh</t></si>";
    const std::string with_strings = one_sheet("<sheetData/>", strings);
    EXPECT_EQ(refusal(with_strings), "");
    EXPECT_EQ(refusal(with_strings, {.max_shared_strings = 4}), "共享字符串超过 4 个");
    EXPECT_TRUE(refusal(with_strings, {.max_shared_text = 39}).starts_with("共享字符串的文字超过"));
    EXPECT_EQ(refusal(with_strings, {.max_shared_text = 40}), "");

    std::vector<vt::ZipPart> parts = vt::package_parts({.sheets = {{"S", "<sheetData/>"}}});
    const std::size_t base = parts.size();
    EXPECT_EQ(refusal(vt::zip_bytes(parts), {.max_entries = base}), "");
    parts.push_back({"xl/media/extra.bin", "x"});
    EXPECT_EQ(refusal(vt::zip_bytes(parts), {.max_entries = base}),
              "工作簿的条目超过 " + std::to_string(base) + " 个");
}

TEST(XlsxHostile, DamagedArchivesFailWithTheirReason) {
    const std::string good = one_sheet("<sheetData><row><c><v>1</v></c></row></sheetData>");
    ASSERT_EQ(refusal(good), "");

    // An old binary workbook (OLE compound file) named .xlsx.
    std::string ole = "\xD0\xCF\x11\xE0\xA1\xB1\x1A\xE1";
    ole += std::string(4096, '\0');
    EXPECT_EQ(refusal(ole), "无法打开工作簿：Not a zip archive");
    EXPECT_EQ(refusal(""), "不是有效的 xlsx 文件：缺少 _rels/.rels");  // an empty archive
    EXPECT_FALSE(refusal(good.substr(0, good.size() / 2)).empty());
    EXPECT_FALSE(refusal(good.substr(0, good.size() - 10)).empty());

    // A bad CRC of the worksheet, in both headers (so the archive is consistent otherwise).
    std::string bad_crc = good;
    const std::string name = "xl/worksheets/sheet1.xml";
    for (std::size_t at = bad_crc.find(name); at != std::string::npos;
         at = bad_crc.find(name, at + 1)) {
        if (bad_crc.compare(at - 30, 4, "PK\x03\x04") == 0)
            vt::patch_u32(bad_crc, at - 30 + 14, 0x12345678);
        if (bad_crc.compare(at - 46, 4, "PK\x01\x02") == 0)
            vt::patch_u32(bad_crc, at - 46 + 16, 0x12345678);
    }
    EXPECT_EQ(refusal(bad_crc), name + "：CRC error");

    // A stored (uncompressed) package reads like a deflated one; not XML fails with expat's text.
    std::vector<vt::ZipPart> stored =
        vt::package_parts({.sheets = {{"S", "<sheetData><row><c><v>1</v></c></row></sheetData>"}}});
    for (vt::ZipPart& part : stored) part.deflate = false;
    EXPECT_EQ(refusal(vt::zip_bytes(stored)), "");
    for (vt::ZipPart& part : stored) {
        if (part.name == name) part.content = "<worksheet><sheetData>";
    }
    EXPECT_EQ(refusal(vt::zip_bytes(stored)).substr(0, name.size()), name);

    // The import reports them all as read failures.
    const de::ParsedTableFile r =
        de::parse_table_file(Json(vornel::core::base64_encode(ole)), Json("old.xlsx"));
    EXPECT_EQ(r.message, "读取表格失败：无法打开工作簿：Not a zip archive");
}

TEST(XlsxHostile, AnyBytesUnderEveryExtensionGiveARecord) {
    // Pseudo-random bytes and prefixes of a real workbook: each gives a failure or a table,
    // never an exception.
    const std::string good = vt::xlsx_bytes([](lxw_workbook* wb) {
        worksheet_write_string(workbook_add_worksheet(wb, nullptr), 0, 0, "x", nullptr);
    });
    std::uint32_t seed = 12345;
    for (int round = 0; round < 60; ++round) {
        std::string bytes;
        if (round % 2 == 0) {
            bytes = good.substr(0, good.size() * static_cast<std::size_t>(round) / 60);
        } else {
            for (int i = 0; i < 500; ++i) {
                seed = seed * 1103515245 + 12345;
                bytes += static_cast<char>(seed >> 24);
            }
            if (round % 3 == 0) bytes = "PK\x03\x04" + bytes;
        }
        for (const char* name :
             {"a.xlsx", "a.xlsm", "a.csv", "a.tsv", "a.txt", "a.tab", "a.xls", "a"}) {
            const Json out =
                de::parse_table_file(Json(vornel::core::base64_encode(bytes)), Json(name))
                    .to_json();
            EXPECT_TRUE(out.contains("ok"));
        }
    }
}
