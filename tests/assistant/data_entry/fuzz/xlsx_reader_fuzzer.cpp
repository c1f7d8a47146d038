// libFuzzer target over the workbook reader: any package must give a bounded table or a
// failure record, without a crash, a hang or memory beyond the limits; and the worksheet
// scanner must give exactly what expat alone gives (every cell, or the same failure).
//
// Input layout: byte 0 picks how the rest is read. Odd: the rest is the archive's bytes as
// they are. Even: the rest is split at each "\x00\x00" into the contents of the package's
// parts, in this order: _rels/.rels, xl/workbook.xml, xl/_rels/workbook.xml.rels,
// xl/styles.xml, xl/sharedStrings.xml, xl/worksheets/sheet1.xml; they are zipped here (stored
// or deflated by bit 1), so the fuzzer reaches the XML readers instead of the zip checks.
#include "assistant/data_entry/xlsx_reader.h"
#include "common.h"
#include "core/base64.h"
#include "core/digest.h"

#include <zip.h>

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace de = vornel::assistant::data_entry;

namespace {

constexpr std::array<const char*, 6> PART_NAMES = {
    "_rels/.rels",   "xl/workbook.xml",      "xl/_rels/workbook.xml.rels",
    "xl/styles.xml", "xl/sharedStrings.xml", "xl/worksheets/sheet1.xml"};

std::string zip_parts(const std::vector<std::string>& parts, bool deflate) {
    zip_error_t error;
    zip_error_init(&error);
    zip_source_t* target = zip_source_buffer_create(nullptr, 0, 0, &error);
    zip_source_keep(target);
    zip_t* archive = zip_open_from_source(target, ZIP_TRUNCATE, &error);
    for (std::size_t i = 0; i < parts.size() && i < PART_NAMES.size(); ++i) {
        zip_source_t* source = zip_source_buffer(archive, parts[i].data(), parts[i].size(), 0);
        const zip_int64_t index = zip_file_add(archive, PART_NAMES[i], source, 0);
        zip_set_file_compression(archive, static_cast<zip_uint64_t>(index),
                                 deflate ? ZIP_CM_DEFLATE : ZIP_CM_STORE, 1);
    }
    zip_close(archive);
    std::string bytes;
    if (zip_source_open(target) == 0) {
        char buffer[4096];
        zip_int64_t got;
        while ((got = zip_source_read(target, buffer, sizeof buffer)) > 0)
            bytes.append(buffer, static_cast<std::size_t>(got));
        zip_source_close(target);
    }
    zip_source_free(target);
    return bytes;
}

// Checks each row and digests every field of every cell, for comparing two readings. A
// digest, not a copy: a package whose every cell names one long shared string reads as
// hundreds of megabytes of cell text, which a copy would hold twice over.
class CheckingSink : public de::XlsxRowSink {
  public:
    void begin_sheet(std::string_view title) override {
        check(vornel::core::is_valid_utf8(title));
        digest_.update("\x01");
        digest_.update(title);
    }
    void row(std::span<const de::XlsxCell> cells) override {
        check(cells.size() <= 50);
        if (!cells.empty()) check(cells.back().has_value());
        digest_.update("\x02");
        for (const de::XlsxCell& c : cells) {
            const de::XlsxDateTime& w = c.when;
            const int fields[] = {static_cast<int>(c.kind),
                                  c.boolean,
                                  w.year,
                                  w.month,
                                  w.day,
                                  w.hour,
                                  w.minute,
                                  w.second,
                                  w.microsecond};
            digest_.update({reinterpret_cast<const char*>(fields), sizeof fields});
            digest_.update({reinterpret_cast<const char*>(&c.number), sizeof c.number});
            digest_.update(std::to_string(c.text.size()) + ":");
            digest_.update(c.text);
        }
    }
    bool end_sheet() override { return true; }
    // The digest of all that was read, followed by the failure's text when there was one.
    std::string finish(std::string_view failure) {
        return digest_.hex_digest() + std::string(failure);
    }

  private:
    vornel::core::Sha256 digest_;
};

std::string reading(const std::string& bytes, de::detail::SheetReading how) {
    CheckingSink sink;
    de::detail::SheetReadingReport report;
    try {
        de::detail::read_xlsx(bytes, sink, 50,
                              {.max_inflated_total = 64 * de::MIB, .max_depth = 64}, how, report);
    } catch (const de::XlsxError& error) {
        return sink.finish(std::string("\x03") + error.what());
    }
    return sink.finish("");
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size == 0) return 0;
    const std::uint8_t mode = data[0];
    const std::string rest(reinterpret_cast<const char*>(data + 1), size - 1);
    std::string bytes;
    if (mode & 1) {
        bytes = rest;
    } else {
        std::vector<std::string> parts;
        std::size_t start = 0;
        for (std::size_t cut;
             (cut = rest.find(std::string_view("\0\0", 2), start)) != std::string::npos;) {
            parts.push_back(rest.substr(start, cut - start));
            start = cut + 2;
        }
        parts.push_back(rest.substr(start));
        bytes = zip_parts(parts, (mode & 2) != 0);
    }

    check(reading(bytes, de::detail::SheetReading::scanner_first) ==
          reading(bytes, de::detail::SheetReading::expat_only));
    check_answer(de::parse_table_file(vornel::core::Json(vornel::core::base64_encode(bytes)),
                                      vornel::core::Json(mode & 4 ? "a.xlsm" : "a.XLSX")));
    return 0;
}
