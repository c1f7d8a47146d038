// A scripted desktop for tests: the windows it lists, and a log of what was done to them.
#pragma once

#include "platform/window_list.h"

#include <functional>
#include <mutex>

namespace vornel::platform {

class FakeWindowList final : public WindowList {
public:
    void set_windows(std::vector<TopLevelWindow> windows) {
        std::lock_guard lock(mutex_);
        windows_ = std::move(windows);
    }
    // Runs before each listing (the test's clock can decide what is shown by then).
    void on_list(std::function<void(FakeWindowList&)> hook) { on_list_ = std::move(hook); }
    void fail_listing(bool fail) { fail_listing_ = fail; }
    void refuse_foreground(bool refuse) { refuse_foreground_ = refuse; }

    std::vector<TopLevelWindow> windows() override {
        if (on_list_) on_list_(*this);
        std::lock_guard lock(mutex_);
        ++listings_;
        if (fail_listing_) throw WindowListError("the desktop cannot be asked");
        return windows_;
    }
    void restore(unsigned long window) override { record("restore", window); }
    bool bring_to_foreground(unsigned long window) override {
        record("foreground", window);
        return !refuse_foreground_;
    }

    // --- the test's side ---
    // "<action> <id>" for every call, in order.
    std::vector<std::string> actions() const {
        std::lock_guard lock(mutex_);
        return actions_;
    }
    int listings() const {
        std::lock_guard lock(mutex_);
        return listings_;
    }

private:
    void record(const std::string& action, unsigned long window) {
        std::lock_guard lock(mutex_);
        actions_.push_back(action + " " + std::to_string(window));
    }

    mutable std::mutex mutex_;
    std::vector<TopLevelWindow> windows_;
    std::function<void(FakeWindowList&)> on_list_;
    std::vector<std::string> actions_;
    bool fail_listing_ = false;
    bool refuse_foreground_ = false;
    int listings_ = 0;
};

}  // namespace vornel::platform
