// Two text operations of the assistant's data entry around the table parsing: a line of
// names followed by an address becomes a names line and an address line, and the name cells
// of plain table rows (field id or label to text) are laid out on one line.
// Pure text work: any thread may call them.
#pragma once

#include "core/json.h"

#include <string>
#include <string_view>

namespace vornel::recognition {

// Two to four ideographs before 省 (province).
inline constexpr std::string_view INLINE_PROVINCE_PATTERN = "[\\x{4e00}-\\x{9fa5}]{2,4}省";
// Two to six ideographs before 市 (city), 区 (district) or 县 (county).
inline constexpr std::string_view INLINE_CITY_PATTERN = "[\\x{4e00}-\\x{9fa5}]{2,6}(?:市|区|县)";
// What is stripped from both ends of the names before the address.
inline constexpr std::string_view INLINE_NAMES_TRIM_CHARS = " \t,，、;；";

// The trimmed, non-blank lines of the text, each line of names followed by an address
// (a province, else a city, district or county) split into the names line and the address
// line, joined with LF.
std::string _split_inline_name_address(std::string_view text);

// Lays out, in place, the name cells of each record of `rows` (keyed by the field's id, else
// its label) with _format_name_cell; returns `rows`. Rows or fields that are not lists leave
// the rows untouched.
core::Json& _normalize_ocr_table_names(core::Json& rows, const core::Json& fields);

}  // namespace vornel::recognition
