// The phone's data entry: typed text and photos handed to the assistant's data entry,
// recognised text turned into a table over the phone's field list, and rows appended to the
// desktop's batch table of one template and tag.
//
// The assistant's two operations are optional members of the bridge object: whether it
// offers them is asked on every call, and without them the phone gets the fixed records
// below. The batch table is a setting the desktop page reads and writes too; the import reads,
// changes and writes it in one update of the settings store, so concurrent imports into one
// key lose no rows.
#include "core/json.h"
#include "core/pyvalue.h"
#include "core/text.h"
#include "mobile/mobile_server.h"
#include "store/settings.h"

#include <set>

namespace vornel::mobile {

namespace {

using core::member;

Json text_entry_fallback() {
    return Json{{"ok", false},
                {"message", SMART_FILL_UNAVAILABLE},
                {"values", Json::object()},
                {"rows", Json::array()},
                {"count", 0}};
}

Json network_record() {
    return Json{{"ok", false}, {"network", true}, {"message", OCR_NETWORK_MESSAGE}};
}

// The text a table function reads: text as it is; null as empty; anything else in text form.
std::string text_of(const Json& value) {
    if (value.is_string()) return value.get<std::string>();
    if (value.is_null()) return "";
    return core::to_str(value);
}

// The phone's rows as the batch table keeps them: at most the first IMPORT_ROWS_EXAMINED
// entries, maps only, the valid ids only, each value non-false and trimmed to non-empty text.
std::vector<Json> clean_rows(const Json& rows, const std::set<std::string>& valid_ids) {
    std::vector<Json> clean;
    if (!rows.is_array()) return clean;  // an absent or empty `rows`, or one of another kind
    const std::size_t examined = std::min(rows.size(), IMPORT_ROWS_EXAMINED);
    for (std::size_t i = 0; i < examined; ++i) {
        const Json& entry = rows[i];
        if (!entry.is_object()) continue;
        Json row = Json::object();
        for (const auto& [key, value] : entry.items()) {
            if (!valid_ids.contains(key) || !core::truthy(value)) continue;
            std::string text = core::strip(core::to_str(value));
            if (!text.empty()) row[key] = std::move(text);
        }
        if (!row.empty()) clean.push_back(std::move(row));
    }
    return clean;
}

// The stored table: {pages, widths} of an object, a bare list as the pages; anything else,
// or a value that is not JSON text, as empty.
std::pair<Json, Json> stored_table(const Json& value) {
    Json pages = Json::array();
    Json widths = Json::array();
    if (!core::truthy(value) || !value.is_string()) return {pages, widths};
    Json decoded;
    if (!core::try_loads(value.get_ref<const std::string&>(), decoded)) return {pages, widths};
    if (decoded.is_object()) {
        if (const Json& p = member(decoded, "pages"); p.is_array()) pages = p;
        if (const Json& w = member(decoded, "widths"); w.is_array()) widths = w;
    } else if (decoded.is_array()) {
        pages = std::move(decoded);
    }
    return {pages, widths};
}

}  // namespace

Json BatchImportResult::to_json() const {
    return Json{{"ok", ok}, {"added", added}, {"pages", pages}};
}

Json MobileServerCore::smart_fill(const Json& text, const Json& template_id) {
    if (api.assistant_mobile_text) {
        if (auto result = api.assistant_mobile_text(text, template_id)) return std::move(*result);
    }
    return text_entry_fallback();
}

Json MobileServerCore::ocr_image(const Json& data_uri, const Json& /*mode*/,
                                 const Json& template_id) {
    // One recognition at a time for the whole service, waiting as long as it takes: the
    // cloud recognition is paid per photo and the phones share one account.
    std::lock_guard lock(ocr_lock);
    const Json t = find_template(template_id);
    const Json& stored_fields = member(t, "fields");
    const Json fields =
        stored_fields.is_array() && !stored_fields.empty() ? stored_fields : Json::array();
    const Json context{{"template_id", template_id}, {"template_fields", fields}};
    std::optional<Json> reply;
    if (api.assistant_ocr_image) {
        try {
            reply = api.assistant_ocr_image(data_uri, context, OCR_INSTRUCTION);
        } catch (const std::exception& e) {
            return Json{{"ok", false}, {"message", e.what()}};
        }
    }
    if (reply && reply->is_object()) return std::move(*reply);
    return network_record();
}

Json MobileServerCore::ocr_parse(const Json& text, const Json& template_id) {
    const Json t = find_template(template_id);
    if (t.is_null()) throw MobileValueError(TEMPLATE_MISSING);
    const Json fields = mobile_template_fields(t);
    return recognition_table(text_of(text), fields);
}

BatchImportResult MobileServerCore::import_batch_rows(const Json& template_id, const Json& tag,
                                                      const Json& rows) {
    const Json t = find_template(template_id);
    if (t.is_null()) throw MobileValueError(TEMPLATE_MISSING);

    std::set<std::string> valid_ids;
    for (const Json& field : mobile_template_fields(t)) {
        if (member(field, "type") == "image") continue;
        const Json& id = member(field, "id");
        if (core::truthy(id)) valid_ids.insert(core::to_str(id));
    }
    const std::vector<Json> clean = clean_rows(rows, valid_ids);
    if (clean.empty()) throw MobileValueError(NO_IMPORT_ROWS);

    const std::string key = store::batch_rows_key(core::to_str(template_id),
                                                  core::truthy(tag) ? core::to_str(tag) : "");
    BatchImportResult result;
    result.added = clean.size();
    api.update_setting([&](Json& settings) {
        auto [stored_pages, widths] = stored_table(member(settings, key));
        Json pages = Json::array();
        for (Json& page : stored_pages)
            if (page.is_array()) pages.push_back(std::move(page));
        if (pages.empty()) pages.push_back(Json::array());
        std::size_t first_open = 0;  // pages before it hold BATCH_PAGE_ROWS rows or more
        for (const Json& row : clean) {
            while (first_open < pages.size() && pages[first_open].size() >= BATCH_PAGE_ROWS)
                ++first_open;
            if (first_open == pages.size()) pages.push_back(Json::array());
            pages[first_open].push_back(row);
        }
        result.pages = pages.size();
        settings[key] = core::dumps_line(Json{{"pages", std::move(pages)}, {"widths", widths}});
        return true;
    });
    return result;
}

}  // namespace vornel::mobile
