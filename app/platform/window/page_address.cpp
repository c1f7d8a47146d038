/*
 * Turns a window's url into the URI the web view loads. Text with a scheme passes through
 * unchanged. Any other text is split into a local path and an optional fragment. The path is made
 * absolute and converted to a file URI by GLib, and the fragment is then appended unchanged.
 */
#include "platform/window/page_address.h"

#include "core/fs.h"

#include <glib.h>

#include <filesystem>
#include <stdexcept>

namespace vornel::platform::detail {

namespace {

bool has_scheme(const std::string& url) {
    const auto colon = url.find("://");
    if (colon == std::string::npos || colon == 0) return false;
    for (std::size_t i = 0; i < colon; ++i) {
        const char c = url[i];
        const bool ok = g_ascii_isalpha(c) ||
                        (i > 0 && (g_ascii_isdigit(c) || c == '+' || c == '-' || c == '.'));
        if (!ok) return false;
    }
    return true;
}

using core::is_file;

// Where the path ends and the fragment begins (npos: no fragment).
std::size_t fragment_start(const std::string& url) {
    if (is_file(url)) return std::string::npos;
    // Prefixes are tried from the earliest "#", so the shortest prefix naming a file wins. For
    // "a#b#c" where "a#b" is a file, the result is 3.
    for (auto hash = url.find('#'); hash != std::string::npos; hash = url.find('#', hash + 1)) {
        if (is_file(url.substr(0, hash))) return hash;
    }
    return url.find('#');
}

}  // namespace

std::string page_uri(const std::string& url) {
    if (has_scheme(url)) return url;
    const auto hash = fragment_start(url);
    const std::string path = url.substr(0, hash);
    std::error_code error;
    // An empty path, as for the url "#top", stands for the current directory.
    const auto absolute = std::filesystem::absolute(path.empty() ? "." : path, error);
    GError* failure = nullptr;
    gchar* uri = g_filename_to_uri(absolute.c_str(), nullptr, &failure);
    if (uri == nullptr) {
        // The message is copied before g_error_free, because it lives inside the GError.
        const std::string message = failure != nullptr ? failure->message : "invalid path";
        if (failure != nullptr) g_error_free(failure);
        throw std::invalid_argument("page address " + url + ": " + message);
    }
    std::string out = uri;
    g_free(uri);
    if (hash != std::string::npos) out += url.substr(hash);
    return out;
}

}  // namespace vornel::platform::detail
