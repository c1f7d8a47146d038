// The preview image cache: one file per address in ONLINE_PREVIEW_CACHE, fetched once and
// answered from the file ever after.
#include "core/digest.h"
#include "core/fs.h"
#include "core/pyvalue.h"
#include "core/text.h"
#include "online/image_files.h"
#include "online/online_library.h"

namespace vornel::online {

std::string OnlineLibrary::get_cached_preview_data(const Json& url) const {
    try {
        const std::string address =
            core::strip(core::truthy(url) ? core::to_str(url) : std::string());
        if (!address.starts_with("http://") && !address.starts_with("https://")) return {};

        std::string ext = detail::lower_extension(
            detail::last_segment(detail::url_path(address), /*backslash=*/false));
        if (ext != ".png" && ext != ".jpg" && ext != ".jpeg" && ext != ".webp" && ext != ".gif") {
            ext = ".jpg";
        }
        const fs::path path = context_.folders.preview_cache / (core::sha1_hex(address) + ext);
        const std::string file_type = image_media_type(ext, "image/jpeg");

        if (core::is_file(path)) return image_data_uri(file_type, core::read_file(path));

        // A body past the limit ends the transfer as a failure, before it is all read.
        const FetchResult fetched =
            _online_fetch(address, PREVIEW_FETCH_TIMEOUT, PREVIEW_MAX_BYTES);
        if (fetched.body.empty()) return {};
        fs::create_directories(context_.folders.preview_cache);
        core::atomic_write_file(path, fetched.body, write_options());
        const std::string type =
            fetched.content_type.starts_with("image/") ? fetched.content_type : file_type;
        return image_data_uri(type, fetched.body);
    } catch (...) {
        return {};
    }
}

}  // namespace vornel::online
