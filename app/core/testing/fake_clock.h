// A clock for tests: time moves only when sleep() or advance() is called. sleep() advances
// at once so retry loops run instantly. monotonic() starts at 0; now() at the start given.
// Safe to share between threads.
#pragma once

#include "core/clock.h"

#include <chrono>
#include <mutex>

namespace vornel::core {

class FakeClock final : public Clock {
  public:
    explicit FakeClock(
        std::chrono::system_clock::time_point start = std::chrono::system_clock::time_point{} +
                                                      std::chrono::hours(24 * 365 * 50));
    std::chrono::system_clock::time_point now() const override;
    double monotonic() const override;
    void sleep(Seconds duration) override;
    void advance(Seconds duration);
    double total_slept() const;  // sum of all sleep() durations

  private:
    mutable std::mutex mutex_;
    std::chrono::system_clock::time_point start_;
    double elapsed_ = 0.0;
    double slept_ = 0.0;
};

}  // namespace vornel::core
