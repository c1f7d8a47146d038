// Named mutexes for tests: the test plays the other processes that hold a name, and names
// that cannot be created at all.
#pragma once

#include "platform/named_mutex.h"

#include <functional>
#include <map>
#include <mutex>
#include <set>
#include <vector>

namespace vornel::platform {

class FakeNamedMutexes final : public NamedMutexes {
  public:
    // Another process holds the name until release().
    void hold_elsewhere(const std::string& name) {
        std::lock_guard lock(mutex_);
        elsewhere_.insert(name);
    }
    void release_elsewhere(const std::string& name) {
        std::lock_guard lock(mutex_);
        elsewhere_.erase(name);
    }
    // Creating the name fails (no place for it, no access).
    void fail(const std::string& name) {
        std::lock_guard lock(mutex_);
        failing_.insert(name);
    }
    // Runs before every create(), with the name (the test's clock or counters decide).
    void on_create(std::function<void(const std::string&)> hook) {
        std::lock_guard lock(mutex_);
        on_create_ = std::move(hook);
    }

    MutexCreation create(const std::string& name) override {
        std::function<void(const std::string&)> hook;
        {
            std::lock_guard lock(mutex_);
            attempts_.push_back(name);
            hook = on_create_;
        }
        if (hook) hook(name);
        std::lock_guard lock(mutex_);
        if (failing_.count(name)) return MutexCreation{MutexStatus::failed, nullptr, "refused"};
        if (elsewhere_.count(name) || held_.count(name))
            return MutexCreation{MutexStatus::exists, nullptr, {}};
        held_.insert(name);
        return MutexCreation{MutexStatus::created, std::make_unique<Held>(*this, name), {}};
    }

    // --- the test's side ---
    std::vector<std::string> attempts() const {
        std::lock_guard lock(mutex_);
        return attempts_;
    }
    bool held_here(const std::string& name) const {
        std::lock_guard lock(mutex_);
        return held_.count(name) > 0;
    }

  private:
    class Held final : public NamedMutex {
      public:
        Held(FakeNamedMutexes& owner, std::string name) : owner_(owner), name_(std::move(name)) {}
        ~Held() override {
            std::lock_guard lock(owner_.mutex_);
            owner_.held_.erase(name_);
        }

      private:
        FakeNamedMutexes& owner_;
        std::string name_;
    };

    mutable std::mutex mutex_;
    std::set<std::string> elsewhere_;
    std::set<std::string> failing_;
    std::set<std::string> held_;
    std::vector<std::string> attempts_;
    std::function<void(const std::string&)> on_create_;
};

}  // namespace vornel::platform
