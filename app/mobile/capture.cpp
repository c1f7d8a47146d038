// The photo hand-over to the desktop's template generator: a phone uploads a photo under a
// hand-over id, the desktop page takes it once by that id.
//
// The store holds the photos as data URIs in memory. It is bounded: every store first removes
// the expired photos, then at most CAPTURE_MAX_HELD photos and CAPTURE_MAX_HELD_CHARS of
// their text are held, so that phones (or anything on the LAN with the access code) cannot
// fill the desktop's memory; a photo under an id already held replaces that photo and counts
// instead of it. A photo whose header claims more pixels
// than the image layer decodes is refused before it is stored: the desktop page would be
// handed something no decoder of ours takes.
#include "core/base64.h"
#include "core/clock.h"
#include "core/pyvalue.h"
#include "core/text.h"
#include "image/image.h"
#include "mobile/mobile_server.h"

#include <fmt/format.h>

#include <chrono>

namespace vornel::mobile {

namespace {

constexpr std::string_view IMAGE_URI_PREFIX = "data:image/";
// Base64 characters decoded to read an image header: 256 KiB of bytes, past the EXIF block a
// camera writes before the frame header.
constexpr std::size_t HEADER_BASE64_CHARS = 256 * 1024 / 3 * 4;

double wall_seconds(const core::Clock& clock) {
    return std::chrono::duration<double>(clock.now().time_since_epoch()).count();
}

std::string key_of(const Json& sid) {
    return core::truthy(sid) ? core::strip(core::to_str(sid)) : "";
}

// Whether the photo's header claims more pixels than the image layer decodes. A header read
// from a prefix first; the whole photo only when the prefix tells nothing. A photo the image
// layer cannot read at all is not judged here: the desktop page may still show it.
bool over_pixel_cap(std::string_view data_uri) {
    const std::size_t comma = data_uri.find(',');
    if (comma == std::string_view::npos) return false;
    const std::string_view payload = data_uri.substr(comma + 1);
    const auto probe = [](std::string_view encoded) -> std::optional<image::ImageInfo> {
        try {
            return image::probe_image(core::base64_decode(encoded));
        } catch (const std::exception&) {
            return std::nullopt;
        }
    };
    auto info = probe(payload.substr(0, HEADER_BASE64_CHARS));
    if (!info && payload.size() > HEADER_BASE64_CHARS) info = probe(payload);
    return info && static_cast<long long>(info->width) * info->height > image::MAX_DECODED_PIXELS;
}

}  // namespace

bool MobileServerCore::store_capture(const Json& sid, Json data_uri) {
    const std::string key = key_of(sid);
    // A photo's text is taken over, not copied: it may be 30 MiB.
    std::string image = data_uri.is_string()     ? std::move(data_uri.get_ref<std::string&>())
                        : core::truthy(data_uri) ? core::to_str(data_uri)
                                                 : "";
    if (key.empty() || !core::starts_with(image, IMAGE_URI_PREFIX) ||
        image.size() > CAPTURE_MAX_CHARS)
        return false;
    if (over_pixel_cap(image)) return false;
    const double now = wall_seconds(clock());
    const auto expired = [now](const CaptureEntry& entry) {
        return now - entry.stored > CAPTURE_MAX_AGE_SECONDS;
    };

    std::lock_guard lock(capture_lock);
    // Expired photos are never handed over: they go first, so that what is held is what
    // the bounds count.
    std::erase_if(capture_images, [&](const auto& item) { return expired(item.second); });
    std::size_t held = 1;
    std::size_t held_chars = image.size();
    for (const auto& [other, entry] : capture_images) {
        if (other == key) continue;  // replaced by this photo
        ++held;
        held_chars += entry.image.size();
    }
    if (held > CAPTURE_MAX_HELD || held_chars > CAPTURE_MAX_HELD_CHARS) return false;
    capture_images[key] = CaptureEntry{now, std::move(image)};
    return true;
}

std::optional<std::string> MobileServerCore::take_capture(const Json& sid) {
    const std::string key = key_of(sid);
    std::optional<CaptureEntry> entry;
    {
        std::lock_guard lock(capture_lock);
        const auto it = capture_images.find(key);
        if (it == capture_images.end()) return std::nullopt;
        entry = std::move(it->second);
        capture_images.erase(it);
    }
    if (wall_seconds(clock()) - entry->stored > CAPTURE_MAX_AGE_SECONDS) return std::nullopt;
    return std::move(entry->image);
}

std::string MobileServerCore::capture_url(const std::string& sid) const {
    const Json status = info();
    const std::string base =
        fmt::format("http://{}:{}", core::to_str(status["ip"]), core::to_str(status["port"]));
    return fmt::format("{}/capture#t={}&sid={}", base, token, sid);
}

}  // namespace vornel::mobile
