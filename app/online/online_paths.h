// Files of the online library that other subsystems name.
#pragma once

#include <filesystem>

namespace vornel::online {

// The display names of downloaded online images, beside them in ONLINE_IMAGE_CACHE.
inline constexpr const char* ONLINE_IMAGE_NAMES_FILE = "names.json";

// _online_image_names_path: ONLINE_IMAGE_CACHE/names.json (only joins; the file need not exist).
inline std::filesystem::path online_image_names_path(
    const std::filesystem::path& online_image_cache) {
    return online_image_cache / ONLINE_IMAGE_NAMES_FILE;
}

}  // namespace vornel::online
