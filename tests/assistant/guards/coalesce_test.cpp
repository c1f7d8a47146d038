// Joining identical concurrent requests.
#include "assistant/guards/cloud_guard.h"

#include "core/json.h"
#include "core/testing/fake_clock.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <future>
#include <stdexcept>
#include <thread>
#include <vector>

namespace vornel::assistant::cloud_guard {
namespace {

using core::Json;
using namespace std::chrono_literals;

// A gate the leader's callback waits at, so that followers surely arrive while it runs.
struct Gate {
    std::promise<void> opened;
    std::shared_future<void> wait = opened.get_future().share();
    void open() { opened.set_value(); }
};

// Lets threads just started reach their wait: followers cannot be observed from outside, so
// a short real pause stands in (the leader is held at its gate meanwhile, so the order holds
// even when the pause is too short; only the joining would then be missed).
void settle() {
    std::this_thread::sleep_for(100ms);
}

TEST(Coalesce, SimultaneousCallersShareOneCallbackAndGetSeparateCopies) {
    core::FakeClock clock;
    CloudGuard guard(clock);
    std::atomic<int> calls{0};
    Gate gate;
    auto callback = [&] {
        ++calls;
        gate.wait.wait();
        return Json{{"message", "m"}, {"list", {1}}};
    };
    auto leader = std::async(std::launch::async, [&] { return guard.coalesce("k", callback); });
    settle();
    std::vector<std::future<Json>> followers;
    for (int i = 0; i < 4; ++i)
        followers.push_back(
            std::async(std::launch::async, [&] { return guard.coalesce("k", callback); }));
    settle();
    gate.open();
    Json first = leader.get();
    std::vector<Json> got;
    for (auto& f : followers) got.push_back(f.get());
    EXPECT_EQ(calls.load(), 1);
    EXPECT_EQ(first, (Json{{"message", "m"}, {"list", {1}}}));
    for (auto& g : got) {
        EXPECT_EQ(g, first);
        g["list"].push_back(2);  // changing one copy changes no other
    }
    EXPECT_EQ(got[1]["list"], Json::array({1, 2}));
    EXPECT_EQ(first["list"], Json::array({1}));
    // After they finished, the same key runs the callback again.
    EXPECT_EQ(guard.coalesce("k", callback)["message"], "m");
    EXPECT_EQ(calls.load(), 2);
}

TEST(Coalesce, AFailedLeaderReleasesFollowersAtOnceAndKeepsItsFailure) {
    core::FakeClock clock;
    CloudGuard guard(clock,
                     core::Seconds(600));  // a follower that waited for it would time out the test
    Gate gate;
    auto failing = [&]() -> Json {
        gate.wait.wait();
        throw std::logic_error("cloud broke");
    };
    auto leader = std::async(std::launch::async, [&] { return guard.coalesce("k", failing); });
    settle();
    const auto start = std::chrono::steady_clock::now();
    auto follower = std::async(std::launch::async, [&] { return guard.coalesce("k", failing); });
    settle();
    gate.open();
    try {
        leader.get();
        ADD_FAILURE() << "the leader's failure was lost";
    } catch (const std::logic_error& e) {
        EXPECT_STREQ(e.what(), "cloud broke");
    }
    EXPECT_TRUE(follower.get().is_null());
    EXPECT_LT(std::chrono::steady_clock::now() - start, 10s);
    // The slot is gone: the next request is a leader of its own.
    EXPECT_EQ(guard.coalesce("k", [] { return Json("again"); }), "again");
}

TEST(Coalesce, AFollowerGivesUpAfterTheWaitWhileTheLeaderRuns) {
    core::FakeClock clock;
    CloudGuard guard(clock, core::Seconds(0.2));
    Gate gate;
    auto slow = [&] {
        gate.wait.wait();
        return Json("late");
    };
    auto leader = std::async(std::launch::async, [&] { return guard.coalesce("k", slow); });
    settle();
    const auto start = std::chrono::steady_clock::now();
    EXPECT_TRUE(guard.coalesce("k", slow).is_null());
    EXPECT_GE(std::chrono::steady_clock::now() - start, 190ms);
    gate.open();
    EXPECT_EQ(leader.get(), "late");
}

TEST(Coalesce, OtherKeysDoNotWaitAndTheLockIsFreeDuringTheCallback) {
    core::FakeClock clock;
    CloudGuard guard(clock, core::Seconds(600));
    Gate gate;
    auto leader = std::async(std::launch::async, [&] {
        return guard.coalesce("a", [&] {
            gate.wait.wait();
            return Json(1);
        });
    });
    settle();
    // Another key runs at once; the guard's windows and cache work meanwhile.
    EXPECT_EQ(guard.coalesce("b", [] { return Json(2); }), 2);
    EXPECT_TRUE(guard.allow_cloud().first);
    guard.set_text("x", Json{{"message", "m"}});
    EXPECT_EQ(guard.get_text("x")["message"], "m");
    // A callback may use the guard itself.
    EXPECT_EQ(guard.coalesce("c", [&] { return Json(guard.allow_cloud().first); }), true);
    gate.open();
    EXPECT_EQ(leader.get(), 1);
}

TEST(Coalesce, AnEmptyCallbackGivesNothing) {
    core::FakeClock clock;
    CloudGuard guard(clock);
    EXPECT_TRUE(guard.coalesce("k", {}).is_null());
    EXPECT_EQ(guard.coalesce("k", [] { return Json(3); }), 3);
}

}  // namespace
}  // namespace vornel::assistant::cloud_guard
