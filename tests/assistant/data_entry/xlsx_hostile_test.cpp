// Hostile and damaged workbooks are refused fast and before anything large is allocated: a
// real zip bomb, an entity bomb, deep nesting, floods under lowered limits, an old binary
// workbook, a cut archive, a bad CRC and headers that lie about their sizes.
#include "assistant/data_entry/table_import.h"
#include "assistant/data_entry/xlsx_reader.h"
#include "core/base64.h"
#include "table_files.h"

#include <gtest/gtest.h>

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
