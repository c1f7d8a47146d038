// The online template library: asset addresses, the conditional fetch with its manifest
// cache, the template catalogue, the download marks and the template download with its
// kept copies.
//
// One OnlineLibrary works over an OnlineContext of its own (the asset base, the online
// folders, the database and settings objects, a clock and the HTTP client); the program
// fills it from the shell's context, tests over a temporary folder and a loopback fake.
// Nothing is held in memory between calls: every call reads the files afresh, so calls on
// several threads need no lock here (the store and the settings service lock themselves).
//
// Every file is written whole through core::atomic_write_file (a temporary file renamed over
// the target, never through a link at the target's name), so a reader never sees half a
// manifest, side file or kept copy, and a failed write leaves the old file as it was.
#pragma once

#include "core/clock.h"
#include "core/fs.h"
#include "core/json.h"

#include <cstddef>
#include <cstdint>
#include <exception>
#include <filesystem>
#include <functional>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

namespace vornel::store {
class DatabaseCore;
class SettingsService;
}  // namespace vornel::store
namespace vornel::platform {
class HttpClient;
}

namespace vornel::online {

namespace fs = std::filesystem;
using core::Json;

// Media type of a file extension such as ".png" (any case): the six image types, else the
// type the system's table registers as an image type, else fallback.
std::string image_media_type(std::string_view extension, std::string_view fallback = "image/png");
// "data:<type>;base64,<standard base64 of the bytes>".
std::string image_data_uri(std::string_view media_type, std::string_view bytes);

// ---- messages the page sees ----
inline constexpr const char* MSG_ADDRESS_REFUSED = "在线素材地址不在白名单";
inline constexpr const char* MSG_NOT_CONFIGURED = "在线模板库暂未配置";
inline constexpr const char* MSG_HTTP_STATUS = "在线服务返回错误（HTTP %s）";
inline constexpr const char* MSG_OFFLINE = "请连接网络查看或下载";
inline constexpr const char* MSG_CATALOGUE_SHAPE = "在线模板清单格式不正确";
inline constexpr const char* MSG_TEMPLATE_MISSING = "在线模板不存在";
inline constexpr const char* MSG_TEMPLATE_PRESENT = "该模板已在本机模板库中";
inline constexpr const char* MSG_TEMPLATE_ID_REFUSED = "在线模板 ID 不合法：%s";
inline constexpr const char* MSG_TEMPLATE_FILE_BAD = "在线模板文件格式不正确";
inline constexpr const char* MSG_TEMPLATE_SAVE_FAILED = "在线模板保存到本机模板库失败：%s";
inline constexpr const char* MSG_IMAGE_CATALOGUE_SHAPE = "在线图片清单格式不正确";
inline constexpr const char* MSG_IMAGE_MISSING = "在线图片不存在";
inline constexpr const char* MSG_IMAGE_DATA_BAD = "图片数据不正确";
inline constexpr const char* MSG_IMAGE_SAVE_FAILED = "保存本地图片失败：%s";
inline constexpr const char* MSG_IMAGE_LIST_FAILED = "读取本地图片失败：%s";
inline constexpr const char* MSG_IMAGE_ID_EMPTY = "图片ID为空";
inline constexpr const char* MSG_IMAGE_NOT_FOUND = "未找到这张图片";
inline constexpr const char* MSG_IMAGE_DELETE_FAILED = "删除图片失败：%s";

// ---- requests ----
inline constexpr const char* USER_AGENT = "VornelOnline/1.0";
inline constexpr const char* TEMPLATE_CATALOGUE = "updates/templates/library.json";
inline constexpr double DEFAULT_FETCH_TIMEOUT = 10.0;
inline constexpr double DEFAULT_MANIFEST_MAX_AGE = 20.0;
inline constexpr double TEMPLATE_FETCH_TIMEOUT = 30.0;
inline constexpr const char* IMAGE_CATALOGUE = "updates/images/library.json";
inline constexpr double IMAGE_FETCH_TIMEOUT = 30.0;
inline constexpr double PREVIEW_FETCH_TIMEOUT = 15.0;
// Answers past these sizes fail as a broken connection does, while they arrive.
inline constexpr std::size_t MANIFEST_MAX_BYTES = std::size_t{8} * 1024 * 1024;
inline constexpr std::size_t FILE_MAX_BYTES = std::size_t{32} * 1024 * 1024;
// An online image larger than this, or an empty one, is a failed fetch and is not stored.
inline constexpr std::size_t IMAGE_MAX_BYTES = std::size_t{16} * 1024 * 1024;
// A preview body of 1 to this many bytes is cached; a longer one stops the transfer.
inline constexpr std::size_t PREVIEW_MAX_BYTES = 5242880;
inline constexpr std::size_t SAFE_IMAGE_NAME_CHARS = 80;
inline constexpr std::size_t LOCAL_IMAGE_ID_CHARS = 40;

// The image extensions, in the order a deletion tries them.
inline constexpr const char* IMAGE_EXTENSIONS[] = {".png", ".jpg",  ".jpeg",
                                                   ".gif", ".webp", ".bmp"};

// ---- files ----
inline constexpr const char* MANIFEST_CACHE_FOLDER = "json";  // in ONLINE_CACHE_DIR
inline constexpr const char* META_SUFFIX = ".meta.json";

// The online folders (the shell's ONLINE_* paths). None is created before a writer needs it.
struct OnlineFolders {
    fs::path cache_dir;         // ONLINE_CACHE_DIR: DATA_DIR/online_cache
    fs::path image_cache;       // ONLINE_IMAGE_CACHE: online_cache/images
    fs::path history_dir;       // ONLINE_HISTORY_DIR: online_cache/history
    fs::path template_history;  // ONLINE_TEMPLATE_HISTORY: online_cache/history/templates
    fs::path image_history;     // ONLINE_IMAGE_HISTORY: online_cache/history/images
    fs::path preview_cache;     // ONLINE_PREVIEW_CACHE: online_cache/previews
    fs::path local_images;      // LOCAL_IMAGES_DIR: DATA_DIR/local_images

