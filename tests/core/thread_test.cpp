/*
 * Tests named threads whose escaping exceptions go to a replaceable hook, the foreground and
 * background kinds, and one-shot timers. Foreground threads and started, uncancelled timers count
 * as pending foreground work. wait_for_foreground_work blocks until that work is done, including a
 * timer started by another timer during the wait. The fixture drains pending work before and after
 * each test and restores the default hook.
 */
#include "core/thread.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <future>
#include <mutex>
#include <stdexcept>
#include <thread>
#include <string>
#include <utility>
#include <vector>

namespace vornel::core {
namespace {

using namespace std::chrono_literals;

// Timers run on real time; their delays here are short and the margins wide.
constexpr Seconds SHORT_DELAY{0.05};

class ThreadTest : public ::testing::Test {
  protected:
    void SetUp() override { wait_for_foreground_work(); }
    // The hook goes back to the default before draining. Otherwise late work could still call a
    // lambda holding references to this test's finished locals.
    void TearDown() override {
        set_thread_hook(nullptr);
        wait_for_foreground_work();
    }
};

TEST_F(ThreadTest, EscapingErrorReachesTheHookWithTheThreadName) {
    std::promise<std::pair<std::string, std::string>> reported;
    // A promise carries the report back because the hook runs on the worker thread, and the test
    // waits on it with a timeout instead of hanging.
    set_thread_hook([&](const std::string& name, std::exception_ptr error) {
        try {
            std::rethrow_exception(error);
        } catch (const std::exception& e) {
            reported.set_value({name, e.what()});
        }
    });
    start_thread("print-worker", [] { throw std::runtime_error("printer gone"); });
    auto future = reported.get_future();
    ASSERT_EQ(future.wait_for(5s), std::future_status::ready);
    EXPECT_EQ(future.get(),
              std::make_pair(std::string("print-worker"), std::string("printer gone")));
}

TEST_F(ThreadTest, CaughtErrorReportedByHandReachesTheHookAndAFailingHookIsContained) {
    std::vector<std::pair<std::string, std::string>> reported;
    set_thread_hook([&](const std::string& name, std::exception_ptr error) {
        try {
            std::rethrow_exception(error);
        } catch (const std::exception& e) {
            reported.emplace_back(name, e.what());
        }
    });
    // The vector is checked right after the call with no wait, so report_thread_error must run the
    // hook in the calling thread before returning.
    report_thread_error("window-loaded",
                        std::make_exception_ptr(std::runtime_error("handler failed")));
    EXPECT_EQ(
        reported,
        (std::vector<std::pair<std::string, std::string>>{{"window-loaded", "handler failed"}}));

    // A hook that fails itself falls back to standard error instead of reaching the caller.
    set_thread_hook(
        [](const std::string&, std::exception_ptr) { throw std::runtime_error("log gone"); });
    ::testing::internal::CaptureStderr();
    EXPECT_NO_THROW(
        report_thread_error("window-loaded", std::make_exception_ptr(std::runtime_error("x"))));
    // The fallback line is "Exception in thread <name>:", then the error's text.
    EXPECT_EQ(::testing::internal::GetCapturedStderr(), "Exception in thread window-loaded:\nx\n");
}

TEST_F(ThreadTest, NonStandardErrorAndDefaultHookDoNotEndTheProcess) {
    std::promise<std::string> reported;
    set_thread_hook([&](const std::string& name, std::exception_ptr error) {
        EXPECT_TRUE(error);
        reported.set_value(name);
    });
    // A thrown int is not a std::exception, yet the hook must still get a non-null exception_ptr
    // and the thread's name.
    start_thread(
        "odd", [] { throw 42; }, ThreadKind::foreground);
    EXPECT_EQ(reported.get_future().get(), "odd");
    wait_for_foreground_work();

    set_thread_hook(nullptr);  // the default hook prints to standard error
    ::testing::internal::CaptureStderr();
    start_thread(
        "noisy", [] { throw std::runtime_error("boom"); }, ThreadKind::foreground);
    // Draining waits for the foreground thread, so its standard-error output is complete before
    // the capture ends.
    wait_for_foreground_work();
    const std::string printed = ::testing::internal::GetCapturedStderr();
    EXPECT_EQ(printed, "Exception in thread noisy:\nboom\n");
}

TEST_F(ThreadTest, ForegroundThreadIsWaitedFor) {
    std::atomic<bool> done{false};
    start_thread(
        "fg",
        [&] {
            std::this_thread::sleep_for(20ms);
            done = true;
        },
        ThreadKind::foreground);
    wait_for_foreground_work();
    EXPECT_TRUE(done);
    EXPECT_EQ(pending_foreground_work(), 0);
}

TEST_F(ThreadTest, BackgroundThreadDoesNotBlockTheWait) {
    std::promise<void> release;
    std::promise<void> ended;
    auto released = release.get_future().share();
    // No kind is given, and pending_foreground_work stays 0, so this thread is not waited for.
    start_thread("bg", [released, &ended] {
        released.wait();
        ended.set_value();
    });
    wait_for_foreground_work();  // returns although the background thread still runs
    EXPECT_EQ(pending_foreground_work(), 0);
    release.set_value();
    // Waiting here keeps the thread from outliving ended, which it holds by reference.
    ended.get_future().wait();
}

TEST_F(ThreadTest, TimerRunsOnceAfterItsDelay) {
    std::atomic<int> runs{0};
    const auto started = std::chrono::steady_clock::now();
    std::chrono::steady_clock::duration ran_after{};
    auto timer = start_timer(SHORT_DELAY, [&] {
        ran_after = std::chrono::steady_clock::now() - started;
        ++runs;
    });
    EXPECT_FALSE(timer->finished());
    // A started timer counts as one piece of foreground work until it has run.
    EXPECT_EQ(pending_foreground_work(), 1);
    wait_for_foreground_work();  // the exit rule: pending timers run first
    EXPECT_EQ(runs, 1);
    EXPECT_GE(ran_after,
              std::chrono::duration_cast<std::chrono::steady_clock::duration>(SHORT_DELAY));
    EXPECT_TRUE(timer->finished());
    timer->cancel();  // too late: no effect
    EXPECT_EQ(runs, 1);
}

TEST_F(ThreadTest, CancelledTimerNeverRunsAndReleasesTheWaitAtOnce) {
    std::atomic<int> runs{0};
    // A 30-second delay makes a wait that ignored the cancel exceed the one-second bound below.
    auto timer = start_timer(Seconds(30), [&] { ++runs; });
    EXPECT_EQ(pending_foreground_work(), 1);
    timer->cancel();
    // cancel releases the pending count at once, so the wait need not sleep out the delay.
    EXPECT_EQ(pending_foreground_work(), 0);
    const auto before = std::chrono::steady_clock::now();
    wait_for_foreground_work();
    EXPECT_LT(std::chrono::steady_clock::now() - before, 1s);
    EXPECT_TRUE(timer->finished());
    timer->cancel();  // twice is harmless
    EXPECT_EQ(pending_foreground_work(), 0);
    EXPECT_EQ(runs, 0);
}

TEST_F(ThreadTest, TimerCancelledBeforeStartNeverRuns) {
    std::atomic<int> runs{0};
    Timer timer(Seconds(0), [&] { ++runs; });
    timer.cancel();
    // A timer cancelled before start must not schedule itself or add pending work.
    timer.start();
    EXPECT_EQ(pending_foreground_work(), 0);
    wait_for_foreground_work();
    EXPECT_EQ(runs, 0);
}

TEST_F(ThreadTest, TimerOutlivesItsHandleAndRoutesErrors) {
    std::promise<std::string> reported;
    set_thread_hook([&](const std::string& name, std::exception_ptr) { reported.set_value(name); });
    std::atomic<int> runs{0};
    {
        Timer timer(
            Seconds(0.01),
            [&] {
                ++runs;
                throw std::runtime_error("late failure");
            },
            "save-timer");
        timer.start();
        // A second start on the same timer throws std::logic_error.
        EXPECT_THROW(timer.start(), std::logic_error);
    }  // the handle goes; the timer still runs
    wait_for_foreground_work();
    EXPECT_EQ(runs, 1);
    EXPECT_EQ(reported.get_future().get(), "save-timer");
}

TEST_F(ThreadTest, TimerStartedByATimerIsAlsoWaitedFor) {
    std::atomic<int> runs{0};
    auto first = start_timer(Seconds(0.01), [&] {
        ++runs;
        // The inner timer is registered from the first one's callback, so the wait must keep going
        // until both have run.
        start_timer(Seconds(0.02), [&] { ++runs; });
    });
    wait_for_foreground_work();
    EXPECT_EQ(runs, 2);
}

}  // namespace
}  // namespace vornel::core
