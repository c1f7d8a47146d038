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

struct AtomicWriteOptions {
    bool fsync = false;  // flush the temporary file to the disk before the rename
    // Temporary name: "<target>.tmp" when fixed_tmp_name, else a unique
    // "<target>.<random>.tmp" in the same folder, so that concurrent writers never share one.
    bool fixed_tmp_name = false;
    fs::perms permissions = fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read |
                            fs::perms::others_read;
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

// Looks at an entry without throwing, for callers that take "cannot tell" as "no": true only
// when the entry is there and is of that kind, links followed; any error gives false.
bool is_file(const fs::path& path) noexcept;
bool is_folder(const fs::path& path) noexcept;
// Anything of that name, a dangling link included (an entry that must not be replaced);
// false also when it cannot be told.
bool entry_exists(const fs::path& path) noexcept;

namespace detail {
// Test seam: replaces the rename step of atomic_write_file (nullptr restores the real one).
using RenameHook = std::function<void(const fs::path& from, const fs::path& to)>;
void set_rename_hook(RenameHook hook);
}  // namespace detail

}  // namespace vornel::core
