// All traffic of the online library: the plain fetch, the conditional fetch with its cache
// pair, the manifest reader and the page's failure message.
#include "core/digest.h"
#include "core/fs.h"
#include "core/pyvalue.h"
#include "core/text.h"
#include "online/online_library.h"
#include "online/security_utils.h"
#include "platform/http_client.h"

#include <chrono>
#include <optional>

namespace vornel::online {

namespace {

// A code point that may not appear in an address the library sends: white space or a
// control character (C0, DEL, C1). Such an address may read differently to the check and to
// the client, so it is refused whole.
bool has_space_or_control(std::string_view url) {
    std::u32string cps;
    try {
        cps = core::decode_utf8(url);
    } catch (const std::exception&) {
        return true;
    }
    for (const char32_t c : cps) {
        if (c < 0x20 || (c >= 0x7F && c <= 0x9F) || core::is_space(c)) return true;
    }
    return false;
}

// The side file's record, or nothing when it cannot be read or is not an object.
std::optional<Json> read_meta_object(const fs::path& meta_path) {
    try {
        Json meta = core::loads(core::read_file(meta_path));
        if (meta.is_object()) return meta;
    } catch (const std::exception&) {
    }
    return std::nullopt;
}

std::string meta_text(const Json& meta, const char* key) {
    const auto it = meta.find(key);
    return it == meta.end() ? std::string() : core::text_or_empty(*it);
}

// A validator as it may be sent back: one with CR, LF or NUL cannot stand in a request
// header (the client refuses it, and every later conditional request with it), so it is
// dropped, and the next request is a plain one.
std::string sendable_validator(std::string value) {
    if (value.find_first_of(std::string_view("\r\n\0", 3)) != std::string::npos) return {};
    return value;
}

// The cache file's parsed content, or nothing when it is missing or is not UTF-8 JSON.
std::optional<Json> parse_cache_file(const fs::path& cache_path) {
    try {
        if (!core::is_file(cache_path)) return std::nullopt;
        return core::loads(core::strip_bom(core::read_file(cache_path)));
    } catch (const std::exception&) {
        return std::nullopt;
    }
}

}  // namespace

Json OnlineCacheMeta::to_json() const {
    Json out = Json::object();
    out["etag"] = etag;
    out["last_modified"] = last_modified;
    out["fetched_at"] = fetched_at;
    out["url"] = url;
    return out;
}

Json OnlineHistoryMeta::to_json() const {
    Json out = Json::object();
    out["hash"] = hash;
    out["updated"] = updated;
    out["fetched_at"] = fetched_at;
    return out;
}

OnlineHttpError::OnlineHttpError(long status)
    : std::runtime_error("HTTP Error " + std::to_string(status)), status_(status) {}

OnlineLibrary::OnlineLibrary(OnlineContext context) : context_(std::move(context)) {}

core::Clock& OnlineLibrary::clock() const {
    return context_.clock ? *context_.clock : core::system_clock();
}

platform::HttpClient& OnlineLibrary::http() const {
    return context_.http ? *context_.http : platform::default_http_client();
}

std::int64_t OnlineLibrary::now_seconds() const {
    using namespace std::chrono;
    return duration_cast<seconds>(clock().now().time_since_epoch()).count();
}

core::AtomicWriteOptions OnlineLibrary::write_options() const {
    core::AtomicWriteOptions options;
    options.rename = context_.rename;
    return options;
}

bool OnlineLibrary::fetch_address_allowed(const std::string& url) const {
    if (!_is_allowed_online_asset_url(url)) return false;
    if (has_space_or_control(url)) return false;
    // The request must go where the check looked: libcurl's own reading of the address has
    // to give the same scheme, host and port.
    const std::optional<UriParts> ours = split_uri(url);
    const std::optional<platform::ParsedUrl> theirs = platform::parse_url(url);
    if (!ours || !theirs) return false;
    return theirs->scheme == ours->scheme && theirs->host == ours->host &&
           std::optional<long>(theirs->port) == effective_port(*ours);
}

FetchResult OnlineLibrary::_online_fetch(const std::string& url, double timeout,
                                         std::size_t max_bytes) const {
    if (!fetch_address_allowed(url)) throw OnlineAddressError();
    platform::HttpRequest request;
    request.url = url;
    request.headers = {{"User-Agent", USER_AGENT}, {"Cache-Control", "no-cache"}};
    request.timeout_seconds = timeout;
    request.max_bytes = max_bytes;
    platform::HttpResponse response = http().send(request);
    if (response.status < 200 || response.status >= 300) throw OnlineHttpError(response.status);
    FetchResult result;
    result.content_type = response.header("Content-Type").value_or("");
    result.body = std::move(response.body);
    return result;
}

fs::path OnlineLibrary::_online_meta_path(const fs::path& cache_path) {
    fs::path meta = cache_path;
    meta += META_SUFFIX;
    return meta;
}

std::string OnlineLibrary::_online_conditional_fetch(const std::string& url,
                                                     const fs::path& cache_path, double timeout,
                                                     std::size_t max_bytes,
                                                     const BodyCheck& check) const {
    if (!fetch_address_allowed(url)) throw OnlineAddressError();
    const fs::path meta_path = _online_meta_path(cache_path);

    // The stored validators count only beside their own cache file. A side file that is not
    // an object is read as no record, so a damaged one never blocks the next full answer.
    Json meta = Json::object();
    if (core::is_file(cache_path) && core::is_file(meta_path)) {
        meta = read_meta_object(meta_path).value_or(Json::object());
    }

    platform::HttpRequest request;
    request.url = url;
    request.headers = {{"User-Agent", USER_AGENT}, {"Cache-Control", "no-cache"}};
    // A side file written before such values were dropped may still hold one.
    if (const std::string etag = sendable_validator(meta_text(meta, "etag")); !etag.empty()) {
        request.headers.emplace_back("If-None-Match", etag);
    }
    if (const std::string modified = sendable_validator(meta_text(meta, "last_modified"));
        !modified.empty()) {
        request.headers.emplace_back("If-Modified-Since", modified);
    }
    request.timeout_seconds = timeout;
    request.max_bytes = max_bytes;
    platform::HttpResponse response = http().send(request);

    if (response.status < 200 || response.status >= 300) {
        // Not modified: the stored copy is current, and the pair stays as it is, so
        // fetched_at keeps telling the time of the last full download.
        if (response.status == 304 && core::is_file(cache_path)) {
            try {
                return core::read_file(cache_path);
            } catch (const std::exception&) {
            }
        }
        throw OnlineHttpError(response.status);
    }

    if (check) check(response.body);
    const OnlineCacheMeta record{sendable_validator(response.header("ETag").value_or("")),
                                 sendable_validator(response.header("Last-Modified").value_or("")),
                                 now_seconds(), url};
    fs::create_directories(cache_path.parent_path());
    // Body first: a failure between the two writes leaves a new body beside the old side
    // file, whose validators then only cost one full answer more.
    core::atomic_write_file(cache_path, response.body, write_options());
    core::atomic_write_file(meta_path, core::dumps_line(record.to_json()), write_options());
    return std::move(response.body);
}

fs::path OnlineLibrary::manifest_cache_path(const std::string& absolute_url) const {
    return context_.folders.cache_dir / MANIFEST_CACHE_FOLDER /
           (core::sha1_hex(absolute_url) + ".json");
}

Json OnlineLibrary::_online_json(const Json& path, double timeout, double max_age) const {
    const std::string url = _online_abs_url(path);
    const fs::path cache_path = manifest_cache_path(url);

    if (core::is_file(cache_path)) {
        std::int64_t fetched_at = 0;
        if (const auto meta = read_meta_object(_online_meta_path(cache_path))) {
            if (const auto it = meta->find("fetched_at"); it != meta->end() && core::truthy(*it)) {
                fetched_at = core::to_int(*it).value_or(0);
            }
        }
        // A time after now (the clock was set back) is stale: the copy is revalidated.
        const std::int64_t age = now_seconds() - fetched_at;
        if (fetched_at != 0 && age >= 0 && static_cast<double>(age) <= max_age) {
            if (auto fresh = parse_cache_file(cache_path)) return std::move(*fresh);
        }
    }

    std::exception_ptr failure;
    try {
        // The answer is parsed once, before it may replace the copy: a body that is not
        // UTF-8 JSON (a captive portal's page) never overwrites a good offline catalogue.
        std::optional<Json> parsed;
        const BodyCheck check = [&parsed](std::string_view body) {
            parsed = core::loads(core::strip_bom(body));
        };
        const std::string bytes =
            _online_conditional_fetch(url, cache_path, timeout, MANIFEST_MAX_BYTES, check);
        if (parsed) return std::move(*parsed);
        return core::loads(core::strip_bom(bytes));  // the stored copy, after a 304
    } catch (...) {
        failure = std::current_exception();
    }
    if (auto copy = parse_cache_file(cache_path)) return std::move(*copy);
    std::rethrow_exception(failure);
}

std::string OnlineLibrary::_online_error_text(std::exception_ptr error) noexcept {
    try {
        if (error) std::rethrow_exception(error);
    } catch (const OnlineHttpError& e) {
        try {
            if (e.status() == 404) return MSG_NOT_CONFIGURED;
            return core::replace(MSG_HTTP_STATUS, "%s", std::to_string(e.status()));
        } catch (...) {
        }
    } catch (...) {
    }
    try {
        return MSG_OFFLINE;
    } catch (...) {
        return {};
    }
}

}  // namespace vornel::online
