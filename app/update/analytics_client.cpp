#include "update/analytics_client.h"

#include "core/fs.h"
#include "core/pyvalue.h"
#include "core/random.h"
#include "core/text.h"
#include "core/thread.h"
#include "platform/process_env.h"

#include <exception>
#include <memory>
#include <system_error>

namespace vornel::update::analytics_client {

namespace fs = std::filesystem;

namespace {

const platform::ProcessEnvironment& process_environment() {
    // Never destroyed: a report thread may still read it while the process ends.
    static const platform::ProcessEnvironment* const process =
        platform::make_process_environment().release();
    return *process;
}

std::optional<std::string> environment(const StatsServices& services, const std::string& name) {
    if (services.env) return services.env(name);
    return process_environment().get_env(name);
}

fs::path program_dir(const StatsServices& services) {
    if (!services.program_dir.empty()) return services.program_dir;
    try {
        return process_environment().executable_path().parent_path();
    } catch (const std::exception&) {
        return {};
    }
}

using core::member;

// A value as text: null (or absent) is the empty text.
std::string as_text(const Json& value) {
    if (value.is_null()) return "";
    if (value.is_string()) return value.get<std::string>();
    return core::to_str(value);
}

// The first non-empty of the values as text, trimmed after the choice.
std::string first_given(std::initializer_list<Json> values) {
    for (const Json& value : values) {
        if (core::truthy(value)) return core::strip(as_text(value));
    }
    return "";
}

// Plain http goes only to this machine: the host as the HTTP client parses it must be
// exactly 127.0.0.1 or localhost, so the key never travels in the clear to another host.
bool endpoint_allowed(const std::string& endpoint) {
    const std::string lowered = core::lower(endpoint);
    if (core::starts_with(lowered, "https://")) return true;
    if (!core::starts_with(lowered, "http://127.0.0.1") &&
        !core::starts_with(lowered, "http://localhost"))
        return false;
    const std::optional<platform::ParsedUrl> parsed = platform::parse_url(endpoint);
    return parsed && parsed->scheme == "http" &&
           (parsed->host == "127.0.0.1" || parsed->host == "localhost");
}

Json read_config(const fs::path& settings_path, const StatsServices& services) {
    for (const fs::path& folder : {settings_path.parent_path(), program_dir(services)}) {
        if (folder.empty()) continue;
        Json config = _load(folder / CONFIG_FILE_NAME);
        if (!config.empty()) return config;
    }
    return Json::object();
}

// An extra member is sent when it holds a text or a number (booleans are not numbers here).
std::optional<std::string> extra_text(const Json& extra, const char* name) {
    const auto it = extra.find(name);
    if (it == extra.end()) return std::nullopt;
    if (it->is_string()) return core::slice(it->get<std::string>(), 0, 64);
    if (core::is_number(*it)) return core::slice(core::to_str(*it), 0, 64);
    return std::nullopt;
}

std::string or_default(const std::string& text, const char* fallback) {
    return text.empty() ? std::string(fallback) : text;
}

}  // namespace

bool _as_bool(const Json& value, bool default_value) {
    if (value.is_boolean()) return value.get<bool>();
    if (value.is_null()) return default_value;
    if (value.is_string()) {
        const std::string text = core::lower(core::strip(value.get<std::string>()));
        if (text == "1" || text == "true" || text == "yes" || text == "on") return true;
        if (text == "0" || text == "false" || text == "no" || text == "off" || text.empty())
            return false;
        return true;
    }
    return core::truthy(value);
}

Json _load(const fs::path& path) {
    try {
        if (!core::is_file(path)) return Json::object();
        Json parsed;
        if (!core::try_loads(core::read_file(path), parsed) || !parsed.is_object())
            return Json::object();
        return parsed;
    } catch (const std::exception&) {
        return Json::object();
    }
}

bool _save(const fs::path& path, const Json& data) {
    try {
        if (!data.is_object()) return false;
        std::error_code ignored;
        if (path.has_parent_path()) fs::create_directories(path.parent_path(), ignored);
        store::SettingsService settings(path);
        return settings.update(
            [&](Json& current) {
                current = data;
                return true;
            },
            store::SettingsLayout::indented, /*sync=*/false, /*leave_unparsed=*/true);
    } catch (const std::exception&) {
        return false;
    }
}

Runtime _runtime(const fs::path& settings_path, const StatsServices& services) {
    Runtime runtime;
    runtime.settings = _load(settings_path);
    const Json config = read_config(settings_path, services);

    Json chosen = DEFAULT_ENABLED;
    if (runtime.settings.contains(SETTINGS_ENABLED)) {
        chosen = runtime.settings[SETTINGS_ENABLED];
    } else if (config.contains("enabled")) {
        chosen = config["enabled"];
    }
    runtime.enabled = _as_bool(chosen, DEFAULT_ENABLED);

    const std::optional<std::string> env = environment(services, ENDPOINT_ENV);
    const std::string endpoint =
        first_given({member(runtime.settings, SETTINGS_ENDPOINT), member(config, "endpoint"),
                     env ? Json(*env) : Json(nullptr), Json(DEFAULT_ENDPOINT)});
    runtime.endpoint = endpoint_allowed(endpoint) ? endpoint : "";

    runtime.key = first_given(
        {member(runtime.settings, SETTINGS_KEY), member(config, "key"), Json(DEFAULT_KEY)});
    return runtime;
}

bool _post(const std::string& endpoint, const Json& payload, const std::string& app_key,
           double timeout, const StatsServices& services) {
    platform::HttpRequest request;
    request.method = "POST";
    request.url = endpoint;
    request.headers = {{"Content-Type", "application/json; charset=utf-8"},
                       {"User-Agent", STATS_USER_AGENT}};
    if (!app_key.empty()) request.headers.emplace_back(KEY_HEADER, app_key);
    request.body = core::dumps_line(payload);
    // One bound for the whole exchange: the body is small and the answer's body is never
    // read, so connecting and the wait for the status all fit in it (a stall bound would
    // not cover the wait after the upload).
    request.timeout_seconds = timeout;
    // The answer's body is never read: only its status counts.
    request.max_bytes = 0;
    request.cap_ends_read = true;
    platform::HttpClient& http =
        services.http != nullptr ? *services.http : platform::default_http_client();
    const platform::HttpResponse response = http.send(request);
    return response.status >= 200 && response.status <= 299;
}

bool track_once(const fs::path& settings_path, const std::string& app_version,
                const std::string& event, const std::string& platform, const Json& extra,
                const StatsServices& services) {
    const Runtime runtime = _runtime(settings_path, services);
    if (!runtime.enabled || runtime.endpoint.empty()) return false;

    // One clock reading for the day and the time stamp.
    const core::Clock& clock = services.clock != nullptr ? *services.clock : core::system_clock();
    const auto now = clock.now();
    const std::string day = core::format_local(now, "%Y-%m-%d");
    const std::string timestamp = core::format_local(now, "%Y-%m-%dT%H:%M:%S");

    const std::string event_name = or_default(event, "start");
    const bool is_start = event_name == "start";
    if (is_start && as_text(member(runtime.settings, SETTINGS_LAST_DAY)) == day) return true;

    std::string install_id = core::strip(as_text(member(runtime.settings, SETTINGS_INSTALL_ID)));
    if (install_id.empty()) install_id = core::uuid4_hex();

    Json payload = Json::object();
    payload["install_id"] = install_id;
    payload["event"] = core::slice(event_name, 0, 32);
    payload["platform"] = core::slice(or_default(platform, "windows"), 0, 32);
    payload["version"] = core::slice(app_version, 0, 32);
    payload["day"] = day;
    payload["timestamp"] = timestamp;
    if (extra.is_object()) {
        for (const char* name : {"source", "template_count"}) {
            if (auto text = extra_text(extra, name)) payload[name] = *text;
        }
    }

    try {
        if (!_post(runtime.endpoint, payload, runtime.key, POST_TIMEOUT_SECONDS, services))
            return false;
    } catch (const std::exception&) {
        return false;
    }

    if (is_start) {
        // Re-read under the settings lock so that keys written since the report began
        // survive; a file that does not read as an object is left as it is.
        try {
            std::error_code ignored;
            if (settings_path.has_parent_path())
                fs::create_directories(settings_path.parent_path(), ignored);
            store::SettingsService settings(settings_path);
            settings.update(
                [&](Json& current) {
                    current[SETTINGS_LAST_DAY] = day;
                    current[SETTINGS_INSTALL_ID] = install_id;
                    return true;
                },
                store::SettingsLayout::indented, /*sync=*/false, /*leave_unparsed=*/true);
        } catch (const std::exception&) {
            // The outcome of the write is ignored.
        }
    }
    return true;
}

void worker(const fs::path& settings_path, const std::string& app_version,
            const StatsServices& services) {
    try {
        (void)track_once(settings_path, app_version, "start", STARTUP_PLATFORM, nullptr, services);
    } catch (...) {
        // Silent by design: the report never disturbs the program.
    }
}

void start_async(const fs::path& settings_path, const std::string& app_version,
                 const StatsServices& services) {
    core::start_thread(THREAD_NAME, [settings_path, app_version, services] {
        worker(settings_path, app_version, services);
    });
}

}  // namespace vornel::update::analytics_client
