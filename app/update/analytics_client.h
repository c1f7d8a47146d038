// The anonymous start-up report: once a local day, a random install id, the program version
// and the time go to the statistics endpoint on a background thread. Every failure is
// silent: nothing is shown, printed or logged.
#pragma once

#include "core/clock.h"
#include "core/json.h"
#include "platform/http_client.h"
#include "store/settings.h"

#include <filesystem>
#include <functional>
#include <optional>
#include <string>

namespace vornel::update::analytics_client {

using core::Json;

#ifndef VORNEL_STATS_DEFAULT_ENDPOINT
#define VORNEL_STATS_DEFAULT_ENDPOINT "https://stats.vornel.example/track"
#endif

// The endpoint of the build (a CMake cache value). No key is compiled in: a key comes only
// from the setting or the configuration file.
inline constexpr const char* DEFAULT_ENDPOINT = VORNEL_STATS_DEFAULT_ENDPOINT;
inline constexpr const char* DEFAULT_KEY = "";
inline constexpr bool DEFAULT_ENABLED = true;
inline constexpr const char* SETTINGS_ENABLED = store::KEY_STATS_ENABLED;
inline constexpr const char* SETTINGS_ENDPOINT = store::KEY_STATS_ENDPOINT;
inline constexpr const char* SETTINGS_KEY = store::KEY_STATS_KEY;
inline constexpr const char* SETTINGS_INSTALL_ID = store::KEY_STATS_INSTALL_ID;
inline constexpr const char* SETTINGS_LAST_DAY = store::KEY_STATS_LAST_DAY;

inline constexpr const char* CONFIG_FILE_NAME = "analytics_config.json";
inline constexpr const char* ENDPOINT_ENV = "VORNEL_STATS_ENDPOINT";
inline constexpr const char* STATS_USER_AGENT = "TalvoreStats/1.0";
inline constexpr const char* KEY_HEADER = "X-Vornel-Key";
inline constexpr const char* THREAD_NAME = "talvore-stats";
inline constexpr double POST_TIMEOUT_SECONDS = 3.0;
// The platform the start-up report names.
inline constexpr const char* STARTUP_PLATFORM = "linux";

// The neighbours of a report; an empty member means the program's own.
struct StatsServices {
    core::Clock* clock = nullptr;          // null: the system clock
    platform::HttpClient* http = nullptr;  // null: the program's client
    // An environment variable, nothing when unset; empty: the process environment.
    std::function<std::optional<std::string>(const std::string&)> env;
    // The folder of the running executable; empty: the platform's answer.
    std::filesystem::path program_dir;
};

struct Runtime {
    Json settings = Json::object();
    bool enabled = DEFAULT_ENABLED;
    std::string endpoint;  // empty when none is configured or it was refused
    std::string key;
};

bool _as_bool(const Json& value, bool default_value = true);
Json _load(const std::filesystem::path& path);
// Writes the object through the store's settings writer (its lock, two-space indent, no
// sync). A file that exists but does not read as an object is left untouched (false).
bool _save(const std::filesystem::path& path, const Json& data);
Runtime _runtime(const std::filesystem::path& settings_path, const StatsServices& services = {});
// Throws platform::HttpError / HttpRequestError for transport failures.
bool _post(const std::string& endpoint, const Json& payload, const std::string& app_key,
           double timeout = POST_TIMEOUT_SECONDS, const StatsServices& services = {});

bool track_once(const std::filesystem::path& settings_path, const std::string& app_version,
                const std::string& event = "start", const std::string& platform = "windows",
                const Json& extra = nullptr, const StatsServices& services = {});

// The thread body: the start-up report, every error swallowed.
void worker(const std::filesystem::path& settings_path, const std::string& app_version,
            const StatsServices& services = {});

// Starts worker on the background thread "talvore-stats" and returns at once.
void start_async(const std::filesystem::path& settings_path, const std::string& app_version,
                 const StatsServices& services = {});

}  // namespace vornel::update::analytics_client
