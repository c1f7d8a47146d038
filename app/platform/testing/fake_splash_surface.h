// A scripted display for splash surfaces in tests: its screen size, whether it gives
// per-pixel alpha, failures to script (no display, no window, a connection lost on the way,
// a close request), and a log of what was done to the surfaces it opened.
#pragma once

#include "platform/splash_surface.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <string>

namespace vornel::platform {

class FakeSplashSurfaces : public std::enable_shared_from_this<FakeSplashSurfaces> {
  public:
    void set_screen_size(int width, int height) {
        std::lock_guard lock(mutex_);
        screen_ = {width, height};
    }
    void set_per_pixel_alpha(bool on) { per_pixel_alpha_ = on; }
    void fail_open(bool fail) { fail_open_ = fail; }
    void fail_create(bool fail) { fail_create_ = fail; }
    // From now on pushing a frame, showing and polling throw, as over a lost connection.
    void lose_connection() { lost_ = true; }
    // The next poll reports a close request.
    void request_close() { close_requested_ = true; }

    // Opens surfaces on this display; they may outlive the opener.
    SplashSurfaceOpener opener() {
        return [self = shared_from_this()](
                   const std::string& display) -> std::unique_ptr<SplashSurface> {
            self->record("open " + display);
            if (self->fail_open_) return nullptr;
            return std::make_unique<Surface>(self);
        };
    }

    // --- the test's side ---
    // One entry per call, in order: "open <display>", "create <class> <title> <w>x<h> at
    // <x>,<y>", "region <left>,<top>,<right>,<bottom> radius <r>", "frame <w>x<h> at <x>,<y>",
    // "show", "hide", "destroy", "close" (the surface's end).
    std::vector<std::string> actions() const {
        std::lock_guard lock(mutex_);
        return actions_;
    }
    // Waits at most `seconds` for an entry; returns whether it is there.
    bool wait_for(const std::string& action, double seconds = 5) {
        std::unique_lock lock(mutex_);
        return changed_.wait_for(lock, std::chrono::duration<double>(seconds), [&] {
            return std::find(actions_.begin(), actions_.end(), action) != actions_.end();
        });
    }

  private:
    class Surface final : public SplashSurface {
      public:
        explicit Surface(std::shared_ptr<FakeSplashSurfaces> display)
            : display_(std::move(display)) {}
        ~Surface() override { display_->record("close"); }

        std::pair<int, int> screen_size() const override {
            std::lock_guard lock(display_->mutex_);
            return display_->screen_;
        }
        bool create_window(const SplashWindowSpec& spec) override {
            display_->record("create " + spec.window_class + " " + spec.title + " " +
                             size_at(spec.width, spec.height, spec.x, spec.y));
            if (display_->fail_create_) return false;
            window_ = WINDOW_ID;
            per_pixel_alpha_ = display_->per_pixel_alpha_;
            return true;
        }
        Id id() const override { return window_; }
        bool per_pixel_alpha() const override { return per_pixel_alpha_; }
        void set_region(const SplashRegion& r) override {
            display_->record("region " + std::to_string(r.left) + "," + std::to_string(r.top) +
                             "," + std::to_string(r.right) + "," + std::to_string(r.bottom) +
                             " radius " + std::to_string(r.radius));
        }
        void put_frame(const std::vector<std::uint8_t>& bgra, int width, int height, int x,
                       int y) override {
            check_connection();
            if (bgra.size() != std::size_t(width) * height * 4)
                throw SplashSurfaceError("the frame's bytes do not match its size");
            display_->record("frame " + size_at(width, height, x, y));
        }
        void show() override {
            check_connection();
            display_->record("show");
        }
        bool poll_close_request() override {
            check_connection();
            return display_->close_requested_.exchange(false);
        }
        void hide() noexcept override {
            if (window_) display_->record("hide");
        }
        void destroy() override {
            if (!window_) return;
            display_->record("destroy");
            window_ = 0;
        }

      private:
        static constexpr Id WINDOW_ID = 0x2a00001;
        static std::string size_at(int width, int height, int x, int y) {
            return std::to_string(width) + "x" + std::to_string(height) + " at " +
                   std::to_string(x) + "," + std::to_string(y);
        }
        void check_connection() const {
            if (display_->lost_) throw SplashSurfaceError("the fake display was lost");
        }

        std::shared_ptr<FakeSplashSurfaces> display_;
        Id window_ = 0;
        bool per_pixel_alpha_ = false;
    };

    void record(std::string action) {
        {
            std::lock_guard lock(mutex_);
            actions_.push_back(std::move(action));
        }
        changed_.notify_all();
    }

    mutable std::mutex mutex_;
    std::condition_variable changed_;
    std::vector<std::string> actions_;
    std::pair<int, int> screen_{1920, 1080};
    std::atomic<bool> per_pixel_alpha_{false};
    std::atomic<bool> fail_open_{false};
    std::atomic<bool> fail_create_{false};
    std::atomic<bool> lost_{false};
    std::atomic<bool> close_requested_{false};
};

}  // namespace vornel::platform
