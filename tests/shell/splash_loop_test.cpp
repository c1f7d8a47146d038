// The splash's thread and frame loop over a scripted surface: what it asks of the surface
// and in which order (centred window, region, first frame before showing, close after the
// final frame), which frames the loop draws and its pauses, a connection lost on the way,
// and a window that cannot be made.
#include "shell/splash.h"

#include "core/clock.h"
#include "core/testing/fake_clock.h"
#include "platform/testing/fake_splash_surface.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <utility>
#include <vector>

namespace vornel::shell {
namespace {

// Frames the splash reported, in order; shared with the splash thread.
struct FrameLog {
    std::mutex mutex;
    std::vector<int> progress;
    std::vector<double> elapsed;
    void add(int p, double e) {
        std::lock_guard lock(mutex);
        progress.push_back(p);
        elapsed.push_back(e);
    }
    std::vector<int> all() {
        std::lock_guard lock(mutex);
        return progress;
    }
    std::vector<std::pair<int, double>> frames() {
        std::lock_guard lock(mutex);
        std::vector<std::pair<int, double>> result;
        for (std::size_t i = 0; i < progress.size(); ++i)
            result.emplace_back(progress[i], elapsed[i]);
        return result;
    }
};

class SplashLoopTest : public ::testing::Test {
  protected:
    SplashLoopTest() { surfaces_->set_screen_size(1366, 768); }

    std::unique_ptr<SmoothSplash> make_splash() {
        SmoothSplash::Options options;
        options.display = ":5";
        options.clock = &clock_;
        options.open_surface = surfaces_->opener();
        options.on_frame = [log = frames_](int progress, double elapsed) {
            log->add(progress, elapsed);
        };
        return std::make_unique<SmoothSplash>(SPLASH_DEFAULT_WIDTH, SPLASH_DEFAULT_HEIGHT,
                                              std::move(options));
    }

    std::vector<std::string> tail(std::size_t n) const {
        const std::vector<std::string> all = surfaces_->actions();
        return {all.end() - std::ptrdiff_t(std::min(n, all.size())), all.end()};
    }

