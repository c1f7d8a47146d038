// Phone template thumbnails. Drawing one makes the desktop page switch to the template for a
// moment (the user sees a flicker), so each is drawn once per template content: it is kept in
// memory and, as JPEG, in the data folder's "thumbs", both under a signature of the content it
// was drawn from. A warm-up pass draws every template right after the page has loaded.
//
// Lock order: thumb_lock, then render_lock inside _eval_js; nothing is taken under
// render_lock. thumb_cache has a mutex of its own, held only for one look-up, store or
// removal.
#include "core/base64.h"
#include "core/digest.h"
#include "core/fs.h"
#include "core/json.h"
#include "core/pyvalue.h"
#include "core/text.h"
#include "core/thread.h"
#include "mobile/mobile_server.h"
#include "store/database.h"

#include <fmt/format.h>

#include <system_error>

namespace vornel::mobile {

namespace {

namespace fs = std::filesystem;

using core::member;

}  // namespace

std::string MobileServerCore::_thumb_safe_id(const Json& template_id) {
    std::string safe;
    const std::string text = core::decode_lossy(core::to_str(template_id));
    for (char32_t c : core::decode_utf8(text))
        if (core::is_alnum(c) || c == U'-' || c == U'_') safe += core::encode_utf8(c);
    return safe.empty() ? "tpl" : safe;
}

std::string MobileServerCore::thumb_signature(const Json& t) {
    const Json bg_image = member(t, "bg_image");
    const Json bg_prefix =
        core::truthy(bg_image)
            ? Json(core::slice(core::to_str(bg_image), 0,
                               static_cast<std::ptrdiff_t>(THUMB_BG_IMAGE_PREFIX)))
            : Json("");
    return core::dumps_line(Json::array(
        {THUMB_SIGNATURE_VERSION, member(t, "fields"), member(t, "width_cm"),
         member(t, "height_cm"), member(t, "bg_color"), bg_prefix, member(t, "direction"),
         member(t, "font_family"), member(t, "font_size"), member(t, "orientation")}));
}

std::optional<fs::path> MobileServerCore::_thumb_disk_path(const Json& template_id,
                                                           const std::string& signature) const {
    try {
        const fs::path folder = fs::path(data_dir) / THUMBS_FOLDER;
        std::error_code error;
        fs::create_directories(folder, error);
        if (error || !fs::is_directory(folder)) return std::nullopt;
        const std::string key = core::sha1_hex(signature).substr(0, 16);
        return folder / fmt::format("{}-{}.jpg", _thumb_safe_id(template_id), key);
    } catch (...) {
        return std::nullopt;
    }
}

std::string MobileServerCore::render_thumb(const std::string& template_id) {
    std::lock_guard lock(thumb_lock);
    return _render_thumb_locked(template_id);
}

std::string MobileServerCore::_render_thumb_locked(const std::string& template_id) {
    if (!running) throw MobileError(SERVICE_NOT_RUNNING);
    const Json t = find_template(template_id);
    if (t.is_null()) throw MobileError(TEMPLATE_MISSING);
    const std::string signature = thumb_signature(t);

    {
        std::lock_guard cache(thumb_cache_mutex);
        const auto it = thumb_cache.find(template_id);
        if (it != thumb_cache.end() && it->second.first == signature) return it->second.second;
    }

    const auto path = _thumb_disk_path(template_id, signature);
    if (path) {
        try {
            std::error_code error;
            if (fs::is_regular_file(*path, error)) {
                const std::string bytes = core::read_file(*path);
                if (!bytes.empty()) {
                    std::string image = JPEG_DATA_PREFIX + core::base64_encode(bytes);
                    std::lock_guard cache(thumb_cache_mutex);
                    thumb_cache[template_id] = {signature, image};
                    return image;
                }
            }
        } catch (...) {
            // An unreadable file is drawn again and written anew.
        }
    }

    const Json answer = _eval_js("remoteThumb", Json::array({template_id}));
    const Json image_value = member(answer, "image");
    // Only a data URI text is an image the phone can show.
    if (!image_value.is_string() || image_value.get<std::string>().empty())
        throw MobileError(THUMB_FAILED);
    const std::string image = image_value.get<std::string>();
    {
        std::lock_guard cache(thumb_cache_mutex);
        thumb_cache[template_id] = {signature, image};
    }
    if (path && core::starts_with(image, JPEG_DATA_PREFIX)) {
        try {
            const std::string bytes = core::base64_decode(image.substr(image.find(',') + 1));
            // An empty file would only be passed over; nothing is written for no bytes.
            if (!bytes.empty()) core::atomic_write_file(*path, bytes);
        } catch (...) {
            // Not base64, or the file cannot be written: the image stays in memory only.
        }
    }
    return image;
}

Json MobileServerCore::preheat_thumbs() {
    const Json skipped{{"ok", true}, {"skipped", true}, {"count", 0}};
    if (!running) return skipped;
    std::unique_lock pass(preheat_lock, std::try_to_lock);
    if (!pass.owns_lock()) return skipped;
    int count = 0;
    for (const Json& t : database.get_templates()) {
        if (!running) break;
        try {
            const Json id = member(t, "id");
            if (!id.is_string()) continue;  // no id that a phone could ask for
            render_thumb(id.get<std::string>());
            ++count;
        } catch (...) {
            // One template's failure leaves the others to be drawn.
        }
    }
    return Json{{"ok", true}, {"count", count}};
}

void MobileServerCore::preheat_thumbs_async() {
    {
        std::lock_guard lock(preheat_threads_mutex_);
        ++preheat_threads_running_;
    }
    ++preheat_threads_started_;
    core::start_thread("preheat-thumbs", [this] {
        try {
            preheat_thumbs();
        } catch (...) {
            // Its result is not wanted, and a failed pass leaves the thumbnails to be drawn on
            // request.
        }
        std::lock_guard lock(preheat_threads_mutex_);
        --preheat_threads_running_;
        preheat_threads_ended_.notify_all();
    });
}

void MobileServerCore::invalidate_thumb(const Json& template_id) {
    {
        std::lock_guard cache(thumb_cache_mutex);
        thumb_cache.erase(template_id.is_string() ? template_id.get<std::string>()
                                                  : core::to_str(template_id));
    }
    const std::string prefix = _thumb_safe_id(template_id) + "-";
    const fs::path folder = fs::path(data_dir) / THUMBS_FOLDER;
    std::error_code error;
    for (fs::directory_iterator it(folder, error), end; !error && it != end; it.increment(error)) {
        if (core::starts_with(it->path().filename().string(), prefix)) {
            std::error_code ignored;
            fs::remove(it->path(), ignored);  // the other files are still tried
        }
    }
}

}  // namespace vornel::mobile
