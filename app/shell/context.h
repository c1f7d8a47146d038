// The shell's module-wide values and shared objects.
//
// The start-up fills one AppContext for the program (app()); other subsystems read the
// paths and reach the database, the settings and the window through it. Tests build their
// own AppContext over a temporary folder and hand it to the objects they test.
#pragma once

#include <filesystem>
#include <string>

namespace vornel::core { class Clock; }
namespace vornel::store { class DatabaseCore; class SettingsService; }
namespace vornel::platform { class WindowHost; }

namespace vornel::shell {

namespace fs = std::filesystem;

inline constexpr const char* APP_VERSION = "7.0.0";
inline constexpr const char* DEFAULT_TITLE = "Vornel Suite";

// The program's folders and files, fixed once at start-up.
struct AppPaths {
    fs::path exe_dir;        // EXE_DIR: folder of the running executable ("app" when installed)
    fs::path bundle_dir;     // BUNDLE_DIR: the shipped page files and default templates
    fs::path install_root;   // INSTALL_ROOT
    fs::path data_dir;       // DATA_DIR
    fs::path log_dir;        // LOG_DIR
    fs::path db_path;        // DB_PATH: DATA_DIR/vornel_data.db
    fs::path settings_path;  // SETTINGS_PATH: DATA_DIR/settings.json
    fs::path error_log_path; // ERROR_LOG_PATH: LOG_DIR/vornel_error.log
    fs::path thumb_cache_path;  // THUMB_CACHE_PATH: DATA_DIR/thumb_cache.json
    fs::path local_images_dir;      // LOCAL_IMAGES_DIR: DATA_DIR/local_images
    fs::path online_image_cache;    // ONLINE_IMAGE_CACHE: DATA_DIR/online_cache/images
    fs::path online_image_history;  // ONLINE_IMAGE_HISTORY: DATA_DIR/online_cache/history/images

    // Every path derived from the executable's folder, install root, data and log folders.
    static AppPaths derive(const fs::path& exe_dir, const fs::path& install_root,
                           const fs::path& data_dir, const fs::path& log_dir);
};

class MobileServer;  // the phone service object (mobile.h)
class Api;           // the bridge object (api.h)

struct AppContext {
    AppPaths paths;
    store::DatabaseCore* db = nullptr;
    store::SettingsService* settings = nullptr;
    platform::WindowHost* window = nullptr;
    MobileServer* mobile = nullptr;
    Api* api = nullptr;
    bool print_available = false;  // PRINT_AVAILABLE
    core::Clock* clock = nullptr;  // the real clock unless a test injects one
};

// The program's one context, filled by the start-up.
AppContext& app();

}  // namespace vornel::shell
