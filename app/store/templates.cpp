// The template store: lists, saves and deletes the rows of table templates.
#include "store/database.h"

#include "store/sqlite_detail.h"

#include "core/json.h"
#include "core/pyvalue.h"

#include <cstdio>
#include <random>
#include <string_view>

namespace vornel::store {

namespace {

using detail::Statement;
using detail::WriteTransaction;

// Storage order made explicit: REPLACE gives a saved template a new rowid, so the template
// saved last lists last.
constexpr const char* SELECT_TEMPLATES = "SELECT * FROM templates ORDER BY rowid";
// The id's text form as the templates' readers compare it: SQLite's text of a number is the
// same as the program's ("7", "1.5"), and a missing id reads "None".
constexpr const char* SELECT_TEMPLATE_BY_TEXT_ID =
    "SELECT * FROM templates WHERE CAST(id AS TEXT) = ?1 OR (id IS NULL AND ?1 = 'None') "
    "ORDER BY rowid LIMIT 1";
constexpr const char* SELECT_OFFSETS = "SELECT offset_x, offset_y FROM templates WHERE id = ?";
constexpr const char* SELECT_ID_TAKEN = "SELECT 1 FROM templates WHERE id = ?";
constexpr const char* REPLACE_TEMPLATE =
    "REPLACE INTO templates (id, name, bg_color, text_color, fields, width_cm, height_cm, "
    "direction, font_family, font_size, offset_x, offset_y, bg_image, printer, orientation, "
    "paper_id, array_base, array_settings) "
    "VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?)";
constexpr const char* DELETE_TEMPLATE = "DELETE FROM templates WHERE id = ?";

constexpr const char* REQUIRED_KEYS[] = {"name", "bg_color", "text_color"};

struct ColumnDefault {
    const char* column;
    Json value;
};

// The columns after `fields` in the replace statement's order, up to the offsets, and
// after them; a key that is absent from the record takes the default.
const ColumnDefault SIZE_AND_FONT_DEFAULTS[] = {
    {"width_cm", 125.0},       {"height_cm", 360.0},
    {"direction", "vertical"}, {"font_family", "'KaiTi', '楷体', serif"},
    {"font_size", 26},
};
const ColumnDefault PRINT_DEFAULTS[] = {
    {"bg_image", ""}, {"printer", ""},    {"orientation", "portrait"},
    {"paper_id", 0},  {"array_base", ""}, {"array_settings", ""},
};

// "custom_" and the first 8 characters of a random version-4 UUID's text: 8 lower-case
// hexadecimal digits, all of them random bits.
std::string new_template_id() {
    thread_local std::mt19937 random{std::random_device{}()};
    char digits[9];
    std::snprintf(digits, sizeof digits, "%08x", static_cast<unsigned>(random()));
    return std::string("custom_") + digits;
}

// A stored fields value decoded to its list. Text wrapped as JSON text is unwrapped as
// often as it was wrapped; anything that is not a list in the end is an empty list.
Json decode_fields(const Json& stored) {
    if (!core::truthy(stored) || !stored.is_string()) return Json::array();
    Json value;
    if (!core::try_loads(stored.get_ref<const std::string&>(), value)) return Json::array();
    while (value.is_string()) {
        Json inner;
        if (!core::try_loads(value.get_ref<const std::string&>(), inner)) return Json::array();
        value = std::move(inner);
    }
    return value.is_array() ? value : Json::array();
}

// The field list a save stores: text is decoded once (an empty list when that fails);
// any other value is stored as it is.
Json fields_to_store(const Json& data) {
    auto it = data.find("fields");
    if (it == data.end()) return Json::array();
    if (!it->is_string()) return *it;
    Json decoded;
    return core::try_loads(it->get_ref<const std::string&>(), decoded) ? decoded : Json::array();
}

const Json* member(const Json& data, const char* key) {
    auto it = data.find(key);
    return it == data.end() ? nullptr : &*it;
}

bool absent_or_null(const Json* value) {
    return value == nullptr || value->is_null();
}

}  // namespace

namespace {

// The current row of a template select, its fields decoded.
Json template_row(Statement& select) {
    // Counted per row: a column added since the statement was prepared shows up once
    // SQLite has prepared it again.
    const int columns = select.column_count();
    Json record = Json::object();
    for (int col = 0; col < columns; ++col) {
        const char* name = sqlite3_column_name(select.handle(), col);
        record[name] = select.column(col);
    }
    if (record.contains("fields")) record["fields"] = decode_fields(record["fields"]);
    return record;
}

}  // namespace

Json DatabaseCore::get_templates() {
    std::lock_guard<std::recursive_mutex> hold(lock_);
    Connection& c = conn();
    Statement select(c, SELECT_TEMPLATES);
    Json templates = Json::array();
    while (select.step()) templates.push_back(template_row(select));
    return templates;
}

Json DatabaseCore::get_template_by_text_id(std::string_view id) {
    std::lock_guard<std::recursive_mutex> hold(lock_);
    Connection& c = conn();
    Statement select(c, SELECT_TEMPLATE_BY_TEXT_ID);
    select.bind_text(1, id);
    return select.step() ? template_row(select) : Json();
}

Json DatabaseCore::save_template(const Json& data) {
    if (!data.is_object()) {
        throw StoreError("AttributeError", std::string("'") + detail::type_name(data) +
                                               "' object has no attribute 'get'");
    }
    for (const char* key : REQUIRED_KEYS) {
        if (!data.contains(key)) throw StoreError("KeyError", std::string("'") + key + "'");
    }
    const Json* given_id = member(data, "id");
    const bool has_id = given_id && core::truthy(*given_id);
    const std::string fields = core::dumps(fields_to_store(data));
    const Json* offset_x = member(data, "offset_x");
    const Json* offset_y = member(data, "offset_y");

    std::lock_guard<std::recursive_mutex> hold(lock_);
    Connection& c = conn();
    WriteTransaction tx(c);

    Json id = has_id ? *given_id : Json();
    if (!has_id) {
        // A drawn id that is already stored would replace that template: draw again.
        for (;;) {
            id = new_template_id();
            Statement taken(c, SELECT_ID_TAKEN);
            taken.bind(1, id);
            if (!taken.step()) break;
        }
    }

    Json fallback_x = 0;
    Json fallback_y = 0;
    if (absent_or_null(offset_x) || absent_or_null(offset_y)) {
        Statement select(c, SELECT_OFFSETS);
        select.bind(1, id);
        if (select.step()) {
            Json x = select.column(0);
            Json y = select.column(1);
            if (core::truthy(x)) fallback_x = std::move(x);
            if (core::truthy(y)) fallback_y = std::move(y);
        }
    }

    Statement replace(c, REPLACE_TEMPLATE);
    int index = 1;
    replace.bind(index++, id);
    for (const char* key : REQUIRED_KEYS) replace.bind(index++, data.at(key));
    replace.bind_text(index++, fields);
    for (const auto& column : SIZE_AND_FONT_DEFAULTS) {
        const Json* value = member(data, column.column);
        replace.bind(index++, value ? *value : column.value);
    }
    replace.bind(index++, absent_or_null(offset_x) ? fallback_x : *offset_x);
    replace.bind(index++, absent_or_null(offset_y) ? fallback_y : *offset_y);
    for (const auto& column : PRINT_DEFAULTS) {
        const Json* value = member(data, column.column);
        replace.bind(index++, value ? *value : column.value);
    }
    tx.begin();
    replace.run();
    tx.commit();
    return id;
}

bool DatabaseCore::delete_template(const Json& t_id) {
    std::lock_guard<std::recursive_mutex> hold(lock_);
    Connection& c = conn();
    WriteTransaction tx(c);
    Statement del(c, DELETE_TEMPLATE);
    del.bind(1, t_id);
    tx.begin();
    del.run();
    tx.commit();
    return true;
}

}  // namespace vornel::store
