/*
 * Builds the packages the reader tests use, all in memory except the real workbooks. package_parts
 * writes a minimal SpreadsheetML skeleton (content types, root and workbook relationships, one
 * part per sheet, optional shared strings and styles). zip_bytes turns any parts into an archive
 * through zip_with, which writes into a kept libzip buffer and reads it back with read_source.
 * zip_bomb swaps the worksheet for a part generated on demand by bomb_callback, so a huge inflated
 * size costs no memory. xlsx_bytes goes through a temporary file, because libxlsxwriter writes to
 * a path. patch_u32 edits integers in finished bytes.
 */
#include "table_files.h"

#include <zip.h>

#include <cstdio>
#include <cstring>
#include <fstream>
#include <iterator>
#include <stdexcept>
#include <unistd.h>

namespace vornel::testing {
namespace {

// Finds the size by seeking to the end and back, then reads everything in one call; a failed open
// or a short read throws.
std::string read_source(zip_source_t* source) {
    if (zip_source_open(source) < 0) throw std::runtime_error("zip_source_open");
    zip_source_seek(source, 0, SEEK_END);
    const zip_int64_t size = zip_source_tell(source);
    zip_source_seek(source, 0, SEEK_SET);
    std::string bytes(static_cast<std::size_t>(size), '\0');
    if (zip_source_read(source, bytes.data(), bytes.size()) != size)
        throw std::runtime_error("zip_source_read");
    zip_source_close(source);
    return bytes;
}

// Generates the bomb's worksheet lazily, so the test never holds it.
struct BombStream {
    // Total bytes the part inflates to.
    std::uint64_t size = 0;
    // Position of the next byte to produce; reset on each open.
    std::uint64_t at = 0;
    std::string head =
        "<worksheet "
        "xmlns=\"http://schemas.openxmlformats.org/spreadsheetml/2006/main\"><sheetData>";
    std::string tail = "</sheetData></worksheet>";
};

// Produces byte by byte: head first, the tail in the last tail.size() positions, and repeated
// "<row/>" in between. For a head of length H, position H+7 falls at offset 7 % 6 = 1 of the row
// text, 'r'.
zip_int64_t bomb_callback(void* state, void* data, zip_uint64_t len, zip_source_cmd_t cmd) {
    auto& s = *static_cast<BombStream*>(state);
    switch (cmd) {
        case ZIP_SOURCE_OPEN:
            // Restarting at zero lets libzip read the part again from its start.
            s.at = 0;
            return 0;
        case ZIP_SOURCE_READ: {
            auto* out = static_cast<char*>(data);
            zip_uint64_t n = 0;
            // Fills up to len bytes and returns the count; 0 at the end signals end of data.
            while (n < len && s.at < s.size) {
                char c;
                if (s.at < s.head.size()) {
                    c = s.head[s.at];
                } else if (s.at >= s.size - s.tail.size()) {
                    c = s.tail[s.at - (s.size - s.tail.size())];
                } else {
                    static constexpr char ROW[] = "<row/>";
                    c = ROW[(s.at - s.head.size()) % 6];
                }
                out[n++] = c;
                ++s.at;
            }
            return static_cast<zip_int64_t>(n);
        }
        case ZIP_SOURCE_CLOSE:
            return 0;
        // Reports the uncompressed size, so libzip knows it before it reads.
        case ZIP_SOURCE_STAT: {
            auto* st = static_cast<zip_stat_t*>(data);
            zip_stat_init(st);
            st->size = s.size;
            st->valid |= ZIP_STAT_SIZE;
            return sizeof(zip_stat_t);
        }
        case ZIP_SOURCE_ERROR:
            return 2 * sizeof(int);
        case ZIP_SOURCE_FREE:
            return 0;
        case ZIP_SOURCE_SUPPORTS:
            // Lists the commands handled here; -1 ends the list.
            return zip_source_make_command_bitmap(ZIP_SOURCE_OPEN, ZIP_SOURCE_READ,
                                                  ZIP_SOURCE_CLOSE, ZIP_SOURCE_STAT,
                                                  ZIP_SOURCE_ERROR, ZIP_SOURCE_FREE, -1);
        default:
            return -1;
    }
}

std::string zip_with(const std::vector<ZipPart>& parts, BombStream* bomb,
                     const std::string& bomb_name) {
    zip_error_t error;
    zip_error_init(&error);
    // An empty in-memory buffer that the archive is written into.
    zip_source_t* target = zip_source_buffer_create(nullptr, 0, 0, &error);
    // The extra reference keeps the buffer alive after zip_close, so its bytes can be read back;
    // zip_source_free below releases it.
    zip_source_keep(target);
    // Starts from an empty archive.
    zip_t* archive = zip_open_from_source(target, ZIP_TRUNCATE, &error);
    if (archive == nullptr) throw std::runtime_error("zip_open_from_source");
    for (const ZipPart& part : parts) {
        zip_source_t* source =
            zip_source_buffer(archive, part.content.data(), part.content.size(), 0);
        const zip_int64_t index =
            zip_file_add(archive, part.name.c_str(), source, ZIP_FL_ENC_UTF_8);
        if (index < 0) throw std::runtime_error("zip_file_add " + part.name);
        // Each part is deflated or stored as its flag says.
        zip_set_file_compression(archive, static_cast<zip_uint64_t>(index),
                                 part.deflate ? ZIP_CM_DEFLATE : ZIP_CM_STORE, 0);
    }
    if (bomb != nullptr) {
        zip_source_t* source = zip_source_function(archive, bomb_callback, bomb);
        const zip_int64_t index =
            zip_file_add(archive, bomb_name.c_str(), source, ZIP_FL_ENC_UTF_8);
        // Maximum deflate level, so the long repeated filler compresses to a small entry.
        zip_set_file_compression(archive, static_cast<zip_uint64_t>(index), ZIP_CM_DEFLATE, 9);
    }
    // Only here is the archive written into the target buffer.
    if (zip_close(archive) < 0) throw std::runtime_error("zip_close");
    std::string bytes = read_source(target);
    zip_source_free(target);
    return bytes;
}

constexpr const char* MAIN_NS = "http://schemas.openxmlformats.org/spreadsheetml/2006/main";
constexpr const char* REL_NS =
    "http://schemas.openxmlformats.org/officeDocument/2006/relationships";

}  // namespace

std::string xlsx_bytes(const std::function<void(lxw_workbook*)>& build) {
    // mkstemps keeps the last 5 characters, ".xlsx", and replaces the Xs.
    char path[] = "/tmp/vornel_table_XXXXXX.xlsx";
    const int fd = mkstemps(path, 5);
    if (fd < 0) throw std::runtime_error("mkstemps");
    // Only the unique name is needed; workbook_new opens the path itself.
    close(fd);
    lxw_workbook* workbook = workbook_new(path);
    build(workbook);
    if (workbook_close(workbook) != LXW_NO_ERROR) throw std::runtime_error("workbook_close");
    std::ifstream in(path, std::ios::binary);
    std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    // The file is read fully before removal, so the bytes do not depend on the file.
    std::remove(path);
    return bytes;
}

std::string zip_bytes(const std::vector<ZipPart>& parts) {
    return zip_with(parts, nullptr, "");
}

std::vector<ZipPart> package_parts(const PackageParts& p) {
    std::string workbook =
        std::string("<workbook xmlns=\"") + MAIN_NS + "\" xmlns:r=\"" + REL_NS + "\">";
    // The attributes are spliced in as given.
    if (!p.workbook_pr.empty()) workbook += "<workbookPr " + p.workbook_pr + "/>";
    workbook += "<sheets>";
    std::string rels =
        "<Relationships xmlns=\"http://schemas.openxmlformats.org/package/2006/relationships\">";
    std::vector<ZipPart> parts;
    for (std::size_t i = 0; i < p.sheets.size(); ++i) {
        // Sheets, relationship ids and part names are numbered from 1: the first sheet is rId1 and
        // worksheets/sheet1.xml.
        const std::string n = std::to_string(i + 1);
        workbook += "<sheet name=\"" + p.sheets[i].first + "\" sheetId=\"" + n + "\" r:id=\"rId" +
                    n + "\"/>";
        rels += "<Relationship Id=\"rId" + n +
                "\" "
                "Type=\"http://schemas.openxmlformats.org/officeDocument/2006/relationships/"
                "worksheet\" "
                "Target=\"worksheets/sheet" +
                n + ".xml\"/>";
        // Each sheet's markup is wrapped in a worksheet element with the main namespace.
        parts.push_back(
            {"xl/worksheets/sheet" + n + ".xml", std::string("<worksheet xmlns=\"") + MAIN_NS +
                                                     "\">" + p.sheets[i].second + "</worksheet>"});
    }
    workbook += "</sheets></workbook>";
    // Shared strings and styles get a part and a relationship only when given.
    if (!p.shared_strings.empty()) {
        rels +=
            "<Relationship Id=\"rIdS\" "
            "Type=\"http://schemas.openxmlformats.org/officeDocument/2006/relationships/"
            "sharedStrings\" Target=\"sharedStrings.xml\"/>";
        parts.push_back({"xl/sharedStrings.xml", std::string("<sst xmlns=\"") + MAIN_NS + "\">" +
                                                     p.shared_strings + "</sst>"});
    }
    if (!p.styles.empty()) {
        rels +=
            "<Relationship Id=\"rIdT\" "
            "Type=\"http://schemas.openxmlformats.org/officeDocument/2006/relationships/styles\" "
            "Target=\"styles.xml\"/>";
        parts.push_back({"xl/styles.xml", std::string("<styleSheet xmlns=\"") + MAIN_NS + "\">" +
                                              p.styles + "</styleSheet>"});
    }
    rels += "</Relationships>";
    // The fixed parts go in front in this order, before the sheets and the optional parts; the
    // content-types part is an empty Types element.
    parts.insert(
        parts.begin(),
        {{"[Content_Types].xml",
          "<Types xmlns=\"http://schemas.openxmlformats.org/package/2006/content-types\"/>"},
         {"_rels/.rels",
          "<Relationships xmlns=\"http://schemas.openxmlformats.org/package/2006/relationships\">"
          "<Relationship Id=\"rId1\" "
          "Type=\"http://schemas.openxmlformats.org/officeDocument/2006/relationships/"
          "officeDocument\" Target=\"xl/workbook.xml\"/>"
          "</Relationships>"},
         {"xl/workbook.xml", workbook},
         {"xl/_rels/workbook.xml.rels", rels}});
    return parts;
}

std::string package_bytes(const PackageParts& parts) {
    return zip_bytes(package_parts(parts));
}

// A one-sheet package whose worksheet is the generated part of `inflated` bytes.
std::string zip_bomb(std::uint64_t inflated) {
    PackageParts p;
    p.sheets = {{"Sheet1", ""}};
    std::vector<ZipPart> parts = package_parts(p);
    // The empty placeholder worksheet is removed so the generated part is the only
    // xl/worksheets/sheet1.xml.
    std::erase_if(parts,
                  [](const ZipPart& part) { return part.name == "xl/worksheets/sheet1.xml"; });
    BombStream bomb;
    bomb.size = inflated;
    return zip_with(parts, &bomb, "xl/worksheets/sheet1.xml");
}

// Writes the value little-endian, as ZIP stores integers: 0x12345678 becomes bytes 78 56 34 12.
// The caller must keep at + 4 within the string.
void patch_u32(std::string& bytes, std::size_t at, std::uint32_t value) {
    for (int i = 0; i < 4; ++i) bytes[at + i] = static_cast<char>((value >> (8 * i)) & 0xFF);
}

}  // namespace vornel::testing
