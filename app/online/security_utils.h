// Boundary checks of the online library that depend on nothing else in the program: no
// globals, no database, no network, nothing written.
#pragma once

#include <filesystem>
#include <vector>

namespace vornel::online {

// core::path_under_roots (core/path_check.h), under the name the online library's callers use.
bool path_under_roots(const std::filesystem::path& target,
                      const std::vector<std::filesystem::path>& roots) noexcept;

}  // namespace vornel::online
