// Records what reaches the thread hook (core::report_thread_error, an error ending a thread)
// as "<thread name>: <error text>" while the recorder lives; the default hook is back once
// it goes.
#pragma once

#include "core/thread.h"

#include <exception>
#include <mutex>
#include <string>
#include <vector>

namespace vornel::test {

class ThreadErrors {
  public:
    ThreadErrors() {
        core::set_thread_hook([this](const std::string& name, std::exception_ptr error) {
            std::string text = "unknown error";
            try {
                std::rethrow_exception(error);
            } catch (const std::exception& e) {
                text = e.what();
            } catch (...) {
                // Not a std::exception: recorded as an unknown error.
            }
            std::lock_guard lock(mutex_);
            lines_.push_back(name + ": " + text);
        });
    }
    ~ThreadErrors() { core::set_thread_hook(nullptr); }
    ThreadErrors(const ThreadErrors&) = delete;
    ThreadErrors& operator=(const ThreadErrors&) = delete;

    std::vector<std::string> lines() const {
        std::lock_guard lock(mutex_);
        return lines_;
    }

  private:
    mutable std::mutex mutex_;
    std::vector<std::string> lines_;
};

}  // namespace vornel::test
