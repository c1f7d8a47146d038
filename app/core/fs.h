// Files: strict reads, appends and whole-file rewrites.
#pragma once

#include <filesystem>
#include <functional>
#include <optional>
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
// The file's first bytes, at most `count` of them (fewer when the file is shorter); the rest
// is never read. Throws FileError when it cannot be read.
std::string read_file_prefix(const fs::path& path, std::size_t count);
// The file's bytes when it holds at most `limit` of them; nothing for a larger file, which is
// told from its size before anything is read, and never read beyond limit + 1 bytes should
// it grow meanwhile. Throws FileError when it cannot be read.
std::optional<std::string> read_file_at_most(const fs::path& path, std::size_t limit);
// The file's text, which must be valid UTF-8 (Utf8Error otherwise).
std::string read_text(const fs::path& path);
// The bytes of the regular file at path (links followed), opened once and told a regular
// file by its open descriptor; nothing when no regular file is there (absent, a folder, a
// pipe or device, or a path that cannot be looked at). Throws FileError when a regular file
// is there but cannot be read. For files read on every request.
std::optional<std::string> read_regular_file(const fs::path& path);

// The last step of a whole-file rewrite: moves the finished temporary file over the target.
// Whatever it throws fails the write (the temporary file is then removed).
using RenameStep = std::function<void(const fs::path& from, const fs::path& to)>;

struct AtomicWriteOptions {
    bool fsync = false;  // flush the temporary file to the disk before the rename
    // Temporary name: "<target>.tmp" when fixed_tmp_name, else a unique
    // "<target>.<random>.tmp" in the same folder, so that concurrent writers never share one.
    bool fixed_tmp_name = false;
    // Mode of a file that does not exist yet: exactly these bits. Nothing: 0666 less the
    // process's umask, as any new file. A file that is replaced keeps its own mode whatever
    // is given here.
    std::optional<fs::perms> permissions = std::nullopt;
    // Takes the place of rename(2) for the last step, for a caller that must watch or fail
    // it; empty: the real rename.
    RenameStep rename = {};
    // The finished file never has permission bits outside these, a replaced file included
    // (for a file that holds a key: one found more open is tightened, never widened); a new
    // file without `permissions` takes exactly these. Nothing: as above.
    std::optional<fs::perms> permissions_at_most = std::nullopt;
};

// Replaces the file whole: writes a temporary file in the target's folder, optionally
// syncs it, then renames it over the target. The target is either the old file or the new
// one, never a mixture; on failure the temporary file is removed and FileError is thrown.
// A regular file that is replaced keeps its permission bits, and its owner and group where
// the process may set them (a group that cannot be kept takes no group permissions; an
// owner that cannot be kept, no set-user-id bit). The temporary file never has more
// permissions than the file it becomes, so the bytes are never readable by more users than
// the finished file allows. A link at the target's name is replaced, never followed.
void atomic_write_file(const fs::path& target, std::string_view data,
                       const AtomicWriteOptions& options = {});

// Appends bytes, creating the file (not its folder). Throws FileError.
void append_file(const fs::path& path, std::string_view data);

// Copies a file as a kept copy of the original: its bytes and permission bits (an existing
// target is replaced), then the original's access and modification times as they were
// before the copy read it. Throws FileError.
void copy_file_keeping_times(const fs::path& from, const fs::path& to);

// Writes a new file that must not exist yet: opened O_CREAT|O_EXCL|O_NOFOLLOW with exactly
// the given mode (a name already taken, a link among them, fails). A write that fails part-way
// removes the file it created. Throws FileError.
void write_new_file(const fs::path& path, std::string_view data, fs::perms mode);

// Looks at an entry without throwing, for callers that take "cannot tell" as "no": true only
// when the entry is there and is of that kind, links followed; any error gives false.
bool is_file(const fs::path& path) noexcept;
bool is_folder(const fs::path& path) noexcept;
// Anything of that name, a dangling link included (an entry that must not be replaced);
// false also when it cannot be told.
bool entry_exists(const fs::path& path) noexcept;

}  // namespace vornel::core
