// The web-view window host: the program's window that shows the user-interface page and
// exposes the bridge object to it.
//
// A WindowHost makes windows (the program makes exactly one) and runs their loop on the
// main thread. A Window is one window: its closing and loaded events, script evaluation in
// its page, title, destroy, maximize and show, and the file-open dialog shown over it.
//
// Threads. The "window's thread" is the main thread that runs WindowHost::run(). Closing
// handlers run there; evaluate_js waits for that thread, so it is made only from other
// threads (a call from the window's thread throws WrongThreadError instead of deadlocking).
// Every other operation may be called from any thread.
//
// The page reaches the bridge as window.pywebview.api.<name>(...args), which returns a
// Promise; the event "pywebviewready" fires on window once that object exists (after every
// load). Each call runs on its own worker thread with its positional JSON arguments; the
// result goes back as JSON, and an escaping error rejects the Promise with
// {name, message, stack}. Names beginning with "_" are never published.
//
// make_gtk_window_host() gives the real host (WebKitGTK); FakeWindowHost
// (platform/testing/fake_window_host.h) is the scriptable one for unit tests.
#pragma once

#include "core/clock.h"
#include "core/json.h"

#include <functional>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

namespace vornel::platform {

class Bridge;
class Clipboard;
using core::Json;

// The window system or the web view cannot start (no display, WebKit missing, GTK fails to
// initialise). Raised by create_window or run; the start-up catches it as its failure path.
struct WindowStartError : std::runtime_error {
    using std::runtime_error::runtime_error;
};

// An operation on a window that is gone (destroyed, or closed while the call waited), or a
// page that did not finish loading in time for a script evaluation.
struct WindowError : std::runtime_error {
    using std::runtime_error::runtime_error;
};

// The evaluated script threw (or its Promise rejected). name is the error's class name
// ("TypeError", ...) when known, else "Error"; what() is the page's message.
struct JsError : std::runtime_error {
    JsError(std::string name, const std::string& message)
        : std::runtime_error(message), name(std::move(name)) {}
    std::string name;
};

// A programming error: an operation that waits for the window's thread was called on it.
struct WrongThreadError : std::logic_error {
    using std::logic_error::logic_error;
};

struct WindowOptions {
    std::string title;
    // A local file path, optionally followed by "#fragment"; the fragment reaches the page
    // unchanged. (An address that already has a scheme, such as "file://", is used as is.)
    std::string url;
    int width = 1200;  // the restored size
    int height = 800;
    bool resizable = true;
    bool maximized = false;
    std::string background_color = "#ffffff";  // "#rrggbb", shown before the page paints
    bool private_mode = true;                  // no cookies or page storage kept between runs
    Bridge* bridge = nullptr;                  // not owned; must outlive the window
};

// What the completion-callback form of evaluate_js delivers, exactly once.
struct JsOutcome {
    enum class Kind { fulfilled, rejected, timed_out, failed };
    Kind kind = Kind::fulfilled;
    // fulfilled: the value (a Promise's fulfilled value), from JSON; rejected: the thrown or
    // rejection value (an Error as {name, message, stack}); otherwise null.
    Json value;
    std::string error;  // rejected / timed_out / failed: a readable text
};

// One file-open dialog filter, written "Desc (*.a;*.b)". Matching ignores case.
struct FileFilter {
    std::string text;                   // the whole filter text, shown as the filter's name
    std::vector<std::string> patterns;  // "*.a", "*.b"; "*.*" and "*" match every file
};
FileFilter parse_file_filter(const std::string& text);
bool file_filter_matches(const FileFilter& filter, const std::string& file_name);

enum class MessageIcon { error, info };

class Window {
  public:
    virtual ~Window() = default;

