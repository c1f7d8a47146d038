// A scriptable desktop for tests: windows by title, and a log of what was done to them.
#pragma once

#include "platform/native_windows.h"

#include <map>
#include <mutex>
#include <vector>

namespace vornel::platform {

// Ids count up from 1 and are never reused, so two windows with the same title stay separate in
// the map even though the log shows them alike.
class FakeNativeWindows final : public NativeWindows {
public:
    Id add_window(const std::string& title) {
        std::lock_guard lock(mutex_);
        const Id id = next_id_++;
        titles_[id] = title;
        return id;
    }
    void set_screen_size(int width, int height) { screen_ = {width, height}; }

    // The map is ordered by id, so when two windows share a title the one added first is found.
    std::optional<Id> find_by_title(const std::string& title) override {
        std::lock_guard lock(mutex_);
        for (const auto& [id, t] : titles_)
            if (t == title) return id;
        return std::nullopt;
    }
    void hide(Id window) override { record("hide", window); }
    std::pair<int, int> screen_size() override { return screen_; }
    // Logged as, for example, "move_resize 10,20 800x600 Editor".
    void move_resize(Id window, int x, int y, int width, int height) override {
        record("move_resize " + std::to_string(x) + "," + std::to_string(y) + " " +
                   std::to_string(width) + "x" + std::to_string(height),
               window);
    }
    void show_maximized(Id window) override { record("show_maximized", window); }
    void bring_to_front(Id window) override { record("bring_to_front", window); }

    // "<action> <title>" for every call, in order.
    std::vector<std::string> actions() const {
        std::lock_guard lock(mutex_);
        return actions_;
    }

private:
    // The title is looked up by id when the call is made; an id that was never added logs an empty
    // title and is put into the map with it.
    void record(const std::string& action, Id window) {
        std::lock_guard lock(mutex_);
        actions_.push_back(action + " " + titles_[window]);
    }

    mutable std::mutex mutex_;
    std::map<Id, std::string> titles_;
    std::vector<std::string> actions_;
    std::pair<int, int> screen_{0, 0};
    Id next_id_ = 1;
};

}  // namespace vornel::platform
