// File-open dialog filters written "Desc (*.a;*.b)", as the page's callers spell them.
#include "platform/window_host.h"

#include "core/text.h"

#include <fnmatch.h>

namespace vornel::platform {

namespace {

// Patterns that stand for every file. "*.*" also takes names without a dot, as it does in
// the dialogs these filter texts were written for.
bool matches_everything(const std::string& pattern) {
    return pattern == "*" || pattern == "*.*";
}

}  // namespace

FileFilter parse_file_filter(const std::string& text) {
    FileFilter filter;
    filter.text = text;
    const auto open = text.rfind('(');
    const auto close = text.rfind(')');
    if (open == std::string::npos || close == std::string::npos || close < open) return filter;
    for (const auto& piece : core::split(text.substr(open + 1, close - open - 1), ";")) {
        auto pattern = core::strip(piece);
        if (!pattern.empty()) filter.patterns.push_back(std::move(pattern));
    }
    return filter;
}

bool file_filter_matches(const FileFilter& filter, const std::string& file_name) {
    // A filter without a pattern list restricts nothing.
    if (filter.patterns.empty()) return true;
    const auto name = core::casefold(file_name);
    for (const auto& pattern : filter.patterns) {
        if (matches_everything(pattern)) return true;
        if (fnmatch(core::casefold(pattern).c_str(), name.c_str(), 0) == 0) return true;
    }
    return false;
}

}  // namespace vornel::platform
