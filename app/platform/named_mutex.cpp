// Named mutexes as exclusive flocks on lock files.
#include "platform/named_mutex.h"

#include <cerrno>
#include <cstring>
#include <string_view>

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

namespace vornel::platform {

namespace {

constexpr std::string_view GLOBAL_PREFIX = "Global\\";
constexpr std::string_view LOCAL_PREFIX = "Local\\";

bool usable_file_name(std::string_view name) {
    return !name.empty() && name != "." && name != ".." &&
           name.find('/') == std::string_view::npos && name.find('\0') == std::string_view::npos;
}

class LockFileMutex final : public NamedMutex {
  public:
    explicit LockFileMutex(int fd) : fd_(fd) {}
    ~LockFileMutex() override { ::close(fd_); }  // closing the last descriptor drops the lock

  private:
    int fd_;
};

MutexCreation failure(const std::filesystem::path& path, const char* what, int error) {
    MutexCreation result;
    result.status = MutexStatus::failed;
    result.error = std::string(what) + " " + path.string() + ": " + std::strerror(error);
    return result;
}

class LockFileMutexes final : public NamedMutexes {
  public:
    explicit LockFileMutexes(LockFolders folders) : folders_(std::move(folders)) {}

    MutexCreation create(const std::string& name) override {
        const auto path = mutex_lock_path(name, folders_);
        if (!path) {
            MutexCreation result;
            result.error = "not a usable mutex name: " + name;
            return result;
        }
        // Read-only is enough for flock, so a lock file that another user created (and left
        // readable) is shared as the machine-wide name must be. O_NOFOLLOW: a link planted
        // in /tmp must not make us create or lock a file elsewhere; O_NONBLOCK: a FIFO in
        // its place must not hang the start; O_CLOEXEC: programs we start (the web view's
        // processes, the updater) must not go on holding our lock after we end.
        const int fd =
            ::open(path->c_str(), O_RDONLY | O_CREAT | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK, 0644);
        if (fd < 0) return failure(*path, "cannot open", errno);
        struct stat st {};
        const int stat_error = ::fstat(fd, &st) == 0 ? (S_ISREG(st.st_mode) ? 0 : EINVAL) : errno;
        if (stat_error != 0) {
            ::close(fd);
            return failure(*path, "not a lock file:", stat_error);
        }
        int rc;
        do {
            rc = ::flock(fd, LOCK_EX | LOCK_NB);
        } while (rc != 0 && errno == EINTR);
        if (rc != 0) {
            const int error = errno;
            ::close(fd);
            if (error == EWOULDBLOCK) return MutexCreation{MutexStatus::exists, nullptr, {}};
            return failure(*path, "cannot lock", error);
        }
        return MutexCreation{MutexStatus::created, std::make_unique<LockFileMutex>(fd), {}};
    }

  private:
    LockFolders folders_;
};

}  // namespace

std::optional<std::filesystem::path> mutex_lock_path(const std::string& name,
                                                     const LockFolders& folders) {
    std::string_view rest = name;
    if (rest.substr(0, GLOBAL_PREFIX.size()) == GLOBAL_PREFIX) {
        rest.remove_prefix(GLOBAL_PREFIX.size());
        if (!usable_file_name(rest)) return std::nullopt;
        return folders.global_dir / (std::string(rest) + ".lock");
    }
    if (rest.substr(0, LOCAL_PREFIX.size()) == LOCAL_PREFIX)
        rest.remove_prefix(LOCAL_PREFIX.size());
    if (!usable_file_name(rest)) return std::nullopt;
    if (folders.runtime_dir && !folders.runtime_dir->empty())
        return std::filesystem::path(*folders.runtime_dir) / (std::string(rest) + ".lock");
    return folders.global_dir / (std::string(rest) + "." + std::to_string(folders.uid) + ".lock");
}

std::unique_ptr<NamedMutexes> make_lock_file_mutexes(std::optional<std::string> runtime_dir) {
    LockFolders folders;
    folders.runtime_dir = std::move(runtime_dir);
    folders.uid = static_cast<unsigned>(::getuid());
    return make_lock_file_mutexes(std::move(folders));
}

std::unique_ptr<NamedMutexes> make_lock_file_mutexes(LockFolders folders) {
    return std::make_unique<LockFileMutexes>(std::move(folders));
}

}  // namespace vornel::platform
