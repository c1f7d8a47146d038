// Processes through /proc.
#include "platform/process.h"

#include <fstream>
#include <sstream>
#include <string>
#include <system_error>

#include <unistd.h>

namespace vornel::platform {

namespace {

constexpr const char* DELETED_MARK = " (deleted)";

std::filesystem::path proc_entry(int pid, const char* name) {
    return std::filesystem::path("/proc") / std::to_string(pid) / name;
}

class ProcProcesses final : public Processes {
  public:
    std::optional<std::filesystem::path> image_path(int pid) const override {
        if (pid <= 0) return std::nullopt;
        std::error_code error;
        const auto target = std::filesystem::read_symlink(proc_entry(pid, "exe"), error);
        if (error || target.empty()) return std::nullopt;
        return image_from_link_target(target.string());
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
};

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

}  // namespace vornel::platform
