/*
 * Finds an update manifest and downloads a package checked against its SHA-256 digest, answering
 * each with a record. check_update picks its address from the setting, then the environment, then
 * the built-in address. It fetches the manifest over HTTPS with a byte cap and short time-outs,
 * then lets the caller's is_newer compare the versions. download_update checks the address, kind
 * and digest before any disk or network work. It streams the body through a sink into a private
 * partial file while hashing it and enforcing the limits, and renames the file to its final name
 * only when the digest matches. It records the result in a process-wide table, which
 * verified_package reads under the same mutex; most failures come back as {ok: false, error}
 * instead of being thrown.
 */
#include "update/updater.h"

#include "core/digest.h"
#include "core/pyvalue.h"
#include "core/random.h"
#include "core/text.h"
#include "platform/private_files.h"
#include "platform/process_env.h"
#include "store/settings.h"

#include <algorithm>
#include <limits>
#include <map>
#include <memory>
#include <mutex>
#include <system_error>

namespace vornel::update::updater {

namespace fs = std::filesystem;

namespace {

// Every failure record has exactly these two members; the callers return it rather than throw.
Json failure(const std::string& error) {
    Json out = Json::object();
    out["ok"] = false;
    out["error"] = error;
    return out;
}

// The first 120 code points of a failure's description, after a fixed prefix.
Json wrapped_failure(const char* prefix, const std::string& description) {
    return failure(std::string(prefix) + core::slice(core::decode_lossy(description), 0, 120));
}

bool starts_with_https(const std::string& address) {
    return address.size() >= 8 && core::lower(address.substr(0, 8)) == "https://";
}

// Text of a value that is neither empty nor a text: numbers by value, others in text form.
std::string text_of(const Json& value) {
    if (value.is_string()) return value.get<std::string>();
    return core::to_str(value);
}

// A manifest member read loosely: an empty value is the empty text.
std::string member_text(const Json& manifest, const char* name) {
    const auto it = manifest.find(name);
    // A missing member and any value that core::truthy rejects both give the empty text.
    if (it == manifest.end() || !core::truthy(*it)) return "";
    return text_of(*it);
}

const char* reason_phrase(long status) {
    // Built on the first call and only read afterwards.
    static const std::map<long, const char*> phrases = {
        {300, "Multiple Choices"},
        {301, "Moved Permanently"},
        {302, "Found"},
        {303, "See Other"},
        {304, "Not Modified"},
        {307, "Temporary Redirect"},
        {308, "Permanent Redirect"},
        {400, "Bad Request"},
        {401, "Unauthorized"},
        {403, "Forbidden"},
        {404, "Not Found"},
        {405, "Method Not Allowed"},
        {408, "Request Timeout"},
        {410, "Gone"},
        {429, "Too Many Requests"},
        {500, "Internal Server Error"},
        {502, "Bad Gateway"},
        {503, "Service Unavailable"},
        {504, "Gateway Timeout"},
    };
    const auto it = phrases.find(status);
    return it == phrases.end() ? "" : it->second;
}

// No redirect is followed: any final status outside 2xx is an error.
bool is_error_status(long status) {
    // A status below 200 also counts as an error.
    return status < 200 || status >= 300;
}

std::string status_description(long status) {
    // For example, 404 gives "HTTP Error 404: Not Found", while 418 has no phrase and gives just
    // "HTTP Error 418".
    std::string text = "HTTP Error " + std::to_string(status);
    const std::string phrase = reason_phrase(status);
    if (!phrase.empty()) text += ": " + phrase;
    return text;
}

std::optional<std::string> environment(const UpdateServices& services, const std::string& name) {
    // An injected env function replaces the process environment entirely; an unset variable comes
    // back as nothing.
    if (services.env) return services.env(name);
    // The process environment is created once, on first use, and kept for the rest of the program.
    static const std::unique_ptr<platform::ProcessEnvironment> process =
        platform::make_process_environment();
    return process->get_env(name);
}

platform::HttpClient& http_of(const UpdateServices& services) {
    return services.http != nullptr ? *services.http : platform::default_http_client();
}

// The manifest size: 0 for an empty value, a number cut toward zero, the text of a whole
// number; anything else raises.
std::int64_t manifest_size(const Json& manifest) {
    const auto it = manifest.find("size");
    if (it == manifest.end() || !core::truthy(*it)) return 0;
    const Json& value = *it;
    if (value.is_boolean() || core::is_number(value) || value.is_string()) {
        // A value that to_int cannot convert falls through to the throw; an array or object skips
        // the conversion and throws directly.
        if (const auto number = core::to_int(value)) return *number;
    }
    throw std::invalid_argument("invalid literal for int() with base 10: " + core::repr(value));
}

// Digits of one version part, leading zeros dropped.
std::string part_number(const std::u32string& part) {
    std::string digits;
    // A character without a decimal value is skipped, so "3rc1" gives "31", "007" gives "7", and
    // "" or "abc" gives "0".
    for (const char32_t c : part) {
        const int value = core::decimal_value(c);
        if (value < 0) continue;
        if (digits.empty() && value == 0) continue;
        digits.push_back(static_cast<char>('0' + value));
    }
    return digits.empty() ? "0" : digits;
}

int compare_numbers(const std::string& a, const std::string& b) {
    // Numbers without leading zeros compare by length first, then by text: "10" beats "9" because
    // it is longer, and "12" is below "13" by text.
    if (a.size() != b.size()) return a.size() < b.size() ? -1 : 1;
    return a.compare(b) < 0 ? -1 : (a == b ? 0 : 1);
}

std::mutex& verified_lock() {
    // Guards verified_packages; both download_update's insert and verified_package's lookup take
    // it.
    static std::mutex lock;
    return lock;
}
std::map<fs::path, VerifiedPackage>& verified_packages() {
    // Allocated once and never freed, so the map has no destructor to run at exit.
    static auto* const packages = new std::map<fs::path, VerifiedPackage>();
    return *packages;
}

bool is_hex_digest(const std::string& text) {
    // Only lower-case hex passes, which is why download_update lowers the manifest value before
    // this check.
    return text.size() == 64 && std::all_of(text.begin(), text.end(), [](char c) {
               return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f');
           });
}

}  // namespace

VersionTuple _version_tuple(const Json& text) {
    const std::string value = core::text_or_empty(text);
    // Parts that are missing stay "0", so "1.2" gives {"1","2","0","0"}.
    VersionTuple tuple = {"0", "0", "0", "0"};
    const std::u32string code_points = core::decode_utf8(value);
    std::size_t index = 0;
    std::u32string part;
    // The extra step at i == size flushes the last part; index < 4 stops after the fourth part, so
    // in "1.2.3.4.5" the 5 is ignored.
    for (std::size_t i = 0; i <= code_points.size() && index < 4; ++i) {
        if (i == code_points.size() || code_points[i] == U'.') {
            tuple[index++] = part_number(part);
            part.clear();
        } else {
            part.push_back(code_points[i]);
        }
    }
    return tuple;
}

bool _is_newer_version(const Json& latest, const Json& current) {
    const VersionTuple a = _version_tuple(latest);
    const VersionTuple b = _version_tuple(current);
    for (std::size_t i = 0; i < 4; ++i) {
        const int order = compare_numbers(a[i], b[i]);
        if (order != 0) return order > 0;
    }
    return false;
}

Json check_update(const SettingGetter& get_setting, const std::string& current_version,
                  bool is_folder_build, const std::string& folder_update_url,
                  const std::string& update_manifest_url, const IsNewer& is_newer,
                  const UpdateServices& services) {
    // The address: the first source that is not empty, trimmed only after the choice.
    std::string address;
    const Json setting = get_setting(store::KEY_UPDATE_URL);
    if (core::truthy(setting)) {
        // A truthy value that is not text, such as a number, raises; an empty text falls through
        // to the environment.
        if (!setting.is_string()) {
            throw std::invalid_argument("the setting " + std::string(store::KEY_UPDATE_URL) +
                                        " is not a text: " + core::repr(setting));
        }
        address = setting.get<std::string>();
    } else if (const auto env = environment(services, UPDATE_URL_ENV); env && !env->empty()) {
        address = *env;
    } else {
        address = is_folder_build ? folder_update_url : update_manifest_url;
    }
    // Because trimming comes after the choice, a setting of only spaces is still chosen and then
    // fails with MSG_NO_UPDATE_URL instead of falling back.
    address = core::strip(address);
    if (address.empty()) return failure(MSG_NO_UPDATE_URL);
    if (!starts_with_https(address)) return failure(MSG_UPDATE_URL_NOT_HTTPS);

    Json manifest;
    try {
        platform::HttpRequest request;
        request.method = "GET";
        request.url = address;
        request.headers = {{"User-Agent", UPDATE_USER_AGENT},
                           {"Cache-Control", "no-cache"},
                           {"Pragma", "no-cache"}};
        // One limit covers the whole request, the connection and any stall.
        request.timeout_seconds = services.check_step_seconds;
        request.connect_seconds = services.check_step_seconds;
        request.stall_seconds = services.check_step_seconds;
        request.max_bytes = MANIFEST_MAX_BYTES;
        request.cap_ends_read = true;  // a longer manifest arrives cut and fails to parse
        const platform::HttpResponse response = http_of(services).send(request);
        // The thrown text becomes the error after MSG_NETWORK_PREFIX, for example "HTTP Error 503:
        // Service Unavailable".
        if (is_error_status(response.status))
            throw std::runtime_error(status_description(response.status));
        if (!core::is_valid_utf8(response.body)) {
            throw std::runtime_error("'utf-8' codec can't decode the manifest: invalid byte");
        }
        manifest = core::loads(response.body);  // a byte-order mark does not parse
    } catch (const std::exception& error) {
        return wrapped_failure(MSG_NETWORK_PREFIX, error.what());
    }

    // A JSON array or number parses without error but is refused here as a manifest.
    if (!manifest.is_object()) return failure(MSG_BAD_MANIFEST);
    // A version given as a number is turned into text by text_of; a blank one fails with
    // MSG_NO_VERSION after trimming.
    const std::string latest = core::strip(member_text(manifest, "version"));
    if (latest.empty()) return failure(MSG_NO_VERSION);

    Json out = Json::object();
    out["ok"] = true;
    out["current"] = current_version;
    out["latest"] = latest;
    // is_newer receives the trimmed manifest version and the caller's version unchanged.
    out["has_update"] = is_newer(latest, current_version);
    out["notes"] = member_text(manifest, "notes");
    out["url"] = member_text(manifest, "url");
    out["sha256"] = core::lower(member_text(manifest, "sha256"));
    // This can throw std::invalid_argument after the request has succeeded; nothing here catches
    // it.
    out["size"] = manifest_size(manifest);
    const auto force = manifest.find("force");
    // force is true only when the member is present and truthy.
    out["force"] = force != manifest.end() && core::truthy(*force);
    return out;
}

Json download_update(const Json& url_value, const Json& sha256_value, const Json& size_value,
                     bool is_folder_build, const UpdateServices& services) {
    // 1-4: nothing touches the network or the disk.
    const std::string url = core::strip(core::text_or_empty(url_value));
    // The scheme check ignores case, and the address is trimmed first.
    if (!starts_with_https(url)) return failure(MSG_PACKAGE_NOT_HTTPS);
    const std::string lowered = core::lower(url);
    const std::string lowered_path = lowered.substr(0, lowered.find('?'));
    if (!(core::ends_with(lowered_path, ".7z") ||
          (is_folder_build && core::ends_with(lowered_path, ".exe"))))
        return failure(MSG_PACKAGE_KIND);
    const std::string expected = core::lower(core::strip(core::text_or_empty(sha256_value)));
    // A missing or malformed digest refuses the download before any network or disk work.
    if (!is_hex_digest(expected)) return failure(MSG_NO_DIGEST);
    // A size that to_int rejects counts as 0, which turns off the declared-size check below.
    const std::int64_t declared = core::to_int(size_value).value_or(0);

    // 5: the private download folder, in the user's own cache folder: a link, a folder of
    // another user or one open to others is refused.
    fs::path folder;
    try {
        const fs::path cache =
            services.cache_dir.empty()
                ? platform::user_cache_dir(environment(services, "XDG_CACHE_HOME"),
                                           environment(services, "HOME"))
                : services.cache_dir;
        folder = cache / DOWNLOAD_FOLDER_NAME;
        platform::ensure_private_folder(folder);
    } catch (const std::exception& error) {
        // The exception text is appended in full, unlike download failures, which are cut to 120
        // code points.
        return failure(std::string(MSG_TEMP_FOLDER_PREFIX) + core::decode_lossy(error.what()));
    }

    // 6: the file name is the path's last segment; the body goes to a partial file of its own.
    const std::string path_part = url.substr(0, url.find('?'));
    const std::size_t slash = path_part.find_last_of("/\\");
    const std::string name = slash == std::string::npos ? path_part : path_part.substr(slash + 1);
    const fs::path target = folder / name;
    // The random suffix gives each call its own partial file, even when two downloads share a
    // name.
    const fs::path partial = folder / (name + ".part." + core::token_urlsafe(9));

    core::Sha256 digest;
    std::int64_t total = 0;
    // The sum saturates instead of overflowing: a declared 100 with the default slack gives
    // 2097252, and a declared value within the slack of the maximum gives the maximum.
    const std::int64_t size_limit =
        declared > std::numeric_limits<std::int64_t>::max() - services.size_slack_bytes
            ? std::numeric_limits<std::int64_t>::max()
            : declared + services.size_slack_bytes;
    std::unique_ptr<platform::PrivateFile> file;
    // Records whether this call created the partial file, so the failure path removes only a file
    // it made.
    bool created = false;
    std::string stop_reason;

    // The file is opened on the first accepted chunk, so a transfer stopped at its status never
    // creates one.
    auto open_file = [&] {
        file = std::make_unique<platform::PrivateFile>(partial);
        created = true;
    };

    try {
        platform::HttpRequest request;
        request.method = "GET";
        request.url = url;
        request.headers = {{"User-Agent", UPDATE_USER_AGENT}};
        request.timeout_seconds = services.download_step_seconds;
        request.connect_seconds = services.download_step_seconds;
        request.stall_seconds = services.download_step_seconds;
        request.chunk_bytes = services.chunk_bytes;
        // The client's cap lies beyond the package limit: the limits below end the transfer.
        request.max_bytes =
            static_cast<std::size_t>(services.max_package_bytes) + services.chunk_bytes + 1;
        request.cap_ends_read = true;
        request.sink = [&](long status, std::string_view piece) {
            // A non-2xx status stops the transfer at its first piece, before anything is written.
            if (is_error_status(status)) {
                stop_reason = status_description(status);
                return false;
            }
            // Pieces are split into chunk_bytes parts and the limits are checked before each
            // write, so a refused chunk is neither hashed nor stored.
            for (std::size_t at = 0; at < piece.size(); at += services.chunk_bytes) {
                const std::string_view chunk = piece.substr(at, services.chunk_bytes);
                total += static_cast<std::int64_t>(chunk.size());
                if (total > services.max_package_bytes) {
                    stop_reason = MSG_TOO_LARGE;
                    return false;
                }
                // Only a non-zero declared size is checked, and only as an upper bound; a shorter
                // body passes here and is left to the digest check.
                if (declared != 0 && total > size_limit) {
                    stop_reason = MSG_SIZE_MISMATCH;
                    return false;
                }
                if (!file) open_file();
                digest.update(chunk);
                file->write(chunk);
            }
            return true;
        };
        platform::HttpResponse response;
        try {
            response = http_of(services).send(request);
        } catch (const platform::HttpError&) {
            // When the sink stopped the transfer, its stop_reason replaces the client's error; any
            // other HTTP error passes on unchanged.
            if (!stop_reason.empty()) throw std::runtime_error(stop_reason);
            throw;
        }
        // Checked again after send, in case the sink never ran with this status.
        if (is_error_status(response.status))
            throw std::runtime_error(status_description(response.status));
        if (!file) open_file();  // an empty package
        file->close();
    } catch (const std::exception& error) {
        // The file is closed before it is removed, and removal errors are ignored so the original
        // error is the one reported.
        file.reset();
        std::error_code ignored;
        if (created) fs::remove(partial, ignored);
        return wrapped_failure(MSG_DOWNLOAD_PREFIX, error.what());
    }
    file.reset();

    const std::string actual = digest.hex_digest();
    std::error_code error;
    // On a mismatch only the partial file is removed; any existing file at the target stays
    // untouched.
    if (actual != expected) {
        fs::remove(partial, error);
        return failure(MSG_DIGEST_MISMATCH);
    }
    // rename replaces an existing file of that name; on failure the error is reported in errno
    // style together with the target path.
    fs::rename(partial, target, error);
    if (error) {
        std::error_code ignored;
        fs::remove(partial, ignored);
        return wrapped_failure(MSG_DOWNLOAD_PREFIX, "[Errno " + std::to_string(error.value()) +
                                                        "] " + error.message() + ": '" +
                                                        target.string() + "'");
    }
    {
        std::lock_guard hold(verified_lock());
        // Keyed by the target path, so a later download of the same name overwrites the entry.
        verified_packages()[target] = VerifiedPackage{target, actual, total};
    }

    Json out = Json::object();
    out["ok"] = true;
    out["path"] = target.string();
    // total is the number of bytes received and written, not the declared size.
    out["size"] = total;
    out["sha256"] = actual;
    return out;
}

std::optional<VerifiedPackage> verified_package(const fs::path& path) {
    // Returns a copy taken under the lock, so later downloads do not change the caller's value.
    std::lock_guard hold(verified_lock());
    const auto& packages = verified_packages();
    const auto it = packages.find(path);
    if (it == packages.end()) return std::nullopt;
    return it->second;
}

}  // namespace vornel::update::updater
