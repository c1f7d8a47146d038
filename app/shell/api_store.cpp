// The store's bridge methods: print records and templates, the settings file, backups and
// restore, the page's thumbnail cache, the CSV export and opening folders.
//
// A store failure reaches the page as an error object named by its kind (ValueError,
// KeyError, OperationalError, ...); a malformed argument is answered with the method's own
// result record where it has one, or such an error object otherwise — never with an
// unnamed error.
#include "shell/api.h"

#include "core/fs.h"
#include "online/online_paths.h"
#include "shell/mobile.h"
#include "shell/store_folders.h"
#include "store/backup.h"
#include "store/database.h"
#include "store/records_bridge.h"
#include "store/settings.h"

#include <stdexcept>

namespace vornel::shell {

using core::Json;
using platform::opt;
using platform::req;
using Args = std::vector<Json>;

namespace {

// Runs a method body and gives every failure its kind's name for the page.
template <class F>
auto named_errors(F&& body) -> decltype(body()) {
    try {
        return body();
    } catch (const store::StoreError& e) {
        throw platform::BridgeError(e.name(), e.what());
    } catch (const nlohmann::json::exception& e) {
        throw platform::BridgeError("TypeError", e.what());
    } catch (const core::FileError& e) {
        throw platform::BridgeError("OSError", e.what());
    } catch (const std::filesystem::filesystem_error& e) {
        throw platform::BridgeError("OSError", e.what());
    }
}

store::DatabaseCore& db_of(AppContext& ctx) {
    if (ctx.db == nullptr) throw platform::BridgeError("RuntimeError", "数据库尚未打开");
    return *ctx.db;
}

// The program's settings service; a context without one (a test's) gets one over its path.
template <class F>
Json with_settings(AppContext& ctx, F&& fn) {
    if (ctx.settings != nullptr) return fn(*ctx.settings);
    store::SettingsService local(ctx.paths.settings_path, ctx.clock);
    return fn(local);
}

const std::string& key_text(const Json& key) {
    if (!key.is_string())
        throw platform::BridgeError("TypeError",
                                    std::string("设置键必须是文本，而不是 ") + key.type_name());
    return key.get_ref<const std::string&>();
}

store::BackupPlaces backup_places(const AppContext& ctx) {
    store::BackupPlaces places;
    places.exe_dir = ctx.paths.exe_dir;
    places.local_images = ctx.paths.local_images_dir;
    places.online_image_cache = ctx.paths.online_image_cache;
    places.online_image_history = ctx.paths.online_image_history;
    places.names_file = online::online_image_names_path(ctx.paths.online_image_cache);
    places.data_dir = ctx.paths.data_dir;
    return places;
}

// The phone service keeps rendered thumbnails per template; a changed or deleted template
// drops them. Its failure never changes the answer: the template is saved or deleted.
void invalidate_phone_thumbs(AppContext& ctx, const Json& template_id) {
    if (ctx.mobile == nullptr) return;
    try {
        ctx.mobile->invalidate_thumb(template_id);
    } catch (...) {
        // A thumbnail left stale is rendered again later; the answer stays the same.
    }
}

void register_record_methods(platform::Bridge& bridge, AppContext& ctx) {
    bridge.add("save_print_record",
               {req("template_id"), req("content_data"), req("style_data"), req("status"),
                opt("create_time", nullptr), opt("source", "desktop"), opt("tag", ""),
                opt("record_id", nullptr), opt("print_count", 1)},
               [&ctx](const Args& a) {
                   return named_errors([&] {
                       return store::save_print_record(
                           db_of(ctx), store::PrintRecordArgs{a[0], a[1], a[2], a[3], a[4], a[5],
                                                              a[6], a[7], a[8]});
                   });
               });
    // The list can hold a million records: its text is written in one pass, without the
    // tree of every record first.
    bridge.add_text("get_all_records", {}, [&ctx](const Args&) {
        return named_errors([&] { return platform::JsonText{db_of(ctx).get_records_json()}; });
    });
    bridge.add("delete_record", {req("record_id")}, [&ctx](const Args& a) {
        return named_errors([&] { return Json(db_of(ctx).delete_record(a[0])); });
    });
    bridge.add("delete_all_records", {}, [&ctx](const Args&) {
        return named_errors([&] { return Json(db_of(ctx).delete_all_records()); });
    });
}

void register_template_methods(platform::Bridge& bridge, AppContext& ctx) {
    bridge.add("get_all_templates", {}, [&ctx](const Args&) {
        return named_errors([&] { return store::get_all_templates(db_of(ctx), ctx.clock_ref()); });
    });
    bridge.add("save_template", {req("data")}, [&ctx](const Args& a) {
        return named_errors([&] {
            const Json id = db_of(ctx).save_template(a[0]);
            invalidate_phone_thumbs(ctx, id);
            return Json{{"status", "success"}, {"id", id}};
        });
    });
    bridge.add("delete_template", {req("t_id")}, [&ctx](const Args& a) {
        return named_errors([&] {
            const bool deleted = db_of(ctx).delete_template(a[0]);
            invalidate_phone_thumbs(ctx, a[0]);
            return Json(deleted);
        });
    });
}

void register_settings_methods(platform::Bridge& bridge, AppContext& ctx) {
    bridge.add("get_setting", {req("key")}, [&ctx](const Args& a) {
        try {
            return with_settings(ctx, [&](store::SettingsService& s) { return s.get(a[0]); });
        } catch (...) {
            return Json(nullptr);  // a reader of settings never fails: no value
        }
    });
    bridge.add("get_all_settings", {}, [&ctx](const Args&) {
        try {
            return with_settings(ctx, [](store::SettingsService& s) { return s.read_all(); });
        } catch (...) {
            return Json::object();  // a reader of settings never fails: no settings
        }
    });
    bridge.add("save_setting", {req("key"), req("value")}, [&ctx](const Args& a) {
        return named_errors([&] {
            const std::string& key = key_text(a[0]);
            return with_settings(
                ctx, [&](store::SettingsService& s) { return Json(s.save(key, a[1])); });
        });
    });
    bridge.add("delete_setting", {req("key")}, [&ctx](const Args& a) {
        // A key that is not text is never a member: nothing to remove.
        if (!a[0].is_string()) return Json(true);
        return named_errors([&] {
            return with_settings(ctx, [&](store::SettingsService& s) {
                return Json(s.remove(a[0].get_ref<const std::string&>()));
            });
        });
    });
}

void register_backup_methods(platform::Bridge& bridge, AppContext& ctx) {
    bridge.add("get_backup_files", {}, [&ctx](const Args&) {
        return named_errors([&] { return store::get_backup_files(backup_places(ctx)); });
    });
    bridge.add("create_auto_backup", {}, [&ctx](const Args&) {
        try {
            return with_settings(ctx, [&](store::SettingsService& s) {
                return store::create_auto_backup(backup_places(ctx), db_of(ctx), s, APP_VERSION,
                                                 ctx.clock_ref());
            });
        } catch (const std::exception& e) {
            return Json{{"status", "error"}, {"msg", e.what()}};
        }
    });
    bridge.add("restore_all_settings", {req("settings")}, [&ctx](const Args& a) {
        return named_errors([&] {
            return with_settings(ctx, [&](store::SettingsService& s) {
                return store::restore_all_settings(s, a[0]);
            });
        });
    });
    bridge.add("restore_backup_files", {req("files")}, [&ctx](const Args& a) {
        return named_errors([&] { return store::restore_backup_files(backup_places(ctx), a[0]); });
    });
    bridge.add("cleanup_restored_images", {req("keep_files")}, [&ctx](const Args& a) {
        return named_errors(
            [&] { return store::cleanup_restored_images(backup_places(ctx), a[0]); });
    });
}

void register_thumb_cache_methods(platform::Bridge& bridge, AppContext& ctx) {
    bridge.add("get_thumb_cache", {},
               [&ctx](const Args&) { return store::get_thumb_cache(ctx.paths.thumb_cache_path); });
    bridge.add("save_thumb_cache", {req("key"), req("item")}, [&ctx](const Args& a) {
        return Json(store::save_thumb_cache(ctx.paths.thumb_cache_path, a[0], a[1]));
    });
}

void register_folder_methods(platform::Bridge& bridge, AppContext& ctx) {
    bridge.add("save_batch_csv", {req("filename"), req("text")},
               [&ctx](const Args& a) { return save_batch_csv(ctx, a[0], a[1]); });
    bridge.add("open_path", {req("path")}, [&ctx](const Args& a) { return open_path(ctx, a[0]); });
}

}  // namespace

void register_store_methods(Api& api) {
    AppContext& ctx = api.context();
    platform::Bridge& bridge = api.bridge();
    register_record_methods(bridge, ctx);
    register_template_methods(bridge, ctx);
    register_settings_methods(bridge, ctx);
    register_backup_methods(bridge, ctx);
    register_thumb_cache_methods(bridge, ctx);
    register_folder_methods(bridge, ctx);
}

}  // namespace vornel::shell