    // Closing event: handlers run on the window's thread, in the order added, before the
    // window closes — for a user's close and for destroy() alike. Any false cancels the close;
    // a handler that throws does not: its error goes to the thread hook
    // (core::report_thread_error) and the next handler still runs.
    virtual void add_closing_handler(std::function<bool()> handler) = 0;
    // Loaded event: after each load of the page (a reload too), the handlers run one after
    // the other in the order added, on one new thread; an error in one is caught, handed to
    // the thread hook (core::report_thread_error, as an error ending a thread would be) and
    // the next one still runs.
    virtual void add_loaded_handler(std::function<void()> handler) = 0;

    // Runs script in the page and waits for its value (a Promise is awaited), converted from
    // JSON (undefined arrives as null). Waits for the page to finish loading first (at most
    // 20 s). Throws JsError when the script throws or its Promise rejects, WindowError when
    // the window is gone or a new document replaces the page before the script answers,
    // WrongThreadError on the window's thread.
    virtual Json evaluate_js(const std::string& script) = 0;
    // Starts the evaluation and returns at once; callback runs once, on a thread of its own,
    // with the outcome. After timeout without an answer it runs with Kind::timed_out, and a
    // later answer is dropped; a window that is gone (or closes first), or a new document
    // replacing the page first, gives Kind::failed.
    // May be called from any thread.
    virtual void evaluate_js(const std::string& script, std::function<void(JsOutcome)> callback,
                             core::Seconds timeout) = 0;
    // Calls window[name](...args) in the page, as the callback form of evaluate_js does a
    // script: args (a JSON array) travel as one JSON text that the page parses, so no value
    // ever becomes script text; a returned Promise is awaited; callback runs once, on a
    // thread of its own. A rejection delivers the rejection value (an Error as {name,
    // message, stack}); a name that is no function of window rejects with a TypeError.
    virtual void call_js_function(const std::string& name, const Json& args,
                                  std::function<void(JsOutcome)> callback,
                                  core::Seconds timeout) = 0;

    virtual void set_title(const std::string& title) = 0;
    virtual std::string title() const = 0;

    // Closes the window through the closing event (handlers may cancel); returns once the
    // close has been decided. Does nothing when the window is already closed.
    virtual void destroy() = 0;
    virtual void maximize() = 0;
    virtual void show() = 0;
    // False once the window has been closed.
    virtual bool is_open() const = 0;

    // The file-open dialog over this window; blocks the calling thread until it is closed.
    // filters: "Desc (*.a;*.b)" texts, the first one active. Returns the chosen paths, or
    // nothing when the user cancelled.
    virtual std::optional<std::vector<std::string>> open_file_dialog(
        bool allow_multiple, const std::vector<std::string>& filters,
        const std::string& directory = {}) = 0;
};

class WindowHost {
  public:
    virtual ~WindowHost() = default;

    // Makes a window; it shows when run() starts (at once when the loop already runs).
    // Throws WindowStartError when the window system or the web view cannot start. Bridge
    // methods are published as they are registered at this moment.
    virtual std::shared_ptr<Window> create_window(const WindowOptions& options) = 0;
    // The open windows, the first-created (main) window first.
    virtual std::vector<std::shared_ptr<Window>> windows() const = 0;
    // Runs the window loop on the calling (main) thread until every window has been closed.
    // Throws WindowStartError when the loop cannot start. The window system is tied to the
    // process's initial thread: create_window, run and the first message_box belong there.
    virtual void run() = 0;

    // A modal message box with an OK button, no owner window. Without a display the text is
    // written to standard error and the result is false; true once the user closed it.
    virtual bool message_box(const std::string& caption, const std::string& text,
                             MessageIcon icon) = 0;

    // The system clipboard as this host's window system sees it (platform/clipboard.h). The
    // real host asks it on the window's thread, so every read fails while no loop runs.
    virtual Clipboard& clipboard() = 0;
};

// The WebKitGTK host. Creating it does not touch GTK; the first create_window/run does.
std::unique_ptr<WindowHost> make_gtk_window_host();

}  // namespace vornel::platform
