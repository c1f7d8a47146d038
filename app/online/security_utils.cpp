#include "online/security_utils.h"

#include "core/path_check.h"

namespace vornel::online {

bool path_under_roots(const std::filesystem::path& target,
                      const std::vector<std::filesystem::path>& roots) noexcept {
    return core::path_under_roots(target, roots);
}

}  // namespace vornel::online
