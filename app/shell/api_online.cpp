// The bridge methods of the online library, each a one-line forward to the library over an
// OnlineContext filled from the shell's context on every call (the asset base, the online
// folders, the database, the settings, the clock and the HTTP client).
#include "online/online_library.h"
#include "shell/api.h"

#include <memory>

namespace vornel::shell {

namespace {

using core::Json;
using platform::opt;
using platform::req;

// Builds a new OnlineContext from whatever the shell's context holds at the moment of the call, so
// a path, database or settings object that changes in the context is seen by the very next bridge
// call.
online::OnlineContext online_context(const AppContext& context) {
    online::OnlineContext online;
    online.asset_base = context.online_asset_base;
    online.folders.cache_dir = context.paths.online_cache_dir;
    online.folders.image_cache = context.paths.online_image_cache;
    online.folders.history_dir = context.paths.online_history_dir;
    online.folders.template_history = context.paths.online_template_history;
    online.folders.image_history = context.paths.online_image_history;
    online.folders.preview_cache = context.paths.online_preview_cache;
    online.folders.local_images = context.paths.local_images_dir;
    online.db = context.db;
    online.settings = context.settings;
    // Keeps the address of the context's clock, so the OnlineContext is valid only while the
    // shell's context lives; here it lasts only for one bridge call.
    online.clock = &context.clock_ref();
    online.http = context.http;
    return online;
}

}  // namespace

void register_online_methods(Api& api) {
    Api* self = &api;
    // The Api pointer is captured instead of its context, so the context is read when the page
    // calls, not at registration. Each call builds its own OnlineLibrary, and nothing of it
    // survives between calls. The Api must outlive the bridge.
    auto library = [self] { return online::OnlineLibrary(online_context(self->context())); };
    api.bridge().add("get_online_templates", {}, [library](const std::vector<Json>&) {
        return library().get_online_templates_data();
    });
    api.bridge().add("download_online_template", {req("template_id")},
                     [library](const std::vector<Json>& a) {
                         return library().download_online_template_data(a[0]);
                     });
    api.bridge().add("get_online_images", {}, [library](const std::vector<Json>&) {
        return library().get_online_images_data();
    });
    api.bridge().add("download_online_image", {req("image_id")},
                     [library](const std::vector<Json>& a) {
                         return library().download_online_image_data(a[0]);
                     });
    api.bridge().add("get_local_images", {}, [library](const std::vector<Json>&) {
        return library().get_local_images_data();
    });
    // A missing name reaches the library as empty text, not as null.
    api.bridge().add("save_local_image", {req("data_uri"), opt("name", "")},
                     [library](const std::vector<Json>& a) {
                         return library().save_local_image_data(a[0], a[1]);
                     });
    // A missing source reaches the library as empty text.
    api.bridge().add("delete_local_image", {req("image_id"), opt("source", "")},
                     [library](const std::vector<Json>& a) {
                         return library().delete_local_image_data(a[0], a[1]);
                     });
    // Unlike the other forwards, this result is wrapped in Json explicitly before it goes back to
    // the page.
    api.bridge().add("get_cached_preview", {req("url")}, [library](const std::vector<Json>& a) {
        return Json(library().get_cached_preview_data(a[0]));
    });
}

}  // namespace vornel::shell
