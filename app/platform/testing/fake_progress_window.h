// A progress window for tests: run() ticks at once, one period after the other on the
// clock it was given (a FakeClock advances by the period each tick), until the tick closes
// it or the tick limit is reached. What was shown is recorded.
#pragma once

#include "core/clock.h"
#include "platform/progress_window.h"

#include <string>
#include <vector>

namespace vornel::platform {

class FakeProgressWindow final : public ProgressWindow {
  public:
    FakeProgressWindow(ProgressWindowLayout layout, core::Clock& clock, int max_ticks = 100000)
        : layout_(std::move(layout)), clock_(clock), max_ticks_(max_ticks) {}

    void run(std::chrono::milliseconds period, std::function<void()> tick) override {
        shown_ = true;
        period_ = period;
        while (!closed_ && ticks_ < max_ticks_) {
            clock_.sleep(period);
            ++ticks_;
            tick();
        }
    }
    void set_bar_value(int value) override {
        layout_.bar.value = value;
        bar_values_.push_back(value);
    }
    void set_line_text(const std::string& text) override {
        layout_.line.text = text;
        lines_.push_back(text);
    }
    void close() override { closed_ = true; }

    // --- the test's side ---
    const ProgressWindowLayout& layout() const { return layout_; }
    bool shown() const { return shown_; }
    bool closed() const { return closed_; }
    int ticks() const { return ticks_; }
    std::chrono::milliseconds period() const { return period_; }
    const std::vector<int>& bar_values() const { return bar_values_; }
    const std::vector<std::string>& lines() const { return lines_; }

  private:
    ProgressWindowLayout layout_;
    core::Clock& clock_;
    int max_ticks_;
    bool shown_ = false;
    bool closed_ = false;
    int ticks_ = 0;
    std::chrono::milliseconds period_{0};
    std::vector<int> bar_values_;
    std::vector<std::string> lines_;
};

}  // namespace vornel::platform