    // The layout under one online cache folder, with local_images beside it in its parent
    // (the data folder).
    static OnlineFolders under(const fs::path& cache_dir);
};

struct OnlineContext {
    std::string asset_base;  // ONLINE_ASSET_BASE, without trailing "/"
    OnlineFolders folders;
    store::DatabaseCore* db = nullptr;           // null: the template table cannot be read
    store::SettingsService* settings = nullptr;  // null: download marks are not kept
    core::Clock* clock = nullptr;                // null: the system clock
    platform::HttpClient* http = nullptr;        // null: the program's client
    core::RenameStep rename = {};                // last step of every file write; empty: rename(2)
};

// OnlineCacheMeta: the side file of a manifest copy, written after each full answer as one
// line with its keys in this order.
struct OnlineCacheMeta {
    std::string etag;             // the answer's "ETag"; empty when it had none
    std::string last_modified;    // the answer's "Last-Modified"; empty when it had none
    std::int64_t fetched_at = 0;  // whole seconds since the epoch of the full download
    std::string url;              // the absolute address requested
    Json to_json() const;
};

// OnlineHistoryMeta: the side file of a kept template copy; `hash` and `updated` are the
// catalogue entry's values as it gives them (the empty text when absent), compared as JSON
// values to decide whether the copy is current.
struct OnlineHistoryMeta {
    Json hash = "";
    Json updated = "";
    std::int64_t fetched_at = 0;  // recorded only
    Json to_json() const;
};

// OnlineLibraryEntry: one catalogue entry, a JSON object. The library reads `id` (compared
// by its text form), `name`, `file`, `thumb`, `preview`, `updated` and `hash`, and lists it
// with `downloaded` added; every other member reaches the page unchanged.
using OnlineLibraryEntry = Json;

// LocalImageEntry: one image of the local image library's listing.
struct LocalImageEntry {
    std::string id;      // the file name without its last extension
    std::string name;    // the display name from names.json, else the id
    std::string data;    // the whole file as a data URI
    std::string source;  // "local", "online" or "history"
    Json to_json() const;
};

// An answer whose status is not a success (2xx); redirects are not followed, so a 3xx is one.
class OnlineHttpError : public std::runtime_error {
  public:
    explicit OnlineHttpError(long status);
    long status() const noexcept { return status_; }

  private:
    long status_;
};

// An address the library may not fetch (off the asset base); no request was made.
struct OnlineAddressError : std::invalid_argument {
    OnlineAddressError() : std::invalid_argument(MSG_ADDRESS_REFUSED) {}
};

// A plain fetch's answer: the body and the whole "Content-Type" value (empty when absent).
struct FetchResult {
    std::string body;
    std::string content_type;
};

// Called with a full answer's body before the conditional fetch stores it; throwing keeps
// the stored copy as it was, and the error reaches the caller.
using BodyCheck = std::function<void(std::string_view body)>;

class OnlineLibrary {
  public:
    explicit OnlineLibrary(OnlineContext context);

    const OnlineContext& context() const noexcept { return context_; }

    // ---- addresses ----
    // The trimmed text when it begins "http://" or "https://"; else the asset base, one "/"
    // and the text without its leading "/"; the empty text for an empty value.
    std::string _online_abs_url(const Json& url) const;
    // The absolute address with "v=" and the version (spaces as "%20") appended after "?" or
    // "&"; unchanged when the address or the version is empty.
    std::string _online_versioned_url(const Json& url, const Json& version) const;
    // valid_asset_url of the address as given and the asset base.
    bool _is_allowed_online_asset_url(const Json& url) const;
    fs::path _safe_online_template_cache_path(const fs::path& base_dir,
                                              const Json& template_id) const;

