/*
 * Reads pasted or recognised text as a table of the current template and answers with a batch or
 * fill reply. parse_table strips the text, refuses texts that ask about recognition, removes the
 * first batch-prefix match, and runs the local table parser with the fields from
 * _assistant_recognition_fields. The rows count only when some row has a non-blank address cell.
 * Several rows give a batch reply. A single row gives a fill reply, split into batch rows when 批量
 * was asked and the name cell has several lines, or carrying the name-layout question and its
 * suggestions. _assistant_parse_paste_rows falls back to the people parser when no table is read.
 */
#include "assistant/data_entry/recognition_replies.h"

#include "assistant/data_entry/people.h"
#include "assistant/data_entry/text_work.h"
#include "core/pyvalue.h"
#include "core/regex.h"
#include "core/text.h"
#include "recognition/field_roles.h"
#include "recognition/name_display.h"
#include "recognition/names.h"
#include "recognition/ocr_text.h"
#include "recognition/recognition_table.h"

#include <array>
#include <utility>

namespace vornel::assistant::data_entry {

namespace {

using core::Json;

// Phrases of a text that asks whether recognition works: the text is no data.
constexpr std::array<std::string_view, 6> QUESTION_PHRASES = {"怎么识别", "如何识别", "能不能识别",
                                                              "能识别吗", "识别吗",   "识别一下"};
// Found anywhere in the stripped text, this word asks for a one-record table to be split by names
// into batch rows.
constexpr std::string_view BATCH_WORD = "批量";
constexpr std::string_view DEFAULT_NAME_LABEL = "名称";
constexpr std::string_view DEFAULT_ADDR_LABEL = "地址";
constexpr std::string_view FILL_MESSAGE = "已识别并整理为当前模板字段，正在填入。";

// Compiled once on first use; only its first match is removed from the text.
const core::Regex& batch_prefix_regex() {
    static const core::Regex re(BATCH_PREFIX_PATTERN);
    return re;
}

std::string role_of(const Json& field) {
    return recognition::_ocr_field_role(field);
}

// The first field of the role, or null.
const Json* first_with_role(const Json& fields, std::string_view role) {
    for (const Json& field : fields) {
        if (role_of(field) == role) return &field;
    }
    return nullptr;
}

// The cell key of a field, derived from its id by the recognition library.
std::string cell_key(const Json& field) {
    return recognition::field_key(core::member(field, "id"));
}

std::string cell_text(const Json& row, const std::string& key) {
    return detail::text_arg(core::member(row, key));
}

bool is_blank(const std::string& text) {
    return core::strip_view(text).empty();
}

std::string label_or(const Json* field, std::string_view fallback) {
    if (field == nullptr) return std::string(fallback);
    std::string label = detail::text_arg(core::member(*field, "label"));
    return label.empty() ? std::string(fallback) : label;
}

// Takes the rows by value and states their count in the message, e.g. three rows give 已识别 3 条记录.
Json batch_reply(Json rows) {
    const std::size_t count = rows.size();
    Json out = detail::reply("add_batch_rows");
    out["args"] = Json{{"rows", std::move(rows)}};
    out["message"] = "已识别 " + std::to_string(count) + " 条记录，正在加入批量表格。";
    return out;
}

// The names of a name cell for the batch split: its trimmed non-blank lines, else the names
// the cell's text splits into.
std::vector<std::string> batch_names(const std::string& cell) {
    std::vector<std::string> names;
    for (const std::string& line : core::splitlines(cell)) {
        std::string trimmed = core::strip(line);
        if (!trimmed.empty()) names.push_back(std::move(trimmed));
    }
    // A cell with one non-blank line yields that line as a single name even if it lists several,
    // so it gives no batch split; only a cell with no non-blank line goes to the splitter.
    if (names.empty()) names = recognition::_ocr_split_names(cell);
    return names;
}

// The names of a name cell for the layout question: each non-blank line with its blanks
// removed, else, when that gives one name or none, the names the cell's text splits into.
std::vector<std::string> question_names(const std::string& cell) {
    std::vector<std::string> names;
    for (const std::string& line : core::splitlines(cell)) {
        if (is_blank(line)) continue;
        std::string compact;
        for (char32_t c : core::decode_utf8(line)) {
            if (!core::is_space(c)) core::append_utf8(compact, c);
        }
        names.push_back(std::move(compact));
    }
    // Unlike batch_names, a single line also goes to the splitter, so one line listing several
    // names can still raise the layout question.
    if (names.size() <= 1) names = recognition::_ocr_split_names(cell);
    return names;
}

// Step 10: the reply for the one record of the table.
std::optional<Json> one_record_reply(const Json& values, const Json& fields, bool batch_wish,
                                     NameLayoutSlot* pending) {
    // A record whose every value is blank gives no reply, leaving the text to other routes.
    bool any_value = false;
    for (const auto& item : values.items()) {
        if (!is_blank(detail::text_arg(item.value()))) {
            any_value = true;
            break;
        }
    }
    if (!any_value) return std::nullopt;
    // Only the first field with the name role is used, both for the batch split and for the
    // question.
    const Json* name_field = first_with_role(fields, recognition::ROLE_NAME);
    if (batch_wish) {
        const std::string key = name_field != nullptr ? cell_key(*name_field) : std::string();
        const std::string cell = name_field != nullptr ? cell_text(values, key) : std::string();
        const std::vector<std::string> names = batch_names(cell);
        if (names.size() > 1) {
            Json rows = Json::array();
            for (const std::string& name : names) {
                // Each batch row copies every value of the record and replaces only the name cell
                // with the display form of one name.
                Json row = values;
                row[key] = recognition::_recognition_display_name(name);
                rows.push_back(std::move(row));
            }
            return batch_reply(std::move(rows));
        }
    }
    Json suggestions = Json::array();
    if (name_field != nullptr) {
        const std::vector<std::string> names =
            question_names(cell_text(values, cell_key(*name_field)));
        if (names.size() > 1) {
            const Json* addr_field = first_with_role(fields, recognition::ROLE_ADDRESS);
            // The question stores the names, the address cell's text (empty without an address
            // field) and the two labels, which fall back to 名称 and 地址.
            if (pending != nullptr) {
                pending->set(NameLayoutQuestion{
                    names, addr_field != nullptr ? cell_text(values, cell_key(*addr_field)) : "",
                    label_or(name_field, DEFAULT_NAME_LABEL),
                    label_or(addr_field, DEFAULT_ADDR_LABEL)});
            }
            // The suggestions are made from the name count even when no slot was given.
            suggestions = _assistant_layout_suggestions(std::nullopt, false, false,
                                                        static_cast<std::int64_t>(names.size()));
        }
    }
    // The values go into the fill reply unchanged; only the suggestions depend on how many names
    // were found.
    Json out = detail::reply("fill_fields");
    out["args"] = Json{{"values", values}};
    out["message"] = FILL_MESSAGE;
    if (!suggestions.empty()) out["suggestions"] = std::move(suggestions);
    return out;
}

std::optional<Json> parse_table(const std::string& given, const Json& context, const Json& blocks,
                                NameLayoutSlot* pending) {
    const std::string text = core::strip(given);
    // An empty text, or one asking whether recognition works, is no data.
    if (text.empty() || detail::contains_any(text, QUESTION_PHRASES)) return std::nullopt;
    // The batch wish is read from the whole text before the prefix is removed.
    const bool batch_wish = text.find(BATCH_WORD) != std::string::npos;
    const std::string body = detail::sub(batch_prefix_regex(), "", text, 1);
    const Json fields = _assistant_recognition_fields(context);
    // Without fields there is nothing to key the cells by.
    if (fields.empty()) return std::nullopt;

    const recognition::RecognitionTable table =
        recognition::_recognition_table(body, fields, blocks);
    Json rows = Json::array();
    for (const recognition::RecognitionRow& row : table.rows) {
        rows.push_back(row.values.is_object() ? row.values : Json::object());
    }
    if (rows.empty()) return std::nullopt;

    // Address keys come from every address-role field with a truthy id; with none, the table
    // cannot hold an address and is refused.
    std::vector<std::string> address_keys;
    for (const Json& field : fields) {
        if (role_of(field) == recognition::ROLE_ADDRESS && core::truthy(core::member(field, "id")))
            address_keys.push_back(cell_key(field));
    }
    if (address_keys.empty()) return std::nullopt;
    // At least one non-blank address cell in any row is required, so a list of bare names is left
    // to the people parser.
    bool has_address = false;
    for (const Json& row : rows) {
        for (const std::string& key : address_keys) {
            if (!is_blank(cell_text(row, key))) has_address = true;
        }
    }
    if (!has_address) return std::nullopt;
    // Several rows go straight to a batch reply; the layout question is asked only for a single
    // record.
    if (rows.size() > 1) return batch_reply(std::move(rows));
    return one_record_reply(rows.front(), fields, batch_wish, pending);
}

}  // namespace

// Record entries of `template_fields` win; without any, each non-blank label in `fields` becomes a
// text field whose id and label are the trimmed label, e.g. [" 姓名 ", ""] gives the single field
// {id: 姓名, label: 姓名, type: text}.
core::Json _assistant_recognition_fields(const core::Json& context) {
    Json out = Json::array();
    if (!context.is_object()) return out;
    const Json& template_fields = core::member(context, "template_fields");
    if (template_fields.is_array()) {
        for (const Json& field : template_fields) {
            if (field.is_object()) out.push_back(field);
        }
        if (!out.empty()) return out;
    }
    const Json& labels = core::member(context, "fields");
    if (!labels.is_array()) return out;
    for (const Json& entry : labels) {
        const std::string label = core::strip(detail::text_arg(entry));
        if (label.empty()) continue;
        Json field = Json::object();
        field["id"] = label;
        field["label"] = label;
        field["type"] = "text";
        out.push_back(std::move(field));
    }
    return out;
}

std::optional<core::Json> _assistant_parse_recognition_table(const core::Json& text,
                                                             const core::Json& context,
                                                             const core::Json& blocks,
                                                             NameLayoutSlot* pending) {
    // Only a regex error becomes "no table"; every other exception reaches the caller.
    try {
        return parse_table(detail::text_arg(text), context, blocks, pending);
    } catch (const core::RegexError&) {
        return std::nullopt;  // a matching limit inside the table parser: no table read
    }
}

std::optional<core::Json> _assistant_parse_paste_rows(const core::Json& text,
                                                      const core::Json& context,
                                                      NameLayoutSlot* pending) {
    // The people parser runs only when the table parser reads nothing, with the same context and
    // slot.
    if (auto table = _assistant_parse_recognition_table(text, context, nullptr, pending))
        return table;
    return _assistant_parse_people(text, context, pending);
}

}  // namespace vornel::assistant::data_entry
