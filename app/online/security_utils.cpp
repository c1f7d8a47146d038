#include "online/security_utils.h"

#include <deque>
#include <optional>
#include <system_error>

namespace vornel::online {

namespace fs = std::filesystem;

namespace {

// Links met while resolving one path; more means a loop.
constexpr int MAX_LINKS = 40;

// The path as the comparison sees it, or nothing when it cannot be resolved. It is made
// absolute and walked one component at a time, as the system's realpath walks it: a
// component that is a symbolic link is replaced by its destination (also when that
// destination does not exist: a file made through the link would land there), ".." steps
// back from what has been resolved so far, and a component that does not exist is taken
// as written. A component that cannot be examined, or a loop of links, resolves nothing.
std::optional<fs::path> resolve(const fs::path& path) noexcept {
    try {
        std::error_code error;
        const fs::path absolute =
            path.empty() ? fs::current_path(error) : fs::absolute(path, error);
        if (error) return std::nullopt;
        const fs::path relative = absolute.relative_path();
        std::deque<fs::path> pending(relative.begin(), relative.end());
        fs::path resolved = absolute.root_path();
        int links = 0;
        while (!pending.empty()) {
            const fs::path part = std::move(pending.front());
            pending.pop_front();
            if (part.empty() || part == ".") continue;
            if (part == "..") {
                resolved = resolved.parent_path();
                continue;
            }
            fs::path next = resolved / part;
            const fs::file_status status = fs::symlink_status(next, error);
            if (status.type() == fs::file_type::not_found) {
                error.clear();
            } else if (error) {
                return std::nullopt;
            } else if (fs::is_symlink(status)) {
                if (++links > MAX_LINKS) return std::nullopt;
                const fs::path destination = fs::read_symlink(next, error);
                if (error) return std::nullopt;
                if (destination.is_absolute()) resolved = destination.root_path();
                const fs::path inner = destination.relative_path();
                pending.insert(pending.begin(), inner.begin(), inner.end());
                continue;
            }
            resolved = std::move(next);
        }
        return resolved;
    } catch (...) {
        return std::nullopt;  // a path that cannot be resolved is under no root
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
