// The closing protocol on the fake window host: a user's close asks the page, and only the
// page's agreement (force_close_app) or a page that cannot agree closes the window.
#include "core/thread.h"
#include "shell/api.h"
#include "shell/main_window.h"
#include "shell_fixture.h"

#include <gtest/gtest.h>

namespace vornel::shell {
namespace {

using core::Json;
using platform::JsError;
using platform::WindowError;
using testing::ShellContext;

// A page script answer: whether the page defines requestAppClose, and what calling it does.
struct Page {
    bool has_hook = true;
    std::function<Json()> hook = [] { return Json(nullptr); };
    bool loaded = true;

    // The returned answer holds a pointer to this Page, so a test can change has_hook, hook or
    // loaded after SetUp and the window's next script evaluation sees the new values.
    platform::FakeWindow::ScriptAnswer answer() {
        return [this](const std::string& script) -> Json {
            // An unloaded page fails every evaluation with WindowError, before any script is
            // matched; this is how a page that cannot answer at all is modelled.
            if (!loaded) throw WindowError("the page did not finish loading");
            // The typeof probe gets a plain bool, so the shell learns whether the page has
            // requestAppClose before it tries to call it.
            if (script == HOOK_TYPEOF_SCRIPT) return has_hook;
            // The close ask and the quit ask share one behaviour: both reach the same hook, so one
            // Page serves both the close-button tests and the quit_app tests.
            if (script == HOOK_CALL_SCRIPT || script == HOOK_QUIT_SCRIPT) {
                if (!has_hook) return has_hook;  // "window.requestAppClose && ..." is false
                return hook();
            }
            // Any other script evaluates to null.
            return nullptr;
        };
    }
};

class ClosingTest : public ::testing::Test {
  protected:
    ShellContext s;
    // Api is built from s.ctx, and members are initialised in declaration order, so s must stay
    // declared above api.
    Api api{s.ctx};
    Page page;
    std::shared_ptr<platform::FakeWindow> window;

