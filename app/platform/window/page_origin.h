// Which documents a window's page owns: the files of the page's own folder.
//
// The page's bridge reaches the program's data, files and printers, so the window shows only
// the page and the files shipped beside it, and the bridge answers only a document that is
// one of them. A link in a template's text, a script that sets location.href or a dropped
// file must not bring another document into the window, least of all one from the data
// folder, where downloaded templates are kept.
#pragma once

#include <filesystem>
#include <optional>
#include <string_view>

namespace vornel::platform::detail {

// The local path that a "file:" URI names: the scheme in any case, an empty or "localhost"
// host, the path up to the first "?" or "#" with its %XX escapes decoded. Nothing for any
// other URI, for a malformed escape, an escaped NUL, or a backslash or control character in
// the text (the web view hands over its URIs in parsed form, which has none of them).
std::optional<std::filesystem::path> file_uri_path(std::string_view uri);

// The canonical folder of the page that page_uri (a "file:" URI) loads: symbolic links and
// "." and ".." resolved. Nothing when the URI names no local file.
std::optional<std::filesystem::path> page_folder(std::string_view page_uri);

// True when uri names a file directly in folder (a canonical folder, as page_folder gives):
// the path is resolved canonically first, so ".." or a symbolic link that leads elsewhere
// counts where it leads, and the folder is compared as a whole path, never as a text prefix.
// Sub-folders do not count: the data folder may lie inside the program's folder. A query or
// fragment does not matter; a folder is not a file, and a link that leads nowhere counts as
// outside. An existing file and one that does not exist (the web view then shows its error
// page) both count.
bool uri_in_folder(std::string_view uri, const std::filesystem::path& folder);

// Whether a frame of the window may navigate to uri: a file of the page's folder, or
// "about:srcdoc", the document of a frame whose text the page writes itself. The web view
// asks before the request goes out but does not say which frame navigates, so the rule holds
// for every frame. (A new frame's first empty document comes without asking, so frames of
// "about:blank" keep working; a later navigation to "about:blank" is refused, which keeps
// a link to it from emptying the window.) Without a folder only "about:srcdoc" is allowed.
bool navigation_allowed(std::string_view uri, const std::optional<std::filesystem::path>& folder);

// Whether the main frame may show the document at uri, and whether the bridge answers a
// message while the window shows uri: only a file of the page's folder. The window checks
// the main frame's response and its new document against it as well, since the main frame
// can reach "about:srcdoc".
bool main_document_allowed(std::string_view uri,
                           const std::optional<std::filesystem::path>& folder);

}  // namespace vornel::platform::detail
