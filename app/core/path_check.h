// Whether a path lies inside allowed folders once every link in it is followed: the one
// check for every place where outside input names a file or folder (a folder to open, a
// restored file's folder).
#pragma once

#include <filesystem>
#include <vector>

namespace vornel::core {

// True when target lies inside one of roots or is one of them, once links are resolved:
// each path is made absolute against the current folder, and every symbolic link in it is
// followed, one whose destination is missing included, with ".." taken after the links
// before it (a component that does not exist stays as written, and links met after it are
// still followed); then the root's components must lead the target's. Comparison is exact
// (case-sensitive), so a sibling "data2" is not inside "data". A root that cannot be
// resolved is skipped; a target that cannot be resolved gives false. Opens, creates and
// changes nothing; never throws.
bool path_under_roots(const std::filesystem::path& target,
                      const std::vector<std::filesystem::path>& roots) noexcept;

}  // namespace vornel::core
