// The scriptable window host that the shell's and the phone service's tests stand on: it
// must behave like the real host where callers rely on it (closing decisions, threads,
// error objects, the window list).
#include "platform/testing/fake_window_host.h"

#include "core/thread.h"
#include "support/thread_errors.h"

#include <gtest/gtest.h>

#include <atomic>
#include <future>
#include <thread>

namespace vornel::platform {
namespace {

using namespace std::chrono_literals;

class FakeWindowHostTest : public ::testing::Test {
  protected:
    void SetUp() override {
        // The optional "b" defaults to 10, so a page call of add with the single argument 1 gives
        // 1 + 10 = 11. A call with no arguments lacks the required "a" and comes back as a
        // TypeError object, as PageCallsGetResultsOrErrorObjects checks.
        bridge_.add("add", {req("a"), opt("b", 10)}, [](const std::vector<Json>& a) {
            return Json(a[0].get<int>() + a[1].get<int>());
        });
        bridge_.add("fail", {}, [](const std::vector<Json>&) -> Json {
            throw BridgeError("ValueError", "bad");
        });
        // Registered like any other function, yet a page call to it comes back as an
        // AttributeError object, so a leading underscore keeps a function out of the page's reach.
        bridge_.add("_internal", {}, [](const std::vector<Json>&) { return Json(1); });
    }

    // Each call adds one window to the host and returns the newest entry of created(), so tests
    // may open several windows and keep a handle to each.
    std::shared_ptr<FakeWindow> open(const std::string& title = "main") {
        WindowOptions options;
        options.title = title;
        options.url = "/app/app65.html#theme-light";
        options.bridge = &bridge_;
        host_.create_window(options);
        return host_.created().back();
    }

