// Files: strict reads, appends and whole-file rewrites over POSIX calls, so that every
// failure carries the path and the system's reason, and a rewrite is never seen half done.
#include "core/fs.h"

#include "core/text.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <algorithm>
#include <cstdint>
#include <limits>
#include <mutex>
#include <optional>
#include <random>
#include <system_error>
#include <utility>

namespace vornel::core {

namespace {

[[noreturn]] void fail(std::string_view action, const fs::path& path, int error) {
    throw FileError(std::string(action) + " " + path.string() + ": " +
                    std::generic_category().message(error));
}

// Closes the descriptor when the scope ends unless release() took it over.
class Descriptor {
  public:
    explicit Descriptor(int fd) : fd_(fd) {}
    ~Descriptor() {
        if (fd_ >= 0) ::close(fd_);
    }
    Descriptor(const Descriptor&) = delete;
    Descriptor& operator=(const Descriptor&) = delete;
    int get() const { return fd_; }
    int release() { return std::exchange(fd_, -1); }

  private:
    int fd_;
};

int open_file(const fs::path& path, int flags, mode_t mode, std::string_view action) {
    int fd;
    do {
        fd = ::open(path.c_str(), flags | O_CLOEXEC, mode);
    } while (fd < 0 && errno == EINTR);
    if (fd < 0) fail(action, path, errno);
    return fd;
}

void write_all(int fd, std::string_view data, const fs::path& path) {
    while (!data.empty()) {
        const ssize_t n = ::write(fd, data.data(), data.size());
        if (n < 0) {
            if (errno == EINTR) continue;
            fail("cannot write", path, errno);
        }
        data.remove_prefix(static_cast<std::size_t>(n));
    }
}

// close() can report a delayed write error (network file systems): it counts as a failure.
void close_checked(Descriptor& fd, const fs::path& path) {
    if (::close(fd.release()) != 0 && errno != EINTR) fail("cannot write", path, errno);
}

void rename_file(const fs::path& from, const fs::path& to, const RenameStep& step) {
    if (step) {
        step(from, to);
        return;
    }
    if (::rename(from.c_str(), to.c_str()) != 0) fail("cannot replace", to, errno);
}

std::string random_hex() {
    thread_local std::mt19937_64 engine{(static_cast<std::uint64_t>(std::random_device{}()) << 32) ^
                                        std::random_device{}()};
    static constexpr char DIGITS[] = "0123456789abcdef";
    std::uint64_t v = engine();
    std::string out(16, '0');
    for (auto& c : out) {
        c = DIGITS[v & 0xF];
        v >>= 4;
    }
    return out;
}

// What the finished file is to be. A replaced regular file keeps its mode, owner and group;
// a new file takes the mode asked for, or else 0666 less the umask, which the kernel applies
// when the temporary file is created with 0666 (reading the umask would race other threads).
struct FileMode {
    std::optional<mode_t> exact;  // set once the bytes are written; nothing: as created
    bool replaced = false;
    uid_t uid = 0;
    gid_t gid = 0;
};

FileMode mode_for(const fs::path& target, const std::optional<fs::perms>& requested,
                  const std::optional<fs::perms>& at_most) {
    FileMode mode;
    struct stat info {};
    // lstat: a link at the target's name is replaced by the rename, so its destination's mode
    // says nothing about the new file.
    if (::lstat(target.c_str(), &info) == 0 && S_ISREG(info.st_mode)) {
        mode.exact = info.st_mode & 07777;
        mode.replaced = true;
        mode.uid = info.st_uid;
        mode.gid = info.st_gid;
    } else if (requested) {
        mode.exact = static_cast<mode_t>(*requested) & 07777;
    }
    if (at_most) {
        // A new file without a requested mode takes these bits.
        mode.exact = (mode.exact ? *mode.exact : 07777) & static_cast<mode_t>(*at_most) & 07777;
    }
    return mode;
}

// A file whose mode is set afterwards is created for its owner alone, so that until then no
// other user can open it (an open descriptor outlives a later fchmod).
mode_t creation_mode(const FileMode& mode) {
    return mode.exact ? 0600 : 0666;
}

// Gives the written temporary file the replaced file's owner and group where the process may
// (EPERM otherwise), then the mode. Permissions granted to a group that could not be kept
// would go to another group, so they are dropped; so is set-user-id when the owner changed.
void apply_mode(int fd, const fs::path& tmp, const FileMode& mode) {
    if (!mode.exact) return;
    mode_t bits = *mode.exact;
    if (mode.replaced) {
        struct stat own {};
        if (::fstat(fd, &own) != 0) fail("cannot read the owner of", tmp, errno);
        bool uid_kept = own.st_uid == mode.uid;
        bool gid_kept = own.st_gid == mode.gid;
        if (!uid_kept || !gid_kept) {
            if (::fchown(fd, mode.uid, mode.gid) == 0) {
                uid_kept = gid_kept = true;
            } else if (errno != EPERM) {
                fail("cannot set the owner of", tmp, errno);
            } else if (!gid_kept) {
                if (::fchown(fd, static_cast<uid_t>(-1), mode.gid) == 0)
                    gid_kept = true;
                else if (errno != EPERM)
                    fail("cannot set the group of", tmp, errno);
            }
        }
        if (!uid_kept) bits &= ~static_cast<mode_t>(S_ISUID);
        if (!gid_kept) bits &= ~static_cast<mode_t>(S_ISGID | S_IRWXG);
    }
    if (::fchmod(fd, bits) != 0) fail("cannot set permissions of", tmp, errno);
}

// Creates the temporary file beside the target and returns its descriptor. It is always a
// new file (O_EXCL): a unique name is never another writer's file, and a file left at the
// fixed name by an interrupted earlier write is removed first, so neither its mode nor a
// link planted at that name is ever used.
int create_temporary(const fs::path& target, bool fixed_name, mode_t mode, fs::path& tmp) {
    constexpr int ATTEMPTS = 8;
    for (int attempt = 1;; ++attempt) {
        tmp = target;
        if (fixed_name) {
            tmp += ".tmp";
            if (::unlink(tmp.c_str()) != 0 && errno != ENOENT) fail("cannot replace", tmp, errno);
        } else {
            tmp += '.';
            tmp += random_hex();
            tmp += ".tmp";
        }
        const int fd = ::open(tmp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, mode);
        if (fd >= 0) return fd;
        if ((errno != EEXIST && errno != EINTR) || attempt == ATTEMPTS)
            fail("cannot create", tmp, errno);
    }
}

// Makes a completed rename durable. Some file systems cannot sync a folder; the file itself
// is already on the disk then, so that failure is not reported.
void sync_folder(const fs::path& folder) {
    const int fd =
        ::open(folder.empty() ? "." : folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) return;
    ::fsync(fd);
    ::close(fd);
}

}  // namespace

namespace {

// Reads fd to its end into data, whose size is the expected length (a hint): a file that
// grew is read on through a small probe buffer, so a large file is not allocated twice.
void read_to_end(int fd, const fs::path& path, std::string& data) {
    std::size_t used = 0;
    char probe[16384];
    for (;;) {
        const bool full = used == data.size();
        char* into = full ? probe : data.data() + used;
        const std::size_t room = full ? sizeof probe : data.size() - used;
        const ssize_t n = ::read(fd, into, room);
        if (n < 0) {
            if (errno == EINTR) continue;
            fail("cannot read", path, errno);
        }
        if (n == 0) break;
        if (full) data.append(probe, static_cast<std::size_t>(n));
        used += static_cast<std::size_t>(n);
    }
    data.resize(used);
}

// Reads from fd into data until its end or until data holds `limit` bytes.
void read_bounded(int fd, const fs::path& path, std::string& data, std::size_t limit) {
    char buffer[65536];
    while (data.size() < limit) {
        const std::size_t room = std::min(sizeof buffer, limit - data.size());
        const ssize_t n = ::read(fd, buffer, room);
        if (n < 0) {
            if (errno == EINTR) continue;
            fail("cannot read", path, errno);
        }
        if (n == 0) break;
        data.append(buffer, static_cast<std::size_t>(n));
    }
}

}  // namespace

std::string read_file(const fs::path& path) {
    Descriptor fd(open_file(path, O_RDONLY, 0, "cannot open"));
    std::string data;
    struct stat info {};
    if (::fstat(fd.get(), &info) == 0 && info.st_size > 0)
        data.resize(static_cast<std::size_t>(info.st_size));
    read_to_end(fd.get(), path, data);
    return data;
}

std::optional<std::string> read_regular_file(const fs::path& path) {
    int raw;
    do {
        // Not blocking: opening a pipe found at the name must not wait for a writer.
        raw = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    } while (raw < 0 && errno == EINTR);
    if (raw < 0) {
        const int error = errno;
        if (!is_file(path)) return std::nullopt;
        fail("cannot open", path, error);
    }
    Descriptor fd(raw);
    struct stat info {};
    if (::fstat(fd.get(), &info) != 0) fail("cannot read", path, errno);
    if (!S_ISREG(info.st_mode)) return std::nullopt;
    std::string data(static_cast<std::size_t>(std::max<off_t>(info.st_size, 0)), '\0');
    read_to_end(fd.get(), path, data);
    return data;
}

std::string read_file_prefix(const fs::path& path, std::size_t count) {
    Descriptor fd(open_file(path, O_RDONLY, 0, "cannot open"));
    std::string data;
    read_bounded(fd.get(), path, data, count);
    return data;
}

std::optional<std::string> read_file_at_most(const fs::path& path, std::size_t limit) {
    Descriptor fd(open_file(path, O_RDONLY, 0, "cannot open"));
    struct stat info {};
    if (::fstat(fd.get(), &info) != 0) fail("cannot read", path, errno);
    if (info.st_size > 0 && static_cast<std::uintmax_t>(info.st_size) > limit) return std::nullopt;
    std::string data;
    if (info.st_size > 0) data.reserve(static_cast<std::size_t>(info.st_size));
    const std::size_t cap = limit == std::numeric_limits<std::size_t>::max() ? limit : limit + 1;
    read_bounded(fd.get(), path, data, cap);
    if (data.size() > limit) return std::nullopt;
    return data;
}

std::string read_text(const fs::path& path) {
    std::string data = read_file(path);
    if (!is_valid_utf8(data)) throw Utf8Error("invalid UTF-8 in " + path.string());
    return data;
}

void atomic_write_file(const fs::path& target, std::string_view data,
                       const AtomicWriteOptions& options) {
    const FileMode mode = mode_for(target, options.permissions, options.permissions_at_most);
    fs::path tmp;
    Descriptor fd(create_temporary(target, options.fixed_tmp_name, creation_mode(mode), tmp));
    try {
        write_all(fd.get(), data, tmp);
        apply_mode(fd.get(), tmp, mode);
        if (options.fsync && ::fsync(fd.get()) != 0) fail("cannot sync", tmp, errno);
        close_checked(fd, tmp);
        rename_file(tmp, target, options.rename);
    } catch (const FileError&) {
        ::unlink(tmp.c_str());
        throw;
    } catch (const std::exception& e) {
        ::unlink(tmp.c_str());
        throw FileError("cannot replace " + target.string() + ": " + e.what());
    } catch (...) {
        ::unlink(tmp.c_str());
        throw FileError("cannot replace " + target.string() + ": unknown error");
    }
    if (options.fsync) sync_folder(target.parent_path());
}

void append_file(const fs::path& path, std::string_view data) {
    Descriptor fd(open_file(path, O_WRONLY | O_CREAT | O_APPEND, 0666, "cannot open"));
    write_all(fd.get(), data, path);
    close_checked(fd, path);
}

void copy_file_keeping_times(const fs::path& from, const fs::path& to) {
    // The times are taken first: reading the file for the copy may move its access time.
    struct stat info {};
    if (::stat(from.c_str(), &info) != 0) fail("cannot read", from, errno);
    std::error_code ec;
    fs::copy_file(from, to, fs::copy_options::overwrite_existing, ec);
    if (ec) fail("cannot copy to", to, ec.value());
    const struct timespec times[2] = {info.st_atim, info.st_mtim};
    if (::utimensat(AT_FDCWD, to.c_str(), times, 0) != 0)
        fail("cannot set the times of", to, errno);
}

bool is_file(const fs::path& path) noexcept {
    std::error_code ignored;
    return fs::is_regular_file(path, ignored);
}

bool is_folder(const fs::path& path) noexcept {
    std::error_code ignored;
    return fs::is_directory(path, ignored);
}

bool entry_exists(const fs::path& path) noexcept {
    std::error_code ignored;
    return fs::exists(fs::symlink_status(path, ignored));
}

}  // namespace vornel::core

namespace vornel::core {

void write_new_file(const fs::path& path, std::string_view data, fs::perms mode) {
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC,
                          static_cast<mode_t>(mode));
    if (fd < 0) fail("cannot create", path, errno);
    // The mode given to open() is narrowed by the umask; the file gets exactly what was asked.
    ::fchmod(fd, static_cast<mode_t>(mode));
    std::size_t done = 0;
    while (done < data.size()) {
        const ssize_t n = ::write(fd, data.data() + done, data.size() - done);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) {
            const int error = n < 0 ? errno : ENOSPC;
            ::close(fd);
            ::unlink(path.c_str());
            fail("cannot write", path, error);
        }
        done += static_cast<std::size_t>(n);
    }
    if (::close(fd) != 0) {
        const int error = errno;
        ::unlink(path.c_str());
        fail("cannot write", path, error);
    }
}

}  // namespace vornel::core
