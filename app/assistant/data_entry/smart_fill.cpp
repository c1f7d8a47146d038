/*
 * Turns pasted free text into field values for one stored template. assistant_mobile_text trims
 * the text, takes the template's fields (or a name and an address text field when it has none) and
 * reads the text two ways: with the recognition table parser, and through _assistant_text_rows,
 * which runs the people parser on the field labels and maps its label-keyed rows back to field
 * ids. It then merges the two sets of rows, tries the structured-field parser only when the first
 * row is still empty, and reports the first row as values along with all rows, their count, the
 * table's columns and a message.
 */
#include "assistant/data_entry/smart_fill.h"

#include "assistant/data_entry/people.h"
#include "assistant/data_entry/structured_fields.h"
#include "assistant/data_entry/text_work.h"
#include "core/pyvalue.h"
#include "core/text.h"
#include "recognition/address.h"
#include "recognition/field_roles.h"
#include "recognition/recognition_table.h"

#include <algorithm>
#include <map>
#include <vector>

namespace vornel::assistant::data_entry {

using core::Json;
using core::member;
using detail::text_arg;

namespace {

// One checkbox field of the template and the words that switch it on.
struct ToggleTokens {
    // Points into the template's fields array, so it is valid only while that Json lives.
    const Json* field;
    std::vector<std::string> tokens;
};

// The fields of a template as a list, or nothing when it has none.
const Json* fields_of(const Json& stored) {
    const Json& fields = member(stored, "fields");
    if (!fields.is_array() || fields.empty()) return nullptr;
    return &fields;
}

bool is_checkbox(const Json& field) {
    return core::truthy(member(field, "isCheckbox"));
}

std::vector<ToggleTokens> toggle_tokens(const Json& fields) {
    std::vector<ToggleTokens> toggles;
    for (const Json& field : fields) {
        if (!field.is_object() || !is_checkbox(field)) continue;
        const std::string label = core::strip(text_arg(member(field, "label")));
        const std::string fallback = core::strip(text_arg(member(field, "default")));
        std::vector<std::string> tokens{label, fallback};
        // When the label and default run together contain a trigger word, the household tokens can
        // also switch this box on.
        if (detail::contains_any(label + fallback, HOUSEHOLD_TRIGGER_WORDS)) {
            tokens.insert(tokens.end(), HOUSEHOLD_TOKENS.begin(), HOUSEHOLD_TOKENS.end());
        }
        // Blank labels or defaults are dropped so they add no token.
        std::erase_if(tokens, [](const std::string& token) { return token.empty(); });
        toggles.push_back(ToggleTokens{&field, std::move(tokens)});
    }
    return toggles;
}

// The value a switched-on checkbox gets: its default, else its label, else "1".
std::string toggle_value(const Json& field) {
    // truthy is tested rather than presence, so an empty default falls through to the label.
    if (core::truthy(member(field, "default"))) return core::to_str(member(field, "default"));
    if (core::truthy(member(field, "label"))) return core::to_str(member(field, "label"));
    return "1";
}

// The raw rows of the people parser's reply: label to value maps.
std::vector<Json> raw_rows_of(const std::optional<Json>& reply) {
    std::vector<Json> raw;
    if (!reply || !reply->is_object()) return raw;
    const Json& action = member(*reply, "action");
    const Json& args = member(*reply, "args");
    // A fill reply gives one row, and a non-object values becomes an empty row that yields nothing
    // later; a batch reply keeps only its object rows; any other action gives no rows.
    if (action == "fill_fields") {
        const Json& values = member(args, "values");
        raw.push_back(values.is_object() ? values : Json::object());
    } else if (action == "add_batch_rows") {
        const Json& rows = member(args, "rows");
        if (rows.is_array()) {
            for (const Json& row : rows) {
                if (row.is_object()) raw.push_back(row);
            }
        }
    }
    return raw;
}

// A cell is blank when it is missing or its text, trimmed, is empty.
bool blank_cell(const Json& row, const std::string& key) {
    const Json& value = member(row, key);
    return core::strip(text_arg(value)).empty();
}

SmartFillResult failure(std::string_view message) {
    SmartFillResult result;
    result.ok = false;
    result.message = std::string(message);
    return result;
}

std::string many_rows_message(std::size_t count) {
    // Each "%d" in the message becomes the count, so 3 rows give "3".
    return core::replace(SMART_FILL_MANY_MESSAGE, "%d", std::to_string(count));
}

}  // namespace

Json find_stored_template(const TemplateListing& templates, const Json& template_id) {
    const std::string wanted = core::text_or_empty(template_id);
    // The listing is fetched on every call; the first template whose id text equals the wanted one
    // wins, and a listing that is not an array gives nullptr.
    const Json all = templates();
    if (!all.is_array()) return nullptr;
    for (const Json& stored : all) {
        if (core::text_or_empty(member(stored, "id")) == wanted) return stored;
    }
    return nullptr;
}

Json default_text_fields() {
    return Json::array({Json{{"id", "name"}, {"label", "姓名"}, {"type", "text"}},
                        Json{{"id", "address"}, {"label", "地址"}, {"type", "text"}}});
}

Json _assistant_text_rows(const TemplateListing& templates, const Json& text,
                          const Json& template_id, NameLayoutSlot* pending) {
    Json rows = Json::array();
    const Json stored = find_stored_template(templates, template_id);
    const Json* fields = fields_of(stored);
    // A missing template or one with no fields gives no rows.
    if (fields == nullptr) return rows;

    // Labels of the fields that can take a name or an address; entries that are no field
    // record cannot take anything and are left out.
    Json labels = Json::array();
    for (const Json& field : *fields) {
        // Checkbox and image fields are kept out so the people parser can put no name or address
        // into them.
        if (!field.is_object() || is_checkbox(field) || member(field, "type") == "image") continue;
        labels.push_back(text_arg(member(field, "label")));
    }
    const std::vector<Json> raw_rows =
        raw_rows_of(_assistant_parse_people(text, Json{{"fields", labels}}, pending));
    if (raw_rows.empty()) return rows;

    // On a repeated label or id the later field overwrites the earlier one, so the last one wins.
    std::map<std::string, const Json*> by_label;
    std::map<std::string, const Json*> by_id;
    for (const Json& field : *fields) {
        if (!field.is_object()) continue;
        by_label[text_arg(member(field, "label"))] = &field;
        by_id[text_arg(member(field, "id"))] = &field;
    }
    const std::vector<ToggleTokens> toggles = toggle_tokens(*fields);
    const std::string whole_text = text_arg(text);

    for (const Json& raw : raw_rows) {
        Json values = Json::object();
        for (const auto& [key, value] : raw.items()) {
            const Json* field = nullptr;
            // A key is matched as a label first and then as an id; keys matching neither, and
            // cells that are blank once trimmed, are dropped.
            if (auto it = by_label.find(key); it != by_label.end()) {
                field = it->second;
            } else if (auto id = by_id.find(key); id != by_id.end()) {
                field = id->second;
            }
            if (field == nullptr) continue;
            std::string cell = core::strip(text_arg(value));
            if (cell.empty()) continue;
            values[text_arg(member(*field, "id"))] = std::move(cell);
        }
        // A token anywhere in the whole text switches the box on in every row, and it overwrites
        // any value the parser gave that field.
        for (const ToggleTokens& toggle : toggles) {
            const bool on = std::any_of(
                toggle.tokens.begin(), toggle.tokens.end(),
                [&](const std::string& token) { return core::contains(whole_text, token); });
            if (on) values[text_arg(member(*toggle.field, "id"))] = toggle_value(*toggle.field);
        }
        // Each token is removed from address cells so checkbox words don't end up in the address;
        // what remains is trimmed and passed through place correction.
        for (const Json& field : *fields) {
            if (!field.is_object() || recognition::_ocr_field_role(field) != "address") continue;
            const std::string id = text_arg(member(field, "id"));
            if (!values.contains(id)) continue;
            std::string address = text_arg(values[id]);
            for (const ToggleTokens& toggle : toggles) {
                for (const std::string& token : toggle.tokens) {
                    address = core::replace(address, token, "");
                }
            }
            address = core::strip(address, ADDRESS_TRIM_CHARS);
            values[id] = recognition::_ocr_correct_place(address);
        }
        // Rows left with no value are dropped, so an empty people reply gives no rows.
        if (!values.empty()) rows.push_back(std::move(values));
    }
    return rows;
}

Json SmartFillResult::to_json() const {
    // A failure carries no columns; a success adds them.
    if (!ok) {
        return Json{{"ok", false},
                    {"message", message},
                    {"values", values},
                    {"rows", rows},
                    {"count", count}};
    }
    return Json{{"ok", true},     {"values", values},   {"rows", rows},
                {"count", count}, {"columns", columns}, {"message", message}};
}

SmartFillResult assistant_mobile_text(const TemplateListing& templates, const Json& text,
                                      const Json& template_id, NameLayoutSlot* pending) {
    const std::string trimmed = core::strip(text_arg(text));
    // Empty or all-blank text fails before the template store is touched.
    if (trimmed.empty()) return failure(SMART_FILL_EMPTY_MESSAGE);

    Json stored;
    try {
        stored = find_stored_template(templates, template_id);
    } catch (...) {
        // Only this lookup is guarded: without the store the default fields serve.
        stored = nullptr;
    }
    const Json* own_fields = fields_of(stored);
    const Json fields = own_fields != nullptr ? *own_fields : default_text_fields();

    const recognition::RecognitionTable table = recognition::_recognition_table(trimmed, fields);
    Json table_rows = Json::array();
    for (const recognition::RecognitionRow& row : table.rows) {
        // Non-object row values become empty objects, so there is still one entry per table row.
        table_rows.push_back(row.values.is_object() ? row.values : Json::object());
    }
    // Gets the trimmed text and the same id, so the template is looked up a second time inside.
    Json text_rows = _assistant_text_rows(templates, Json(trimmed), template_id, pending);

    // When one side is empty the other is used. With exactly one row on each side, the table row
    // wins and the text row fills only its blank cells: {name:"A", address:""} with {address:"X"}
    // gives {name:"A", address:"X"}. Several rows on either side keep the table rows.
    Json rows;
    if (text_rows.empty()) {
        rows = std::move(table_rows);
    } else if (table_rows.empty()) {
        rows = std::move(text_rows);
    } else if (table_rows.size() == 1 && text_rows.size() == 1) {
        Json row = std::move(table_rows[0]);
        for (const auto& [key, value] : text_rows[0].items()) {
            if (blank_cell(row, key)) row[key] = value;
        }
        rows = Json::array({std::move(row)});
    } else {
        rows = std::move(table_rows);
    }

    // Can be an empty object when the first merged row came from an empty table row.
    Json values = rows.empty() ? Json::object() : rows[0];
    // This is the last resort. The structured-field parser's label keys are mapped to field ids,
    // unknown labels are kept as they are, and blank values are skipped.
    if (values.empty()) {
        Json labels = Json::array();
        std::map<std::string, std::string> id_of_label;
        for (const Json& field : fields) {
            if (!field.is_object()) continue;
            const std::string label = text_arg(member(field, "label"));
            labels.push_back(label);
            id_of_label[label] = text_arg(member(field, "id"));
        }
        const std::optional<Json> reply =
            _assistant_structured_fields(Json(trimmed), Json{{"fields", labels}});
        if (reply && member(*reply, "action") == "fill_fields") {
            Json found = Json::object();
            const Json& given = member(member(*reply, "args"), "values");
            if (given.is_object()) {
                for (const auto& [label, value] : given.items()) {
                    if (core::strip(text_arg(value)).empty()) continue;
                    const auto it = id_of_label.find(label);
                    found[it != id_of_label.end() ? it->second : label] = value;
                }
            }
            if (!found.empty()) {
                values = found;
                // Replaces every earlier row, so the result is the single found row.
                rows = Json::array({std::move(found)});
            }
        }
    }

    // Fails only when the first row is still empty, even if later rows hold values.
    if (values.empty()) return failure(SMART_FILL_NOTHING_MESSAGE);
    SmartFillResult result;
    result.ok = true;
    // The count is the number of rows, and more than one row selects the many-rows message.
    result.count = static_cast<std::int64_t>(rows.size());
    result.values = std::move(values);
    result.rows = std::move(rows);
    // The table's columns are reported even when the rows came from the text or structured parser.
    result.columns = table.columns.is_array() ? table.columns : Json::array();
    result.message = result.count > 1 ? many_rows_message(static_cast<std::size_t>(result.count))
                                      : std::string(SMART_FILL_ONE_MESSAGE);
    return result;
}

}  // namespace vornel::assistant::data_entry