    FakeWindowHost host_;
    Bridge bridge_;
};

// One handler answers both the user's close and destroy(). A refusal leaves the window open and
// listed, and a destroy on a closed window asks no handler again, so the count stays at 3.
TEST_F(FakeWindowHostTest, ClosingHandlersDecideBothKindsOfClose) {
    auto window = open();
    bool allow = false;
    int asked = 0;
    window->add_closing_handler([&] {
        ++asked;
        return allow;
    });
    // user_close reports the decision: false here because the only handler refuses.
    EXPECT_FALSE(window->user_close());
    window->destroy();
    EXPECT_TRUE(window->is_open());
    EXPECT_EQ(asked, 2);
    EXPECT_EQ(host_.windows().size(), 1u);

    allow = true;
    window->destroy();
    EXPECT_FALSE(window->is_open());
    EXPECT_EQ(asked, 3);
    EXPECT_TRUE(host_.windows().empty());
    window->destroy();  // a closed window stays closed and asks nobody
    EXPECT_EQ(asked, 3);
}

// All three handlers run in order even after the first refuses and the second throws. The single
// false still cancels the close, so user_close returns false.
TEST_F(FakeWindowHostTest, EveryClosingHandlerRunsAndAnyFalseCancels) {
    // A handler's error does not cancel the close; it reaches the thread hook (the error
    // log), as a loaded handler's error does.
    test::ThreadErrors reported;
    auto window = open();
    std::vector<int> order;
    window->add_closing_handler([&] {
        order.push_back(1);
        return false;
    });
    window->add_closing_handler([&] {
        order.push_back(2);
        throw std::runtime_error("x");
        return false;
    });
    window->add_closing_handler([&] {
        order.push_back(3);
        return true;
    });
    EXPECT_FALSE(window->user_close());
    EXPECT_EQ(order, (std::vector<int>{1, 2, 3}));
    // The reported line is the "window-closing: " prefix followed by the exception's message.
    EXPECT_EQ(reported.lines(), (std::vector<std::string>{"window-closing: x"}));
}

// windows() lists the main window first and leaves out closed windows. main_window() keeps
// returning the first window even after it has closed.
TEST_F(FakeWindowHostTest, WindowListPutsTheMainWindowFirstAndDropsClosedOnes) {
    auto main = open("main");
    auto second = open("second");
    auto list = host_.windows();
    ASSERT_EQ(list.size(), 2u);
    EXPECT_EQ(list[0]->title(), "main");
    main->destroy();
    list = host_.windows();
    ASSERT_EQ(list.size(), 1u);
    EXPECT_EQ(list[0]->title(), "second");
    EXPECT_EQ(host_.main_window(), main);
}

// run() blocks until the last open window closes.
TEST_F(FakeWindowHostTest, RunReturnsWhenTheLastWindowCloses) {
    auto window = open();
    std::thread closer([&] {
        while (!host_.running()) std::this_thread::sleep_for(1ms);
        window->destroy();
    });
    host_.run();
    closer.join();
    EXPECT_FALSE(window->is_open());
}

// Each armed failure is thrown by the next matching call only, so the second open succeeds.
TEST_F(FakeWindowHostTest, StartFailuresAreThrownOnce) {
    host_.fail_create("no display");
    EXPECT_THROW(open(), WindowStartError);
    EXPECT_NO_THROW(open());
    host_.fail_run("loop failed");
    EXPECT_THROW(host_.run(), WindowStartError);
}

// The assertions follow fire_loaded directly, so fire_loaded returns only after every handler has
// run. The handlers share one thread that is not the caller's. Each error is reported with the
// "window-loaded: " prefix, and the handlers after it still run.
TEST_F(FakeWindowHostTest, LoadedHandlersRunInOrderOnOneOtherThreadPastErrors) {
    // A handler's error reaches the thread hook (the error log), as an error ending a thread does.
    test::ThreadErrors reported;
    auto window = open();
    std::vector<std::pair<int, std::thread::id>> runs;
    window->add_loaded_handler([&] {
        runs.emplace_back(1, std::this_thread::get_id());
        throw std::runtime_error("x");
    });
    window->add_loaded_handler([&] { runs.emplace_back(2, std::this_thread::get_id()); });
    window->add_loaded_handler([&] {
        runs.emplace_back(3, std::this_thread::get_id());
        throw std::runtime_error("y");
    });
    window->fire_loaded();
    ASSERT_EQ(runs.size(), 3u);
    EXPECT_EQ(runs[0].first, 1);
    EXPECT_EQ(runs[1].first, 2);
    EXPECT_EQ(runs[2].first, 3);
    EXPECT_EQ(runs[0].second, runs[1].second);
    EXPECT_EQ(runs[0].second, runs[2].second);
    EXPECT_NE(runs[0].second, std::this_thread::get_id());
    EXPECT_EQ(reported.lines(), (std::vector<std::string>{"window-loaded: x", "window-loaded: y"}));
}

// A page call yields an ok flag plus a value. On failure the value is an object with name, message
// and a string stack.
TEST_F(FakeWindowHostTest, PageCallsGetResultsOrErrorObjects) {
    auto window = open();
    EXPECT_EQ(window->call_from_page("add", {1}).value, 11);
    const auto missing = window->call_from_page("add", {});
    EXPECT_FALSE(missing.ok);
    EXPECT_EQ(missing.value["name"], "TypeError");
    const auto failed = window->call_from_page("fail", {});
    EXPECT_EQ(failed.value["name"], "ValueError");
    EXPECT_EQ(failed.value["message"], "bad");
    EXPECT_TRUE(failed.value["stack"].is_string());
    EXPECT_EQ(window->call_from_page("_internal", {}).value["name"], "AttributeError");
}

// The script answer decides each result, and every evaluated script is recorded, including one
// whose answer threw.
TEST_F(FakeWindowHostTest, ScriptsAnswerAsScriptedAndRefuseTheWindowThread) {
    auto window = open();
    window->set_script_answer([](const std::string& script) -> Json {
        if (script == "boom") throw JsError("TypeError", "boom");
        return Json{{"got", script}};
    });
    EXPECT_EQ(window->evaluate_js("x"), (Json{{"got", "x"}}));
    EXPECT_THROW(window->evaluate_js("boom"), JsError);
    EXPECT_EQ(window->evaluated_scripts(), (std::vector<std::string>{"x", "boom"}));

    // A closing handler that evaluated script would deadlock the real host.
    bool refused = false;
    // Evaluating script from inside a closing handler throws WrongThreadError rather than
    // answering, matching the deadlock noted above.
    window->add_closing_handler([&] {
        try {
            window->evaluate_js("x");
        } catch (const WrongThreadError&) {
            refused = true;
        }
        return false;
    });
    window->user_close();
    EXPECT_TRUE(refused);
}

// The callback form answers exactly once with a kind: fulfilled, rejected, timed_out or failed.
TEST_F(FakeWindowHostTest, CallbackEvaluationDeliversOnceWithTimeOut) {
    auto window = open();
    std::promise<void> release;
    auto released = release.get_future().share();
    // "hang" blocks its answer until release is set, so a 0.05 second timeout elapses first and
    // yields timed_out.
    window->set_script_answer([released](const std::string& script) -> Json {
        if (script == "hang") released.wait();
        if (script == "reject") throw JsError("Error", "no");
        return 5;
    });
    // The promise sits in a shared_ptr because the callback is copied into the window. A second
    // delivery would make set_value throw, so the single get also checks that each call answers
    // once.
    auto evaluate = [&](const std::string& script, double timeout) {
        auto got = std::make_shared<std::promise<JsOutcome>>();
        auto future = got->get_future();
        window->evaluate_js(
            script, [got](JsOutcome o) { got->set_value(std::move(o)); }, core::Seconds(timeout));
        return future.get();
    };
    const auto ok = evaluate("value", 5);
    EXPECT_EQ(ok.kind, JsOutcome::Kind::fulfilled);
    EXPECT_EQ(ok.value, 5);
    const auto rejected = evaluate("reject", 5);
    EXPECT_EQ(rejected.kind, JsOutcome::Kind::rejected);
    EXPECT_EQ(rejected.value["message"], "no");
    EXPECT_EQ(evaluate("hang", 0.05).kind, JsOutcome::Kind::timed_out);
    // Frees the answer still blocked on "hang" after its timeout was reported.
    release.set_value();

    // A closed window still answers once, as failed, instead of throwing at the caller.
    window->destroy();
    // After destroy the callback form delivers failed, where the blocking form throws WindowError
    // (see the last test).
    EXPECT_EQ(evaluate("value", 5).kind, JsOutcome::Kind::failed);
}

// Answers are queued per window, and each dialog call is recorded with its options.
TEST_F(FakeWindowHostTest, FileDialogAndMessageBoxesAreScripted) {
    auto window = open();
    window->push_file_dialog_answer(std::vector<std::string>{"/a.png", "/b.jpg"});
    EXPECT_EQ(
        window->open_file_dialog(true, {"Image Files (*.png)"}),
        std::optional<std::vector<std::string>>(std::vector<std::string>{"/a.png", "/b.jpg"}));
    // With no answer queued, the dialog behaves as cancelled and returns nullopt.
    EXPECT_EQ(window->open_file_dialog(false, {}), std::nullopt);  // nothing queued: cancelled
    const auto requests = window->file_dialog_requests();
    ASSERT_EQ(requests.size(), 2u);
    EXPECT_TRUE(requests[0].allow_multiple);
    EXPECT_EQ(requests[0].filters, std::vector<std::string>{"Image Files (*.png)"});

    // message_box returns the shown flag, which starts true and is changed by
    // set_message_box_shown. Every box is recorded either way.
    EXPECT_TRUE(host_.message_box("Vornel Suite", "text", MessageIcon::error));
    host_.set_message_box_shown(false);
    EXPECT_FALSE(host_.message_box("Vornel Suite", "again", MessageIcon::info));
    ASSERT_EQ(host_.message_boxes().size(), 2u);
    EXPECT_EQ(host_.message_boxes()[1].text, "again");
}

// title_history starts with the opening title and adds each new one.
TEST_F(FakeWindowHostTest, TitleMaximizeAndShowAreRecordedWhileOpen) {
    auto window = open("first");
    window->set_title("second");
    window->maximize();
    window->show();
    EXPECT_EQ(window->title(), "second");
    EXPECT_EQ(window->title_history(), (std::vector<std::string>{"first", "second"}));
    EXPECT_EQ(window->maximize_count(), 1);
    EXPECT_EQ(window->show_count(), 1);
    window->destroy();
    // Once the window is closed, set_title is ignored and the title stays "second".
    window->set_title("third");
    EXPECT_EQ(window->title(), "second");
    EXPECT_THROW(window->evaluate_js("x"), WindowError);
}

}  // namespace
}  // namespace vornel::platform
