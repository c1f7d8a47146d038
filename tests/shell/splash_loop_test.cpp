// The splash's thread and frame loop over a scripted surface: what it asks of the surface
// and in which order (centred window, region, first frame before showing, close after the
// final frame), a connection lost on the way, and a window that cannot be made.
#include "shell/splash.h"

#include "core/clock.h"
#include "platform/fake_splash_surface.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace vornel::shell {
namespace {

// Frames the splash reported, in order; shared with the splash thread.
struct FrameLog {
    std::mutex mutex;
    std::vector<int> progress;
    void add(int p) {
        std::lock_guard lock(mutex);
        progress.push_back(p);
    }
    std::vector<int> all() {
        std::lock_guard lock(mutex);
        return progress;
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
        options.on_frame = [log = frames_](int progress, double) { log->add(progress); };
        return std::make_unique<SmoothSplash>(SPLASH_DEFAULT_WIDTH, SPLASH_DEFAULT_HEIGHT,
                                              std::move(options));
    }

    std::vector<std::string> tail(std::size_t n) const {
        const std::vector<std::string> all = surfaces_->actions();
        return {all.end() - std::ptrdiff_t(std::min(n, all.size())), all.end()};
    }

    // The fake clock's pauses return at once, so the loop runs as fast as it draws.
    core::FakeClock clock_;
    std::shared_ptr<platform::FakeSplashSurfaces> surfaces_ = std::make_shared<platform::FakeSplashSurfaces>();
    std::shared_ptr<FrameLog> frames_ = std::make_shared<FrameLog>();
};

TEST_F(SplashLoopTest, OpensACentredShapedWindowPaintsBeforeShowingAndClosesAfterTheFinalFrame) {
    const auto splash = make_splash();
    ASSERT_TRUE(splash->start());
    EXPECT_NE(splash->window(), 0u);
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
    EXPECT_EQ(std::vector<std::string>(actions.begin(), actions.begin() + std::ptrdiff_t(opening.size())), opening);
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
              (std::vector<std::string>{"open :5",
                                        "create VornelSmoothSplashWindow VornelSplash 780x520 at 293,124",
                                        "close"}));
    EXPECT_EQ(splash->window(), 0u);
    EXPECT_TRUE(frames_->all().empty());
}

}  // namespace
}  // namespace vornel::shell
