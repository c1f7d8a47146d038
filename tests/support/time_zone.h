// The process's time zone set to a POSIX rule (e.g. "CST-8") for the life of one object and
// put back after it, so that tests of local dates and times do not depend on the machine, and
// time points for local wall-clock times of whatever zone is in force.
#pragma once

#include <chrono>
#include <cstdlib>
#include <ctime>
#include <optional>
#include <string>

namespace vornel::test {

class PinnedTimeZone {
  public:
    explicit PinnedTimeZone(const char* rule) {
        if (const char* old = std::getenv("TZ")) saved_ = old;
        ::setenv("TZ", rule, 1);
        ::tzset();
    }
    ~PinnedTimeZone() {
        if (saved_) {
            ::setenv("TZ", saved_->c_str(), 1);
        } else {
            ::unsetenv("TZ");
        }
        ::tzset();
    }
    PinnedTimeZone(const PinnedTimeZone&) = delete;
    PinnedTimeZone& operator=(const PinnedTimeZone&) = delete;

  private:
    std::optional<std::string> saved_;
};

// A time point for a local wall-clock time of the zone in force.
inline std::chrono::system_clock::time_point local_time(int year, int month, int day, int hour,
                                                        int minute = 0, int second = 0) {
    std::tm tm{};
    tm.tm_year = year - 1900;
    tm.tm_mon = month - 1;
    tm.tm_mday = day;
    tm.tm_hour = hour;
    tm.tm_min = minute;
    tm.tm_sec = second;
    tm.tm_isdst = -1;
    return std::chrono::system_clock::from_time_t(std::mktime(&tm));
}

}  // namespace vornel::test
