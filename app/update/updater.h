// The update check (is there a newer version?) and the package download with its digest
// check. Both answer the page with a record: {ok: true, ...} or {ok: false, error}.
#pragma once

#include "core/json.h"
#include "platform/http_client.h"

#include <array>
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

namespace vornel::update::updater {

using core::Json;

inline constexpr const char* UPDATE_USER_AGENT = "VornelUpdater/1.0";
inline constexpr const char* UPDATE_URL_ENV = "VORNEL_UPDATE_URL";
inline constexpr const char* DOWNLOAD_FOLDER_NAME = "VornelUpdate";

inline constexpr std::size_t MANIFEST_MAX_BYTES = 262'144;
inline constexpr double CHECK_STEP_SECONDS = 6.0;
inline constexpr std::int64_t PACKAGE_MAX_BYTES = 314'572'800;       // 300 MiB
inline constexpr std::int64_t PACKAGE_SIZE_SLACK_BYTES = 2'097'152;  // 2 MiB over the declared
inline constexpr std::size_t DOWNLOAD_CHUNK_BYTES = 262'144;
inline constexpr double DOWNLOAD_STEP_SECONDS = 30.0;

inline constexpr const char* MSG_NO_UPDATE_URL = "未配置更新地址（UPDATE_MANIFEST_URL）";
inline constexpr const char* MSG_UPDATE_URL_NOT_HTTPS = "更新地址必须是 HTTPS";
inline constexpr const char* MSG_NETWORK_PREFIX = "网络不可用：";
inline constexpr const char* MSG_BAD_MANIFEST = "更新清单格式不正确";
inline constexpr const char* MSG_NO_VERSION = "更新清单缺少版本号";
inline constexpr const char* MSG_PACKAGE_NOT_HTTPS = "更新包地址必须是 HTTPS";
inline constexpr const char* MSG_PACKAGE_KIND = "更新包必须是 .7z 文件";
inline constexpr const char* MSG_NO_DIGEST = "更新清单缺少有效的 SHA-256，已拒绝下载";
inline constexpr const char* MSG_TEMP_FOLDER_PREFIX = "无法创建临时目录：";
inline constexpr const char* MSG_DOWNLOAD_PREFIX = "下载失败：";
inline constexpr const char* MSG_TOO_LARGE = "更新包过大，已中止";
inline constexpr const char* MSG_SIZE_MISMATCH = "更新包大小与清单不符";
inline constexpr const char* MSG_DIGEST_MISMATCH = "校验失败：SHA-256 不一致";

// A version part's number as its decimal digits without leading zeros ("0" for none), so
// that numbers of any length compare by value.
using VersionTuple = std::array<std::string, 4>;

VersionTuple _version_tuple(const Json& text);
bool _is_newer_version(const Json& latest, const Json& current);

// The neighbours of the two calls; an empty member means the program's own.
struct UpdateServices {
    platform::HttpClient* http = nullptr;  // null: the program's client
    // An environment variable, nothing when unset; empty: the process environment.
    std::function<std::optional<std::string>(const std::string&)> env;
    // The folder that holds the download folder; empty: the user's cache folder
    // ($XDG_CACHE_HOME, else $HOME/.cache, read through env).
    std::filesystem::path cache_dir;
    // Limits and time-outs (tests make them small).
    std::int64_t max_package_bytes = PACKAGE_MAX_BYTES;
    std::int64_t size_slack_bytes = PACKAGE_SIZE_SLACK_BYTES;
    std::size_t chunk_bytes = DOWNLOAD_CHUNK_BYTES;
    double check_step_seconds = CHECK_STEP_SECONDS;
    double download_step_seconds = DOWNLOAD_STEP_SECONDS;
};

using SettingGetter = std::function<Json(const std::string& key)>;
using IsNewer = std::function<bool(const std::string& latest, const std::string& current)>;

// UpdateCheckResult. Throws std::invalid_argument for an update-address setting that is
// neither text nor empty, and for a manifest size that is neither a number nor the text of a
// whole number.
Json check_update(const SettingGetter& get_setting, const std::string& current_version,
                  bool is_folder_build, const std::string& folder_update_url,
                  const std::string& update_manifest_url, const IsNewer& is_newer,
                  const UpdateServices& services = {});

// The same with anything that offers get_setting(key) (the bridge object, a settings service).
template <typename SettingsApi>
requires requires(const SettingsApi& api) {
    api.get_setting(std::string());
}
Json check_update(const SettingsApi& api, const std::string& current_version, bool is_folder_build,
                  const std::string& folder_update_url, const std::string& update_manifest_url,
                  const IsNewer& is_newer, const UpdateServices& services = {}) {
    return check_update(
        SettingGetter([&api](const std::string& key) { return Json(api.get_setting(key)); }),
        current_version, is_folder_build, folder_update_url, update_manifest_url, is_newer,
        services);
}

// UpdateDownloadResult. The package streams into a private partial file in VornelUpdate (in
// the user's cache folder, never the shared temporary folder, where another user could
// create that name first) and replaces the file of its name only once its digest matched.
Json download_update(const Json& url, const Json& sha256 = "", const Json& size = 0,
                     bool is_folder_build = false, const UpdateServices& services = {});

// A package this process downloaded and verified, for the hand-over.
struct VerifiedPackage {
    std::filesystem::path path;
    std::string sha256;
    std::int64_t size = 0;
};
// The latest verification of that path in this process, or nothing.
std::optional<VerifiedPackage> verified_package(const std::filesystem::path& path);

}  // namespace vornel::update::updater
