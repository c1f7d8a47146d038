// The row parser: one block of recognised, typed or pasted text and the fields of one
// tablet template become a RecognitionTable, the template's editable fields as columns and
// one row per person or household found in the text (name, address, phone, the template's
// checkbox fields and other fields given by their labels).
//
// A pure function of its arguments and the word tables: calls may run on several threads at
// once. No text makes it fail; lines it cannot place are dropped.
#pragma once

#include "core/json.h"

#include <array>
#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

namespace vornel::recognition {

// At most this many rows are returned.
inline constexpr std::size_t MAX_RECOGNITION_ROWS = 500;

// The only warning a row can carry: its house number is written without digits.
inline constexpr std::string_view HOUSE_NUMBER_WARNING = "门牌号可能识别不清";

// One row: `values` maps a field's key (see field_key) to the text of that field's cell.
struct RecognitionRow {
    core::Json values = core::Json::object();
    std::string name;
    std::string address;
    std::string phone;
    std::vector<std::string> warnings;

    // {"values", "name", "address", "phone", "warnings"}, in this order.
    core::Json to_json() const;
};

struct RecognitionTable {
    core::Json columns = core::Json::array();  // {"id", "label", "isCheckbox"} per editable field
    std::vector<RecognitionRow> rows;          // at most MAX_RECOGNITION_ROWS
    std::size_t count = 0;                     // rows.size()
    std::vector<std::string> ignored;          // lines the clean-up set aside as noise
    int quality = 0;                           // 0 to 100

    // {"columns", "rows", "count", "ignored", "quality"}, in this order.
    core::Json to_json() const;
};

// `text` is the recognised text; `fields` the template's list of field records (anything
// else counts as no fields). Text that is not valid UTF-8 is read with U+FFFD for the bad
// bytes.
RecognitionTable _ocr_parse_rows(std::string_view text, const core::Json& fields);

}  // namespace vornel::recognition
