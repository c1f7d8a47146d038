// Processes for tests: pids with the program file they run, their start name and their
// user. A forced end removes the process and is recorded.
#pragma once

#include "platform/process.h"

#include <map>
#include <mutex>
#include <vector>

namespace vornel::platform {

// Every member takes the one mutex, so a test thread can add, remove or refuse processes while the
// code under test reads and ends them; each query hands back a copy made under the lock.
class FakeProcesses final : public Processes {
  public:
    // The start name defaults to the image's file name, cut at 15 bytes as the kernel does.
    void add(int pid, std::filesystem::path image, bool same_user = true,
             std::optional<std::string> start_name = std::nullopt) {
        std::lock_guard lock(mutex_);
        // An explicit start name, even an empty one, is kept whole; only the default is cut, so an
        // image named very-long-program-name gives "very-long-progr".
        std::string name = start_name ? *start_name : image.filename().string().substr(0, 15);
        // Adding a pid that is already present replaces its entry, so a test can change what a pid
        // runs.
        processes_[pid] = Entry{std::move(image), std::move(name), same_user};
    }
    // Unlike kill_forced, removal leaves no trace in killed(), so it stands for a process that
    // ended by itself; an unknown pid is ignored.
    void remove(int pid) {
        std::lock_guard lock(mutex_);
        processes_.erase(pid);
    }
    // Processes that a forced end leaves running (they refuse it).
    void refuse_kill(int pid) {
        std::lock_guard lock(mutex_);
        refused_.push_back(pid);
    }
    std::vector<int> killed() const {
        std::lock_guard lock(mutex_);
        return killed_;
    }
    // One entry per wait_ended call, holding the pid list exactly as passed, in call order.
    std::vector<std::vector<int>> waits() const {
        std::lock_guard lock(mutex_);
        return waits_;
    }

    // The pids come out in ascending order because the map is ordered by pid.
    std::vector<int> pids() const override {
        std::lock_guard lock(mutex_);
        std::vector<int> out;
        for (const auto& [pid, entry] : processes_) out.push_back(pid);
        return out;
    }
    std::optional<std::filesystem::path> image_path(int pid) const override {
        std::lock_guard lock(mutex_);
        auto it = processes_.find(pid);
        if (it == processes_.end()) return std::nullopt;
        return it->second.image;
    }
    std::optional<std::string> start_name(int pid) const override {
        std::lock_guard lock(mutex_);
        auto it = processes_.find(pid);
        if (it == processes_.end()) return std::nullopt;
        return it->second.start_name;
    }
    bool same_user(int pid) const override {
        std::lock_guard lock(mutex_);
        auto it = processes_.find(pid);
        return it != processes_.end() && it->second.same_user;
    }
    // An unknown pid fails before the refusal list is read; a refused pid fails, stays running and
    // is not recorded.
    bool kill_forced(int pid) override {
        std::lock_guard lock(mutex_);
        if (!processes_.count(pid)) return false;
        for (const int refused : refused_)
            if (refused == pid) return false;
        killed_.push_back(pid);
        processes_.erase(pid);
        return true;
    }
    // The time-out is ignored and the answer comes at once: true only if none of the pids is still
    // present, so an empty list gives true, and the call is recorded either way.
    bool wait_ended(const std::vector<int>& pids, std::chrono::milliseconds) override {
        std::lock_guard lock(mutex_);
        waits_.push_back(pids);
        for (const int pid : pids)
            if (processes_.count(pid)) return false;
        return true;
    }

  private:
    struct Entry {
        std::filesystem::path image;
        std::string start_name;
        bool same_user = true;
    };
    mutable std::mutex mutex_;
    std::map<int, Entry> processes_;
    std::vector<int> refused_;
    std::vector<int> killed_;
    std::vector<std::vector<int>> waits_;
};

}  // namespace vornel::platform
