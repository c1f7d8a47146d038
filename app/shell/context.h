// The shell's module-wide values and shared objects.
//
// The start-up fills one AppContext for the program (app()); other subsystems read the
// paths and values and reach the database, the settings, the window and the phone service
// through it. Tests build their own AppContext over a temporary folder and hand it to the
// objects they test: every member has a usable default (null objects, the real clock,
// timers and console), so nothing needs a global set up first.
#pragma once

#include "core/json.h"

#include <atomic>
#include <filesystem>
#include <functional>
#include <iosfwd>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>

namespace vornel::core {
class Clock;
}
namespace vornel::store {
class DatabaseCore;
class SettingsService;
}  // namespace vornel::store
namespace vornel::platform {
class WindowHost;
class Window;
class ProcessEnvironment;
class NativeWindows;
class FolderOpener;
class Spooler;
class FontSource;
class HttpClient;
}  // namespace vornel::platform
namespace vornel::recognition {
class AssistantLookups;
}
namespace vornel::assistant::cloud_guard {
class CloudGuard;
}
namespace vornel::assistant::gateway {
class Gateway;
}

namespace vornel::shell {

namespace fs = std::filesystem;

inline constexpr const char* APP_VERSION = "7.0.0";
inline constexpr const char* DEFAULT_TITLE = "Vornel Suite";

// The program's folders and files, fixed once at start-up.
struct AppPaths {
    fs::path exe_dir;           // EXE_DIR: folder of the running executable ("app" when installed)
    fs::path bundle_dir;        // BUNDLE_DIR: the shipped page files and default templates
    fs::path install_root;      // INSTALL_ROOT
    fs::path data_dir;          // DATA_DIR
    fs::path log_dir;           // LOG_DIR
    fs::path db_path;           // DB_PATH: DATA_DIR/vornel_data.db
    fs::path settings_path;     // SETTINGS_PATH: DATA_DIR/settings.json
    fs::path error_log_path;    // ERROR_LOG_PATH: LOG_DIR/vornel_error.log
    fs::path thumb_cache_path;  // THUMB_CACHE_PATH: DATA_DIR/thumb_cache.json
    fs::path html_path;         // HTML_PATH: BUNDLE_DIR/app65.html
    fs::path local_images_dir;  // LOCAL_IMAGES_DIR: DATA_DIR/local_images
    fs::path online_cache_dir;  // ONLINE_CACHE_DIR: DATA_DIR/online_cache
    fs::path online_image_cache;       // ONLINE_IMAGE_CACHE: DATA_DIR/online_cache/images
    fs::path online_history_dir;       // ONLINE_HISTORY_DIR: DATA_DIR/online_cache/history
    fs::path online_template_history;  // ONLINE_TEMPLATE_HISTORY: .../history/templates
    fs::path online_image_history;     // ONLINE_IMAGE_HISTORY: DATA_DIR/online_cache/history/images
    fs::path online_preview_cache;     // ONLINE_PREVIEW_CACHE: DATA_DIR/online_cache/previews

    // Every path derived from the executable's folder, install root, data and log folders.
    // None of the folders is created here.
    static AppPaths derive(const fs::path& exe_dir, const fs::path& install_root,
                           const fs::path& data_dir, const fs::path& log_dir);
};

// One-shot timers of the shell (the closing protocol's 0.05/0.08/0.3 s and the 8 s fallback).
// The program's are core::start_timer timers, which the process waits for at exit; tests
// inject timers they fire by hand.
class TimerService {
  public:
    virtual ~TimerService() = default;
    virtual void start(double delay_seconds, std::function<void()> fn, std::string name) = 0;
    // Returns once every pending timer (and other foreground work) has run: the exit rule.
    virtual void wait_for_pending() = 0;
};
TimerService& core_timers();

// Standard output, error and input of the program. Lines from several threads do not mix.
class Console {
  public:
    Console(std::ostream& out, std::ostream& err, std::istream& in);
    void out_line(std::string_view text);  // text and a line break, flushed
    void out_text(std::string_view text);  // as given (a prompt), flushed
    void err_text(std::string_view text);  // as given, flushed
    // One line of standard input without its line break; nothing at end of input.
    std::optional<std::string> read_line();

