// The real clock and local time stamps.
#include "core/clock.h"

#include <algorithm>
#include <ctime>
#include <thread>
#include <vector>

namespace vornel::core {

std::chrono::system_clock::time_point SystemClock::now() const {
    return std::chrono::system_clock::now();
}

double SystemClock::monotonic() const {
    return Seconds(std::chrono::steady_clock::now().time_since_epoch()).count();
}

void SystemClock::sleep(Seconds duration) {
    // Held below the range of the clock's integer durations; NaN and negatives do not sleep.
    constexpr double LONGEST = 1e9;  // about 31 years
    if (duration.count() > 0)
        std::this_thread::sleep_for(Seconds(std::min(duration.count(), LONGEST)));
}

Clock& system_clock() {
    // Never destroyed: detached threads may still ask for the time while the process ends.
    static SystemClock* const clock = new SystemClock;
    return *clock;
}

namespace {

std::string format_tm(const std::tm& local, const char* format) {
    // strftime returns 0 both for "too small" and for an empty result: grow a few times,
    // then take the empty result as the answer.
    std::vector<char> buf(64);
    for (int attempt = 0; attempt < 6; ++attempt) {
        const std::size_t n = std::strftime(buf.data(), buf.size(), format, &local);
        if (n > 0) return std::string(buf.data(), n);
        buf.resize(buf.size() * 4);
    }
    return {};
}

std::tm local_tm(std::chrono::system_clock::time_point t) {
    const std::time_t seconds =
        std::chrono::system_clock::to_time_t(std::chrono::floor<std::chrono::seconds>(t));
    std::tm local{};
    localtime_r(&seconds, &local);
    return local;
}

}  // namespace

std::string format_local(std::chrono::system_clock::time_point t, const char* format) {
    return format_tm(local_tm(t), format);
}

std::string format_local_days_before(std::chrono::system_clock::time_point t, int days,
                                     const char* format) {
    const std::tm now = local_tm(t);
    std::tm day = now;
    day.tm_mday -= days;
    // Noon keeps a day that starts or ends with a clock change on its own date.
    day.tm_hour = 12;
    day.tm_min = 0;
    day.tm_sec = 0;
    day.tm_isdst = -1;
    if (std::mktime(&day) == static_cast<std::time_t>(-1)) {
        // Outside the range mktime can represent: count the date back by hand from the
        // broken-down fields (the time stays t's).
        day = now;
        day.tm_mday -= days;
        static constexpr int month_days[12] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
        const auto leap = [](long long year) {
            return (year % 4 == 0 && year % 100 != 0) || year % 400 == 0;
        };
        while (day.tm_mday < 1) {
            if (--day.tm_mon < 0) {
                day.tm_mon = 11;
                --day.tm_year;
            }
            day.tm_mday +=
                month_days[day.tm_mon] + (day.tm_mon == 1 && leap(1900LL + day.tm_year) ? 1 : 0);
        }
        return format_tm(day, format);
    }
    day.tm_hour = now.tm_hour;
    day.tm_min = now.tm_min;
    day.tm_sec = now.tm_sec;
    return format_tm(day, format);
}

std::string local_stamp(std::chrono::system_clock::time_point t) {
    return format_local(t, "%Y-%m-%d %H:%M:%S");
}

std::string file_stamp(std::chrono::system_clock::time_point t) {
    return format_local(t, "%Y%m%d_%H%M%S");
}

std::string local_stamp(const Clock& clock) {
    return local_stamp(clock.now());
}
std::string file_stamp(const Clock& clock) {
    return file_stamp(clock.now());
}

}  // namespace vornel::core
