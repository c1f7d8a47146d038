#include "shell/startup.h"

#include "core/pyvalue.h"
#include "core/text.h"
#include "core/thread.h"
#include "platform/cups/cups_spooler.h"
#include "platform/fonts.h"
#include "platform/process.h"
#include "platform/process_env.h"
#include "platform/window_host.h"
#include "shell/api.h"
#include "shell/assistant_services.h"
#include "shell/build_kind.h"
#include "shell/database.h"
#include "shell/error_log.h"
#include "shell/folders.h"
#include "shell/launcher_signal.h"
#include "shell/main_window.h"
#include "shell/migration.h"
#include "shell/mobile.h"
#include "shell/settings_reader.h"
#include "shell/single_instance.h"
#include "shell/splash.h"
#include "store/settings.h"
#include "update/post_update.h"
#include "update/analytics_client.h"
#ifdef VORNEL_HAVE_PRINTING
#include "printing/printing.h"
#endif

namespace vornel::shell {

namespace {

// Printing is available when it is linked and its image decoder reads the formats the
// page renders in (the decoder's formats are loaded at run time).
bool printing_loads() {
#ifdef VORNEL_HAVE_PRINTING
    return printing::print_support_available();
#else
    return false;
#endif
}

// Which process-wide hook takes an error that escapes the main thread.
enum class Hook { none, first, final };

// Runs a start-up step whose failure the start goes on without (each caller says why).
template <class F>
void ignore_failure(F&& step) {
    try {
        step();
    } catch (...) {
        // The step is optional: the start goes on as if it had not been asked for.
    }
}

void bind_hooks(const StartupEnvironment& env, AppContext& ctx) {
    ctx.hooks = env.hooks;
    if (!ctx.hooks.signal_launcher_ready)
        ctx.hooks.signal_launcher_ready = [&ctx] { _signal_launcher_ready(ctx); };
    if (!ctx.hooks.close_splash) ctx.hooks.close_splash = [&ctx] { _close_splash(ctx); };
    if (!ctx.hooks.stop_smooth_splash) ctx.hooks.stop_smooth_splash = [] { _stop_smooth_splash(); };
    if (!ctx.hooks.smooth_splash_started_at)
        ctx.hooks.smooth_splash_started_at = [] { return _smooth_splash_started_at(); };
}

platform::WindowOptions main_window_options(AppContext& ctx, Api& api) {
    platform::WindowOptions options;
    options.title = build_window_title(ctx.paths.settings_path);
    options.url = window_url(ctx.paths.html_path, ctx.initial_light_theme);
    options.width = 1200;
    options.height = 800;
    options.resizable = true;
    options.maximized = true;
    options.background_color = window_background(ctx.initial_light_theme);
    options.private_mode = true;
    options.bridge = &api.bridge();
    return options;
}

// The phone service starts only when the page switched it on; a service that
// cannot listen is one line on standard output, never a start-up failure.
void start_phone_service_if_enabled(AppContext& ctx) {
    const core::Json settings = read_settings(ctx.paths.settings_path);
    const auto it = settings.find("talvore_mobile_enabled");
    if (it == settings.end() || !core::truthy(*it)) return;
    auto [ok, error] = ctx.mobile->start();
    if (!ok) ctx.console_ref().out_line("手机网页版启动失败: " + error);
}

// Over a remote desktop session the web view runs without the GPU, unless the
// user chose its arguments already.
void prefer_software_rendering_when_remote(AppContext& ctx) {
    if (!ctx.process->is_remote_session()) return;
    const auto current = ctx.process->get_env(REMOTE_BROWSER_ARGUMENTS_VAR);
    if (!current || current->empty())
        ctx.process->set_env(REMOTE_BROWSER_ARGUMENTS_VAR, REMOTE_BROWSER_ARGUMENTS);
}

// The guarded window block, from the phone service object to the end of the loop.
void run_window(AppContext& ctx, SharedObjects& objects) {
    objects.mobile = std::make_unique<MobileServer>(*objects.api);
    ctx.mobile = objects.mobile.get();

    auto window = objects.window_host->create_window(main_window_options(ctx, *objects.api));
    ctx.set_main_window(window);
    ctx.allow_app_close = false;
    // Without the handler the window closes without asking the page; the start goes on.
    ignore_failure([&] { window->add_closing_handler([&ctx] { return _on_app_closing(ctx); }); });
    ctx.set_show_window_callback([&ctx] { start_show_window_timer(ctx); });
    ctx.timers_ref().start(
        FALLBACK_SHOW_DELAY, [&ctx] { _show_main_window(ctx); }, "show-fallback");

    start_phone_service_if_enabled(ctx);

    const fs::path settings_path = ctx.paths.settings_path;
    window->add_loaded_handler(
        [&ctx] { core::start_thread("warm-thumbs", [&ctx] { _warm_thumbs_async(ctx); }); });
    window->add_loaded_handler([&ctx, settings_path] {
        // The report thread may outlive everything here: it gets copies, never the context.
        namespace stats = update::analytics_client;
        stats::StatsServices services;
        services.http = ctx.http;
        const std::optional<std::string> endpoint = ctx.env(stats::ENDPOINT_ENV);
        services.env = [endpoint](const std::string& name) {
            return name == stats::ENDPOINT_ENV ? endpoint : std::nullopt;
        };
        services.program_dir = ctx.paths.exe_dir;
        stats::start_async(settings_path, APP_VERSION, services);
    });

    ignore_failure([&] { prefer_software_rendering_when_remote(ctx); });

    objects.window_host->run();
}

// The failure path of the window block: the launcher must not wait and the user learns why.
void window_start_failed(AppContext& ctx, std::exception_ptr error) {
    ctx.console_ref().err_text(format_error_report(error, "the window start"));
    ctx.hooks.signal_launcher_ready();
    ctx.hooks.stop_smooth_splash();
    ctx.hooks.close_splash();
    _write_error_log(ctx.paths.error_log_path, error, KIND_STARTUP_FAILED, "the window start",
                     ctx.clock_ref());
    ignore_failure([&] {
        ctx.window_host->message_box(
            DEFAULT_TITLE,
            startup_failure_message(describe_error(error).message, ctx.paths.error_log_path),
            platform::MessageIcon::error);
    });
}

// The start-up from the process set-up to the end of the window loop; *hook tells the caller
// which process-wide hook is in force when an error escapes.
int run_sequence(StartupEnvironment& env, AppContext& ctx, SharedObjects& objects, Hook* hook) {
    platform::ProcessEnvironment& process = *ctx.process;

    // Process set-up; neither has a Linux counterpart, and failures are ignored.
    ignore_failure([&] { process.set_app_user_model_id(APP_USER_MODEL_ID); });
    ignore_failure([&] { process.set_per_monitor_dpi_awareness(); });

    // Facilities: the window host object (it does not start the window system yet).
    objects.window_host = env.make_window_host();
    ctx.window_host = objects.window_host.get();

    // Printing availability, and the printing services of the bridge object.
    ctx.print_available = false;
    ctx.print_available = env.print_available ? *env.print_available : printing_loads();
    ctx.spooler = env.spooler;
    ctx.fonts = env.fonts;

    // The assistant's local services: the understanding's lookups, and the knowledge base's
    // related-entries lookup falling back on the intent classifier.
    ctx.assistant_lookups = &program_assistant_lookups();
    register_intent_classifier();

    // Post-update clean-up. The build facts come later; the executable's folder tells a
    // development run already.
    {
        std::unique_ptr<platform::Processes> own_processes;
        platform::Processes* processes = env.processes;
        if (processes == nullptr) {
            own_processes = platform::make_proc_processes();
            processes = own_processes.get();
        }
        bool development_run = false;
        ignore_failure(
            [&] { development_run = is_development_run(process.executable_path().parent_path()); });
        update::_clear_stale_after_update(process, *processes, ctx.clock_ref(), development_run);
    }

    // Single instance: a second start raises the first one's window and ends here.
    if (!_single_instance_step(ctx)) return 0;

    // Program, bundle and install folders.
    Folders folders;
    resolve_program_folders(folders, process);
    ctx.paths.exe_dir = folders.exe_dir;
    ctx.paths.bundle_dir = folders.bundle_dir;
    resolve_install_root(folders, process);
    ctx.paths.install_root = folders.install_root;

    // Windows-version guard.
    if (!_require_supported_windows(ctx)) return 0;

    // Data and log folders, both computed before either is created.
    resolve_data_and_log_folders(folders, process);
    ctx.paths.data_dir = folders.data_dir;
    ctx.paths.log_dir = folders.log_dir;
    create_data_and_log_folders(folders);

    // Data of older layouts moves into the current folders.
    _migrate_legacy_layout(ctx);
    _migrate_legacy_app_data(ctx);

    // Derived paths, build kind, error log path.
    ctx.paths =
        AppPaths::derive(folders.exe_dir, folders.install_root, folders.data_dir, folders.log_dir);
    // A development run starts the executable where the build put it; no packaged bundle
    // exists here, so the folder build is the compiled build.
    ctx.is_compiled_build = !is_development_run(folders.exe_dir);
    ctx.is_folder_build = ctx.is_compiled_build;
    ctx.folder_update_url = std::string(BUILTIN_ASSET_BASE) + FOLDER_UPDATE_PATH;

    // First error hooks; the start goes on without them when installing fails.
    ignore_failure([&] {
        *hook = Hook::first;
        install_thread_hook(ctx.paths.error_log_path);
    });

    // Values.
    ctx.set_show_window_callback(nullptr);
    ctx.update_manifest_url = std::string(BUILTIN_ASSET_BASE) + UPDATE_MANIFEST_PATH;

    // The final process-wide hook.
    *hook = Hook::final;

    // Online library base (the folders are derived with the other paths).
    ctx.online_asset_base = online_asset_base(process.get_env(ASSET_BASE_VAR));

    // The settings service (every writer of settings.json goes through it) and the
    // database object; not guarded.
    objects.settings = std::make_unique<store::SettingsService>(ctx.paths.settings_path, env.clock);
    ctx.settings = objects.settings.get();
    store::DatabaseOptions db_options;
    db_options.clock = env.clock;
    objects.db = std::make_unique<Database>(ctx.paths, db_options);
    ctx.db = objects.db.get();

    // Theme.
    ctx.initial_light_theme = _saved_light_theme(ctx.paths.settings_path);

    // Bridge object.
    objects.api = std::make_unique<Api>(ctx);
    ctx.api = objects.api.get();
    ctx.mobile = nullptr;

    // The guarded window block.
    try {
        run_window(ctx, objects);
    } catch (...) {
        window_start_failed(ctx, std::current_exception());
    }
    // The process ends once the pending timers have run (the caller waits).
    return 0;
}

}  // namespace

SharedObjects::SharedObjects() = default;
SharedObjects::~SharedObjects() = default;

std::string startup_failure_message(const std::string& error_message,
                                    const std::filesystem::path& error_log_path) {
    return "启动失败：" + error_message +
           "\n\n如果系统缺少 WebKitGTK 运行库，请安装：\nsudo apt-get install libwebkit2gtk-4.1-0"
           "\n\n日志已保存到：\n" +
           error_log_path.string();
}

std::string online_asset_base(const std::optional<std::string>& variable) {
    return core::rstrip(variable ? *variable : std::string(BUILTIN_ASSET_BASE), "/");
}

int run_startup(StartupEnvironment& env, AppContext& ctx, SharedObjects& objects) {
    ctx.process = env.process;
    ctx.clock = env.clock;
    ctx.timers = env.timers;
    ctx.console = env.console;
    bind_hooks(env, ctx);

    Hook hook = Hook::none;
    int status = 1;
    try {
        status = run_sequence(env, ctx, objects, &hook);
    } catch (...) {
        const std::exception_ptr error = std::current_exception();
        try {
            if (hook == Hook::first) _excepthook(ctx, error);
            if (hook == Hook::final) global_exception_handler(ctx, error);
        } catch (...) {
            // The hooks guard themselves; the status is 1 either way.
        }
        status = 1;
    }
    ctx.timers_ref().wait_for_pending();
    return status;
}

int main(int /*argc*/, char** /*argv*/) {
    // A starter may hand over no standard streams; they are the null device then.
    platform::bind_missing_standard_streams();
    // The environment and the shared objects live until the process ends: timers and
    // background threads may still use them while it does.
    static platform::ProcessEnvironment* const process =
        platform::make_process_environment().release();
    static SharedObjects* const objects = new SharedObjects;
    // The printing services are never destroyed either: a bridge call may still be inside
    // the job watcher, asking the spooler about its job, or reading the font lists while the
    // process ends, and the static destructors at exit would pull them away under it. The
    // spooler keeps only the server's address (every handle opens its own connection), so
    // the one object serves every thread.
    static platform::Spooler* const spooler = platform::make_cups_spooler().release();
    static platform::FontSource* const fonts = platform::make_fontconfig_fonts().release();
    StartupEnvironment env;
    env.process = process;
    env.spooler = spooler;
    env.fonts = fonts;
    env.make_window_host = [] { return platform::make_gtk_window_host(); };
    app().instance_system = &program_instance_system(*process);
    return run_startup(env, app(), *objects);
}

}  // namespace vornel::shell
