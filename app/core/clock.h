// Time: an injectable clock and sleep, and the local time stamps of records and logs.
#pragma once

#include <chrono>
#include <string>

namespace vornel::core {

using Seconds = std::chrono::duration<double>;

// What the program asks of time. Code that waits, retries or compares times takes a
// Clock& so that tests can run it without real waiting (core/testing/fake_clock.h).
class Clock {
  public:
    virtual ~Clock() = default;
    // Wall-clock time (for stamps).
    virtual std::chrono::system_clock::time_point now() const = 0;
    // Monotonic seconds since an arbitrary start (for intervals and deadlines).
    virtual double monotonic() const = 0;
    virtual void sleep(Seconds duration) = 0;
};

// The real clock; a process-wide instance.
class SystemClock final : public Clock {
  public:
    std::chrono::system_clock::time_point now() const override;
    double monotonic() const override;
    void sleep(Seconds duration) override;
};
Clock& system_clock();

// Local time "%Y-%m-%d %H:%M:%S" (records and logs) and "%Y%m%d_%H%M%S" (folder and file stamps).
std::string local_stamp(std::chrono::system_clock::time_point t);
std::string file_stamp(std::chrono::system_clock::time_point t);
std::string local_stamp(const Clock& clock = system_clock());
std::string file_stamp(const Clock& clock = system_clock());
// strftime with the local time zone.
std::string format_local(std::chrono::system_clock::time_point t, const char* format);
// strftime of the local calendar date `days` days before t's local date (the broken-down
// time with its day of month moved back and normalised by mktime): the day before
// 1 January is 31 December of the year before, and a change of daylight saving time in
// between moves no date. The time of day is that of t.
std::string format_local_days_before(std::chrono::system_clock::time_point t, int days,
                                     const char* format);

}  // namespace vornel::core
