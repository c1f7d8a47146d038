/*
 * Simulated time for tests, kept as a count of elapsed seconds under one mutex: now() adds it to
 * the start time, monotonic() returns it, sleep() adds positive durations to it and to a separate
 * sleep total, and advance() adds any duration to it alone.
 */
#include "core/testing/fake_clock.h"

namespace vornel::core {

namespace {

std::chrono::system_clock::duration to_system(Seconds s) {
    return std::chrono::duration_cast<std::chrono::system_clock::duration>(s);
}

}  // namespace

FakeClock::FakeClock(std::chrono::system_clock::time_point start) : start_(start) {}

std::chrono::system_clock::time_point FakeClock::now() const {
    std::lock_guard lock(mutex_);
    return start_ + to_system(Seconds(elapsed_));
}

double FakeClock::monotonic() const {
    std::lock_guard lock(mutex_);
    return elapsed_;
}

void FakeClock::sleep(Seconds duration) {
    std::lock_guard lock(mutex_);
    if (!(duration.count() > 0)) return;  // negative and NaN durations do not sleep
    elapsed_ += duration.count();
    slept_ += duration.count();
}

void FakeClock::advance(Seconds duration) {
    std::lock_guard lock(mutex_);
    // Not added to slept_, so total_slept() counts only sleep() calls and an advance of any sign
    // is left out of it.
    elapsed_ += duration.count();
}

double FakeClock::total_slept() const {
    std::lock_guard lock(mutex_);
    return slept_;
}

}  // namespace vornel::core
