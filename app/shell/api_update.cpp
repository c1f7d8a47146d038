// The page's update calls: the check for a newer version and the package download.
#include "shell/api.h"
#include "store/settings.h"
#include "update/updater.h"

namespace vornel::shell {

namespace {

using core::Json;
using platform::opt;
using platform::req;

update::updater::UpdateServices update_services(const AppContext& context) {
    update::updater::UpdateServices services;
    services.http = context.http;
    const AppContext* ctx = &context;
    services.env = [ctx](const std::string& name) { return ctx->env(name); };
    return services;
}

}  // namespace

void register_update_methods(Api& api) {
    Api* self = &api;
    api.bridge().add("check_update", {}, [self](const std::vector<Json>&) {
        AppContext& ctx = self->context();
        // The check reads the update address through get_setting only.
        const auto get_setting = [&ctx](const std::string& key) -> Json {
            return ctx.settings != nullptr ? ctx.settings->get(key) : Json(nullptr);
        };
        return update::updater::check_update(
            update::updater::SettingGetter(get_setting), APP_VERSION, ctx.is_folder_build,
            ctx.folder_update_url, ctx.update_manifest_url,
            [](const std::string& latest, const std::string& current) {
                return update::updater::_is_newer_version(latest, current);
            },
            update_services(ctx));
    });
    api.bridge().add("download_update", {req("url"), opt("sha256", ""), opt("size", 0)},
                     [self](const std::vector<Json>& a) {
                         AppContext& ctx = self->context();
                         return update::updater::download_update(
                             a[0], a[1], a[2], ctx.is_folder_build, update_services(ctx));
                     });
}

}  // namespace vornel::shell
