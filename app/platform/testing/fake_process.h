// Processes for tests: pids with the program file they run and their user.
#pragma once

#include "platform/process.h"

#include <map>
#include <mutex>

namespace vornel::platform {

class FakeProcesses final : public Processes {
  public:
    void add(int pid, std::filesystem::path image, bool same_user = true) {
        std::lock_guard lock(mutex_);
        processes_[pid] = Entry{std::move(image), same_user};
    }

    std::optional<std::filesystem::path> image_path(int pid) const override {
        std::lock_guard lock(mutex_);
        auto it = processes_.find(pid);
        if (it == processes_.end()) return std::nullopt;
        return it->second.image;
    }
    bool same_user(int pid) const override {
        std::lock_guard lock(mutex_);
        auto it = processes_.find(pid);
        return it != processes_.end() && it->second.same_user;
    }

  private:
    struct Entry {
        std::filesystem::path image;
        bool same_user = true;
    };
    mutable std::mutex mutex_;
    std::map<int, Entry> processes_;
};

}  // namespace vornel::platform
