// The online image catalogue and its download, the display names of downloaded images
// (names.json), and the media types and data URIs of image files.
#include "core/base64.h"
#include "core/fs.h"
#include "core/json.h"
#include "core/pyvalue.h"
#include "core/text.h"
#include "online/image_files.h"
#include "online/online_library.h"
#include "online/online_paths.h"
#include "platform/media_types.h"
#include "store/settings.h"

#include <cctype>
#include <optional>

namespace vornel::online {

namespace detail {

// The dot must have a character other than "." before it. "Photo.TAR.PNG" gives ".png", "a." gives
// ".", and ".png" or "..png" give the empty text, because the text before the last dot is empty or
// only dots.
std::string lower_extension(std::string_view name) {
    const std::size_t dot = name.rfind('.');
    if (dot == std::string_view::npos) return {};
    if (name.substr(0, dot).find_first_not_of('.') == std::string_view::npos) return {};
    return core::lower(name.substr(dot));
}

// This splits at the same dot as lower_extension but keeps the case, so id and extension always
// put the whole name back together. For example, "Photo.PNG" gives "Photo", while ".png" stays
// ".png".
std::string without_extension(std::string_view name) {
    const std::size_t dot = name.rfind('.');
    if (dot == std::string_view::npos) return std::string(name);
    if (name.substr(0, dot).find_first_not_of('.') == std::string_view::npos) {
        return std::string(name);
    }
    return std::string(name.substr(0, dot));
}

std::string url_path(std::string_view url) {
    if (const std::size_t hash = url.find('#'); hash != std::string_view::npos) {
        url = url.substr(0, hash);
    }
    if (const std::size_t query = url.find('?'); query != std::string_view::npos) {
        url = url.substr(0, query);
    }
    // A scheme: a letter, then letters, digits, "+", "-" or ".", then ":".
    const std::size_t colon = url.find(':');
    // A colon after a character outside the scheme set keeps the whole text. "a/b:c" stays as it
    // is because of the "/".
    if (colon != std::string_view::npos && colon > 0 &&
        std::isalpha(static_cast<unsigned char>(url[0]))) {
        bool scheme = true;
        for (std::size_t i = 0; i < colon; ++i) {
            const unsigned char c = static_cast<unsigned char>(url[i]);
            if (!(std::isalnum(c) || c == '+' || c == '-' || c == '.')) scheme = false;
        }
        if (scheme) url = url.substr(colon + 1);
    }
    // An authority runs to the next "/". "//h/p.png" gives "/p.png", and "//h" with no path gives
    // the empty text.
    if (url.starts_with("//")) {
        const std::size_t slash = url.find('/', 2);
        url = slash == std::string_view::npos ? std::string_view() : url.substr(slash);
    }
    return std::string(url);
}

std::string last_segment(std::string_view path, bool backslash) {
    // With backslash set, "a/b\\c.png" gives "c.png". Without it, the result is "b\\c.png". Text
    // with no separator is returned whole.
    const std::size_t cut = path.find_last_of(backslash ? "/\\" : "/");
    return std::string(cut == std::string_view::npos ? path : path.substr(cut + 1));
}

// This is an exact comparison, so callers must lower-case first. ".PNG" is not found here.
bool is_image_extension(std::string_view lower_ext) {
    for (const char* ext : IMAGE_EXTENSIONS) {
        if (lower_ext == ext) return true;
    }
    return false;
}

Json error_result(const std::string& message) {
    Json result = Json::object();
    result["status"] = "error";
    result["msg"] = message;
    return result;
}

// A function-local static is built once, even when several threads call this first at the same
// time. Every user of names.json shares this one mutex.
std::mutex& image_names_lock() {
    static std::mutex lock;
    return lock;
}

}  // namespace detail

using detail::error_result;
using core::member;

namespace {

// The stored file name of an online image: safe name and extension.
std::string stored_image_name(const Json& image_id, const Json& source_url) {
    // A falsy id counts as empty and ends as "image".
    const std::string id = core::truthy(image_id) ? core::to_str(image_id) : std::string();
    std::u32string kept;
    // The decode has no catch here, so an id that is not UTF-8 makes this throw into the caller.
    for (const char32_t c : core::decode_utf8(id)) {
        // This counts code points, not bytes. Characters that are not allowed are dropped, not
        // replaced, so "a/b c" becomes "abc". A "." is kept, so the id "x.png" with a ".jpg"
        // source is stored as "x.png.jpg".
        if (kept.size() == SAFE_IMAGE_NAME_CHARS) break;
        if (core::is_alnum(c) || c == U'-' || c == U'_' || c == U'.') kept.push_back(c);
    }
    std::string name = kept.empty() ? std::string("image") : core::encode_utf8(kept);
    const std::string source = core::truthy(source_url) ? core::to_str(source_url) : "";
    std::string ext =
        detail::lower_extension(detail::last_segment(detail::url_path(source), /*backslash=*/true));
    if (!detail::is_image_extension(ext)) ext = ".png";
    return name + ext;
}

}  // namespace

Json LocalImageEntry::to_json() const {
    Json out = Json::object();
    out["id"] = id;
    out["name"] = name;
    out["data"] = data;
    out["source"] = source;
    return out;
}

// The five common types are answered directly. Other extensions are looked up in the platform's
// registry. An empty extension skips the lookup and gives the fallback.
std::string image_media_type(std::string_view extension, std::string_view fallback) {
    const std::string ext = core::lower(extension);
    if (ext == ".png") return "image/png";
    if (ext == ".jpg" || ext == ".jpeg") return "image/jpeg";
    if (ext == ".gif") return "image/gif";
    if (ext == ".webp") return "image/webp";
    if (ext == ".bmp") return "image/bmp";
    if (!ext.empty()) {
        if (auto registered = platform::registered_image_type(ext)) return *registered;
    }
    return std::string(fallback);
}

// The whole body is base64-encoded, so the result is about four thirds the size of the bytes.
std::string image_data_uri(std::string_view media_type, std::string_view bytes) {
    std::string out = "data:";
    out += media_type;
    out += ";base64,";
    out += core::base64_encode(bytes);
    return out;
}

// ---- the stored files ----

fs::path OnlineLibrary::_online_image_cache_path(const Json& image_id,
                                                 const Json& source_url) const {
    // The cache path and the kept-copy path use the same file name, so each can restore the other.
    return context_.folders.image_cache / stored_image_name(image_id, source_url);
}

fs::path OnlineLibrary::_online_image_history_path(const Json& image_id,
                                                   const Json& source_url) const {
    return context_.folders.image_history / stored_image_name(image_id, source_url);
}

// ---- display names ----

fs::path OnlineLibrary::_online_image_names_path() const {
    return online_image_names_path(context_.folders.image_cache);
}

// A missing, unreadable or non-object file all read as no names at all.
Json OnlineLibrary::_online_image_names() const {
    try {
        const fs::path path = _online_image_names_path();
        if (!core::is_file(path)) return Json::object();
        // Strict: a byte-order mark or bytes that are not UTF-8 make the file unreadable.
        Json names = core::loads(core::read_file(path));
        if (names.is_object()) return names;
    } catch (...) {
    }
    return Json::object();
}

// Read-change-write callers must hold image_names_lock around the read and this write, or one
// writer's entry can be lost.
void OnlineLibrary::write_image_names(const Json& names) const {
    fs::create_directories(context_.folders.image_cache);
    // Whole-file replacement: a crash or a full disk never leaves names.json empty.
    core::atomic_write_file(_online_image_names_path(), core::dumps_indent(names, 2),
                            write_options());
}

void OnlineLibrary::_remember_online_image_name(const Json& image_id,
                                                const Json& name) const noexcept {
    try {
        // An empty id stores nothing, so no "" key reaches names.json.
        const std::string key = core::truthy(image_id) ? core::to_str(image_id) : std::string();
        if (key.empty()) return;
        // The lock spans the read and the write, so two downloads at once both keep their names.
        const std::lock_guard<std::mutex> hold(detail::image_names_lock());
        Json names = _online_image_names();
        // A falsy name falls back to the id, so every stored entry has a name.
        names[key] = core::truthy(name) ? core::to_str(name) : key;
        write_image_names(names);
    } catch (...) {
        // A name that cannot be stored never changes the download.
    }
}

// ---- the catalogue ----

Json OnlineLibrary::get_online_images_data() const {
    Json result = Json::object();
    result["images"] = Json::array();
    result["error"] = "";
    try {
        // Nothing comes back when the catalogue does not have the expected shape. Fetch failures
        // throw and reach the catch below.
        std::optional<std::vector<Json>> entries =
            _online_listing_entries(IMAGE_CATALOGUE, "images");
        if (!entries) {
            result["error"] = MSG_IMAGE_CATALOGUE_SHAPE;
            return result;
        }
        Json& listed = result["images"];
        for (Json& item : *entries) {
            // "cached" is worked out with the same stored name that the download uses, so it tells
            // whether a download would be served from the cache.
            const std::string file = core::to_str(member(item, "file"));
            item["cached"] =
                core::is_file(_online_image_cache_path(member(item, "id"), file));
            listed.push_back(std::move(item));
        }
        return result;
    } catch (...) {
        result["images"] = Json::array();
        result["error"] = _online_error_text(std::current_exception());
        return result;
    }
}

// ---- the download ----

Json OnlineLibrary::download_online_image_data(const Json& image_id) const {
    try {
        // The catalogue is read again, so only listed ids can be downloaded, and the address comes
        // from the catalogue, never from the caller.
        const Json listing = get_online_images_data();
        if (core::truthy(listing["error"])) return error_result(core::to_str(listing["error"]));

        const std::string wanted = core::to_str(image_id);
        const Json* entry = nullptr;
        for (const Json& item : listing["images"]) {
            if (core::to_str(member(item, "id")) == wanted) {
                entry = &item;
                break;
            }
        }
        if (entry == nullptr) return error_result(MSG_IMAGE_MISSING);
        const Json entry_id = member(*entry, "id");

        // The name first: it is kept even when the image cannot be had.
        _remember_online_image_name(entry_id, member(*entry, "name"));

        const std::string file = core::to_str((*entry)["file"]);
        const fs::path cache_path = _online_image_cache_path(entry_id, file);
        const fs::path kept_path = _online_image_history_path(entry_id, file);
        auto success = [&](bool cached, const std::string& type, const std::string& bytes) {
            _mark_online_downloaded(store::KEY_ONLINE_DOWNLOADED_IMAGES, entry_id);
            Json result = Json::object();
            result["status"] = "success";
            result["id"] = entry_id;
            result["cached"] = cached;
            result["data"] = image_data_uri(type, bytes);
            return result;
        };

        // Sources are tried in order: the cache, then the kept copy (which also restores the
        // cache), then the network.
        if (core::is_file(cache_path)) {
            const std::string bytes = core::read_file(cache_path);
            // The stored extension is always one of the image extensions, as stored_image_name
            // makes it so.
            return success(true, image_media_type(cache_path.extension().string()), bytes);
        }
        if (core::is_file(kept_path)) {
            const std::string bytes = core::read_file(kept_path);
            fs::create_directories(context_.folders.image_cache);
            core::atomic_write_file(cache_path, bytes, write_options());
            return success(true, image_media_type(kept_path.extension().string()), bytes);
        }

        const FetchResult fetched = _online_fetch(file, IMAGE_FETCH_TIMEOUT, IMAGE_MAX_BYTES);
        // An empty answer is no image: storing it would serve nothing for ever.
        if (fetched.body.empty()) throw std::runtime_error("empty image answer");
        fs::create_directories(context_.folders.image_cache);
        fs::create_directories(context_.folders.image_history);
        // Both copies are written before the reply. A failed write reaches the catch, so no
        // success is reported for a partly stored image.
        core::atomic_write_file(cache_path, fetched.body, write_options());
        core::atomic_write_file(kept_path, fetched.body, write_options());
        std::string type;
        // A server type of "image/..." is used as sent. Any other type falls back to the extension
        // in the address's path.
        if (fetched.content_type.starts_with("image/")) {
            type = fetched.content_type;
        } else {
            type = image_media_type(
                detail::lower_extension(detail::last_segment(detail::url_path(file), true)));
        }
        return success(false, type, fetched.body);
    } catch (...) {
        // Every failure, including a refused address, becomes an error result. A 404 status reads
        // as not configured.
        return error_result(_online_error_text(std::current_exception()));
    }
}

}  // namespace vornel::online
