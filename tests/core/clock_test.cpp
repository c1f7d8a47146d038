/*
 * Checks the time helpers: local stamps and their file-name form, formatting a date a number of
 * calendar days back, a fake clock whose sleeps pass at once, and the shared system clock.
 * PinnedTimeZone fixes the time zone for one braced scope, so the day arithmetic can be checked
 * across summer-time changes.
 */
#include "core/clock.h"

#include "core/testing/fake_clock.h"
#include "support/time_zone.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <string>
#include <thread>
#include <vector>

namespace vornel::core {
namespace {

using vornel::test::local_time;
using vornel::test::PinnedTimeZone;

TEST(Stamps, LocalAndFileForms) {
    const auto t = local_time(2024, 3, 7, 9, 5, 2) + std::chrono::milliseconds(999);
    EXPECT_EQ(local_stamp(t), "2024-03-07 09:05:02");  // fractions are cut, not rounded
    EXPECT_EQ(file_stamp(t), "20240307_090502");
    EXPECT_EQ(format_local(t, "%d/%m/%Y"), "07/03/2024");
    EXPECT_EQ(format_local(t, ""), "");
    // A 300-character format of literal letters comes back whole, so the output is not cut to a
    // fixed length.
    const std::string long_format(300, 'Y');
    EXPECT_EQ(format_local(t, long_format.c_str()), long_format);
}

TEST(Stamps, FromAClock) {
    FakeClock clock(local_time(2023, 12, 31, 23, 59, 59));
    EXPECT_EQ(local_stamp(clock), "2023-12-31 23:59:59");
    // One second after 23:59:59 on the last day of 2023 rolls the day, month and year together.
    clock.advance(Seconds(1));
    EXPECT_EQ(local_stamp(clock), "2024-01-01 00:00:00");
    EXPECT_EQ(file_stamp(clock), "20240101_000000");
    // Without a clock the stamps use the current time, so only their shape is checked.
    EXPECT_THAT(local_stamp(),
                ::testing::MatchesRegex("[0-9]{4}-[0-9]{2}-[0-9]{2} [0-9]{2}:[0-9]{2}:[0-9]{2}"));
    EXPECT_THAT(file_stamp(), ::testing::MatchesRegex("[0-9]{8}_[0-9]{6}"));
}

TEST(Stamps, DaysBeforeCountsCalendarDays) {
    {
        // CST-8 is a POSIX zone eight hours ahead of UTC with no summer time, so every day in
        // these cases is 24 hours long.
        const PinnedTimeZone zone("CST-8");
        const struct {
            int y, m, d, hour;
            int days;
            const char* expected;
        } cases[] = {
            {2025, 1, 1, 0, 1, "2024-12-31"},   // across the year
            {2024, 3, 1, 8, 1, "2024-02-29"},   // a leap year's February
            {2023, 3, 1, 23, 1, "2023-02-28"},  // and another year's
            {2026, 12, 16, 12, 0, "2026-12-16"}, {2026, 5, 31, 23, 31, "2026-04-30"},
        };
        for (const auto& c : cases) {
            const auto t = local_time(c.y, c.m, c.d, c.hour, 30, 0);
            // Days are counted on the calendar: 31 days back from 31 May 2026 is 30 April, and 0
            // days gives the same date.
            EXPECT_EQ(format_local_days_before(t, c.days, "%Y-%m-%d"), c.expected)
                << c.y << "-" << c.m << "-" << c.d;
        }
        // The time of day is kept: 00:30:05 on 1 January becomes 00:30:05 on 31 December.
        EXPECT_EQ(
            format_local_days_before(local_time(2025, 1, 1, 0, 30, 5), 1, "%Y-%m-%d %H:%M:%S"),
            "2024-12-31 00:30:05");
    }
    {
        // The first day of summer time is 23 hours long: 24 hours before half past midnight
        // of the next day is still the day before that, not the calendar day before.
        const PinnedTimeZone zone("CET-1CEST,M3.5.0,M10.5.0/3");
        const auto t = local_time(2025, 3, 31, 0, 30, 0);
        // Plain subtraction: 24 hours back from 31 March 00:30 crosses the 23-hour 30 March and
        // lands on 29 March at 23:30.
        EXPECT_EQ(format_local(t - std::chrono::hours(24), "%Y-%m-%d"), "2025-03-29");
        EXPECT_EQ(format_local_days_before(t, 1, "%Y-%m-%d"), "2025-03-30");
        // At the end of summer time, 26 October is 25 hours long; one calendar day back from 27
        // October is still the 26th.
        EXPECT_EQ(format_local_days_before(local_time(2025, 10, 27, 0, 30, 0), 1, "%Y-%m-%d"),
                  "2025-10-26");
    }
}

TEST(FakeClock, SleepAndAdvanceMoveTimeAtOnce) {
    const auto start = local_time(2024, 1, 1, 0, 0, 0);
    FakeClock clock(start);
    EXPECT_EQ(clock.now(), start);
    // The fake clock's monotonic time starts at zero, whatever wall time it is given.
    EXPECT_EQ(clock.monotonic(), 0.0);

    const auto before = std::chrono::steady_clock::now();
    clock.sleep(Seconds(3600));
    // An hour of sleep returns within a real second, because only the fake clock's own time moves.
    EXPECT_LT(std::chrono::steady_clock::now() - before, std::chrono::seconds(1));
    clock.advance(Seconds(0.5));
    clock.sleep(Seconds(-1));  // no time passes, as sleep of a negative time cannot

    // Monotonic time is 3600 + 0.5 = 3600.5, while total_slept counts only the 3600 seconds slept,
    // not the advance.
    EXPECT_DOUBLE_EQ(clock.monotonic(), 3600.5);
    EXPECT_EQ(clock.now(), start + std::chrono::milliseconds(3600500));
    EXPECT_DOUBLE_EQ(clock.total_slept(), 3600.0);
}

TEST(FakeClock, SafeAcrossThreads) {
    FakeClock clock;
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; ++t)
        threads.emplace_back([&] {
            for (int i = 0; i < 1000; ++i) clock.sleep(Seconds(0.25));
        });
    for (auto& t : threads) t.join();
    // Four threads each sleep 1000 × 0.25 s, which is 250 s apiece and 1000 s in all; a lost
    // update would show as less.
    EXPECT_DOUBLE_EQ(clock.total_slept(), 1000.0);
    EXPECT_DOUBLE_EQ(clock.monotonic(), 1000.0);
}

TEST(SystemClock, MonotonicAdvancesAndSleepWaits) {
    Clock& clock = system_clock();
    // system_clock returns the same object on every call.
    EXPECT_EQ(&clock, &system_clock());
    const double a = clock.monotonic();
    clock.sleep(Seconds(0.01));
    // Allows 1 ms below the 10 ms asked.
    EXPECT_GE(clock.monotonic() - a, 0.009);
    clock.sleep(Seconds(-5));  // returns at once
    const auto wall = std::chrono::system_clock::now();
    EXPECT_LT(std::chrono::abs(clock.now() - wall), std::chrono::seconds(5));
}

}  // namespace
}  // namespace vornel::core
