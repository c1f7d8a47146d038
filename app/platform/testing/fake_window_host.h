// A scriptable window host for unit tests: no display, no page. Tests decide what scripts
// answer, play the user (close button, file dialog) and the page (bridge calls, load), and
// read back what the program did (titles, maximize/show, evaluated scripts, message boxes).
//
// Threads: the fake has no loop of its own. Closing handlers run on the thread that asks
// for the close (user_close() or destroy()); that thread counts as the window's thread while
// they run, as does the thread inside run(), so evaluate_js from a closing handler throws
// WrongThreadError as it would on the real host. Loaded handlers and bridge calls run on new
// threads as on the real host.
#pragma once

#include "platform/bridge.h"
#include "platform/testing/fake_clipboard.h"
#include "platform/window_host.h"

#include <chrono>
#include <condition_variable>
#include <deque>
#include <future>
#include <mutex>

namespace vornel::platform {

class FakeWindowHost;

class FakeWindow final : public Window, public std::enable_shared_from_this<FakeWindow> {
  public:
    // Answers a script: return the value, or throw JsError to play a throwing script.
    using ScriptAnswer = std::function<Json(const std::string& script)>;

    FakeWindow(FakeWindowHost& host, WindowOptions options);

    void add_closing_handler(std::function<bool()> handler) override;
    void add_loaded_handler(std::function<void()> handler) override;
    Json evaluate_js(const std::string& script) override;
    void evaluate_js(const std::string& script, std::function<void(JsOutcome)> callback,
                     core::Seconds timeout) override;
    void call_js_function(const std::string& name, const Json& args,
                          std::function<void(JsOutcome)> callback, core::Seconds timeout) override;
    void set_title(const std::string& title) override;
    std::string title() const override;
    void destroy() override;
    void maximize() override;
    void show() override;
    bool is_open() const override;
    std::optional<std::vector<std::string>> open_file_dialog(
        bool allow_multiple, const std::vector<std::string>& filters,
        const std::string& directory = {}) override;

    // --- the test's side ---
    const WindowOptions& options() const { return options_; }
    // Scripts answer null unless set. The async form calls it on its own thread; an answer
    // that blocks longer than the time-out is reported as timed out.
    void set_script_answer(ScriptAnswer answer);
    std::vector<std::string> evaluated_scripts() const;

    // The page's answer to call_js_function, chosen when the call starts.
    struct FunctionReply {
        enum class When {
            now,    // the callback runs at once (on a thread of its own) with outcome
            never,  // the page never settles: the callback runs with timed_out after the time-out
            late,   // the callback runs with outcome after delay, whatever the time-out (an
                    // answer that arrives after the caller stopped waiting)
        };
        JsOutcome outcome;
        When when = When::now;
        core::Seconds delay{0};

        static FunctionReply fulfilled(Json value);
        static FunctionReply rejected(Json value);
        static FunctionReply none();
        static FunctionReply late_with(Json value, core::Seconds delay);
    };
    // Called on the calling thread when a call starts; an error it throws is the host's
    // error in starting the call. Without one, every function fulfils with null.
    using FunctionAnswer = std::function<FunctionReply(const std::string& name, const Json& args)>;
    void set_function_answer(FunctionAnswer answer);
    struct FunctionCall {
        std::string name;
        Json args;
        core::Seconds timeout{0};
        std::chrono::steady_clock::time_point started;
        std::optional<std::chrono::steady_clock::time_point> answered;  // when the callback ran
    };
    std::vector<FunctionCall> function_calls() const;

    // The user's close button: runs the closing handlers here; true when the window closed.
    bool user_close();
    // The page finished loading: runs the loaded handlers as the real host does (one new
    // thread, in order, errors caught); returns when they have all run.
    void fire_loaded();
    // The page calls window.pywebview.api.<name>(...args): runs the bridge call on a worker
    // thread, as the real host does, and waits for its reply. A result given as JSON text is
    // also read back into value, as the page would read it.
    PageReply call_from_page(const std::string& name, const std::vector<Json>& args);

    // The file dialog's answers, taken in order; without one queued the dialog is cancelled.
    void push_file_dialog_answer(std::optional<std::vector<std::string>> paths);
    struct FileDialogRequest {
        bool allow_multiple;
        std::vector<std::string> filters;
        std::string directory;
    };
    std::vector<FileDialogRequest> file_dialog_requests() const;

    int maximize_count() const;
    int show_count() const;
    std::vector<std::string> title_history() const;  // every title set, the creation title first

  private:
    bool close_through_handlers();

    FakeWindowHost& host_;
    WindowOptions options_;
    mutable std::mutex mutex_;
    std::vector<std::function<bool()>> closing_handlers_;
    std::vector<std::function<void()>> loaded_handlers_;
    ScriptAnswer script_answer_;
    FunctionAnswer function_answer_;
    std::vector<FunctionCall> function_calls_;
    std::vector<std::string> scripts_;
    std::vector<std::string> titles_;
    std::deque<std::optional<std::vector<std::string>>> dialog_answers_;
    std::vector<FileDialogRequest> dialog_requests_;
    int maximize_count_ = 0;
    int show_count_ = 0;
    bool open_ = true;
};

class FakeWindowHost final : public WindowHost {
  public:
    std::shared_ptr<Window> create_window(const WindowOptions& options) override;
    std::vector<std::shared_ptr<Window>> windows() const override;
    // Blocks until every window has been closed (destroy() or user_close() from another
    // thread); returns at once when there is none.
    void run() override;
    bool message_box(const std::string& caption, const std::string& text,
                     MessageIcon icon) override;
    Clipboard& clipboard() override { return clipboard_; }

    // --- the test's side ---
    // The host's clipboard, scripted by the test.
    FakeClipboard& fake_clipboard() { return clipboard_; }
    // Makes the next create_window (or run) throw WindowStartError with this message.
    void fail_create(std::string message);
    void fail_run(std::string message);
    // The message box's answer: true (shown) by default, false to play "no display".
    void set_message_box_shown(bool shown);
    struct MessageBoxCall {
        std::string caption;
        std::string text;
        MessageIcon icon;
    };
    std::vector<MessageBoxCall> message_boxes() const;
    // The windows made so far, closed ones included, as fakes.
    std::vector<std::shared_ptr<FakeWindow>> created() const;
    std::shared_ptr<FakeWindow> main_window() const;  // the first created, or null
    bool running() const;
    // Waits (really) until run() has been entered, now or earlier; false after the time-out.
    bool wait_run_entered(double seconds = 5) const;

    // Used by FakeWindow.
    void window_closed();
    bool on_window_thread() const;
    struct WindowThreadScope {
        explicit WindowThreadScope(const FakeWindowHost& host);
        ~WindowThreadScope();
        bool previous;
    };

  private:
    mutable std::mutex mutex_;
    mutable std::condition_variable closed_cv_;
    std::vector<std::shared_ptr<FakeWindow>> windows_;
    std::optional<std::string> create_error_;
    std::optional<std::string> run_error_;
    bool message_box_shown_ = true;
    std::vector<MessageBoxCall> message_boxes_;
    bool running_ = false;
    bool run_entered_ = false;
    FakeClipboard clipboard_;
};

}  // namespace vornel::platform
