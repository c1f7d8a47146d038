// The page's update calls: the check for a newer version, the package download, and the
// hand-over of a downloaded package to the installer or to the separate updater.
#include "core/fs.h"
#include "core/pyvalue.h"
#include "core/text.h"
#include "platform/detached_process.h"
#include "platform/process.h"
#include "platform/process_env.h"
#include "platform/window_host.h"
#include "shell/api.h"
#include "store/settings.h"
#include "update/hand_over.h"
#include "update/updater.h"

#include <system_error>

namespace vornel::shell {

namespace {

namespace fs = std::filesystem;
using core::Json;
using platform::opt;
using platform::req;
namespace updater = update::updater;

constexpr double CLOSE_AFTER_INSTALLER = 10.0;  // the installer closes the program itself
constexpr double CLOSE_AFTER_UPDATER = 1.2;     // the updater waits for our end
constexpr const char* UPDATER_WAIT_SECONDS = "60";
// Our own executables under their Linux and their Windows names, Linux first.
constexpr const char* UPDATER_NAMES[] = {"updater", "updater.exe"};
constexpr const char* LAUNCHER_NAMES[] = {"VornelLauncher", "VornelLauncher.exe"};

updater::UpdateServices update_services(const AppContext& context) {
    updater::UpdateServices services;
    services.http = context.http;
    const AppContext* ctx = &context;
    services.env = [ctx](const std::string& name) { return ctx->env(name); };
    return services;
}

Json answer_ok() {
    Json out = Json::object();
    out["ok"] = true;
    return out;
}

Json answer_error(const std::string& error) {
    Json out = Json::object();
    out["ok"] = false;
    out["error"] = error;
    return out;
}

// The first of the names that is a regular file in the folder; else the first name.
template <std::size_t N>
fs::path program_in(const fs::path& folder, const char* const (&names)[N], bool* found) {
    for (const char* name : names) {
        if (core::is_file(folder / name)) {
            if (found != nullptr) *found = true;
            return folder / name;
        }
    }
    if (found != nullptr) *found = false;
    return folder / names[0];
}

std::string own_file_name(const AppContext& ctx) {
    try {
        if (ctx.process != nullptr) return ctx.process->executable_path().filename().string();
    } catch (...) {
        // The name of the installed program stands in.
    }
    return "VornelPrinter";
}

// The two delayed closes of the routes: the window's destroy, whatever it answers.
void destroy_main_window(AppContext& ctx) {
    try {
        if (const auto window = ctx.main_window()) window->destroy();
    } catch (...) {
        // Already closed, or closing: the program ends either way.
    }
}
void _close_for_update(AppContext& ctx) {
    destroy_main_window(ctx);
}
void _close(AppContext& ctx) {
    destroy_main_window(ctx);
}

bool start_update_progress(AppContext& ctx, const Json& installer_name, const Json& launcher_path) {
    return updater::start_update_progress(ctx.paths.install_root, installer_name, launcher_path,
                                          updater::PROGRESS_DEFAULT_LIMIT,
                                          ctx.paths.exe_dir / updater::PROGRESS_PROGRAM_NAME);
}

// Puts the close permission back unless the hand-over went through.
class ClosePermissionGuard {
  public:
    explicit ClosePermissionGuard(AppContext& ctx)
        : ctx_(ctx), before_(ctx.allow_app_close.exchange(true)) {}
    ~ClosePermissionGuard() {
        if (!kept_) ctx_.allow_app_close = before_;
    }
    ClosePermissionGuard(const ClosePermissionGuard&) = delete;
    ClosePermissionGuard& operator=(const ClosePermissionGuard&) = delete;
    void keep() { kept_ = true; }

