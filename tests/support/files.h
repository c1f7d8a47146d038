// Files for tests: writing given bytes where a test needs a file, and reading one that may
// not be there.
#pragma once

#include <filesystem>
#include <string>
#include <string_view>

namespace vornel::test {

// Writes the bytes as they are, replacing the file's contents; makes its folder first.
// Throws std::runtime_error when the file cannot be written.
void write_file(const std::filesystem::path& path, std::string_view bytes);

// The file's bytes, or an empty text when it cannot be read (missing, a folder, no rights).
std::string read_file_or_empty(const std::filesystem::path& path);

}  // namespace vornel::test
