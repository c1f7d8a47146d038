// Files: strict reads, appends and whole-file rewrites.
#pragma once

#include <filesystem>
#include <functional>
#include <stdexcept>
#include <string>
#include <string_view>

namespace vornel::core {

namespace fs = std::filesystem;

// An operating-system failure on a file, with the path and the reason in its text.
struct FileError : std::runtime_error {
    using std::runtime_error::runtime_error;
};

// The file's bytes. Throws FileError when it cannot be read.
std::string read_file(const fs::path& path);
// The file's text, which must be valid UTF-8 (Utf8Error otherwise).
std::string read_text(const fs::path& path);

// The last step of a whole-file rewrite: moves the finished temporary file over the target.
// Whatever it throws fails the write (the temporary file is then removed).
using RenameStep = std::function<void(const fs::path& from, const fs::path& to)>;

struct AtomicWriteOptions {
    bool fsync = false;  // flush the temporary file to the disk before the rename
    // Temporary name: "<target>.tmp" when fixed_tmp_name, else a unique
    // "<target>.<random>.tmp" in the same folder, so that concurrent writers never share one.
    bool fixed_tmp_name = false;
    fs::perms permissions = fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read |
                            fs::perms::others_read;
    // Takes the place of rename(2) for the last step, for a caller that must watch or fail
    // it; empty: the real rename.
    RenameStep rename = {};
};

// Replaces the file whole: writes a temporary file in the target's folder, optionally
// syncs it, then renames it over the target. The target is either the old file or the new
// one, never a mixture; on failure the temporary file is removed and FileError is thrown.
void atomic_write_file(const fs::path& target, std::string_view data,
                       const AtomicWriteOptions& options = {});

// Appends bytes, creating the file (not its folder). Throws FileError.
void append_file(const fs::path& path, std::string_view data);

// Copies a file as a kept copy of the original: its bytes and permission bits (an existing
// target is replaced), then the original's access and modification times as they were
// before the copy read it. Throws FileError.
void copy_file_keeping_times(const fs::path& from, const fs::path& to);

}  // namespace vornel::core
