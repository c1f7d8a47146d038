// The desktop page's renders on the fake window host: how the page's answers are unpacked,
// one render at a time, the wait for the answer, values passed as JSON arguments, and the
// kept previews.
#include "render_fixture.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <thread>

namespace vornel::mobile::test {
namespace {

using namespace std::chrono_literals;

// Returns the text of a MobileError thrown by f, or "(no failure)". Any other exception passes
// through to the test, so a wrong error type is never mistaken for a message.
std::string failure_of(const std::function<void()>& f) {
    try {
        f();
    } catch (const MobileError& e) {
        return e.what();
    }
    return "(no failure)";
}

// A successful try_lock is undone at once, so the check leaves the core as it found it.
bool render_lock_free(MobileServerCore& core) {
    if (!core.render_lock.try_lock()) return false;
    core.render_lock.unlock();
    return true;
}

using Bridge = RenderTest;

TEST_F(Bridge, PageAnswersAreUnpackedIntoAMapOrTheUsersMessage) {
    const Json error_object = {{"name", "TypeError"}, {"message", "x is undefined"}, {"stack", ""}};
    struct Case {
        const char* name;
        Reply reply;
        std::string message;  // empty: the answer comes back unchanged
    };
    // The cases cover the page's possible answers: an ok map passes through unchanged, ok false or
    // an error gives the error text or a fixed fallback, and a plain value gives its text. A
    // rejection is unpacked the same way as a fulfilment, except that an Error object yields only
    // the fallback.
    const std::vector<Case> cases = {
        {"ok map without dataUrl", Reply::fulfilled(Json{{"ok", true}, {"extra", 1}}), ""},
        {"ok false", Reply::fulfilled(Json{{"ok", false}}), "渲染失败"},
        {"ok false with an error", Reply::fulfilled(Json{{"ok", false}, {"error", "字段缺失"}}),
         "字段缺失"},
        {"ok false with a false error", Reply::fulfilled(Json{{"ok", 0}, {"error", ""}}),
         "渲染失败"},
        {"error that is not text", Reply::fulfilled(Json{{"error", Json::array({1, "a"})}}),
         "[1, 'a']"},
        {"a plain text", Reply::fulfilled("纸张未设置"), "纸张未设置"},
        {"null", Reply::fulfilled(nullptr), "渲染失败"},
        {"empty text", Reply::fulfilled(""), "渲染失败"},
        {"a number", Reply::fulfilled(5), "5"},
        {"rejected with a text", Reply::rejected("页面拒绝"), "页面拒绝"},
        {"rejected with an Error", Reply::rejected(error_object), "渲染失败"},
        {"rejected with a failure answer",
         Reply::rejected(Json{{"ok", false}, {"error", "画布失败"}}), "画布失败"},
        {"rejected with an ok map", Reply::rejected(Json{{"ok", true}}), ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Every call in this case gets the same reply.
        answer_all(c.reply);
        if (c.message.empty()) {
            // Answers that pass through come back exactly as the page gave them, even when the
            // promise was rejected.
            EXPECT_EQ(core->_eval_js("remoteRender", Json::array()), c.reply.outcome.value);
        } else {
            EXPECT_EQ(failure_of([&] { core->_eval_js("remoteRender", Json::array()); }),
                      c.message);
        }
        // The lock must be free again after success and after failure alike.
        EXPECT_TRUE(render_lock_free(*core));
    }
    // Every call asked the page with the default wait.
    for (const auto& call : window->function_calls()) EXPECT_EQ(call.timeout.count(), 40.0);
}

TEST_F(Bridge, WithoutAWindowNothingIsCalledAndTheLockStaysFree) {
    // Once the window is gone, render must fail before any page function is called.
    window->destroy();
    EXPECT_EQ(failure_of([&] { core->render("t1", Json::object()); }), "桌面窗口未就绪");
    EXPECT_TRUE(render_lock_free(*core));
    EXPECT_TRUE(window->function_calls().empty());
    // A service with no window host at all answers the same.
    core = make_core();
    EXPECT_EQ(failure_of([&] { core->render("t1", Json::object()); }), "桌面窗口未就绪");
}

TEST_F(Bridge, HostFailuresPassOnAndFreeTheLock) {
    // A host exception that is not a MobileError reaches the caller unchanged, and the lock is
    // still released.
    answer([](const std::string&, const Json&) -> Reply {
        throw std::invalid_argument("the script is not valid UTF-8 text");
    });
    EXPECT_THROW(core->render("t1", Json::object()), std::invalid_argument);
    EXPECT_TRUE(render_lock_free(*core));

    // A window that went away while the call ran is no text for the phone.
    answer_all(Reply{
        platform::JsOutcome{platform::JsOutcome::Kind::failed, nullptr, "the window is closed"},
        Reply::When::now,
        {}});
    // MobileError is caught first, so only a runtime_error of another kind passes. Any other type
    // escapes and fails the test.
    try {
        core->_eval_js("remoteRender", Json::array());
        ADD_FAILURE() << "no failure";
    } catch (const MobileError& e) {
        ADD_FAILURE() << "a host failure became the phone's text " << e.what();
    } catch (const std::runtime_error&) {
    }
    EXPECT_TRUE(render_lock_free(*core));
}

TEST_F(Bridge, APageThatNeverAnswersTimesOutAndALateAnswerReachesNoOtherCall) {
    // Reply::none never answers, so the 0.1 s wait runs out.
    answer_all(Reply::none());
    EXPECT_EQ(failure_of([&] { core->_eval_js("remoteRender", Json::array(), 0.1); }),
              "渲染超时，请查看电脑端");
    EXPECT_TRUE(render_lock_free(*core));

    // The first answer comes 0.3 s late, while the second call waits for its own.
    std::atomic<int> n{0};
    // Call 1 answers at 300 ms, after its 0.1 s wait has ended. Call 2 answers at 600 ms, within
    // its 5 s wait, and must get its own answer, not the stale one from call 1.
    answer([&](const std::string&, const Json&) {
        const int i = ++n;
        return Reply::late_with(Json{{"ok", true}, {"call", i}}, i == 1 ? 300ms : 600ms);
    });
    EXPECT_EQ(failure_of([&] { core->_eval_js("remoteRender", Json::array(), 0.1); }),
              "渲染超时，请查看电脑端");
    const Json second = core->_eval_js("remoteRender", Json::array(), 5);
    // Had call 1's late answer reached this call, "call" would be 1.
    EXPECT_EQ(second["call"], 2);
}

TEST_F(Bridge, RendersFromManyThreadsRunOneAtATime) {
    // Each answer is 5 ms late, so any overlap would show as a call that started before the
    // previous one was answered.
    answer([](const std::string&, const Json&) {
        return Reply::late_with(Json{{"ok", true}, {"dataUrl", "data:,"}}, 5ms);
    });
    std::atomic<int> ok{0};
    std::vector<std::thread> threads;
    // Twenty threads call render at once; all must succeed, and the page must see exactly twenty
    // calls.
    for (int i = 0; i < 20; ++i)
        threads.emplace_back([&, i] {
            if (core->render("t" + std::to_string(i), Json::object()).ok) ++ok;
        });
    for (auto& t : threads) t.join();
    EXPECT_EQ(ok, 20);
    auto calls = window->function_calls();
    ASSERT_EQ(calls.size(), 20u);
    // After sorting by start time, each call must start no earlier than the previous one was
    // answered; that holds only if the renders ran one at a time.
    std::sort(calls.begin(), calls.end(),
              [](const auto& a, const auto& b) { return a.started < b.started; });
    for (std::size_t i = 1; i < calls.size(); ++i) {
        // answered is optional, so it is asserted present before it is dereferenced.
        ASSERT_TRUE(calls[i - 1].answered);
        EXPECT_GE(calls[i].started, *calls[i - 1].answered) << "call " << i << " overlapped";
    }
}

TEST_F(Bridge, ValuesReachThePageAsJsonArguments) {
    answer_all(Reply::fulfilled(Json{{"ok", true}}));
    // The name holds a quote, a newline and a closing script tag, any of which would break the
    // page's script if pasted in as text. The page must still receive the exact value.
    const Json data = {{"name", "张\"三\n</script>"}, {"n", 1}};
    const PrintArrayConfig config{2, 1, 60.0, 0.0};
    const RenderResult r = core->render("往生-1", data, config);
    EXPECT_TRUE(r.ok);
    // An ok map with no dataUrl leaves dataUrl null in the result.
    EXPECT_TRUE(r.dataUrl.is_null());
    // A numeric template id passes as the number 5, and a missing config becomes a JSON null third
    // argument.
    core->render(5, Json::object());
    const auto calls = window->function_calls();
    ASSERT_EQ(calls.size(), 2u);
    EXPECT_EQ(calls[0].name, "remoteRender");
    EXPECT_EQ(calls[0].args, Json::array({"往生-1", data, config.to_json()}));
    EXPECT_EQ(calls[1].args, Json::array({5, Json::object(), nullptr}));
}

TEST_F(Bridge, PreviewsKeepTheirValuesAndDropTheTenOldest) {
    save_template(Json{{"id", "t1"}, {"name", "牌位"}});
    int n = 0;
    answer([&](const std::string& name, const Json&) {
        EXPECT_EQ(name, "remotePreview");
        return Reply::fulfilled(
            Json{{"ok", true}, {"image", "data:image/png;base64,P" + std::to_string(++n)}});
    });
    std::vector<std::string> ids;
    // Each answer increments n, so preview i gets image P(i+1) and its own id.
    for (int i = 0; i < 30; ++i) {
        const Json preview = core->create_preview("t1", Json{{"i", i}});
        EXPECT_EQ(preview["image"], "data:image/png;base64,P" + std::to_string(i + 1));
        ids.push_back(preview["preview_id"]);
    }
    for (const auto& id : ids) {
        // Every id is ten lowercase hexadecimal characters.
        EXPECT_EQ(id.size(), 10u);
        EXPECT_EQ(id.find_first_not_of("0123456789abcdef"), std::string::npos);
    }
    EXPECT_EQ(core->previews.size(), 30u);
    ids.push_back(core->create_preview("t1", Json{{"i", 30}})["preview_id"]);
    EXPECT_EQ(core->previews.size(), 31u);
    ids.push_back(core->create_preview("t1", Json{{"i", 31}})["preview_id"]);
    // Creating the 32nd preview drops the ten oldest: 32 − 10 = 22. The 31st did not trigger this,
    // since the count stayed at 31.
    EXPECT_EQ(core->previews.size(), 22u);
    // ids[9], the tenth created, was the last one dropped. ids[10] is the oldest kept, and it
    // still holds its template and values.
    EXPECT_FALSE(core->find_preview(ids[9]));
    const auto kept = core->find_preview(ids[10]);
    ASSERT_TRUE(kept);
    EXPECT_EQ(kept->template_id, "t1");
    EXPECT_EQ(kept->data, Json({{"i", 10}}));
    EXPECT_EQ(kept->created.size(), 8u);  // "%H:%M:%S"

    // An answer without an image still keeps the values under a new id.
    answer_all(Reply::fulfilled(Json{{"ok", true}}));
    // An ok answer without an image gives an empty image string, but the preview is still stored.
    const Json bare = core->create_preview("t1", Json::object());
    EXPECT_EQ(bare["image"], "");
    EXPECT_TRUE(core->find_preview(bare["preview_id"]));
}

TEST_F(Bridge, APreviewOfNoTemplateOrAFailedRenderKeepsNothing) {
    save_template(Json{{"id", "t1"}, {"name", "牌位"}});
    // An unknown template fails before the page is asked anything.
    EXPECT_EQ(failure_of([&] { core->create_preview("nope", Json::object()); }), "模板不存在");
    EXPECT_TRUE(window->function_calls().empty());
    answer_all(Reply::fulfilled(Json{{"ok", false}, {"error", "页面出错"}}));
    EXPECT_EQ(failure_of([&] { core->create_preview("t1", Json::object()); }), "页面出错");
    // Neither failure stored a preview.
    EXPECT_TRUE(core->previews.empty());
}

}  // namespace
}  // namespace vornel::mobile::test
