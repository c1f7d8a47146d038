// A scripted desktop for tests: the windows it lists (topmost first), the screen size, and a
// log of what was done to them.
#pragma once

#include "platform/native_windows.h"

#include <algorithm>
#include <functional>
#include <mutex>

namespace vornel::platform {

class FakeNativeWindows final : public NativeWindows {
  public:
    // --- the test's side ---
    void set_windows(std::vector<TopLevelWindow> windows) {
        std::lock_guard lock(mutex_);
        windows_ = std::move(windows);
    }
    // Adds a visible window of that title below the others; returns its new id.
    Id add_window(const std::string& title) {
        std::lock_guard lock(mutex_);
        Id id = 1;
        for (const auto& w : windows_) id = std::max(id, w.id + 1);
        windows_.push_back(TopLevelWindow{id, title, true, false, 0});
        return id;
    }
    void set_screen_size(int width, int height) {
        std::lock_guard lock(mutex_);
        screen_ = {width, height};
    }
    // Runs before each listing (the test's clock can decide what is shown by then).
    void on_list(std::function<void(FakeNativeWindows&)> hook) { on_list_ = std::move(hook); }
    void fail_listing(bool fail) { fail_listing_ = fail; }
    void refuse_foreground(bool refuse) { refuse_foreground_ = refuse; }

    // "<action> <id>" for every call that acts on a window, in order.
    std::vector<std::string> actions() const {
        std::lock_guard lock(mutex_);
        return actions_;
    }
    int listings() const {
        std::lock_guard lock(mutex_);
        return listings_;
    }

    // A NativeWindows that forwards to this fake, for code that owns the desktop it opens;
    // the fake must outlive it.
    std::unique_ptr<NativeWindows> view() { return std::make_unique<View>(*this); }

    // --- NativeWindows ---
    std::vector<TopLevelWindow> windows() override {
        if (on_list_) on_list_(*this);
        std::lock_guard lock(mutex_);
        ++listings_;
        if (fail_listing_) throw NativeWindowsError("the desktop cannot be asked");
        return windows_;
    }
    std::optional<Id> find_by_title(const std::string& title) override {
        std::lock_guard lock(mutex_);
        for (const auto& w : windows_)
            if (w.title == title) return w.id;
        return std::nullopt;
    }
    void hide(Id window) override { record("hide", window); }
    std::pair<int, int> screen_size() override {
        std::lock_guard lock(mutex_);
        return screen_;
    }
    void move_resize(Id window, int x, int y, int width, int height) override {
        record("move_resize " + std::to_string(x) + "," + std::to_string(y) + " " +
                   std::to_string(width) + "x" + std::to_string(height),
               window);
    }
    void show_maximized(Id window) override { record("show_maximized", window); }
    void restore(Id window) override { record("restore", window); }
    bool bring_to_front(Id window) override {
        record("bring_to_front", window);
        return !refuse_foreground_;
    }

  private:
    class View final : public NativeWindows {
      public:
        explicit View(FakeNativeWindows& fake) : fake_(fake) {}
        std::vector<TopLevelWindow> windows() override { return fake_.windows(); }
        std::optional<Id> find_by_title(const std::string& title) override {
            return fake_.find_by_title(title);
        }
        void hide(Id window) override { fake_.hide(window); }
        std::pair<int, int> screen_size() override { return fake_.screen_size(); }
        void move_resize(Id window, int x, int y, int width, int height) override {
            fake_.move_resize(window, x, y, width, height);
        }
        void show_maximized(Id window) override { fake_.show_maximized(window); }
        void restore(Id window) override { fake_.restore(window); }
        bool bring_to_front(Id window) override { return fake_.bring_to_front(window); }

      private:
        FakeNativeWindows& fake_;
    };

    void record(const std::string& action, Id window) {
        std::lock_guard lock(mutex_);
        actions_.push_back(action + " " + std::to_string(window));
    }

    mutable std::mutex mutex_;
    std::vector<TopLevelWindow> windows_;
    std::pair<int, int> screen_{0, 0};
    std::function<void(FakeNativeWindows&)> on_list_;
    std::vector<std::string> actions_;
    bool fail_listing_ = false;
    bool refuse_foreground_ = false;
    int listings_ = 0;
};

}  // namespace vornel::platform