  private:
    std::mutex mutex_;
    std::ostream& out_;
    std::ostream& err_;
    std::istream& in_;
};
Console& standard_console();

// Calls into the neighbouring pieces of the program (the launcher signal, the splashes) that
// the window and the start-up make at fixed points. The start-up binds the real ones; a
// context built by a test may leave any empty (skipped) or record the calls.
struct ShellHooks {
    std::function<void()> signal_launcher_ready;  // ready file and event for the launcher
    std::function<void()> close_splash;           // a boot splash of this process
    std::function<void()> stop_smooth_splash;     // the in-process animated splash
    // Wall-clock seconds when the in-process splash was shown; 0 when it never was.
    std::function<double()> smooth_splash_started_at;
};

class MobileServer;     // the phone service object (mobile.h)
struct InstanceSystem;  // what the start-up guards ask of the system (single_instance.h)
class Api;              // the bridge object (api.h)

struct AppContext {
    AppPaths paths;

    // Module-wide values beside the paths.
    std::string online_asset_base;     // ONLINE_ASSET_BASE (no trailing "/")
    bool is_compiled_build = true;     // IS_COMPILED_BUILD
    bool is_folder_build = true;       // IS_FOLDER_BUILD
    std::string folder_update_url;     // FOLDER_UPDATE_URL
    std::string update_manifest_url;   // UPDATE_MANIFEST_URL
    bool initial_light_theme = false;  // INITIAL_LIGHT_THEME

    // Shared objects; null until the start-up (or a test) sets them.
    store::DatabaseCore* db = nullptr;
    store::SettingsService* settings = nullptr;
    platform::WindowHost* window_host = nullptr;  // the host of the main window
    MobileServer* mobile = nullptr;
    Api* api = nullptr;
    bool print_available = false;  // PRINT_AVAILABLE
    // The printing services of the bridge object. Null: printing reports itself unavailable
    // (no spooler is made in its place) and the font list holds only the built-in names.
    platform::Spooler* spooler = nullptr;
    platform::FontSource* fonts = nullptr;
    // The assistant's intent model and knowledge base for the photo-text understanding.
    // Null: recognition::no_assistant_lookups(); the start-up binds the program's.
    const recognition::AssistantLookups* assistant_lookups = nullptr;

    // Injectable facilities; null means the real one.
    core::Clock* clock = nullptr;
    TimerService* timers = nullptr;
    Console* console = nullptr;
    platform::ProcessEnvironment* process = nullptr;    // null: no environment variables
    platform::NativeWindows* native_windows = nullptr;  // null: the display's, when needed
    InstanceSystem* instance_system = nullptr;  // null: no lock taken, no other instance looked for
    platform::FolderOpener* folder_opener = nullptr;  // null: the desktop's (xdg-open)
    // The cloud services' HTTP client and the assistant configuration reader (the cloud
    // recognition settings). Null/empty: the program's client and the configuration file.
    platform::HttpClient* http = nullptr;
    std::function<core::Json()> load_assistant_config;
    // The assistant's cloud guard (answer cache, joins, admission). Null: the process-wide one.
    assistant::cloud_guard::CloudGuard* cloud_guard = nullptr;
    // The cloud model gateway of the assistant panel's model choice. Null: the program's.
    const assistant::gateway::Gateway* gateway = nullptr;
    ShellHooks hooks;

    // Closing protocol state (the window's own module-wide values).
    // _allow_app_close; a failed update hand-over puts back the value it found.
    std::atomic<bool> allow_app_close{false};

    // The main window (`window`): absent before it is created; readers fetch it each time.
    std::shared_ptr<platform::Window> main_window() const;
    void set_main_window(std::shared_ptr<platform::Window> window);

    // _show_window_callback: empty until the start-up sets it; ui_ready calls it.
    std::function<void()> show_window_callback() const;
    void set_show_window_callback(std::function<void()> callback);

    core::Clock& clock_ref() const;
    const recognition::AssistantLookups& assistant_lookups_ref() const;
    TimerService& timers_ref() const;
    Console& console_ref() const;
    // An environment variable of the process; nothing when it is missing or there is no
    // process environment.
    std::optional<std::string> env(const std::string& name) const;

  private:
    mutable std::mutex mutex_;
    std::shared_ptr<platform::Window> window_;
    std::function<void()> show_window_callback_;
};

// The program's one context, filled by the start-up.
AppContext& app();

}  // namespace vornel::shell
