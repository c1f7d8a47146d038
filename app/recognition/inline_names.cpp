#include "recognition/inline_names.h"

#include "core/pyvalue.h"
#include "core/regex.h"
#include "core/text.h"
#include "recognition/field_roles.h"
#include "recognition/name_display.h"
#include "recognition/ocr_text.h"

#include <optional>
#include <vector>

namespace vornel::recognition {

namespace {

const core::Regex& province_regex() {
    static const core::Regex re(INLINE_PROVINCE_PATTERN);
    return re;
}

const core::Regex& city_regex() {
    static const core::Regex re(INLINE_CITY_PATTERN);
    return re;
}

// The names part and the address part of a line, when it holds both.
std::optional<std::pair<std::string, std::string>> names_then_address(const std::string& line) {
    // A line with a province never tries the city pattern, even when the province match
    // cannot be used.
    std::optional<core::Match> match = province_regex().search(line);
    if (!match) match = city_regex().search(line);
    if (!match || match->start() <= 0) return std::nullopt;
    std::string names = core::strip(core::slice(line, 0, match->start()), INLINE_NAMES_TRIM_CHARS);
    std::string address = core::strip(core::slice(line, match->start()));
    if (names.empty() || address.empty()) return std::nullopt;
    return std::make_pair(std::move(names), std::move(address));
}

// The key of the row that holds the field's cell: its id, else its label; nothing when the
// row has neither.
std::optional<std::string> cell_key(const core::Json& row, const core::Json& field) {
    for (const char* name : {"id", "label"}) {
        const core::Json& key = field_get(field, name);
        if (key.is_null()) continue;
        std::string text = field_key(key);
        if (row.contains(text)) return text;
    }
    return std::nullopt;
}

// Text arrives decoded; a stray invalid byte is read as U+FFFD so that no pattern fails.
std::string readable(std::string_view text) {
    return core::is_valid_utf8(text) ? std::string(text) : core::decode_lossy(text);
}

}  // namespace

std::string _split_inline_name_address(std::string_view text) {
    std::vector<std::string> out;
    for (const std::string& raw : core::split(core::replace(readable(text), "\r", ""), "\n")) {
        std::string line = core::strip(raw);
        if (line.empty()) continue;
        if (auto parts = names_then_address(line)) {
            out.push_back(std::move(parts->first));
            out.push_back(std::move(parts->second));
        } else {
            out.push_back(std::move(line));
        }
    }
    return core::join(out, "\n");
}

core::Json& _normalize_ocr_table_names(core::Json& rows, const core::Json& fields) {
    if (!rows.is_array() || !fields.is_array()) return rows;
    std::vector<const core::Json*> name_fields;
    for (const core::Json& field : fields) {
        if (field.is_object() && _ocr_field_role(field) == ROLE_NAME) name_fields.push_back(&field);
    }
    if (name_fields.empty()) return rows;
    for (core::Json& row : rows) {
        if (!row.is_object()) continue;
        for (const core::Json* field : name_fields) {
            const std::optional<std::string> key = cell_key(row, *field);
            if (!key) continue;
            const std::string cell = readable(core::text_or_empty(row[*key]));
            if (core::strip(cell).empty()) continue;
            row[*key] = _format_name_cell(cell);
        }
    }
    return rows;
}

}  // namespace vornel::recognition
