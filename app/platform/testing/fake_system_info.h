// A scriptable SystemInfo for tests: fixed answers, or a failure per question.
#pragma once

#include "platform/system_info.h"

#include <mutex>
#include <optional>

namespace vornel::platform {

class FakeSystemInfo final : public SystemInfo {
  public:
    SystemRelease release() const override {
        std::lock_guard lock(mutex_);
        // A failure set by fail_release wins over any stored release until set_release clears it,
        // and each call throws a new SystemInfoError carrying the stored reason.
        if (release_failure_) throw SystemInfoError(*release_failure_);
        return release_;
    }
    std::uint64_t available_bytes(const std::filesystem::path& path) const override {
        std::lock_guard lock(mutex_);
        // The path is recorded before the failure check, so asked_free() shows it even when this
        // call throws.
        asked_free_ = path;
        if (free_failure_) throw SystemInfoError(*free_failure_);
        return free_bytes_;
    }
    bool can_write(const std::filesystem::path& path) const override {
        std::lock_guard lock(mutex_);
        asked_write_ = path;
        return writable_;
    }

    // --- the test's side ---
    void set_release(SystemRelease release) {
        std::lock_guard lock(mutex_);
        release_ = std::move(release);
        // Setting a value clears any scripted failure, so a test can switch from failing to
        // answering with this one call.
        release_failure_.reset();
    }
    void fail_release(std::string reason) {
        std::lock_guard lock(mutex_);
        release_failure_ = std::move(reason);
    }
    void set_free_bytes(std::uint64_t bytes) {
        std::lock_guard lock(mutex_);
        free_bytes_ = bytes;
        free_failure_.reset();
    }
    void fail_free_bytes(std::string reason) {
        std::lock_guard lock(mutex_);
        free_failure_ = std::move(reason);
    }
    void set_writable(bool writable) {
        std::lock_guard lock(mutex_);
        writable_ = writable;
    }
    // The paths last asked about.
    std::filesystem::path asked_free() const {
        std::lock_guard lock(mutex_);
        return asked_free_;
    }
    std::filesystem::path asked_write() const {
        std::lock_guard lock(mutex_);
        return asked_write_;
    }

  private:
    // Mutable so the const queries can lock it; the fake may be asked from several threads at
    // once.
    mutable std::mutex mutex_;
    SystemRelease release_{"Debian GNU/Linux 12 (bookworm)", "6.1.0-18-amd64"};
    std::optional<std::string> release_failure_, free_failure_;
    // Until set_free_bytes is called, every available_bytes call answers zero.
    std::uint64_t free_bytes_ = 0;
    bool writable_ = true;
    // Mutable because the const overrides record the last path they were asked about; both start
    // empty.
    mutable std::filesystem::path asked_free_, asked_write_;
};

}  // namespace vornel::platform
