// The online template catalogue, the download marks and the template download with its
// kept copies.
#include "core/fs.h"
#include "core/pyvalue.h"
#include "core/text.h"
#include "online/online_library.h"
#include "online/security_utils.h"
#include "store/database.h"
#include "store/template_defaults.h"
#include "store/settings.h"

#include "online/image_files.h"

#include <algorithm>
#include <optional>

namespace vornel::online {

using detail::error_result;
using core::member;

namespace {

// A template is usable when it is an object whose `fields` is present and not empty.
bool usable_template(const std::optional<Json>& value) {
    return value && value->is_object() && core::truthy(member(*value, "fields"));
}

// The template as the store is handed it: a template file needs only its `fields`, while the
// store needs a name and both colours. A missing or empty name is the catalogue entry's
// (else the empty text, as the download's answer names it); a missing colour is the
// store's default. The kept copy stays as the file gave it.
Json with_store_columns(Json record, const Json& entry) {
    if (!core::truthy(member(record, "name"))) {
        const Json entry_name = member(entry, "name");
        record["name"] = core::truthy(entry_name) ? entry_name : Json("");
    }
    if (member(record, "bg_color").is_null()) record["bg_color"] = store::TEMPLATE_DEFAULT_BG_COLOR;
    if (member(record, "text_color").is_null())
        record["text_color"] = store::TEMPLATE_DEFAULT_TEXT_COLOR;
    return record;
}

// A JSON file read as UTF-8 (a leading byte-order mark allowed), or nothing.
std::optional<Json> read_json_file(const fs::path& path) {
    try {
        return core::loads(core::strip_bom(core::read_file(path)));
    } catch (const std::exception&) {
        return std::nullopt;
    }
}

// The texts already marked under a key: each element of a list, each key of an object and
// each character of a text, as the settings' other readers take such a value; a false value
// is none. Any other value cannot be added to and ends the mark.
std::vector<std::string> marked_ids(const Json& current) {
    std::vector<std::string> ids;
    if (!core::truthy(current)) return ids;
    if (current.is_array()) {
        for (const Json& item : current) ids.push_back(core::to_str(item));
    } else if (current.is_object()) {
        for (const auto& item : current.items()) ids.push_back(item.key());
    } else if (current.is_string()) {
        ids = core::chars(current.get_ref<const std::string&>());
    } else {
        throw std::invalid_argument("the marks are not a list");
    }
    return ids;
}

}  // namespace

std::optional<std::vector<Json>> OnlineLibrary::_online_listing_entries(
    const std::string& catalogue_path, const char* list_key) const {
    // The parsed catalogue is this call's own, so its entries are moved into the listing
    // rather than copied.
    Json catalogue = _online_json(catalogue_path);
    Json* items = &catalogue;
    if (catalogue.is_object()) {
        const auto it = catalogue.find(list_key);
        if (it == catalogue.end()) return std::nullopt;
        items = &*it;
    }
    if (!items->is_array()) return std::nullopt;
    std::vector<Json> entries;
    entries.reserve(items->size());
    for (Json& entry : *items) {
        if (!entry.is_object()) continue;
        Json item = std::move(entry);
        const Json updated = member(item, "updated");
        item["thumb"] = _online_versioned_url(member(item, "thumb"), updated);
        item["preview"] = _online_versioned_url(member(item, "preview"), updated);
        const std::string file = _online_abs_url(member(item, "file"));
        item["file"] = file;
        if (file.empty() || !_is_allowed_online_asset_url(file)) continue;
        for (const char* key : {"thumb", "preview"}) {
            const std::string& address = item[key].get_ref<const std::string&>();
            if (!address.empty() && !_is_allowed_online_asset_url(address)) item[key] = "";
        }
        entries.push_back(std::move(item));
    }
    return entries;
}

std::vector<std::string> OnlineLibrary::local_template_ids() const {
    if (context_.db == nullptr) throw std::runtime_error("no template store");
    std::vector<std::string> ids;
    const Json templates = context_.db->get_templates();
    for (const Json& record : templates) {
        ids.push_back(core::to_str(record.is_object() ? member(record, "id") : Json()));
    }
    return ids;
}

Json OnlineLibrary::get_online_templates_data() const {
    Json result = Json::object();
    result["templates"] = Json::array();
    result["error"] = "";
    try {
        std::optional<std::vector<Json>> entries =
            _online_listing_entries(TEMPLATE_CATALOGUE, "templates");
        if (!entries) {
            result["error"] = MSG_CATALOGUE_SHAPE;
            return result;
        }

        std::vector<std::string> local_ids;
        try {
            local_ids = local_template_ids();
        } catch (...) {
            // A store that cannot be read lists every entry as not downloaded.
            local_ids.clear();
        }

        Json& listed = result["templates"];
        for (Json& item : *entries) {
            const std::string id = core::to_str(member(item, "id"));
            item["downloaded"] =
                std::find(local_ids.begin(), local_ids.end(), id) != local_ids.end();
            listed.push_back(std::move(item));
        }
        return result;
    } catch (...) {
        result["templates"] = Json::array();
        result["error"] = _online_error_text(std::current_exception());
        return result;
    }
}

void OnlineLibrary::_mark_online_downloaded(const std::string& key,
                                            const Json& item_id) const noexcept {
    try {
        if (context_.settings == nullptr) return;
        // The settings service holds the one settings lock, sets a damaged file aside before
        // it is replaced, and refuses (throws) for a file it cannot read or whose top level is
        // not an object: such a mark ends without a write.
        context_.settings->update(
            [&](Json& settings) {
                std::vector<std::string> ids = marked_ids(member(settings, key.c_str()));
                ids.push_back(core::to_str(item_id));
                std::sort(ids.begin(), ids.end());  // UTF-8 byte order is code-point order
                ids.erase(std::unique(ids.begin(), ids.end()), ids.end());
                settings[key] = ids;
                return true;
            },
            store::SettingsLayout::one_line, /*sync=*/true);
    } catch (...) {
        // A failed mark never changes the download's result.
    }
}

Json OnlineLibrary::download_online_template_data(const Json& template_id) const {
    try {
        // 1. The catalogue, from its cached copy shortly after a listing.
        const Json listing = get_online_templates_data();
        if (core::truthy(listing["error"])) return error_result(core::to_str(listing["error"]));

        // 2-3. The first listed entry whose id has the requested id's text form.
        const std::string wanted = core::to_str(template_id);
        const Json* entry = nullptr;
        for (const Json& item : listing["templates"]) {
            if (core::to_str(member(item, "id")) == wanted) {
                entry = &item;
                break;
            }
        }
        if (entry == nullptr) return error_result(MSG_TEMPLATE_MISSING);
        const Json entry_id = member(*entry, "id");
        const std::string tid = core::to_str(entry_id);

        // 4. Duplicate check; a table that cannot be read counts as empty.
        std::vector<std::string> local_ids;
        try {
            local_ids = local_template_ids();
        } catch (...) {
            local_ids.clear();
        }
        auto stored = [&local_ids](const std::string& id) {
            return std::find(local_ids.begin(), local_ids.end(), id) != local_ids.end();
        };
        if (stored(tid)) return error_result(MSG_TEMPLATE_PRESENT);

        // 5. The kept copy's path.
        fs::path kept_path;
        try {
            kept_path = _safe_online_template_cache_path(context_.folders.template_history, tid);
        } catch (const OnlineIdError& e) {
            return error_result(core::replace(MSG_TEMPLATE_ID_REFUSED, "%s", e.what()));
        }
        const fs::path meta_path = _online_meta_path(kept_path);

        // 6. The kept copy's side file; anything unusable is an empty record.
        Json meta = Json::object();
        if (core::is_file(meta_path)) {
            if (auto read = read_json_file(meta_path); read && core::truthy(*read)) {
                meta = std::move(*read);
            }
        }

        // 7. Is the kept copy current for this catalogue version?
        const Json entry_hash = member(*entry, "hash");
        const Json entry_updated = member(*entry, "updated");
        bool current = core::is_file(kept_path) && meta.is_object();
        if (current) {
            if (core::truthy(entry_hash)) {
                current = member(meta, "hash") == entry_hash;
            } else if (core::truthy(entry_updated)) {
                current = member(meta, "updated") == entry_updated;
            } else {
                current = false;
            }
        }

        // 8. A current kept copy spares the request.
        std::optional<Json> tpl;
        if (current) tpl = read_json_file(kept_path);

        // 9. Else the network; any failure leaves no template and the next source is tried.
        if (!usable_template(tpl)) {
            tpl.reset();
            try {
                const FetchResult fetched =
                    _online_fetch(_online_abs_url(member(*entry, "file")),
                                  TEMPLATE_FETCH_TIMEOUT, FILE_MAX_BYTES);
                tpl = core::loads(core::strip_bom(fetched.body));
            } catch (...) {
                tpl.reset();
            }
        }

        // 10. Keep what was obtained, or fall back on the kept copy of any version. The side
        // file that marks the copy current for this catalogue version is written only once
        // the store has taken the template (below): a copy the store refused must not be
        // reused for ever.
        const bool obtained = usable_template(tpl);
        if (obtained) {
            fs::create_directories(context_.folders.template_history);
            try {
                core::atomic_write_file(kept_path, core::dumps_line(*tpl), write_options());
            } catch (...) {
                // A copy that cannot be kept does not stop the download.
            }
        } else if (core::is_file(kept_path)) {
            tpl = read_json_file(kept_path);
        }

        // 11.
        if (!usable_template(tpl)) return error_result(MSG_TEMPLATE_FILE_BAD);
        Json& record = *tpl;

        // 12. The template keeps the id of its file, or failing that the entry's.
        const Json own_id = member(record, "id");
        if (!core::truthy(own_id)) record["id"] = entry_id;
        // A file naming another id must not replace a template the user already has under it.
        if (core::truthy(own_id) && core::to_str(own_id) != tid && stored(core::to_str(own_id))) {
            return error_result(MSG_TEMPLATE_PRESENT);
        }

        // 13. The kept copy again, with the final id.
        fs::create_directories(context_.folders.template_history);
        bool kept = false;  // the kept copy now holds this template
        try {
            core::atomic_write_file(kept_path, core::dumps_line(record), write_options());
            kept = true;
        } catch (...) {
            // As above: the kept copy is a convenience for later downloads.
        }

        // 14. A refused save is the store's failure, not the network's; the side file goes,
        // so the next download fetches the template again rather than reusing this copy.
        try {
            if (context_.db == nullptr) throw std::runtime_error("no template store");
            context_.db->save_template(with_store_columns(record, *entry));
        } catch (const std::exception& e) {
            std::error_code ignored;
            fs::remove(meta_path, ignored);
            return error_result(core::replace(MSG_TEMPLATE_SAVE_FAILED, "%s", e.what()));
        }
        if (obtained && kept) {
            try {
                const OnlineHistoryMeta side{
                    core::truthy(entry_hash) ? entry_hash : Json(""),
                    core::truthy(entry_updated) ? entry_updated : Json(""), now_seconds()};
                core::atomic_write_file(meta_path, core::dumps_line(side.to_json()),
                                        write_options());
            } catch (...) {
                // Without its side file the copy is fetched anew next time.
            }
        }

        // 15.
        _mark_online_downloaded(store::KEY_ONLINE_DOWNLOADED_TEMPLATES, tid);

        // 16.
        Json result = Json::object();
        result["status"] = "success";
        result["id"] = record["id"];
        const Json own_name = member(record, "name");
        const Json entry_name = member(*entry, "name");
        result["name"] = core::truthy(own_name)     ? own_name
                         : core::truthy(entry_name) ? entry_name
                                                    : Json("");
        result["from_history"] = core::is_file(kept_path);
        return result;
    } catch (...) {
        return error_result(_online_error_text(std::current_exception()));
    }
}

}  // namespace vornel::online
