// The library's addresses over the configured asset base, and the id check for kept copies.
#include "core/pyvalue.h"
#include "core/text.h"
#include "online/online_library.h"
#include "online/security_utils.h"

namespace vornel::online {

OnlineFolders OnlineFolders::under(const fs::path& cache_dir) {
    OnlineFolders f;
    f.cache_dir = cache_dir;
    f.image_cache = cache_dir / "images";
    f.history_dir = cache_dir / "history";
    f.template_history = f.history_dir / "templates";
    f.image_history = f.history_dir / "images";
    f.preview_cache = cache_dir / "previews";
    f.local_images = cache_dir.parent_path() / "local_images";
    return f;
}

std::string OnlineLibrary::_online_abs_url(const Json& url) const {
    const std::string text = core::strip(url.is_null() ? std::string() : core::to_str(url));
    if (text.empty()) return text;
    // Only these exact lower-case prefixes count as absolute, as the published catalogues
    // write them; anything else is a path on the asset base.
    if (text.starts_with("http://") || text.starts_with("https://")) return text;
    const std::size_t first = text.find_first_not_of('/');
    return context_.asset_base + "/" + (first == std::string::npos ? "" : text.substr(first));
}

std::string OnlineLibrary::_online_versioned_url(const Json& url, const Json& version) const {
    std::string absolute = _online_abs_url(url);
    if (absolute.empty() || !core::truthy(version)) return absolute;
    absolute += absolute.find('?') == std::string::npos ? "?" : "&";
    absolute += "v=";
    absolute += core::replace(core::to_str(version), " ", "%20");
    return absolute;
}

bool OnlineLibrary::_is_allowed_online_asset_url(const Json& url) const {
    return valid_asset_url(url, context_.asset_base);
}

fs::path OnlineLibrary::_safe_online_template_cache_path(const fs::path& base_dir,
                                                         const Json& template_id) const {
    return safe_online_template_cache_path(base_dir, template_id);
}

}  // namespace vornel::online