    // ---- fetching ----
    // One GET of an address on the asset base. Throws OnlineAddressError before any request
    // for a refused address, OnlineHttpError for a status that is not 2xx, and the client's
    // HttpError for a failed exchange (time-out, no connection, over max_bytes).
    FetchResult _online_fetch(const std::string& url, double timeout = DEFAULT_FETCH_TIMEOUT,
                              std::size_t max_bytes = FILE_MAX_BYTES) const;
    static fs::path _online_meta_path(const fs::path& cache_path);
    // A GET with the cache pair's conditional headers: a full answer replaces the pair (body
    // first, then OnlineCacheMeta) once check accepts it; a 304 returns the cache file's bytes.
    std::string _online_conditional_fetch(const std::string& url, const fs::path& cache_path,
                                          double timeout = DEFAULT_FETCH_TIMEOUT,
                                          std::size_t max_bytes = MANIFEST_MAX_BYTES,
                                          const BodyCheck& check = {}) const;
    // A manifest, parsed: the copy without a request within max_age seconds of its full
    // download, else a conditional request, else the copy of any age. Only an answer that
    // decodes as UTF-8 JSON replaces the copy.
    Json _online_json(const Json& path, double timeout = DEFAULT_FETCH_TIMEOUT,
                      double max_age = DEFAULT_MANIFEST_MAX_AGE) const;
    // The manifest copy's cache file for an absolute address: json/<sha1 of it>.json.
    fs::path manifest_cache_path(const std::string& absolute_url) const;
    // The page's message for a failure of the above.
    static std::string _online_error_text(std::exception_ptr error) noexcept;

    // ---- the template catalogue ----
    // {templates, error}: the usable entries with absolute addresses and `downloaded`.
    Json get_online_templates_data() const;
    // Adds item_id's text to the sorted list under key in settings.json. Never throws.
    void _mark_online_downloaded(const std::string& key, const Json& item_id) const noexcept;

    // ---- the template download ----
    // {status "success", id, name, from_history} or {status "error", msg}. Never throws.
    Json download_online_template_data(const Json& template_id) const;

    // ---- online images ----
    // The stored file of an online image: its safe name (letters, numbers, "-", "_" and ".",
    // at most 80, "image" when none) and the extension of the source address's path (one of
    // the six image extensions, else ".png"), in ONLINE_IMAGE_CACHE or ONLINE_IMAGE_HISTORY.
    fs::path _online_image_cache_path(const Json& image_id, const Json& source_url = "") const;
    fs::path _online_image_history_path(const Json& image_id, const Json& source_url = "") const;
    // {images, error}: the downloadable catalogue entries with absolute addresses and `cached`.
    Json get_online_images_data() const;
    // {status "success", id, cached, data} or {status "error", msg}: the cache file, else the
    // kept copy (which restores the cache file), else the network. Never throws.
    Json download_online_image_data(const Json& image_id) const;

    // ---- display names (names.json) ----
    fs::path _online_image_names_path() const;
    // The stored mapping; an empty object for a missing, unreadable or invalid file.
    Json _online_image_names() const;
    // Stores the display name of one downloaded image. Never throws.
    void _remember_online_image_name(const Json& image_id, const Json& name) const noexcept;

    // ---- the local image library ----
    Json save_local_image_data(const Json& data_uri, const Json& name = "") const;
    Json get_local_images_data() const;
    Json delete_local_image_data(const Json& image_id, const Json& source = "") const;
    // The file as a data URI with the media type of its extension. Throws when unreadable.
    static std::string _image_file_data_uri(const fs::path& path);

    // ---- previews ----
    // The picture at an absolute address as a data URI, from the preview folder or fetched
    // once into it; the empty text when none can be had. Never throws.
    std::string get_cached_preview_data(const Json& url) const;

  private:
    core::Clock& clock() const;
    platform::HttpClient& http() const;
    std::int64_t now_seconds() const;
    core::AtomicWriteOptions write_options() const;
    // The fetches' own address check: the asset base check, no white space or control
    // character, and libcurl reading the same scheme, host and port.
    bool fetch_address_allowed(const std::string& url) const;
    // A catalogue's entries as the listings offer them: its `list_key` member (or the whole
    // catalogue when it is a list), objects only, with versioned thumb and preview addresses
    // and an absolute file address; an entry whose file is no allowed asset is left out, and a
    // thumb or preview that is not allowed becomes "". Nothing when the catalogue has no such
    // list. Throws what `_online_json` throws.
    std::optional<std::vector<Json>> _online_listing_entries(const std::string& catalogue_path,
                                                             const char* list_key) const;
    // Text form of every stored template's id; throws when the table cannot be read.
    std::vector<std::string> local_template_ids() const;
    // Rewrites names.json whole; the caller holds the names lock.
    void write_image_names(const Json& names) const;

    OnlineContext context_;
};

}  // namespace vornel::online
