// Table files for the import's tests and benchmark, made in memory: workbooks written by
// libxlsxwriter, packages zipped part by part with libzip (for forms libxlsxwriter never
// writes), and a real zip bomb. Test-only: the program never links this.
#pragma once

#include <xlsxwriter.h>

#include <cstdint>
#include <functional>
#include <string>
#include <utility>
#include <vector>

namespace vornel::testing {

// The bytes of a workbook that `build` fills (it adds sheets and writes cells; the workbook is
// closed and its file read back and removed here).
std::string xlsx_bytes(const std::function<void(lxw_workbook*)>& build);

struct ZipPart {
    std::string name;
    std::string content;
    bool deflate = true;
};

// A zip archive of the parts, in order.
std::string zip_bytes(const std::vector<ZipPart>& parts);

// A minimal workbook package around worksheet XML (sheetData and all, without the worksheet
// element), with optional shared strings (the sst element's content), styles (the styleSheet
// element's content) and workbookPr attributes.
struct PackageParts {
    std::vector<std::pair<std::string, std::string>> sheets{};  // title, sheet XML content
    std::string shared_strings{};                               // empty: no part
    std::string styles{};                                       // empty: no part
    std::string workbook_pr{};                                  // attributes, e.g. date1904="1"
};
std::string package_bytes(const PackageParts& parts);
std::vector<ZipPart> package_parts(const PackageParts& parts);

// A package whose only worksheet inflates to `inflated` bytes of repeated empty rows,
// compressed by deflate at its best level.
std::string zip_bomb(std::uint64_t inflated);

// The 32-bit little-endian value at `at` replaced (for headers that lie).
void patch_u32(std::string& bytes, std::size_t at, std::uint32_t value);

}  // namespace vornel::testing
