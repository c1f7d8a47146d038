// Image file selection: the main window's file dialog, and the chosen files as data URIs.
#include "printing/printing.h"

#include "core/base64.h"
#include "core/fs.h"
#include "core/text.h"
#include "platform/window_host.h"

#include <filesystem>
#include <map>

namespace vornel::printing {

namespace {

const std::vector<std::string> IMAGE_FILTERS = {
    "Image Files (*.bmp;*.jpg;*.jpeg;*.gif;*.png)",
    "All files (*.*)",
};

// select_image labels every file JPEG, whatever it is: the page relies on nothing more.
constexpr const char* SINGLE_MEDIA_TYPE = "image/jpeg";
// Media types by extension (lower-cased) for select_images; others are taken for PNG.
const std::map<std::string, std::string> MEDIA_TYPES = {
    {".bmp", "image/bmp"},     {".jpg", "image/jpeg"},
    {".jpeg", "image/jpeg"},   {".jpe", "image/jpeg"},
    {".gif", "image/gif"},     {".png", "image/png"},
    {".webp", "image/webp"},   {".tif", "image/tiff"},
    {".tiff", "image/tiff"},   {".ico", "image/vnd.microsoft.icon"},
    {".svg", "image/svg+xml"},
};
constexpr const char* UNKNOWN_MEDIA_TYPE = "image/png";

std::string data_uri(const std::string& media_type, const std::string& bytes) {
    return "data:" + media_type + ";base64," + core::base64_encode(bytes);
}

std::string media_type_of(const std::string& path) {
    const std::string ext = core::lower(std::filesystem::path(path).extension().string());
    auto it = MEDIA_TYPES.find(ext);
    return it == MEDIA_TYPES.end() ? UNKNOWN_MEDIA_TYPE : it->second;
}

std::vector<std::string> chosen_paths(platform::Window& window, bool multiple) {
    auto paths = window.open_file_dialog(multiple, IMAGE_FILTERS);
    return paths ? *paths : std::vector<std::string>{};
}

}  // namespace

std::string select_image(platform::Window& window) {
    const auto paths = chosen_paths(window, false);
    if (paths.empty()) return {};
    return data_uri(SINGLE_MEDIA_TYPE, core::read_file(paths.front()));
}

std::vector<std::string> select_images(platform::Window& window) {
    std::vector<std::string> out;
    for (const auto& path : chosen_paths(window, true)) {
        try {
            out.push_back(data_uri(media_type_of(path), core::read_file(path)));
        } catch (const std::exception&) {
            // A file that cannot be read is left out without a message.
        }
    }
    return out;
}

}  // namespace vornel::printing
