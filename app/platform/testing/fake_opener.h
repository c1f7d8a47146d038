// A folder opener for tests: records every folder it was asked to open, or fails on request.
#pragma once

#include "platform/opener.h"

#include <mutex>
#include <vector>

namespace vornel::platform {

class FakeFolderOpener final : public FolderOpener {
  public:
    void open_folder(const std::filesystem::path& folder) override {
        std::lock_guard lock(mutex_);
        if (!failure_.empty()) throw OpenerError(failure_);
        opened_.push_back(folder);
    }

    // --- the test's side ---
    // A non-empty reason makes every later request fail with it.
    void fail_with(std::string reason) {
        std::lock_guard lock(mutex_);
        failure_ = std::move(reason);
    }
    std::vector<std::filesystem::path> opened() const {
        std::lock_guard lock(mutex_);
        return opened_;
    }

  private:
    mutable std::mutex mutex_;
    std::string failure_;
    std::vector<std::filesystem::path> opened_;
};

}  // namespace vornel::platform