  private:
    AppContext& ctx_;
    bool before_;
    bool kept_ = false;
};

void remove_progress_flag(const AppContext& ctx) {
    std::error_code ignored;
    fs::remove(ctx.paths.install_root / updater::UPDATE_PROGRESS_FLAG, ignored);
}

Json package_refusal(updater::PackageCheck check) {
    return answer_error(check == updater::PackageCheck::changed ? updater::MSG_DIGEST_MISMATCH
                                                                : updater::MSG_NO_PACKAGE);
}

// A ".exe" package of a folder build is the release's setup program: the progress window
// first, then the package itself, silently, into the install root.
Json installer_route(AppContext& ctx, const std::string& package) {
    try {
        ClosePermissionGuard permission(ctx);
        const fs::path root = ctx.paths.install_root;
        const std::string installer_name = fs::path(package).stem().string();
        const fs::path launcher = program_in(root, LAUNCHER_NAMES, nullptr);
        if (!start_update_progress(ctx, installer_name, launcher.string()))
            return answer_error(updater::MSG_PROGRESS_FAILED);

        // From here on a failure also takes the flag away, which closes the progress window.
        const updater::PackageCheck check = updater::check_package(package);
        if (check != updater::PackageCheck::verified) {
            remove_progress_flag(ctx);
            return package_refusal(check);
        }
        std::error_code error;
        fs::permissions(package, fs::perms::owner_all, fs::perm_options::replace, error);
        if (error) {
            remove_progress_flag(ctx);
            return answer_error(updater::os_error_text(error.value(), error.message(), package));
        }
        const platform::DetachedStart started = platform::spawn_detached(
            {package, "/VERYSILENT", "/SUPPRESSMSGBOXES", "/NORESTART", "/DIR=" + root.string()},
            root);
        if (!started.ok()) {
            remove_progress_flag(ctx);
            return answer_error(updater::os_error_text(started.error_code, started.error, package));
        }
        ctx.timers_ref().start(
            CLOSE_AFTER_INSTALLER, [&ctx] { _close_for_update(ctx); }, "close-for-update");
        permission.keep();
        return answer_ok();
    } catch (const std::exception& e) {
        return answer_error(core::decode_lossy(e.what()));
    }
}

// Any other package goes to the separate updater beside the program, which waits for our
// end and then replaces the program folder.
Json updater_route(AppContext& ctx, const std::string& package) {
    const fs::path exe_dir = ctx.paths.exe_dir;
    bool present = false;
    const fs::path program = program_in(exe_dir, UPDATER_NAMES, &present);
    if (!present) return answer_error(updater::MSG_UPDATER_MISSING);
    if (!ctx.is_compiled_build) return answer_error(updater::MSG_DEVELOPMENT_RUN);

    const updater::PackageCheck check = updater::check_package(package);
    if (check != updater::PackageCheck::verified) return package_refusal(check);
    const platform::DetachedStart started = platform::spawn_detached(
        {program.string(), "--pid", std::to_string(platform::current_process_id()), "--package",
         package, "--target", exe_dir.string(), "--exe", own_file_name(ctx), "--wait",
         UPDATER_WAIT_SECONDS},
        exe_dir);
    if (!started.ok()) {
        const std::string text = updater::os_error_text(started.error_code, started.error, program);
        return answer_error(std::string(updater::MSG_UPDATER_START_PREFIX) +
                            core::slice(core::decode_lossy(text), 0, 120));
    }
    ctx.allow_app_close = true;
    try {
        ctx.timers_ref().start(
            CLOSE_AFTER_UPDATER, [&ctx] { _close(ctx); }, "close-for-updater");
    } catch (...) {
        // The updater runs already; the window then stays until the user closes it.
    }
    return answer_ok();
}

Json apply_update(AppContext& ctx, const Json& package_path) {
    const std::string package = core::strip(core::text_or_empty(package_path));
    // Only a package that a download of this process verified is started.
    if (!updater::is_known_package(package)) return answer_error(updater::MSG_NO_PACKAGE);
    if (ctx.is_folder_build && core::ends_with(core::lower(package), ".exe"))
        return installer_route(ctx, package);
    return updater_route(ctx, package);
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
        return updater::check_update(
            updater::SettingGetter(get_setting), APP_VERSION, ctx.is_folder_build,
            ctx.folder_update_url, ctx.update_manifest_url,
            [](const std::string& latest, const std::string& current) {
                return updater::_is_newer_version(latest, current);
            },
            update_services(ctx));
    });
    api.bridge().add("download_update", {req("url"), opt("sha256", ""), opt("size", 0)},
                     [self](const std::vector<Json>& a) {
                         AppContext& ctx = self->context();
                         return updater::download_update(a[0], a[1], a[2], ctx.is_folder_build,
                                                         update_services(ctx));
                     });
    api.bridge().add("apply_update", {req("package_path")}, [self](const std::vector<Json>& a) {
        return apply_update(self->context(), a[0]);
    });
    api.bridge().add("_start_update_progress",
                     {opt("installer_name", ""), opt("launcher_path", "")},
                     [self](const std::vector<Json>& a) {
                         return Json(start_update_progress(self->context(), a[0], a[1]));
                     });
}

}  // namespace vornel::shell
