/*
 * Turns text into a row table: a text rebuilt from the blocks replaces the given one when it has
 * at least as many lines, the row parser builds the rows, and then each row's name-field cells
 * that hold several names or lines are rewritten with one display name per line.
 */
#include "recognition/recognition_table.h"

#include "core/pyvalue.h"
#include "core/text.h"
#include "recognition/block_layout.h"
#include "recognition/field_roles.h"
#include "recognition/name_display.h"
#include "recognition/names.h"
#include "recognition/ocr_text.h"

#include <vector>

namespace vornel::recognition {

namespace {

// A name cell keeps only split names of this many characters.
constexpr std::size_t MIN_CELL_NAME_LENGTH = 2;
constexpr std::size_t MAX_CELL_NAME_LENGTH = 4;

// The pointers point into fields, so they are valid only while fields lives; a non-array gives no
// fields.
std::vector<const core::Json*> name_fields(const core::Json& fields) {
    std::vector<const core::Json*> out;
    if (!fields.is_array()) return out;
    for (const core::Json& field : fields) {
        if (field.is_object() && _ocr_field_role(field) == ROLE_NAME) out.push_back(&field);
    }
    return out;
}

std::string display_lines(const std::vector<std::string>& names) {
    std::vector<std::string> shown;
    shown.reserve(names.size());
    for (const std::string& name : names) shown.push_back(_recognition_display_name(name));
    return core::join(shown, "\n");
}

// The new text of a name cell, or nothing when the cell stays as it is.
std::optional<std::string> laid_out_name_cell(const core::Json& cell) {
    const std::string trimmed = core::strip(core::text_or_empty(cell));
    if (trimmed.empty()) return std::nullopt;
    // A multi-line cell keeps every non-blank line, whatever its length; "\r" becomes "\n" first,
    // so the empty line that "\r\n" leaves behind is dropped.
    if (trimmed.find_first_of("\r\n") != std::string::npos) {
        std::vector<std::string> lines;
        for (std::string& line : core::splitlines(core::replace(trimmed, "\r", "\n"))) {
            if (!core::strip(line).empty()) lines.push_back(std::move(line));
        }
        return display_lines(lines);
    }
    std::vector<std::string> names;
    for (std::string& name : _ocr_split_names(trimmed)) {
        const std::size_t n = core::length(name);
        if (n >= MIN_CELL_NAME_LENGTH && n <= MAX_CELL_NAME_LENGTH)
            names.push_back(std::move(name));
    }
    // One name or none leaves the cell untouched, so a lone "张三" is never reformatted.
    if (names.size() <= 1) return std::nullopt;
    return display_lines(names);
}

}  // namespace

namespace detail {

void lay_out_name_cells(RecognitionTable& table, const core::Json& fields) {
    const std::vector<const core::Json*> names = name_fields(fields);
    for (RecognitionRow& row : table.rows) {
        // The values are moved out and moved back at the end of the row; values that are not an
        // object, or are empty, end up as an empty object.
        core::Json values = row.values.is_object() && !row.values.empty() ? std::move(row.values)
                                                                          : core::Json::object();
        for (const core::Json* field : names) {
            const core::Json& id = field_get(*field, "id");
            // A field with a falsy id names no cell and is skipped.
            if (!core::truthy(id)) continue;
            const auto cell = values.find(field_key(id));
            if (cell == values.end()) continue;
            if (std::optional<std::string> laid_out = laid_out_name_cell(*cell)) {
                *cell = std::move(*laid_out);
            }
        }
        row.values = std::move(values);
    }
}

}  // namespace detail

RecognitionTable _recognition_table(std::string_view text, const core::Json& fields,
                                    const core::Json& blocks) {
    const std::string rebuilt = _ocr_blocks_to_text(blocks);
    // Ties go to the rebuilt text: with 4 rebuilt lines and 4 given lines, the rebuilt text is
    // used; with 3 rebuilt lines, the given text is.
    const bool use_rebuilt =
        !rebuilt.empty() && core::splitlines(rebuilt).size() >= core::splitlines(text).size();
    RecognitionTable table =
        _ocr_parse_rows(use_rebuilt ? std::string_view(rebuilt) : text, fields);

    detail::lay_out_name_cells(table, fields);
    return table;
}

}  // namespace vornel::recognition
