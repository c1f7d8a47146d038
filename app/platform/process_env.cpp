// The real process environment on Linux.
#include "platform/process_env.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <mutex>

namespace vornel::platform {

namespace {

// getenv/setenv are not safe against each other across threads; every access of this
// program goes through here and takes the lock.
std::mutex& env_mutex() {
    static std::mutex* const m = new std::mutex;
    return *m;
}

class LinuxProcessEnvironment final : public ProcessEnvironment {
  public:
    std::optional<std::string> get_env(const std::string& name) const override {
        std::lock_guard lock(env_mutex());
        const char* value = std::getenv(name.c_str());
        if (value == nullptr) return std::nullopt;
        return std::string(value);
    }
    void set_env(const std::string& name, const std::string& value) override {
        std::lock_guard lock(env_mutex());
        ::setenv(name.c_str(), value.c_str(), 1);
    }
    std::filesystem::path executable_path() const override {
        return std::filesystem::canonical("/proc/self/exe");
    }
    std::filesystem::path current_directory() const override {
        return std::filesystem::current_path();
    }
    bool set_app_user_model_id(const std::string&) override { return false; }
    bool set_per_monitor_dpi_awareness() override { return false; }
    bool is_remote_session() const override { return false; }
};

}  // namespace

std::unique_ptr<ProcessEnvironment> make_process_environment() {
    return std::make_unique<LinuxProcessEnvironment>();
}

void bind_missing_standard_streams() {
    for (int fd = STDIN_FILENO; fd <= STDERR_FILENO; ++fd) {
        if (::fcntl(fd, F_GETFD) != -1 || errno != EBADF) continue;
        const int null = ::open("/dev/null", fd == STDIN_FILENO ? O_RDONLY : O_WRONLY);
        if (null < 0) continue;
        // open takes the lowest free descriptor, which is fd itself now that the lower ones
        // are open; dup2 only in case it is not.
        if (null != fd) {
            ::dup2(null, fd);
            ::close(null);
        }
    }
}

}  // namespace vornel::platform
