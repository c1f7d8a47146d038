// Where the files that the system keeps beside the program go when the program folder cannot
// be written (an installation owned by root, a read-only mount): the log folder takes the
// logs, the data folder the backups and choices. The same place is used for writing and for
// reading back, so a file is found where it was written.
#pragma once

#include <filesystem>

namespace vornel::platform {

// Whether this process can write the file at `path`: the nearest folder on its way up that
// exists is a folder this process may create files in (access(2) with W_OK and X_OK, which a
// read-only mount refuses even to root), and a file already at `path` may be written. A
// path below a regular file can never be written.
bool can_write_file(const std::filesystem::path& path);

// `beside` when it can be written (can_write_file), else `fallback`.
std::filesystem::path kept_file_place(const std::filesystem::path& beside,
                                      const std::filesystem::path& fallback);

}  // namespace vornel::platform
