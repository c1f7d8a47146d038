// A scriptable process environment for tests: variables in a map, a chosen executable path
// and current folder, and a switch for the remote-session test.
#pragma once

#include "platform/process_env.h"

#include <map>
#include <mutex>

namespace vornel::platform {

// Variables start empty and are filled only through set_env, while the executable path and current
// folder stay as given to the constructor.
class FakeProcessEnvironment final : public ProcessEnvironment {
  public:
    FakeProcessEnvironment(std::filesystem::path executable, std::filesystem::path cwd)
        : executable_(std::move(executable)), cwd_(std::move(cwd)) {}

    // A missing name gives nothing, while a variable set to the empty string comes back as an
    // empty string.
    std::optional<std::string> get_env(const std::string& name) const override {
        std::lock_guard lock(mutex_);
        auto it = vars_.find(name);
        if (it == vars_.end()) return std::nullopt;
        return it->second;
    }
    void set_env(const std::string& name, const std::string& value) override {
        std::lock_guard lock(mutex_);
        vars_[name] = value;
    }
    // Removing a name that is not set does nothing.
    void unset_env(const std::string& name) {
        std::lock_guard lock(mutex_);
        vars_.erase(name);
    }
    std::filesystem::path executable_path() const override { return executable_; }
    std::filesystem::path current_directory() const override { return cwd_; }
    // Always reports success; only the last id set is kept for app_user_model_id() to read back.
    bool set_app_user_model_id(const std::string& id) override {
        std::lock_guard lock(mutex_);
        app_id_ = id;
        return true;
    }
    // Once set, the flag stays true for the object's life.
    bool set_per_monitor_dpi_awareness() override {
        std::lock_guard lock(mutex_);
        dpi_aware_ = true;
        return true;
    }
    bool is_remote_session() const override { return remote_; }

    // --- the test's side ---
    void set_remote_session(bool remote) { remote_ = remote; }
    std::string app_user_model_id() const {
        std::lock_guard lock(mutex_);
        return app_id_;
    }
    bool dpi_aware() const {
        std::lock_guard lock(mutex_);
        return dpi_aware_;
    }

  private:
    mutable std::mutex mutex_;
    std::map<std::string, std::string> vars_;
    std::filesystem::path executable_;
    std::filesystem::path cwd_;
    std::string app_id_;
    bool dpi_aware_ = false;
    bool remote_ = false;
};

}  // namespace vornel::platform