    void SetUp() override {
        // The window gets the Api's bridge, so call_from_page inside a hook reaches the real
        // force_close_app and quit_app.
        window = s.open_window(&api.bridge());
        // The answer is installed after the window is open and before any test runs, so every
        // evaluated script in these tests goes through page.
        window->set_script_answer(page.answer());
    }
    std::vector<std::string> scripts() const { return window->evaluated_scripts(); }
};

TEST_F(ClosingTest, UserCloseIsRefusedAndThePageIsAskedAfterFiftyMilliseconds) {
    // user_close returns false, which means the close was refused and the window stays open; the
    // handler only starts a timer.
    EXPECT_FALSE(window->user_close());
    EXPECT_TRUE(window->is_open());
    EXPECT_TRUE(scripts().empty());  // the handler itself never evaluates script
    // Exactly one timer is started by a single close, and its delay is 0.05 s.
    ASSERT_EQ(s.timers.started().size(), 1u);
    EXPECT_DOUBLE_EQ(s.timers.started()[0].delay, 0.05);

    // fire returns how many pending timers of that name ran; firing it makes the shell probe with
    // typeof and then call the hook, in that order.
    EXPECT_EQ(s.timers.fire("ask-frontend"), 1);
    EXPECT_EQ(scripts(), (std::vector<std::string>{HOOK_TYPEOF_SCRIPT, HOOK_CALL_SCRIPT}));
    EXPECT_TRUE(window->is_open());  // asking is not agreeing
    EXPECT_FALSE(s.ctx.allow_app_close);

    // Every further close asks again.
    EXPECT_FALSE(window->user_close());
    // A second close while the page has not agreed queues one more ask and leaves the window open.
    EXPECT_EQ(s.timers.pending("ask-frontend"), 1);
}

TEST_F(ClosingTest, ForceCloseAppDestroysAfterEightyMilliseconds) {
    // The hook answers the way a real page agrees: from inside the ask, it calls force_close_app
    // back over the bridge, which replies {"ok": true}.
    page.hook = [this] {
        const auto reply = window->call_from_page("force_close_app", {});
        EXPECT_TRUE(reply.ok);
        EXPECT_EQ(reply.value, (Json{{"ok", true}}));
        return Json(nullptr);
    };
    window->user_close();
    s.timers.fire("ask-frontend");
    EXPECT_TRUE(s.ctx.allow_app_close);
    // Agreeing sets allow_app_close, but the window is not destroyed within the bridge call;
    // instead a close-window timer of 0.08 s is queued.
    EXPECT_TRUE(window->is_open());  // not from the bridge call's own thread
    ASSERT_EQ(s.timers.pending("close-window"), 1);
    EXPECT_DOUBLE_EQ(s.timers.started().back().delay, 0.08);
    s.timers.fire("close-window");
    EXPECT_FALSE(window->is_open());
    // After that timer fires, the host no longer holds the window at all, not just a hidden one.
    EXPECT_TRUE(s.host.windows().empty());
}

TEST_F(ClosingTest, ForceCloseAppTwiceClosesOnceWithoutErrors) {
    window->call_from_page("force_close_app", {});
    window->call_from_page("force_close_app", {});
    // Each call queues its own close-window timer, and both run; the second finds the window
    // already gone and must neither fail nor throw.
    EXPECT_EQ(s.timers.fire("close-window"), 2);
    EXPECT_FALSE(window->is_open());
}

// A hook that throws (standing for a rejected promise) and one that reports its own cancellation
// both count as a refusal: the window stays open and allow_app_close stays false.
TEST_F(ClosingTest, WhateverTheHookDoesLeavesTheWindowOpen) {
    const std::vector<std::function<Json()>> hooks = {
        []() -> Json {
            throw JsError("TypeError", "batch table is broken");
        },  // throw or rejection
        []() -> Json {
            return Json{{"cancelled", true}};
        },  // its own dialog said no
    };
    // The same window is used for every hook, so each round also checks that an earlier refusal
    // does not block a later ask.
    for (const auto& hook : hooks) {
        page.hook = hook;
        EXPECT_FALSE(window->user_close());
        s.timers.fire("ask-frontend");
        EXPECT_TRUE(window->is_open());
        EXPECT_FALSE(s.ctx.allow_app_close);
    }
}

TEST_F(ClosingTest, APageWithoutTheHookIsClosedByTheAsk) {
    page.has_hook = false;
    EXPECT_FALSE(window->user_close());
    EXPECT_TRUE(window->is_open());
    s.timers.fire("ask-frontend");
    // Without the hook, only the typeof probe runs; the ask itself sets allow_app_close and closes
    // the window, with no close-window timer fired.
    EXPECT_EQ(scripts(), (std::vector<std::string>{HOOK_TYPEOF_SCRIPT}));
    EXPECT_TRUE(s.ctx.allow_app_close);
    EXPECT_FALSE(window->is_open());
}

TEST_F(ClosingTest, APageThatCannotAnswerIsClosedByTheAsk) {
    // With an unloaded page, the typeof probe throws, and the ask treats this like a page without
    // the hook: the window closes.
    page.loaded = false;
    window->user_close();
    s.timers.fire("ask-frontend");
    EXPECT_FALSE(window->is_open());
}

TEST_F(ClosingTest, QuitAppWithTheHookCallsItAndWaitsForThePage) {
    // With the hook present, quit_app answers true at once, evaluates the typeof probe and the
    // quit script, and queues no timer. Whether to close is left to the page, through
    // force_close_app.
    const auto reply = window->call_from_page("quit_app", {});
    EXPECT_EQ(reply.value, Json(true));
    EXPECT_EQ(scripts(), (std::vector<std::string>{HOOK_TYPEOF_SCRIPT, HOOK_QUIT_SCRIPT}));
    EXPECT_EQ(s.timers.pending(), 0);
    EXPECT_FALSE(s.ctx.allow_app_close);
    EXPECT_TRUE(window->is_open());
}

// Whenever the page cannot agree (no hook, not loaded, or a throwing hook), quit_app itself sets
// allow_app_close and queues one close of 0.3 s.
TEST_F(ClosingTest, QuitAppClosesAfterThreeTenthsWhenThePageCannotAgree) {
    struct Case {
        const char* what;
        std::function<void(Page&)> page;
    };
    const Case cases[] = {
        {"no hook", [](Page& p) { p.has_hook = false; }},
        {"page not loaded", [](Page& p) { p.loaded = false; }},
        {"hook throws", [](Page& p) { p.hook = []() -> Json { throw JsError("Error", "x"); }; }},
    };
    for (const auto& c : cases) {
        // Each case builds its own context, Api and window, so the flag and the timers from one
        // case cannot leak into the next.
        ShellContext fresh;
        Api fresh_api(fresh.ctx);
        auto w = fresh.open_window(&fresh_api.bridge());
        Page p;
        c.page(p);
        w->set_script_answer(p.answer());
        EXPECT_EQ(w->call_from_page("quit_app", {}).value, Json(true)) << c.what;
        EXPECT_TRUE(fresh.ctx.allow_app_close) << c.what;
        ASSERT_EQ(fresh.timers.started().size(), 1u) << c.what;
        EXPECT_DOUBLE_EQ(fresh.timers.started()[0].delay, 0.3) << c.what;
        EXPECT_TRUE(w->is_open()) << c.what;
        fresh.timers.fire("close-window");
        EXPECT_FALSE(w->is_open()) << c.what;
    }
}

// Without any window, every call still answers: force_close_app replies ok and sets the flag,
// quit_app returns true, and _ask_frontend queues nothing.
TEST(ClosingWithoutWindow, CallsAnswerAndDoNothing) {
    ShellContext s;
    EXPECT_EQ(force_close_app(s.ctx), (Json{{"ok", true}}));
    EXPECT_TRUE(s.ctx.allow_app_close);
    EXPECT_TRUE(quit_app(s.ctx));
    _ask_frontend(s.ctx);
    EXPECT_EQ(s.timers.pending(), 0);
}

TEST(ClosingWithoutHandler, AgreedCloseGoesThroughAtOnce) {
    ShellContext s;
    // This window is opened without a bridge. Because allow_app_close was set beforehand,
    // user_close accepts at once and no ask timer is queued.
    auto window = s.open_window();
    s.ctx.allow_app_close = true;
    EXPECT_TRUE(window->user_close());
    EXPECT_EQ(s.timers.pending(), 0);
}

// The same protocol on the program's own timers: the page's hook runs on the 0.05 s timer
// and the window goes 0.08 s after force_close_app.
TEST(ClosingOnRealTimers, CloseButtonToForceCloseApp) {
    ShellContext s;
    // Clearing the injected timers makes the shell use the core timers, so the 0.05 s ask and the
    // 0.08 s close really elapse.
    s.ctx.timers = nullptr;  // core timers
    Api api(s.ctx);
    auto window = s.open_window(&api.bridge());
    // asked is atomic because it is written from the timer-driven script answer and read by the
    // test after waiting.
    std::atomic<bool> asked{false};
    window->set_script_answer([&](const std::string& script) -> Json {
        if (script == HOOK_TYPEOF_SCRIPT) return true;
        if (script == HOOK_CALL_SCRIPT) {
            asked = true;
            window->call_from_page("force_close_app", {});
        }
        return nullptr;
    });
    EXPECT_FALSE(window->user_close());
    // This blocks until the queued foreground work (the ask, then the delayed close) has run, so
    // both checks below see its result.
    core::wait_for_foreground_work();
    EXPECT_TRUE(asked);
    EXPECT_FALSE(window->is_open());
}

}  // namespace
}  // namespace vornel::shell
