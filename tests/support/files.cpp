/*
 * Test file helpers: write_file makes folders and truncates before writing, and read_file_or_empty
 * turns any exception from core::read_file into an empty string.
 */
#include "support/files.h"

#include "core/fs.h"

#include <fstream>
#include <stdexcept>

namespace vornel::test {

void write_file(const std::filesystem::path& path, std::string_view bytes) {
    if (path.has_parent_path()) std::filesystem::create_directories(path.parent_path());
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    out.close();
    // Checked after close, so a failed flush also throws.
    if (!out) throw std::runtime_error("cannot write the test file " + path.string());
}

std::string read_file_or_empty(const std::filesystem::path& path) {
    try {
        return core::read_file(path);
    } catch (...) {
        return {};
    }
}

}  // namespace vornel::test
