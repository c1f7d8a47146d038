/*
 * Prepares an update hand-over and makes the last check of a downloaded package before it starts.
 * start_update_progress gets its settings from progress_settings, writes the flag file, and then
 * starts the progress program detached, passing the flag path, installer name, launcher path and
 * limit as its arguments. If that start fails, the flag is removed again. check_package first asks
 * verified_package whether this exact path was answered by a download and is a regular file. It
 * then hashes the file again and compares the result with the recorded digest, deleting the file
 * when they differ.
 */
#include "update/hand_over.h"

#include "core/digest.h"
#include "core/fs.h"
#include "core/pyvalue.h"
#include "core/text.h"
#include "platform/detached_process.h"
#include "platform/process_env.h"
#include "update/updater.h"

#include <algorithm>
#include <fstream>
#include <limits>
#include <system_error>

namespace vornel::update::updater {

namespace fs = std::filesystem;

namespace {

// The name is trimmed first, then the last four characters are compared case-insensitively. "
// Setup.EXE " becomes "Setup", and a bare ".exe" becomes empty, which the progress tick treats as
// no installer.
std::string installer_process_name(const core::Json& value) {
    std::string name = core::strip(core::text_or_empty(value));
    if (name.size() >= 4 && core::lower(name.substr(name.size() - 4)) == ".exe")
        name.resize(name.size() - 4);
    return name;
}

// Clamping before the cast keeps the value inside int. For example, 10 becomes 30, and a value
// beyond int's range becomes its maximum.
int limit_of(const core::Json& timeout) {
    const auto whole = core::to_int_saturating(timeout);
    if (!whole) return PROGRESS_DEFAULT_LIMIT;
    const std::int64_t bounded =
        std::clamp<std::int64_t>(*whole, PROGRESS_MINIMUM_LIMIT, std::numeric_limits<int>::max());
    return static_cast<int>(bounded);
}

// Looks in the running executable's own folder; any exception from the environment lookup gives an
// empty path.
fs::path program_beside_executable() {
    try {
        return platform::make_process_environment()->executable_path().parent_path() /
               PROGRESS_PROGRAM_NAME;
    } catch (...) {
        return {};  // the start then fails and the hand-over is cancelled
    }
}

// The SHA-256 of a file as lower-case hexadecimal; nothing when it cannot be read.
std::optional<std::string> file_sha256(const fs::path& path) {
    // The file is read in 1 MiB chunks, so a large package is never held whole in memory.
    std::ifstream in(path, std::ios::binary);
    if (!in) return std::nullopt;
    core::Sha256 digest;
    std::string buffer(1 << 20, '\0');
    while (in) {
        in.read(buffer.data(), static_cast<std::streamsize>(buffer.size()));
        // The last read is usually short and sets failbit, but gcount still reports its bytes, so
        // the tail is hashed before the loop ends.
        const std::streamsize got = in.gcount();
        if (got > 0) digest.update(std::string_view(buffer.data(), static_cast<std::size_t>(got)));
    }
    // Only bad() means a read error; reaching end of file sets eof and fail, which are expected
    // here.
    if (in.bad()) return std::nullopt;
    return digest.hex_digest();
}

bool is_regular_entry(const fs::path& path) {
    std::error_code error;
    // symlink_status does not follow links, so a link to a regular file reports a symlink and is
    // refused.
    return fs::symlink_status(path, error).type() == fs::file_type::regular && !error;
}

}  // namespace

ProgressSettings progress_settings(const fs::path& folder, const core::Json& installer_name,
                                   const core::Json& launcher_path, const core::Json& timeout) {
    ProgressSettings out;
    out.flag = folder / UPDATE_PROGRESS_FLAG;
    out.installer_name = installer_process_name(installer_name);
    out.launcher_path = core::text_or_empty(launcher_path);
    out.limit_seconds = limit_of(timeout);
    return out;
}

bool start_update_progress(const fs::path& exe_dir, const core::Json& installer_name,
                           const core::Json& launcher_path, const core::Json& timeout,
                           const fs::path& progress_program) {
    const ProgressSettings settings =
        progress_settings(exe_dir, installer_name, launcher_path, timeout);
    try {
        // The flag must exist before the program starts, because the first tick closes the window
        // as soon as the flag is missing.
        core::atomic_write_file(settings.flag, UPDATE_PROGRESS_FLAG_CONTENT);
    } catch (...) {
        return false;  // no flag, nothing started
    }
    const fs::path program =
        progress_program.empty() ? program_beside_executable() : progress_program;
    // The limit goes over as decimal text, which the progress program's parse_limit reads back.
    const platform::DetachedStart started =
        platform::spawn_detached({program.string(), settings.flag.string(), settings.installer_name,
                                  settings.launcher_path, std::to_string(settings.limit_seconds)},
                                 program.parent_path());
    if (started.ok()) return true;
    std::error_code ignored;
    // The result is already false, so a failed removal is ignored.
    fs::remove(settings.flag, ignored);
    return false;
}

namespace {

// Only the very path that the download answered counts, and only a regular file there.
std::optional<VerifiedPackage> known_package(const std::string& path) {
    // An embedded NUL would end the path early for the system, so the file opened could differ
    // from the string that was checked.
    if (path.empty() || path.find('\0') != std::string::npos) return std::nullopt;
    auto verified = verified_package(fs::path(path));
    // The comparison is on the exact spelling: "./a.zip" is refused even when the record for
    // "a.zip" names the same file.
    if (!verified || verified->path.string() != path) return std::nullopt;
    if (!is_regular_entry(verified->path)) return std::nullopt;
    return verified;
}

}  // namespace

bool is_known_package(const std::string& path) {
    return known_package(path).has_value();
}

PackageCheck check_package(const std::string& path) {
    const auto verified = known_package(path);
    if (!verified) return PackageCheck::unknown;
    // An unreadable file gives no digest and so counts as changed; it is deleted like a tampered
    // one.
    const auto digest = file_sha256(verified->path);
    if (digest && core::constant_time_equals(*digest, verified->sha256))
        return PackageCheck::verified;
    std::error_code ignored;
    fs::remove(verified->path, ignored);
    return PackageCheck::changed;
}

std::string os_error_text(int error_code, const std::string& error_text, const fs::path& path) {
    // For example, (2, "No such file or directory", "/tmp/x") gives "[Errno 2] No such file or
    // directory: '/tmp/x'".
    return "[Errno " + std::to_string(error_code) + "] " + error_text + ": '" + path.string() + "'";
}

}  // namespace vornel::update::updater
