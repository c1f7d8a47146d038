// Checks both fuzz targets make on an import's answer.
#pragma once

#include "assistant/data_entry/table_import.h"
#include "core/json.h"
#include "core/text.h"

// Traps directly rather than using assert, so the check also holds in builds that define NDEBUG,
// and the fuzzer records a crash.
inline void check(bool condition) {
    if (!condition) __builtin_trap();
}

// A failure needs only a non-empty, valid UTF-8 message; none of its other fields are looked at.
inline void check_answer(const vornel::assistant::data_entry::ParsedTableFile& r) {
    namespace de = vornel::assistant::data_entry;
    if (!r.ok) {
        check(!r.message.empty());
        check(vornel::core::is_valid_utf8(r.message));
        return;
    }
    // A successful answer has from one up to TABLE_ROWS_RETURNED rows, and row_count matches the
    // number of rows returned.
    check(r.row_count == r.rows.size());
    check(r.row_count >= 1 && r.row_count <= de::TABLE_ROWS_RETURNED);
    check(r.headers.size() <= de::TABLE_CELLS_PER_ROW);
    for (const auto& row : r.rows) {
        check(!row.empty() && row.size() <= de::TABLE_CELLS_PER_ROW);
        bool blank = true;
        for (const std::string& cell : row) {
            check(vornel::core::is_valid_utf8(cell));
            // Cells come back already stripped of surrounding whitespace.
            check(vornel::core::strip(cell) == cell);
            blank = blank && cell.empty();
        }
        // No returned row may consist only of empty cells.
        check(!blank);
    }
    // The answer's JSON text is within the import's bound, whatever the file.
    const std::string text = vornel::core::dumps(r.to_json());
    // The serialized reply is non-empty and within TABLE_REPLY_MAX_BYTES, whatever the input file.
    check(!text.empty() && text.size() <= de::TABLE_REPLY_MAX_BYTES);
}
