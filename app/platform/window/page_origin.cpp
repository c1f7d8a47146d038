/*
 * Decides which URIs a window's web view may load. file_uri_path decodes a file: URI into a local
 * path, and page_folder takes the folder of the page's resolved file. uri_in_folder and
 * main_document_allowed admit only files directly inside that folder, while navigation_allowed
 * also admits about:srcdoc. Paths pass through weakly_canonical before comparing, so links and
 * ".." are resolved first. Malformed input, unresolvable paths or a missing folder give nullopt or
 * false.
 */
#include "platform/window/page_origin.h"

#include <string>
#include <system_error>

namespace vornel::platform::detail {

namespace fs = std::filesystem;

namespace {

char ascii_lower(char c) {
    return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
}

bool same_ascii_text(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) return false;
    for (std::size_t i = 0; i < a.size(); ++i) {
        if (ascii_lower(a[i]) != ascii_lower(b[i])) return false;
    }
    return true;
}

int hex_value(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    const char l = ascii_lower(c);
    if (l >= 'a' && l <= 'f') return l - 'a' + 10;
    return -1;
}

// The URI without its query and fragment.
std::string_view without_query(std::string_view uri) {
    return uri.substr(0, uri.find_first_of("?#"));
}

// The canonical form of a path whose last parts may not exist yet: the existing part with
// its links resolved, the rest without "." and "..".
std::optional<fs::path> resolved(const fs::path& path) {
    std::error_code error;
    fs::path out = fs::weakly_canonical(path, error);
    // Errors and relative results are both rejected, so callers only ever compare absolute paths.
    if (error || out.empty() || !out.is_absolute()) return std::nullopt;
    return out;
}

}  // namespace

std::optional<fs::path> file_uri_path(std::string_view uri) {
    const auto colon = uri.find(':');
    // The scheme is matched case-insensitively, so "FILE:" is accepted.
    if (colon == std::string_view::npos || !same_ascii_text(uri.substr(0, colon), "file")) {
        return std::nullopt;
    }
    std::string_view rest = without_query(uri.substr(colon + 1));
    if (rest.substr(0, 2) != "//") return std::nullopt;
    rest.remove_prefix(2);
    const auto slash = rest.find('/');
    if (slash == std::string_view::npos) return std::nullopt;
    const auto host = rest.substr(0, slash);
    // Only an empty host or "localhost" names the local machine.
    if (!host.empty() && !same_ascii_text(host, "localhost")) return std::nullopt;

    const std::string_view escaped = rest.substr(slash);
    std::string path;
    path.reserve(escaped.size());
    for (std::size_t i = 0; i < escaped.size(); ++i) {
        const char c = escaped[i];
        if (static_cast<unsigned char>(c) < 0x20 || c == 0x7f || c == '\\') return std::nullopt;
        if (c != '%') {
            path += c;
            continue;
        }
        // A "%" needs two more characters, so a trailing "%4" is rejected.
        if (i + 2 >= escaped.size()) return std::nullopt;
        const int high = hex_value(escaped[i + 1]);
        const int low = hex_value(escaped[i + 2]);
        // "%41" decodes to 4*16+1 = 65. "%00" is refused, so the decoded path never contains a
        // NUL.
        if (high < 0 || low < 0 || (high == 0 && low == 0)) return std::nullopt;
        path += static_cast<char>(high * 16 + low);
        i += 2;
    }
    return fs::path(path);
}

std::optional<fs::path> page_folder(std::string_view page_uri) {
    const auto path = file_uri_path(page_uri);
    if (!path) return std::nullopt;
    const auto page = resolved(*path);
    std::error_code error;
    // A URI naming a directory, or ending in a separator, has no page file and so no folder.
    if (!page || page->filename().empty() || fs::is_directory(*page, error)) return std::nullopt;
    return page->parent_path();
}

bool uri_in_folder(std::string_view uri, const fs::path& folder) {
    const auto path = file_uri_path(uri);
    if (!path || folder.empty()) return false;
    const auto file = resolved(*path);
    std::error_code error;
    if (!file || file->filename().empty() || fs::is_directory(*file, error)) return false;
    // A link left unresolved points nowhere yet; where it will lead is not known.
    if (fs::is_symlink(fs::symlink_status(*file, error))) return false;
    // Path equality compares element by element: "/app-evil" is not "/app".
    return file->parent_path() == folder;
}

bool navigation_allowed(std::string_view uri, const std::optional<fs::path>& folder) {
    const auto document = without_query(uri);
    // The text "about:srcdoc" is exactly 12 characters. Its scheme matches in any case, but
    // "srcdoc" must be lowercase. The query and fragment are already stripped, so "about:srcdoc#x"
    // also passes.
    if (document.size() == 12 && same_ascii_text(document.substr(0, 6), "about:") &&
        document.substr(6) == "srcdoc") {
        return true;
    }
    return main_document_allowed(uri, folder);
}

bool main_document_allowed(std::string_view uri, const std::optional<fs::path>& folder) {
    // Without a page folder, no main document is allowed.
    return folder.has_value() && uri_in_folder(uri, *folder);
}

}  // namespace vornel::platform::detail