    // The fake clock's pauses return at once, so the loop runs as fast as it draws.
    core::FakeClock clock_;
    std::shared_ptr<platform::FakeSplashSurfaces> surfaces_ =
        std::make_shared<platform::FakeSplashSurfaces>();
    std::shared_ptr<FrameLog> frames_ = std::make_shared<FrameLog>();
};

TEST_F(SplashLoopTest, OpensACentredShapedWindowPaintsBeforeShowingAndClosesAfterTheFinalFrame) {
    const auto splash = make_splash();
    ASSERT_TRUE(splash->start());
    EXPECT_NE(splash->window(), 0u);
    // The start waits only a moment for the first frame; on a busy machine the stop's hide
    // could otherwise come before the window was shown.
    ASSERT_TRUE(surfaces_->wait_for("show"));
    splash->stop();
    ASSERT_TRUE(surfaces_->wait_for("close"));

    const std::string frame = "frame 780x520 at 293,124";
    const std::vector<std::string> actions = surfaces_->actions();
    const std::vector<std::string> opening = {
        "open :5",
        "create VornelSmoothSplashWindow VornelSplash 780x520 at 293,124",
        "region 22,20,758,499 radius 28",
        frame,
        "show",
    };
    ASSERT_GE(actions.size(), opening.size());
    EXPECT_EQ(
        std::vector<std::string>(actions.begin(), actions.begin() + std::ptrdiff_t(opening.size())),
        opening);
    // Every frame goes to the centre; once the final frame was put on the window, it is
    // hidden (by the stop too, if that came late), destroyed, and the surface closed.
    for (const std::string& action : actions) {
        if (action.starts_with("frame ")) {
            EXPECT_EQ(action, frame);
        }
    }
    const auto last_frame = std::find(actions.rbegin(), actions.rend(), frame).base();
    std::vector<std::string> closing(last_frame, actions.end());
    closing.erase(std::unique(closing.begin(), closing.end()), closing.end());
    EXPECT_EQ(closing, (std::vector<std::string>{"hide", "destroy", "close"}));
    const std::vector<int> progress = frames_->all();
    ASSERT_GE(progress.size(), 2u);
    EXPECT_EQ(progress.front(), 0);
    EXPECT_EQ(progress.back(), 100);
    EXPECT_EQ(splash->window(), 0u);
}

// The loop's frames as its clock gives them: the first frame at 0, then one pass every
// 45 ms that draws only when the whole percentage changes, and nothing once it holds at 95.
std::vector<std::pair<int, double>> expected_frames_up_to_95() {
    std::vector<std::pair<int, double>> frames{{0, 0.0}};
    int last = -1;
    for (double e = 0; last < 95; e += 0.045) {  // the fake clock adds each pause in turn
        const int progress = splash_loop_progress(e);
        if (progress != last) frames.emplace_back(progress, e);
        last = progress;
    }
    return frames;
}

TEST_F(SplashLoopTest, DrawsOnlyWhenThePercentageChangesEvery45MsAndShowsTheFinalFrameForATenth) {
    const auto splash = make_splash();
    ASSERT_TRUE(splash->start());
    // The fake clock's pauses return at once: once 95 is drawn, the loop only pumps.
    const auto held = [&] {
        const std::vector<int> p = frames_->all();
        return std::find(p.begin(), p.end(), 95) != p.end();
    };
    for (int i = 0; i < 6000 && !held(); ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    ASSERT_TRUE(held());
    splash->stop();
    ASSERT_TRUE(surfaces_->wait_for("close"));

    std::vector<std::pair<int, double>> frames = frames_->frames();
    ASSERT_GE(frames.size(), 2u);
    const auto [final_progress, final_elapsed] = frames.back();
    frames.pop_back();
    const std::vector<std::pair<int, double>> expected = expected_frames_up_to_95();
    ASSERT_EQ(frames.size(), expected.size());
    for (std::size_t i = 0; i < frames.size(); ++i) {
        EXPECT_EQ(frames[i].first, expected[i].first) << i;
        EXPECT_NEAR(frames[i].second, expected[i].second, 1e-9) << i;
    }
    EXPECT_EQ(final_progress, 100);
    EXPECT_GE(final_elapsed, expected.back().second);
    const double passes = final_elapsed / 0.045;
    EXPECT_NEAR(passes, std::round(passes), 1e-6);
    // After the final frame the loop pauses 0.1 s more before it closes the window.
    EXPECT_NEAR(clock_.total_slept(), final_elapsed + 0.1, 1e-9);
}

TEST_F(SplashLoopTest, LostConnectionEndsTheSplashAndClosesTheSurface) {
    const auto splash = make_splash();
    ASSERT_TRUE(splash->start());
    surfaces_->lose_connection();
    ASSERT_TRUE(surfaces_->wait_for("close"));

    EXPECT_EQ(tail(3), (std::vector<std::string>{"hide", "destroy", "close"}));
    EXPECT_EQ(splash->window(), 0u);
    // Nobody asked it to stop, and the final frame could not be put anywhere.
    EXPECT_FALSE(splash->stopped());
    const std::vector<int> progress = frames_->all();
    EXPECT_EQ(std::count(progress.begin(), progress.end(), 100), 0);
    splash->stop();  // after the end: only sets the request
}

TEST_F(SplashLoopTest, WindowThatCannotBeMadeFailsTheStartAndClosesTheSurfaceUnshown) {
    surfaces_->fail_create(true);
    const auto splash = make_splash();
    EXPECT_FALSE(splash->start());
    ASSERT_TRUE(surfaces_->wait_for("close"));
    EXPECT_EQ(surfaces_->actions(),
              (std::vector<std::string>{
                  "open :5", "create VornelSmoothSplashWindow VornelSplash 780x520 at 293,124",
                  "close"}));
    EXPECT_EQ(splash->window(), 0u);
    EXPECT_TRUE(frames_->all().empty());
}

}  // namespace
}  // namespace vornel::shell
