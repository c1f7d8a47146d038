// A child runner for tests: records every request and answers from a script, in order
// (the last answer repeats), or through a function of the request.
#pragma once

#include "platform/child_process.h"

#include <functional>
#include <mutex>
#include <optional>

namespace vornel::platform {

class FakeChildRunner final : public ChildRunner {
  public:
    using Answer = std::function<ChildResult(const ChildRequest&)>;

    ChildResult run(const ChildRequest& request) override {
        std::lock_guard lock(mutex_);
        requests_.push_back(request);
        if (!start_failure_.empty()) throw ChildStartError(start_failure_);
        if (answer_) return answer_(request);
        if (script_.empty()) return ChildResult{0, false, "", ""};
        const std::size_t i = std::min(next_++, script_.size() - 1);
        return script_[i];
    }

    // --- the test's side ---
    void push(ChildResult result) {
        std::lock_guard lock(mutex_);
        script_.push_back(std::move(result));
    }
    void answer_with(Answer answer) {
        std::lock_guard lock(mutex_);
        answer_ = std::move(answer);
    }
    void fail_start(std::string reason) {
        std::lock_guard lock(mutex_);
        start_failure_ = std::move(reason);
    }
    std::vector<ChildRequest> requests() const {
        std::lock_guard lock(mutex_);
        return requests_;
    }

  private:
    mutable std::mutex mutex_;
    std::vector<ChildResult> script_;
    std::size_t next_ = 0;
    Answer answer_;
    std::string start_failure_;
    std::vector<ChildRequest> requests_;
};

}  // namespace vornel::platform
