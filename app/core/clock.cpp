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

std::string format_local(std::chrono::system_clock::time_point t, const char* format) {
    const std::time_t seconds =
        std::chrono::system_clock::to_time_t(std::chrono::floor<std::chrono::seconds>(t));
    std::tm local{};
    localtime_r(&seconds, &local);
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
