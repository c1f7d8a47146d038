#include "online/security_utils.h"

#include <optional>
#include <system_error>

namespace vornel::online {

namespace fs = std::filesystem;

namespace {

// The path as the comparison sees it, or nothing when it cannot be resolved.
std::optional<fs::path> resolve(const fs::path& path) noexcept {
    try {
        std::error_code error;
        const fs::path absolute = path.empty() ? fs::current_path(error) : fs::absolute(path, error);
        if (error) return std::nullopt;
        fs::path resolved = fs::weakly_canonical(absolute, error);
        if (error) return std::nullopt;
        return resolved;
    } catch (...) {
        return std::nullopt;
    }
}

// True when root's components lead path's (a trailing separator counts for nothing).
bool leads(const fs::path& root, const fs::path& path) {
    auto p = path.begin();
    for (auto r = root.begin(); r != root.end(); ++r) {
        if (r->empty()) continue;
        while (p != path.end() && p->empty()) ++p;
        if (p == path.end() || *p != *r) return false;
        ++p;
    }
    return true;
}

}  // namespace

bool path_under_roots(const fs::path& target, const std::vector<fs::path>& roots) noexcept {
    const std::optional<fs::path> resolved_target = resolve(target);
    if (!resolved_target) return false;
    for (const fs::path& root : roots) {
        try {
            const std::optional<fs::path> resolved_root = resolve(root);
            if (resolved_root && leads(*resolved_root, *resolved_target)) return true;
        } catch (...) {
            // This root cannot be compared: the next one may still hold the target.
        }
    }
    return false;
}

}  // namespace vornel::online
