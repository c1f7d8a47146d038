/*
 * Implements fake windows that record what the program asks of them and play the page's answers,
 * and a fake host that creates and tracks those windows. Each FakeWindow keeps its state under its
 * own mutex and copies out handlers and answers before calling them, so none of them runs with the
 * lock held. Both asynchronous script calls hand their outcome to the callback on a newly started
 * thread. Closing runs the closing handlers with the calling thread marked as the window's thread
 * through a thread-local flag, then tells the host, whose run() waits on a condition variable
 * until no window is open.
 */
#include "platform/testing/fake_window_host.h"

#include "core/thread.h"
#include "platform/window/window_events.h"

#include <chrono>
#include <thread>

namespace vornel::platform {

namespace {

// True on a thread that plays the window's thread (inside run() or a closing handler).
thread_local bool on_fake_window_thread = false;

// Sorts how an answer ends: a returned value is fulfilled, a JsError becomes a rejection whose
// value is a name/message/stack object, and any other std::exception is a failure carrying its
// what() text.
JsOutcome outcome_of(const std::function<Json()>& answer) {
    try {
        return JsOutcome{JsOutcome::Kind::fulfilled, answer(), {}};
    } catch (const JsError& e) {
        return JsOutcome{JsOutcome::Kind::rejected,
                         Json{{"name", e.name}, {"message", e.what()}, {"stack", ""}}, e.what()};
    } catch (const std::exception& e) {
        return JsOutcome{JsOutcome::Kind::failed, nullptr, e.what()};
    }
}

}  // namespace

// --- FakeWindow

FakeWindow::FakeWindow(FakeWindowHost& host, WindowOptions options)
    : host_(host), options_(std::move(options)), titles_{options_.title} {}

void FakeWindow::add_closing_handler(std::function<bool()> handler) {
    std::lock_guard lock(mutex_);
    closing_handlers_.push_back(std::move(handler));
}

void FakeWindow::add_loaded_handler(std::function<void()> handler) {
    std::lock_guard lock(mutex_);
    loaded_handlers_.push_back(std::move(handler));
}

Json FakeWindow::evaluate_js(const std::string& script) {
    // The blocking form would wait on the thread it is running on, so from inside run() or a
    // closing handler it throws instead.
    if (host_.on_window_thread()) {
        throw WrongThreadError("evaluate_js waits for the window's thread and cannot run on it");
    }
    ScriptAnswer answer;
    {
        std::lock_guard lock(mutex_);
        if (!open_) throw WindowError("the window is closed");
        scripts_.push_back(script);
        // The answer is copied under the lock and called after it is released, so an answer may
        // call back into this window without blocking on the mutex.
        answer = script_answer_;
    }
    return answer ? answer(script) : Json(nullptr);
}

void FakeWindow::evaluate_js(const std::string& script, std::function<void(JsOutcome)> callback,
                             core::Seconds timeout) {
    ScriptAnswer answer;
    bool open;
    {
        std::lock_guard lock(mutex_);
        open = open_;
        // A script sent to a closed window is not recorded in evaluated_scripts().
        if (open) scripts_.push_back(script);
        answer = script_answer_;
    }
    if (!open) {
        // As on the real host, a closed window still gives its one outcome, on its own thread.
        core::start_thread("fake-eval-callback", [callback = std::move(callback)] {
            callback(JsOutcome{JsOutcome::Kind::failed, nullptr, "the window is closed"});
        });
        return;
    }
    // The answer runs on a thread of its own; the callback's thread waits for it at most
    // the time-out, as the real host's timer does.
    auto result = std::make_shared<std::promise<JsOutcome>>();
    auto future = result->get_future().share();
    core::start_thread("fake-eval", [answer, script, result] {
        result->set_value(outcome_of([&] { return answer ? answer(script) : Json(nullptr); }));
    });
    core::start_thread("fake-eval-callback", [future, callback = std::move(callback), timeout] {
        // When the answer takes longer than the time-out, the callback gets timed_out while the
        // answer thread keeps running and its value is dropped.
        if (future.wait_for(timeout) != std::future_status::ready) {
            callback(JsOutcome{JsOutcome::Kind::timed_out, nullptr, "script evaluation timed out"});
            return;
        }
        callback(future.get());
    });
}

FakeWindow::FunctionReply FakeWindow::FunctionReply::fulfilled(Json value) {
    return FunctionReply{
        JsOutcome{JsOutcome::Kind::fulfilled, std::move(value), {}}, When::now, {}};
}

FakeWindow::FunctionReply FakeWindow::FunctionReply::rejected(Json value) {
    return FunctionReply{
        JsOutcome{JsOutcome::Kind::rejected, std::move(value), "rejected"}, When::now, {}};
}

FakeWindow::FunctionReply FakeWindow::FunctionReply::none() {
    return FunctionReply{JsOutcome{}, When::never, {}};
}

FakeWindow::FunctionReply FakeWindow::FunctionReply::late_with(Json value, core::Seconds delay) {
    return FunctionReply{JsOutcome{JsOutcome::Kind::fulfilled, std::move(value), {}}, When::late,
                         delay};
}

void FakeWindow::call_js_function(const std::string& name, const Json& args,
                                  std::function<void(JsOutcome)> callback, core::Seconds timeout) {
    FunctionAnswer answer;
    bool open;
    std::size_t index = 0;
    {
        std::lock_guard lock(mutex_);
        open = open_;
        answer = function_answer_;
        // Calls to a closed window are recorded too; the index lets deliver stamp the answered
        // time on this entry, and it stays valid because function_calls_ is only appended to.
        index = function_calls_.size();
        function_calls_.push_back(
            FunctionCall{name, args, timeout, std::chrono::steady_clock::now(), std::nullopt});
    }
    // Needs the window to be owned by a shared_ptr, as create_window makes it; the captured self
    // keeps the window alive until the callback thread ends.
    auto self = shared_from_this();
    auto deliver = [self, index, callback = std::move(callback)](JsOutcome outcome) {
        {
            std::lock_guard lock(self->mutex_);
            self->function_calls_[index].answered = std::chrono::steady_clock::now();
        }
        callback(std::move(outcome));
    };
    if (!open) {
        core::start_thread("fake-call-callback", [deliver] {
            deliver(JsOutcome{JsOutcome::Kind::failed, nullptr, "the window is closed"});
        });
        return;
    }
    // The answer is chosen here, so that a test's answer may throw as a host that cannot
    // start the call does.
    FunctionReply reply = answer ? answer(name, args) : FunctionReply::fulfilled(nullptr);
    core::start_thread("fake-call-callback", [deliver, reply = std::move(reply), timeout] {
        switch (reply.when) {
            case FunctionReply::When::now:
                deliver(reply.outcome);
                return;
            case FunctionReply::When::never:
                // For never, the callback runs after the full time-out, so answered lands about
                // started plus timeout.
                std::this_thread::sleep_for(timeout);
                deliver(
                    JsOutcome{JsOutcome::Kind::timed_out, nullptr, "script evaluation timed out"});
                return;
            case FunctionReply::When::late:
                // For late the time-out is ignored: with a 1 s time-out and a 3 s delay, the
                // fulfilled outcome arrives after 3 s.
                std::this_thread::sleep_for(reply.delay);
                deliver(reply.outcome);
                return;
        }
    });
}

void FakeWindow::set_function_answer(FunctionAnswer answer) {
    std::lock_guard lock(mutex_);
    function_answer_ = std::move(answer);
}

std::vector<FakeWindow::FunctionCall> FakeWindow::function_calls() const {
    std::lock_guard lock(mutex_);
    return function_calls_;
}

void FakeWindow::set_title(const std::string& title) {
    std::lock_guard lock(mutex_);
    // Titles set on a closed window are dropped; titles_ starts with the creation title, so
    // title() always has a last entry.
    if (open_) titles_.push_back(title);
}

std::string FakeWindow::title() const {
    std::lock_guard lock(mutex_);
    return titles_.back();
}

void FakeWindow::destroy() {
    close_through_handlers();
}

void FakeWindow::maximize() {
    std::lock_guard lock(mutex_);
    if (open_) ++maximize_count_;
}

void FakeWindow::show() {
    std::lock_guard lock(mutex_);
    if (open_) ++show_count_;
}

bool FakeWindow::is_open() const {
    std::lock_guard lock(mutex_);
    return open_;
}

std::optional<std::vector<std::string>> FakeWindow::open_file_dialog(
    bool allow_multiple, const std::vector<std::string>& filters, const std::string& directory) {
    std::lock_guard lock(mutex_);
    if (!open_) throw WindowError("the window is closed");
    dialog_requests_.push_back(FileDialogRequest{allow_multiple, filters, directory});
    // The request is recorded even when the dialog is cancelled; an empty queue and a queued
    // nullopt both return nullopt, and only the latter uses up a queued answer.
    if (dialog_answers_.empty()) return std::nullopt;
    const bool chosen = dialog_answers_.front().has_value();
    std::vector<std::string> paths;
    if (chosen) paths = std::move(*dialog_answers_.front());
    dialog_answers_.pop_front();
    if (!chosen) return std::nullopt;
    return paths;
}

void FakeWindow::set_script_answer(ScriptAnswer answer) {
    std::lock_guard lock(mutex_);
    script_answer_ = std::move(answer);
}

std::vector<std::string> FakeWindow::evaluated_scripts() const {
    std::lock_guard lock(mutex_);
    return scripts_;
}

bool FakeWindow::user_close() {
    return close_through_handlers();
}

bool FakeWindow::close_through_handlers() {
    std::vector<std::function<bool()>> handlers;
    {
        std::lock_guard lock(mutex_);
        // Closing a window that is already closed reports true without running any handler.
        if (!open_) return true;
        handlers = closing_handlers_;
    }
    bool allowed;
    {
        // While the handlers run, this thread counts as the window's thread, so evaluate_js from a
        // handler throws WrongThreadError.
        FakeWindowHost::WindowThreadScope scope(host_);
        allowed = detail::run_closing_handlers(handlers);
    }
    if (!allowed) return false;
    {
        std::lock_guard lock(mutex_);
        // Another thread may have closed the window while the handlers ran; in that case the host
        // is not told a second time.
        if (!open_) return true;
        open_ = false;
    }
    // Wakes run() so it checks again whether any window is still open.
    host_.window_closed();
    return true;
}

void FakeWindow::fire_loaded() {
    std::vector<std::function<void()>> handlers;
    {
        std::lock_guard lock(mutex_);
        handlers = loaded_handlers_;
    }
    std::promise<void> done;
    // done lives on this stack; waiting on its future keeps it alive until the completion callback
    // has set it.
    detail::start_loaded_handlers(std::move(handlers), [&done] { done.set_value(); });
    done.get_future().wait();
}

PageReply FakeWindow::call_from_page(const std::string& name, const std::vector<Json>& args) {
    if (options_.bridge == nullptr) {
        return PageReply{false, Json{{"name", "TypeError"},
                                     {"message", "window.pywebview is undefined"},
                                     {"stack", ""}}};
    }
    std::promise<PageReply> reply;
    Bridge* bridge = options_.bridge;
    // The worker refers to reply, name and args on this stack; the get() below waits for its
    // set_value.
    core::start_thread("bridge-" + name, [&reply, bridge, &name, &args] {
        reply.set_value(bridge->reply_to_page(name, args));
    });
    // A page reads a result given as text as the value it writes.
    PageReply answer = reply.get_future().get();
    // A reply given as text is parsed into value, as the page would read it.
    if (answer.text) answer.value = core::loads(*answer.text);
    return answer;
}

void FakeWindow::push_file_dialog_answer(std::optional<std::vector<std::string>> paths) {
    std::lock_guard lock(mutex_);
    dialog_answers_.push_back(std::move(paths));
}

std::vector<FakeWindow::FileDialogRequest> FakeWindow::file_dialog_requests() const {
    std::lock_guard lock(mutex_);
    return dialog_requests_;
}

int FakeWindow::maximize_count() const {
    std::lock_guard lock(mutex_);
    return maximize_count_;
}

int FakeWindow::show_count() const {
    std::lock_guard lock(mutex_);
    return show_count_;
}

std::vector<std::string> FakeWindow::title_history() const {
    std::lock_guard lock(mutex_);
    return titles_;
}

// --- FakeWindowHost

std::shared_ptr<Window> FakeWindowHost::create_window(const WindowOptions& options) {
    std::lock_guard lock(mutex_);
    // A scripted failure is used once: its message is moved out and cleared, so the next
    // create_window succeeds; no window is recorded for the failed call.
    if (create_error_) {
        auto message = std::move(*create_error_);
        create_error_.reset();
        throw WindowStartError(message);
    }
    auto window = std::make_shared<FakeWindow>(*this, options);
    windows_.push_back(window);
    return window;
}

std::vector<std::shared_ptr<Window>> FakeWindowHost::windows() const {
    std::lock_guard lock(mutex_);
    // Only open windows are listed here, while created() returns every window, closed ones
    // included.
    std::vector<std::shared_ptr<Window>> open;
    for (const auto& w : windows_) {
        if (w->is_open()) open.push_back(w);
    }
    return open;
}

void FakeWindowHost::run() {
    std::unique_lock lock(mutex_);
    if (run_error_) {
        auto message = std::move(*run_error_);
        run_error_.reset();
        throw WindowStartError(message);
    }
    // run_error_ is consumed once in the same way as create_error_, and run() then returns without
    // waiting.
    running_ = true;
    run_entered_ = true;
    closed_cv_.notify_all();  // wakes wait_run_entered; run() itself waits for the windows
    const bool was_window_thread = on_fake_window_thread;
    on_fake_window_thread = true;
    // With no window the predicate holds at once. The wait releases the mutex, so windows can be
    // created or closed meanwhile, and windows created after run() started are waited for too.
    closed_cv_.wait(lock, [this] {
        for (const auto& w : windows_) {
            if (w->is_open()) return false;
        }
        return true;
    });
    on_fake_window_thread = was_window_thread;
    running_ = false;
}

bool FakeWindowHost::message_box(const std::string& caption, const std::string& text,
                                 MessageIcon icon) {
    std::lock_guard lock(mutex_);
    message_boxes_.push_back(MessageBoxCall{caption, text, icon});
    // The call is recorded even when the box reports that it was not shown.
    return message_box_shown_;
}

void FakeWindowHost::fail_create(std::string message) {
    std::lock_guard lock(mutex_);
    create_error_ = std::move(message);
}

void FakeWindowHost::fail_run(std::string message) {
    std::lock_guard lock(mutex_);
    run_error_ = std::move(message);
}

void FakeWindowHost::set_message_box_shown(bool shown) {
    std::lock_guard lock(mutex_);
    message_box_shown_ = shown;
}

std::vector<FakeWindowHost::MessageBoxCall> FakeWindowHost::message_boxes() const {
    std::lock_guard lock(mutex_);
    return message_boxes_;
}

std::vector<std::shared_ptr<FakeWindow>> FakeWindowHost::created() const {
    std::lock_guard lock(mutex_);
    return windows_;
}

std::shared_ptr<FakeWindow> FakeWindowHost::main_window() const {
    std::lock_guard lock(mutex_);
    return windows_.empty() ? nullptr : windows_.front();
}

bool FakeWindowHost::running() const {
    std::lock_guard lock(mutex_);
    return running_;
}

bool FakeWindowHost::wait_run_entered(double seconds) const {
    std::unique_lock lock(mutex_);
    // run_entered_ is never reset, so once run() has been entered this returns true at once, even
    // after run() has returned.
    return closed_cv_.wait_for(lock, std::chrono::duration<double>(seconds),
                               [this] { return run_entered_; });
}

void FakeWindowHost::window_closed() {
    std::lock_guard lock(mutex_);
    // Taking the lock before notifying keeps the notification from falling between run()'s
    // predicate check and its wait.
    closed_cv_.notify_all();
}

bool FakeWindowHost::on_window_thread() const {
    return on_fake_window_thread;
}

// The host argument is not used; the scope only saves and sets this thread's flag.
FakeWindowHost::WindowThreadScope::WindowThreadScope(const FakeWindowHost&)
    : previous(on_fake_window_thread) {
    on_fake_window_thread = true;
}

FakeWindowHost::WindowThreadScope::~WindowThreadScope() {
    on_fake_window_thread = previous;
}

}  // namespace vornel::platform
