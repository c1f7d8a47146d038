// The phone service's read side of the desktop's data: templates and their print arrays,
// the temple's page header, print tags and print records. Nothing is cached: every call reads
// the template store and the settings afresh, so a change on the desktop or from another
// phone is seen by the next request.
#include "core/base64.h"
#include "core/fs.h"
#include "core/pyvalue.h"
#include "core/text.h"
#include "mobile/mobile_server.h"
#include "mobile/print_array.h"
#include "store/database.h"
#include "store/settings.h"

#include <map>

namespace vornel::mobile {

namespace {

using core::member;

// The stored map of print arrays from the setting's value: its JSON text decoded, an empty
// map for anything that is not the text of an object.
Json print_array_map_from(const Json& value) {
    if (!core::truthy(value) || !value.is_string()) return Json::object();
    Json decoded;
    if (!core::try_loads(value.get_ref<const std::string&>(), decoded) || !decoded.is_object())
        return Json::object();
    return decoded;
}

std::optional<PrintArrayConfig> config_from_entry(const Json& entry) {
    if (!entry.is_object()) return std::nullopt;
    const auto cols = array_side(member(entry, "cols"));
    const auto rows = array_side(member(entry, "rows"));
    if (!cols || !rows) return std::nullopt;
    if (*cols <= 1 && *rows <= 1) return std::nullopt;
    PrintArrayConfig config{*cols, *rows, 0.0, 0.0};
    const Json w = member(entry, "unitW");
    const Json h = member(entry, "unitH");
    const auto unit_w = core::truthy(w) ? core::to_float(w) : std::optional<double>(0.0);
    const auto unit_h = core::truthy(h) ? core::to_float(h) : std::optional<double>(0.0);
    if (unit_w && unit_h) {
        config.unitW = *unit_w;
        config.unitH = *unit_h;
    }
    return config;
}

// The template's fields as the expansion sees them: the list itself, or its expansion over a
// copy of the template that carries the phone's own print array.
Json fields_for_phone(const MobileServerCore& server, const Json& t) {
    const Json fields = member(t, "fields");
    Json source = core::truthy(fields) && fields.is_array() ? fields : Json::array();
    if (const auto config = server.get_print_array_config(member(t, "id"))) {
        Json copy = t;
        copy["array_settings"] = core::dumps_line(config->to_json());
        source = server.expand_template_fields(copy);
    }
    return source;
}

Json setting_of(const Json& settings, const char* key) {
    return member(settings, key);
}

}  // namespace

// ---- templates and print arrays ----

Json MobileServerCore::find_template(const Json& template_id) const {
    for (const Json& t : database.get_templates())
        if (t.is_object() && member(t, "id") == template_id) return t;
    return nullptr;
}

std::vector<PhoneTemplate> MobileServerCore::public_templates() const {
    std::vector<PhoneTemplate> list;
    for (const Json& t : database.get_templates()) {
        PhoneTemplate phone;
        phone.id = member(t, "id");
        phone.name = member(t, "name");
        for (const Json& field : fields_for_phone(*this, t)) {
            if (!field.is_object() || member(field, "type") == "image") continue;
            phone.fields.push_back(PhoneTemplateField::from_field(field));
        }
        phone.array = get_print_array_config(phone.id);
        list.push_back(std::move(phone));
    }
    return list;
}

Json MobileServerCore::mobile_template_fields(const Json& template_) const {
    Json result = Json::array();
    for (const Json& field : fields_for_phone(*this, template_))
        if (field.is_object()) result.push_back(field);
    return result;
}

Json MobileServerCore::_print_array_map() const {
    try {
        return print_array_map_from(api.get_setting(store::KEY_PRINT_ARRAY_CONFIGS));
    } catch (...) {
        // An unreadable settings file holds no print arrays for the phones.
        return Json::object();
    }
}

std::optional<PrintArrayConfig> MobileServerCore::get_print_array_config(
    const Json& template_id) const {
    const std::string key = template_id.is_null() ? "" : core::to_str(template_id);
    const Json map = _print_array_map();
    const auto it = map.find(key);
    return it == map.end() ? std::nullopt : config_from_entry(*it);
}

std::optional<PrintArrayConfig> MobileServerCore::set_print_array_config(const Json& template_id,
                                                                         const Json& cols,
                                                                         const Json& rows) {
    const Json t = find_template(template_id);
    if (t.is_null()) throw MobileValueError(TEMPLATE_MISSING);
    // No default here: a missing side fails the conversion and removes the array.
    auto c = cols.is_null() ? std::nullopt : core::to_int(cols);
    auto r = rows.is_null() ? std::nullopt : core::to_int(rows);
    int new_cols = 1;
    int new_rows = 1;
    if (c && r) {
        new_cols = static_cast<int>(std::clamp<std::int64_t>(*c, 1, MAX_ARRAY_CELLS_PER_SIDE));
        new_rows = static_cast<int>(std::clamp<std::int64_t>(*r, 1, MAX_ARRAY_CELLS_PER_SIDE));
    }
    const std::string key = template_id.is_null() ? "" : core::to_str(template_id);
    const Json width = core::truthy(member(t, "width_cm")) ? member(t, "width_cm")
                                                           : Json(DEFAULT_TEMPLATE_WIDTH_MM);
    const Json height = core::truthy(member(t, "height_cm")) ? member(t, "height_cm")
                                                             : Json(DEFAULT_TEMPLATE_HEIGHT_MM);
    // One read-change-write of the settings under the store's lock: two phones changing two
    // arrays at once both keep their change.
    api.update_setting([&](Json& settings) {
        Json map = print_array_map_from(member(settings, store::KEY_PRINT_ARRAY_CONFIGS));
        if (new_cols <= 1 && new_rows <= 1) {
            map.erase(key);
        } else {
            const Json old_entry =
                map.contains(key) && map[key].is_object() ? map[key] : Json::object();
            const double unit_w = norm(member(old_entry, "unitW"), width);
            const double unit_h = norm(member(old_entry, "unitH"), height);
            map[key] = PrintArrayConfig{new_cols, new_rows, unit_w, unit_h}.to_json();
        }
        settings[store::KEY_PRINT_ARRAY_CONFIGS] = core::dumps_line(map);
        return true;
    });
    return get_print_array_config(template_id);
}

// ---- temple information, tags and records ----

TempleInfo MobileServerCore::temple_info() const {
    const Json settings = read_settings();
    TempleInfo info;
    const Json name = setting_of(settings, store::KEY_TEMPLE_NAME);
    const std::string temple = core::strip(core::truthy(name) ? core::to_str(name) : "");
    info.name = temple.empty() ? DEFAULT_TITLE : temple;
    info.title = temple.empty() ? std::string(DEFAULT_TITLE) : temple + DEFAULT_TITLE;
    const Json logo = setting_of(settings, store::KEY_LOGO);
    if (core::truthy(logo)) {
        info.logo = logo;
    } else {
        try {
            info.logo = "data:image/png;base64," +
                        core::base64_encode(
                            core::read_file(std::filesystem::path(bundle_dir) / "logo.png"));
        } catch (...) {
            info.logo = "";  // no bundled logo: the page shows none
        }
    }
    const Json theme = setting_of(settings, store::KEY_THEME_MODE);
    info.theme = (core::truthy(theme) ? core::to_str(theme) : "") == "light" ? "light" : "dark";
    return info;
}

std::vector<std::string> MobileServerCore::print_tags() const {
    try {
        const Json raw = setting_of(read_settings(), store::KEY_PRINT_TAGS);
        const Json text = core::truthy(raw) ? raw : Json("[]");
        if (!text.is_string()) return {};
        const Json list = core::loads(text.get_ref<const std::string&>());
        if (!list.is_array()) return {};
        std::vector<std::string> tags;
        for (const Json& item : list) {
            std::string tag = core::to_str(item);
            if (!core::strip(tag).empty()) tags.push_back(std::move(tag));
        }
        return tags;
    } catch (...) {
        return {};  // tags the page cannot read are no tags
    }
}

std::string MobileServerCore::last_print_tag() const {
    try {
        const Json tag = setting_of(read_settings(), store::KEY_LAST_PRINT_TAG);
        return core::truthy(tag) ? core::to_str(tag) : "";
    } catch (...) {
        return "";
    }
}

std::vector<PhoneRecord> MobileServerCore::public_records(int limit) const {
    std::map<std::string, Json> names;
    for (const Json& t : database.get_templates())
        names.emplace(core::dumps_line(member(t, "id")), member(t, "name"));
    std::vector<PhoneRecord> list;
    // Every record is still read, so a record that cannot be decoded fails the list as it
    // always has; only the newest `limit` are kept, not a tree of every stored record.
    database.for_each_record([&](const Json& r) {
        if (static_cast<int>(list.size()) >= limit) return;
        PhoneRecord record;
        record.id = member(r, "id");
        record.template_id = member(r, "template_id");
        const auto it = names.find(core::dumps_line(record.template_id));
        record.template_name =
            it != names.end() && core::truthy(it->second) ? it->second : Json(DELETED_TEMPLATE);
        record.content_data = member(r, "content_data");
        record.create_time = member(r, "create_time");
        record.status = member(r, "status");
        const Json source = member(r, "source");
        record.source = core::truthy(source) ? source : Json("desktop");
        const Json tag = member(r, "tag");
        record.tag = core::truthy(tag) ? tag : Json("");
        list.push_back(std::move(record));
    });
    return list;
}

}  // namespace vornel::mobile
