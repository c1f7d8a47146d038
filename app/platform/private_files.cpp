/*
 * Finds the user's cache folder and makes private folders and files in it. user_cache_dir takes an
 * absolute XDG_CACHE_HOME, else HOME/.cache, else the account's home folder from the password
 * database. ensure_private_folder creates the missing parents, then makes the folder itself with
 * mode 0700; when the folder already exists, it checks the existing entry instead. PrivateFile
 * opens a new file exclusively with mode 0600. Its write loops until every byte is out, and close
 * reports a close failure once, while the destructor closes without reporting.
 */
#include "platform/private_files.h"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <pwd.h>
#include <stdexcept>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

namespace vornel::platform {

namespace fs = std::filesystem;

namespace {

std::string errno_text(int error) {
    return std::strerror(error);
}

}  // namespace

fs::path user_cache_dir(const std::optional<std::string>& xdg_cache_home,
                        const std::optional<std::string>& home) {
    if (xdg_cache_home && !xdg_cache_home->empty() && xdg_cache_home->front() == '/')
        return fs::path(*xdg_cache_home);
    if (home && !home->empty()) return fs::path(*home) / ".cache";
    passwd entry{};
    passwd* found = nullptr;
    // A fixed 16384-byte buffer: an entry needing more makes getpwuid_r fail, which ends in the
    // throw below.
    std::string buffer(16384, '\0');
    if (::getpwuid_r(::geteuid(), &entry, buffer.data(), buffer.size(), &found) == 0 && found &&
        found->pw_dir && found->pw_dir[0] == '/')
        return fs::path(found->pw_dir) / ".cache";
    throw std::runtime_error("no home folder for the cache folder");
}

void ensure_private_folder(const fs::path& folder) {
    std::error_code error;
    if (folder.has_parent_path()) {
        // Parents get the default mode; only the last folder is made with 0700.
        fs::create_directories(folder.parent_path(), error);
        if (error) {
            throw std::runtime_error("[Errno " + std::to_string(error.value()) + "] " +
                                     error.message() + ": '" + folder.parent_path().string() + "'");
        }
    }
    // mkdir, not create_directories, so the mode is set as the folder is created; an existing name
    // falls through to the checks.
    if (::mkdir(folder.c_str(), 0700) == 0) return;
    const int made_error = errno;
    if (made_error != EEXIST) {
        throw std::runtime_error("[Errno " + std::to_string(made_error) + "] " +
                                 errno_text(made_error) + ": '" + folder.string() + "'");
    }
    // lstat, not stat, so a link to a folder is seen as a link and refused.
    struct stat info {};
    if (::lstat(folder.c_str(), &info) != 0) {
        const int stat_error = errno;
        throw std::runtime_error("[Errno " + std::to_string(stat_error) + "] " +
                                 errno_text(stat_error) + ": '" + folder.string() + "'");
    }
    if (S_ISLNK(info.st_mode)) throw std::runtime_error("'" + folder.string() + "' is a link");
    if (!S_ISDIR(info.st_mode))
        throw std::runtime_error("'" + folder.string() + "' is not a folder");
    if (info.st_uid != ::geteuid())
        throw std::runtime_error("'" + folder.string() + "' belongs to another user");
    // For example, mode 0750 has group bits and is refused.
    if ((info.st_mode & (S_IRWXG | S_IRWXO)) != 0)
        throw std::runtime_error("'" + folder.string() + "' is open to other users");
}

PrivateFile::PrivateFile(const fs::path& path) : path_(path) {
    // O_EXCL with O_NOFOLLOW makes an existing name or a link fail rather than be opened.
    fd_ = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (fd_ < 0) {
        const int error = errno;
        throw std::runtime_error("[Errno " + std::to_string(error) + "] " + errno_text(error) +
                                 ": '" + path.string() + "'");
    }
}

PrivateFile::~PrivateFile() {
    if (fd_ >= 0) ::close(fd_);
}

void PrivateFile::write(std::string_view bytes) {
    while (!bytes.empty()) {
        const ssize_t n = ::write(fd_, bytes.data(), bytes.size());
        if (n < 0) {
            if (errno == EINTR) continue;
            const int error = errno;
            throw std::runtime_error("[Errno " + std::to_string(error) + "] " + errno_text(error) +
                                     ": '" + path_.string() + "'");
        }
        // A short write continues with the rest: 10 bytes, 4 written, 6 remain.
        bytes.remove_prefix(static_cast<std::size_t>(n));
    }
}

void PrivateFile::close() {
    if (fd_ < 0) return;
    const int fd = fd_;
    // Cleared before closing, so the destructor never closes this descriptor again, even when
    // close fails.
    fd_ = -1;
    if (::close(fd) != 0) {
        const int error = errno;
        throw std::runtime_error("[Errno " + std::to_string(error) + "] " + errno_text(error) +
                                 ": '" + path_.string() + "'");
    }
}

}  // namespace vornel::platform
