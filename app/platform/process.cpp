// Processes through /proc.
#include "platform/process.h"

#include "core/text.h"

#include <cerrno>
#include <chrono>
#include <cstring>
#include <fstream>
#include <sstream>
#include <string>
#include <system_error>
#include <thread>

#include <poll.h>
#include <signal.h>
#include <sys/syscall.h>
#include <unistd.h>

namespace vornel::platform {

namespace {

constexpr const char* DELETED_MARK = " (deleted)";
constexpr std::size_t KERNEL_NAME_BYTES = 15;  // TASK_COMM_LEN less its terminator

std::filesystem::path proc_entry(int pid, const char* name) {
    return std::filesystem::path("/proc") / std::to_string(pid) / name;
}

std::optional<int> pid_of_entry(const std::string& name) {
    if (name.empty() || name.size() > 9) return std::nullopt;
    int value = 0;
    for (const char c : name) {
        if (c < '0' || c > '9') return std::nullopt;
        value = value * 10 + (c - '0');
    }
    return value > 0 ? std::optional<int>(value) : std::nullopt;
}

// True while the process exists and has not ended: its stat line names a state other than
// zombie or dead.
bool still_running(int pid) {
    std::ifstream stat(proc_entry(pid, "stat"));
    std::string line;
    if (!std::getline(stat, line)) return false;
    // The command name in brackets may hold anything; the state follows its last ")".
    const std::size_t close = line.rfind(')');
    if (close == std::string::npos || close + 2 >= line.size()) return false;
    const char state = line[close + 2];
    return state != 'Z' && state != 'X' && state != 'x';
}

class ProcProcesses final : public Processes {
  public:
    std::vector<int> pids() const override {
        std::vector<int> out;
        std::error_code error;
        std::filesystem::directory_iterator it("/proc", error);
        if (error) return out;
        for (const auto end = std::filesystem::directory_iterator(); it != end;
             it.increment(error)) {
            if (error) break;
            if (const auto pid = pid_of_entry(it->path().filename().string())) out.push_back(*pid);
        }
        return out;
    }

    std::optional<std::filesystem::path> image_path(int pid) const override {
        if (pid <= 0) return std::nullopt;
        std::error_code error;
        const auto target = std::filesystem::read_symlink(proc_entry(pid, "exe"), error);
        if (error || target.empty()) return std::nullopt;
        return image_from_link_target(target.string());
    }

    std::optional<std::string> start_name(int pid) const override {
        if (pid <= 0) return std::nullopt;
        try {
            std::ifstream comm(proc_entry(pid, "comm"));
            std::string name;
            if (!std::getline(comm, name)) return std::nullopt;
            return name;
        } catch (...) {
            return std::nullopt;  // the process went while it was read
        }
    }

    bool same_user(int pid) const override {
        if (pid <= 0) return false;
        try {
            std::ifstream status(proc_entry(pid, "status"));
            std::string line;
            while (std::getline(status, line)) {
                if (line.rfind("Uid:", 0) != 0) continue;
                std::istringstream fields(line.substr(4));
                long real = -1, effective = -1;
                fields >> real >> effective;
                const long me = static_cast<long>(::getuid());
                return real == me && effective == me;
            }
        } catch (...) {
            // A process that ended or cannot be read is no process of this user.
        }
        return false;
    }

    bool kill_forced(int pid) override {
        if (pid <= 0) return false;  // 0 and negative ids name process groups
        return ::kill(pid, SIGKILL) == 0;
    }

    bool wait_ended(const std::vector<int>& targets, std::chrono::milliseconds limit) override {
        using Clock = std::chrono::steady_clock;
        const auto deadline = Clock::now() + limit;
        // A pidfd becomes readable when its process ends, so the wait needs no polling; a
        // process whose pidfd cannot be opened is watched through /proc instead.
        std::vector<pollfd> watched;
        std::vector<int> polled;
        for (const int pid : targets) {
            if (pid <= 0) continue;
            const int fd = static_cast<int>(::syscall(SYS_pidfd_open, pid, 0));
            if (fd >= 0) {
                watched.push_back(pollfd{fd, POLLIN, 0});
            } else if (errno != ESRCH) {
                polled.push_back(pid);
            }
        }
        bool all_ended = false;
        for (;;) {
            for (auto it = polled.begin(); it != polled.end();)
                it = still_running(*it) ? it + 1 : polled.erase(it);
            // Rounded up, so that the wait never ends before its limit.
            const auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline - Clock::now());
            if (watched.empty() && polled.empty()) {
                all_ended = true;
                break;
            }
            if (left.count() <= 0) break;
            const int wait_ms = polled.empty()
                                    ? static_cast<int>(left.count())
                                    : static_cast<int>(std::min<long long>(left.count(), 2));
            const int ready =
                watched.empty()
                    ? (std::this_thread::sleep_for(std::chrono::milliseconds(wait_ms)), 0)
                    : ::poll(watched.data(), static_cast<nfds_t>(watched.size()), wait_ms);
            if (ready < 0 && errno != EINTR) break;
            for (auto it = watched.begin(); it != watched.end();) {
                if (it->revents != 0) {
                    ::close(it->fd);
                    it = watched.erase(it);
                } else {
                    ++it;
                }
            }
        }
        for (const pollfd& entry : watched) ::close(entry.fd);
        return all_ended;
    }
};

bool same_text_any_case(const std::string& a, const std::string& b) {
    return core::lower(core::decode_lossy(a)) == core::lower(core::decode_lossy(b));
}

}  // namespace

std::filesystem::path image_from_link_target(const std::string& target) {
    const std::string mark = DELETED_MARK;
    if (target.size() > mark.size() &&
        target.compare(target.size() - mark.size(), mark.size(), mark) == 0)
        return target.substr(0, target.size() - mark.size());
    return target;
}

std::unique_ptr<Processes> make_proc_processes() {
    return std::make_unique<ProcProcesses>();
}

int current_process_id() {
    return static_cast<int>(::getpid());
}

bool start_name_matches(const std::string& start_name, const std::string& name) {
    if (name.empty() || start_name.empty()) return false;
    if (same_text_any_case(start_name, name)) return true;
    std::string base = start_name;
    if (base.size() > 4 && core::lower(base.substr(base.size() - 4)) == ".exe")
        base.resize(base.size() - 4);
    if (same_text_any_case(base, name)) return true;
    if (start_name.size() != KERNEL_NAME_BYTES) return false;
    // A cut start name came from a longer file name: the name itself, or the name with
    // ".exe" (a program file under its Windows name).
    for (const std::string& full : {name, name + ".exe"}) {
        if (full.size() > KERNEL_NAME_BYTES &&
            same_text_any_case(start_name, full.substr(0, KERNEL_NAME_BYTES)))
            return true;
    }
    return false;
}

}  // namespace vornel::platform
