// The window host on WebKitGTK 4.1 / GTK 3.
//
// GTK is not thread-safe: every GTK and WebKit call runs on the process's initial thread,
// which runs the loop. Other threads queue work there (MainThread::call waits for it,
// MainThread::post does not). GTK starts lazily in the first create_window, run or
// message_box, so a missing display surfaces as a WindowStartError the caller can catch.
//
// The page's bridge is a user script (window.pywebview.api) over a script message channel
// whose messages are answered with replies. Each call runs on its own worker thread; its
// answer goes back as the message's reply, long answers in pieces that the page pulls.
// When the page process has the host's extension, calls go over the page's private channel
// instead (bridge_channel.h), with the same checks and the same answers.
//
// The bridge answers only its own page: the window navigates only to files of the page's
// folder and opens no other window, the bridge script goes into the main frame only, and a
// message is answered only when it carries the window's bridge key and the window shows a
// file of that folder (page_origin.h).
#include "platform/window_host.h"

#include "core/json.h"
#include "core/text.h"
#include "core/thread.h"
#include "platform/bridge.h"
#include "platform/clipboard.h"
#include "platform/window/bridge_channel.h"
#include "platform/window/bridge_wire.h"
#include "platform/window/gtk_clipboard.h"
#include "platform/window/main_thread.h"
#include "platform/window/page_address.h"
#include "platform/window/page_origin.h"
#include "platform/window/page_scripts.h"
#include "platform/window/shared_replies.h"
#include "platform/window/window_events.h"

#include <gio/gunixfdlist.h>
#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <sys/random.h>
#include <sys/socket.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <condition_variable>
#include <cstdlib>
#include <deque>
#include <filesystem>
#include <future>
#include <iostream>
#include <map>
#include <mutex>
#include <optional>

namespace vornel::platform {

namespace {

constexpr auto PAGE_LOAD_WAIT = std::chrono::seconds(20);
// The longest time a page's bridge message is held for a call's answer: well within the ten
// seconds after which WebKit lets its script context go (see GtkWindowImpl::PendingCall).
constexpr auto CALL_REPLY_HOLD = std::chrono::milliseconds(4000);
constexpr const char* LOOP_ENDED = "the window loop has ended";
constexpr const char* WINDOW_CLOSED = "the window is closed";
constexpr const char* DOCUMENT_REPLACED = "the page was replaced before the script answered";
constexpr const char* EVAL_CALLBACK_THREAD = "window-eval-callback";

// The process's initial thread: its thread id is the process id. GTK is started only there,
// so that an early call from another thread cannot tie the window system to a thread that
// never runs the loop.
bool on_initial_thread() {
    return static_cast<pid_t>(syscall(SYS_gettid)) == getpid();
}

std::string display_text(const std::string& text) {
    gchar* valid = g_utf8_make_valid(text.c_str(), static_cast<gssize>(text.size()));
    std::string out = valid;
    g_free(valid);
    return out;
}

void print_message(const std::string& caption, const std::string& text) {
    std::cerr << caption << "\n" << text << std::endl;
}

// Settings the window system needs on this platform, applied before GTK starts.
//
// The web view itself needs none here, including as root in a container under Xvfb:
// WebKit turns its bubblewrap sandbox off by itself inside Docker and keeps it elsewhere,
// and without a GPU it draws in software. So no WEBKIT_DISABLE_* variable is forced; such a
// variable set by the user still applies.
void prepare_environment() {
    // The window must be an X11 window: finding and raising the running instance's window
    // (single instance) goes through libX11, which does not see native Wayland windows.
    gdk_set_allowed_backends("x11");
}

// --- the main thread's work queue

class MainThread {
  public:
    static MainThread& instance() {
        static MainThread* const main = new MainThread;  // outlives detached worker threads
        return *main;
    }

    // Starts GTK on the initial thread, once. Throws WindowStartError without a display.
    void start() {
        std::lock_guard lock(mutex_);
        if (started_) return;
        if (!on_initial_thread()) {
            throw WrongThreadError("the window system must be started on the main thread");
        }
        prepare_environment();
        if (!gtk_init_check(nullptr, nullptr)) {
            const char* display = std::getenv("DISPLAY");
            throw WindowStartError(std::string("cannot open the display ") +
                                   (display != nullptr ? display : "(DISPLAY is not set)"));
        }
        started_ = true;
        accepting_ = true;
    }

    bool started() const {
        std::lock_guard lock(mutex_);
        return started_;
    }
    bool is_main() const { return started() && on_initial_thread(); }
    bool loop_running() const {
        std::lock_guard lock(mutex_);
        return loop_running_;
    }

    // Runs f on the main thread and returns its value or rethrows its error. Throws
    // WindowError when the loop has ended (nothing would run f any more).
    template <class F>
    auto call(F f) -> decltype(f()) {
        using R = decltype(f());
        if (is_main()) return f();
        auto promise = std::make_shared<std::promise<R>>();
        auto future = promise->get_future();
        enqueue(
            [promise, f = std::move(f)]() mutable {
                try {
                    if constexpr (std::is_void_v<R>) {
                        f();
                        promise->set_value();
                    } else {
                        promise->set_value(f());
                    }
                } catch (...) {
                    promise->set_exception(std::current_exception());
                }
            },
            [promise] {
                promise->set_exception(std::make_exception_ptr(WindowError(LOOP_ENDED)));
            });
        return future.get();
    }

    // Queues fn for the main thread without waiting (deferred even on the main thread).
    // Dropped when the loop has ended.
    void post(std::function<void()> fn) {
        enqueue(
            [fn = std::move(fn)] {
                try {
                    fn();
                } catch (const std::exception& e) {
                    std::cerr << "window task failed: " << e.what() << std::endl;
                }
            },
            {});
    }

    // Queues work only while the loop runs (platform/window/main_thread.h).
    bool post_while_loop_runs(std::function<void()> run, std::function<void()> abandon) {
        {
            std::lock_guard lock(mutex_);
            if (!loop_running_) return false;
        }
        enqueue(std::move(run), std::move(abandon));
        return true;
    }

    // A new window will need a loop: work for it is queued again until the loop runs.
    void expect_loop() {
        std::lock_guard lock(mutex_);
        accepting_ = true;
    }

    void loop_started() {
        std::lock_guard lock(mutex_);
        loop_running_ = true;
        accepting_ = true;
    }

    // Work still queued can never run: waiting callers get WindowError.
    void loop_ended() {
        std::deque<Task> dropped;
        {
            std::lock_guard lock(mutex_);
            loop_running_ = false;
            accepting_ = false;
            dropped.swap(tasks_);
        }
        for (auto& task : dropped) {
            if (task.abandon) task.abandon();
        }
    }

  private:
    struct Task {
        std::function<void()> run;
        std::function<void()> abandon;
    };

    void enqueue(std::function<void()> run, std::function<void()> abandon) {
        {
            std::lock_guard lock(mutex_);
            if (!started_ || !accepting_) {
                if (abandon) abandon();
                return;
            }
            tasks_.push_back(Task{std::move(run), std::move(abandon)});
            if (scheduled_) return;
            scheduled_ = true;
        }
        // An idle source of the default context runs on the thread that iterates it: the
        // main thread, even when it has not entered the loop yet. (g_main_context_invoke
        // would run the function on the calling thread whenever the context is free.)
        g_idle_add_full(G_PRIORITY_DEFAULT, &MainThread::drain, this, nullptr);
    }

    static gboolean drain(gpointer data) {
        auto* self = static_cast<MainThread*>(data);
        std::deque<Task> tasks;
        {
            std::lock_guard lock(self->mutex_);
            tasks.swap(self->tasks_);
            self->scheduled_ = false;
        }
        for (auto& task : tasks) task.run();
        return G_SOURCE_REMOVE;
    }

    mutable std::mutex mutex_;
    bool started_ = false;
    bool accepting_ = false;
    bool loop_running_ = false;
    bool scheduled_ = false;
    std::deque<Task> tasks_;
};

// --- reply texts

// The start of a result's reply envelope.
constexpr std::string_view ENVELOPE_OK = "{\"ok\": true, \"value\": ";

// The reply envelope {"ok", "value"} as JSON text, written into out (emptied first, its room
// kept). A value that cannot be written (text that is not UTF-8) becomes an error reply.

void write_envelope(std::string& out, PageReply reply) {
    out.clear();
    try {
        out += reply.ok ? ENVELOPE_OK : "{\"ok\": false, \"value\": ";
        if (reply.text) {
            out.reserve(out.size() + reply.text->size() + 1);
            out += *reply.text;
            out += '}';
            return;
        }
        if (reply.value.is_string())
            out.reserve(out.size() + reply.value.get_ref<const std::string&>().size() + 3);
        core::dump_into(out, reply.value);
        out += '}';
    } catch (const std::exception&) {
        out = R"({"ok": false, "value": {"name": "Exception", )"
              R"("message": "the reply cannot be written as JSON", "stack": ""}})";
    }
}

std::string reply_envelope(PageReply reply) {
    std::string out;
    write_envelope(out, std::move(reply));
    return out;
}

// An error reply of the host's own: an Exception without a script stack.
std::string exception_envelope(const std::string& message) {
    PageReply reply;
    reply.value = Json{{"name", "Exception"}, {"message", message}, {"stack", ""}};
    return reply_envelope(std::move(reply));
}

std::string bad_request_envelope(const std::string& message) {
    return reply_envelope(
        PageReply{false, Json{{"name", "TypeError"}, {"message", message}, {"stack", ""}}});
}

// Compares in a time that does not depend on where the texts differ.
bool same_key(const std::string& given, const std::string& key) {
    if (given.size() != key.size() || key.empty()) return false;
    unsigned char difference = 0;
    for (std::size_t i = 0; i < key.size(); ++i)
        difference |= static_cast<unsigned char>(given[i] ^ key[i]);
    return difference == 0;
}

std::string refused_envelope() {
    return reply_envelope(PageReply{false, Json{{"name", "PermissionError"},
                                                {"message", "the bridge answers only its own page"},
                                                {"stack", ""}}});
}

// A secret of the window's bridge script: 128 random bits from the kernel, as hex text.
std::string new_bridge_key() {
    unsigned char bytes[16];
    std::size_t filled = 0;
    while (filled < sizeof bytes) {
        const auto n = getrandom(bytes + filled, sizeof bytes - filled, 0);
        if (n < 0) {
            if (errno == EINTR) continue;
            throw WindowError("no random bytes for the bridge key");
        }
        filled += static_cast<std::size_t>(n);
    }
    static constexpr char DIGITS[] = "0123456789abcdef";
    std::string key;
    for (const unsigned char b : bytes) {
        key += DIGITS[b >> 4];
        key += DIGITS[b & 0xF];
    }
    return key;
}

// Cut points of a long reply into pieces of at most REPLY_PIECE_BYTES, never inside a UTF-8
// sequence (each piece becomes a string of its own).
std::vector<std::size_t> piece_cuts(const std::string& text) {
    std::vector<std::size_t> cuts{0};
    std::size_t pos = 0;
    while (pos < text.size()) {
        std::size_t next = std::min(text.size(), pos + detail::REPLY_PIECE_BYTES);
        while (next < text.size() && next > pos + 1 &&
               (static_cast<unsigned char>(text[next]) & 0xC0) == 0x80) {
            --next;
        }
        cuts.push_back(next);
        pos = next;
    }
    return cuts;
}

void reply_text(WebKitScriptMessageReply* reply, JSCContext* context, const char* data,
                std::size_t size) {
    GBytes* bytes = g_bytes_new_static(data, size);
    JSCValue* value = jsc_value_new_string_from_bytes(context, bytes);
    webkit_script_message_reply_return_value(reply, value);
    g_object_unref(value);
    g_bytes_unref(bytes);
}

JsOutcome outcome_from_answer(const std::string& text) {
    Json answer;
    if (!core::try_loads(text, answer) || !answer.is_object()) {
        return JsOutcome{JsOutcome::Kind::failed, nullptr, "the page's answer is not readable"};
    }
    if (answer.value("ok", false)) {
        return JsOutcome{
            JsOutcome::Kind::fulfilled, answer.contains("value") ? answer["value"] : Json(), {}};
    }
    const auto message = answer.contains("message") && answer["message"].is_string()
                             ? answer["message"].get<std::string>()
                             : std::string("script error");
    return JsOutcome{JsOutcome::Kind::rejected,
                     answer.contains("reason") ? answer["reason"] : Json(), message};
}

std::string js_error_name(const JsOutcome& outcome) {
    const auto& reason = outcome.value;
    if (reason.is_object() && reason.contains("name") && reason["name"].is_string()) {
        return reason["name"].get<std::string>();
    }
    return "Error";
}

GtkWidget* message_dialog(GtkWindow* parent, const std::string& caption, const std::string& text,
                          MessageIcon icon) {
    GtkWidget* dialog = gtk_message_dialog_new(
        parent, GTK_DIALOG_MODAL, icon == MessageIcon::error ? GTK_MESSAGE_ERROR : GTK_MESSAGE_INFO,
        GTK_BUTTONS_OK, "%s", display_text(text).c_str());
    gtk_window_set_title(GTK_WINDOW(dialog), display_text(caption).c_str());
    gtk_window_set_position(GTK_WINDOW(dialog), GTK_WIN_POS_CENTER);
    gtk_window_set_keep_above(GTK_WINDOW(dialog), TRUE);
    return dialog;
}

// --- bridge calls' threads

// A call's answer: the envelope text, or, for a long reply to a page whose process has the
// extension, the shared memory file that holds it.
struct CallAnswer {
    std::string envelope;
    std::unique_ptr<detail::SharedReplyFile> shared;
};

// The threads that run bridge calls. Each call runs on a thread of its own, as before, but a
// thread that has finished its call waits up to BRIDGE_THREAD_LINGER for the next one:
// starting a thread (its stack, its first pages) is most of a short call's cost on a busy
// virtual machine. Calls never queue behind each other: a call that finds no waiting thread
// gets a new one.
//
// A call goes to the thread that finished last, woken alone: its stack and caches are the
// warmest, and the threads that are not needed run out their wait and end. The thread is
// woken after the lock is let go of, so that it does not wake only to wait for the lock.
constexpr auto BRIDGE_THREAD_LINGER = std::chrono::seconds(10);

class BridgeThreads {
  public:
    static BridgeThreads& instance() {
        static BridgeThreads* const threads = new BridgeThreads;  // outlives detached threads
        return *threads;
    }

    // Runs task on a waiting thread or a new one. Throws when no thread can be started.
    void run(const std::string& name, std::function<void()> task) {
        std::shared_ptr<Waiting> waiting;
        {
            std::lock_guard lock(mutex_);
            if (!idle_.empty()) {
                waiting = std::move(idle_.back());
                idle_.pop_back();
                waiting->task = Task{name, std::move(task)};
            }
        }
        if (waiting) {
            waiting->ready.notify_one();
            return;
        }
        core::start_thread("bridge-" + name, [this, first = Task{name, std::move(task)}]() mutable {
            serve(std::move(first));
        });
    }

  private:
    struct Task {
        std::string name;
        std::function<void()> run;
    };
    // A thread that waits for its next call; shared, so that run() may still wake it after
    // handing the call over, even when the thread has meanwhile taken the call and ended.
    struct Waiting {
        std::condition_variable ready;
        std::optional<Task> task;
    };

    void serve(Task task) {
        const auto self = std::make_shared<Waiting>();
        for (;;) {
            try {
                task.run();
            } catch (...) {
                core::report_thread_error("bridge-" + task.name, std::current_exception());
            }
            task = Task{};
            std::unique_lock lock(mutex_);
            idle_.push_back(self);
            const bool handed = self->ready.wait_for(lock, BRIDGE_THREAD_LINGER,
                                                     [&self] { return self->task.has_value(); });
            if (!handed) {
                std::erase(idle_, self);
                return;
            }
            task = std::move(*self->task);
            self->task.reset();
        }
    }

    std::mutex mutex_;
    std::vector<std::shared_ptr<Waiting>> idle_;  // the thread that finished last at the back
};

// --- the host's shared state

class GtkWindowImpl;

struct HostState {
    mutable std::mutex mutex;
    std::vector<std::shared_ptr<GtkWindowImpl>> windows;  // every window made, in order
};

// --- one window

class GtkWindowImpl final : public Window, public std::enable_shared_from_this<GtkWindowImpl> {
  public:
    GtkWindowImpl(std::weak_ptr<HostState> host, WindowOptions options)
        : host_(std::move(host)), options_(std::move(options)), title_(options_.title) {}

    // Makes the widgets and starts loading the page (main thread).
    void build() {
        page_uri_ = detail::page_uri(options_.url);
        page_folder_ = detail::page_folder(page_uri_);
        WebKitWebContext* context =
            options_.private_mode
                ? webkit_web_context_new_ephemeral()
                : WEBKIT_WEB_CONTEXT(g_object_ref(webkit_web_context_get_default()));
        if (options_.bridge != nullptr) {
            // Set before the context's first page process starts; the same folder every time.
            if (const auto folder = detail::bridge_extension_folder())
                webkit_web_context_set_web_extensions_directory(context, folder->c_str());
        }
        WebKitUserContentManager* content = webkit_user_content_manager_new();
        if (options_.bridge != nullptr) install_bridge(content);
        view_ = WEBKIT_WEB_VIEW(g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context", context,
                                             "user-content-manager", content, nullptr));
        g_object_unref(context);
        g_object_unref(content);

        // A link to a web address opens no connection before the navigation is decided.
        WebKitSettings* settings = webkit_web_view_get_settings(view_);
        WebKitFeatureList* features = webkit_settings_get_all_features();
        for (gsize i = 0; i < webkit_feature_list_get_length(features); ++i) {
            WebKitFeature* feature = webkit_feature_list_get(features, i);
            if (g_strcmp0(webkit_feature_get_identifier(feature), "LinkPreconnect") == 0)
                webkit_settings_set_feature_enabled(settings, feature, FALSE);
        }
        webkit_feature_list_unref(features);

        GdkRGBA background;
        if (gdk_rgba_parse(&background, options_.background_color.c_str())) {
            webkit_web_view_set_background_color(view_, &background);
        }

        window_ = gtk_window_new(GTK_WINDOW_TOPLEVEL);
        gtk_window_set_title(GTK_WINDOW(window_), display_text(title_).c_str());
        gtk_window_set_default_size(GTK_WINDOW(window_), options_.width, options_.height);
        gtk_window_set_resizable(GTK_WINDOW(window_), options_.resizable ? TRUE : FALSE);
        gtk_container_add(GTK_CONTAINER(window_), GTK_WIDGET(view_));
        // The widget keeps this object alive for as long as GTK may call back into it.
        g_object_set_data_full(
            G_OBJECT(window_), "vornel-window",
            new std::shared_ptr<GtkWindowImpl>(shared_from_this()),
            [](gpointer p) { delete static_cast<std::shared_ptr<GtkWindowImpl>*>(p); });
        g_signal_connect(window_, "delete-event", G_CALLBACK(&GtkWindowImpl::on_delete_event),
                         this);
        g_signal_connect(window_, "destroy", G_CALLBACK(&GtkWindowImpl::on_destroy), this);
        g_signal_connect(view_, "load-changed", G_CALLBACK(&GtkWindowImpl::on_load_changed), this);
        g_signal_connect(view_, "load-failed", G_CALLBACK(&GtkWindowImpl::on_load_failed), this);
        g_signal_connect(view_, "decide-policy", G_CALLBACK(&GtkWindowImpl::on_decide_policy),
                         this);
        g_signal_connect(view_, "web-process-terminated",
                         G_CALLBACK(&GtkWindowImpl::on_web_process_terminated), this);
        if (options_.bridge != nullptr) {
            g_signal_connect(view_, "user-message-received",
                             G_CALLBACK(&GtkWindowImpl::on_user_message), this);
            g_signal_connect(view_, "notify::uri", G_CALLBACK(&GtkWindowImpl::on_uri_changed),
                             this);
        }

        if (options_.maximized) gtk_window_maximize(GTK_WINDOW(window_));
        webkit_web_view_load_uri(view_, page_uri_.c_str());
        gtk_widget_show_all(window_);
    }

    void add_closing_handler(std::function<bool()> handler) override {
        std::lock_guard lock(mutex_);
        closing_handlers_.push_back(std::move(handler));
    }

    void add_loaded_handler(std::function<void()> handler) override {
        std::lock_guard lock(mutex_);
        loaded_handlers_.push_back(std::move(handler));
    }

    Json evaluate_js(const std::string& script) override {
        if (MainThread::instance().is_main()) {
            throw WrongThreadError(
                "evaluate_js waits for the window's thread and cannot run on it");
        }
        check_script(script);
        wait_until_loaded();
        auto answer = std::make_shared<std::promise<JsOutcome>>();
        auto future = answer->get_future();
        auto self = shared_from_this();
        MainThread::instance().call([self, &script, answer] {
            self->start_evaluation(
                script, [answer](JsOutcome outcome) { answer->set_value(std::move(outcome)); });
        });
        JsOutcome outcome = future.get();
        switch (outcome.kind) {
            case JsOutcome::Kind::fulfilled:
                return std::move(outcome.value);
            case JsOutcome::Kind::rejected:
                throw JsError(js_error_name(outcome), outcome.error);
            default:
                throw WindowError(outcome.error);
        }
    }

    void evaluate_js(const std::string& script, std::function<void(JsOutcome)> callback,
                     core::Seconds timeout) override {
        check_script(script);
        auto deliver = callback_on_own_thread(std::move(callback));
        auto self = shared_from_this();
        try {
            MainThread::instance().call([self, &script, deliver, timeout] {
                const auto id = self->start_evaluation(script, deliver);
                if (id != 0) self->start_evaluation_timeout(id, timeout);
            });
        } catch (const WindowError& e) {
            // The loop has ended: the caller still gets its one outcome.
            deliver(JsOutcome{JsOutcome::Kind::failed, nullptr, e.what()});
        }
    }

    void call_js_function(const std::string& name, const Json& args,
                          std::function<void(JsOutcome)> callback, core::Seconds timeout) override {
        check_script(name);
        // Values of any origin reach the page only as JSON data that the page parses.
        const std::string args_text = core::dumps(args.is_array() ? args : Json::array({args}));
        check_script(args_text);
        auto deliver = callback_on_own_thread(std::move(callback));
        auto self = shared_from_this();
        try {
            MainThread::instance().call([self, &name, &args_text, deliver, timeout] {
                const auto id = self->start_body(detail::CALL_FUNCTION_BODY.c_str(),
                                                 {{"name", name}, {"args", args_text}}, deliver);
                if (id != 0) self->start_evaluation_timeout(id, timeout);
            });
        } catch (const WindowError& e) {
            deliver(JsOutcome{JsOutcome::Kind::failed, nullptr, e.what()});
        }
    }

    void set_title(const std::string& title) override {
        {
            std::lock_guard lock(mutex_);
            if (!open_) return;
            title_ = title;
        }
        auto self = shared_from_this();
        MainThread::instance().post([self, title] {
            if (self->window_ != nullptr)
                gtk_window_set_title(GTK_WINDOW(self->window_), display_text(title).c_str());
        });
    }

    std::string title() const override {
        std::lock_guard lock(mutex_);
        return title_;
    }

    void destroy() override {
        if (!is_open()) return;
        auto self = shared_from_this();
        MainThread::instance().call([self] {
            if (self->window_ != nullptr && self->closing_allowed())
                gtk_widget_destroy(self->window_);
        });
    }

    void maximize() override {
        on_main_if_open([](GtkWindow* w) { gtk_window_maximize(w); });
    }

    void show() override {
        on_main_if_open([](GtkWindow* w) {
            gtk_widget_show_all(GTK_WIDGET(w));
            gtk_window_present(w);
        });
    }

    bool is_open() const override {
        std::lock_guard lock(mutex_);
        return open_;
    }

    std::optional<std::vector<std::string>> open_file_dialog(
        bool allow_multiple, const std::vector<std::string>& filters,
        const std::string& directory) override {
        if (!is_open()) throw WindowError(WINDOW_CLOSED);
        auto choice = std::make_shared<FileChoice>();
        auto future = choice->result.get_future();
        auto self = shared_from_this();
        if (MainThread::instance().is_main()) {
            // Already on the window's thread: the dialog runs its own nested loop.
            GtkWidget* dialog = self->file_dialog(allow_multiple, filters, directory);
            const int response = gtk_dialog_run(GTK_DIALOG(dialog));
            choice->answer(response == GTK_RESPONSE_ACCEPT ? chosen_files(dialog) : std::nullopt);
            gtk_widget_destroy(dialog);
            return future.get();
        }
        MainThread::instance().call([self, allow_multiple, &filters, &directory, choice] {
            if (self->window_ == nullptr) throw WindowError(WINDOW_CLOSED);
            GtkWidget* dialog = self->file_dialog(allow_multiple, filters, directory);
            auto* held = new std::shared_ptr<FileChoice>(choice);
            g_signal_connect_data(
                dialog, "response", G_CALLBACK(&GtkWindowImpl::on_file_dialog_response), held,
                [](gpointer p, GClosure*) { delete static_cast<std::shared_ptr<FileChoice>*>(p); },
                GConnectFlags(0));
            // A dialog closed with its parent answers "cancelled".
            g_signal_connect_data(
                dialog, "destroy", G_CALLBACK(&GtkWindowImpl::on_file_dialog_destroy),
                new std::shared_ptr<FileChoice>(choice),
                [](gpointer p, GClosure*) { delete static_cast<std::shared_ptr<FileChoice>*>(p); },
                GConnectFlags(0));
            gtk_widget_show_all(dialog);
        });
        return future.get();
    }

    GtkWindow* gtk_window() const { return window_ != nullptr ? GTK_WINDOW(window_) : nullptr; }

  private:
    struct PiecedReply {
        std::string text;
        std::vector<std::size_t> cuts;  // piece i is [cuts[i], cuts[i + 1])
    };

    struct FileChoice {
        std::mutex mutex;
        bool answered = false;
        std::promise<std::optional<std::vector<std::string>>> result;
        void answer(std::optional<std::vector<std::string>> paths) {
            std::lock_guard lock(mutex);
            if (answered) return;
            answered = true;
            result.set_value(std::move(paths));
        }
    };

    // --- the bridge (main thread)

    void install_bridge(WebKitUserContentManager* content) {
        std::string script =
            core::replace(detail::BRIDGE_PAGE_SCRIPT, "@CHANNEL@", detail::BRIDGE_CHANNEL);
        script =
            core::replace(script, "@NAMES@", core::dumps(Json(options_.bridge->public_names())));
        bridge_key_ = new_bridge_key();
        script = core::replace(script, "@KEY@", core::dumps(Json(bridge_key_)));
        script = core::replace(script, "@SHARED@", detail::SHARED_REPLY_FUNCTION);
        script = core::replace(script, "@CHANNEL_CALL@", detail::CHANNEL_FUNCTION);
        script = core::replace(script, "@CHANNEL_BYTES@",
                               std::to_string(detail::CHANNEL_MESSAGE_BYTES));
        WebKitUserScript* user_script =
            webkit_user_script_new(script.c_str(), WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
                                   WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, nullptr, nullptr);
        webkit_user_content_manager_add_script(content, user_script);
        webkit_user_script_unref(user_script);
        const std::string signal =
            std::string("script-message-with-reply-received::") + detail::BRIDGE_CHANNEL;
        g_signal_connect(content, signal.c_str(), G_CALLBACK(&GtkWindowImpl::on_bridge_message),
                         this);
        webkit_user_content_manager_register_script_message_handler_with_reply(
            content, detail::BRIDGE_CHANNEL, nullptr);
    }

    static gboolean on_bridge_message(WebKitUserContentManager*, JSCValue* message,
                                      WebKitScriptMessageReply* reply, gpointer data) {
        static_cast<GtkWindowImpl*>(data)->handle_bridge_message(message, reply);
        return TRUE;  // answered, now or later
    }

    void handle_bridge_message(JSCValue* message, WebKitScriptMessageReply* reply) {
        JSCContext* context = jsc_value_get_context(message);
        gchar* raw = jsc_value_to_string(message);
        Json request;
        const bool readable =
            raw != nullptr && core::try_loads(raw, request) && request.is_object();
        g_free(raw);
        if (!from_own_page(readable ? request : Json())) {
            const auto text = refused_envelope();
            reply_text(reply, context, text.data(), text.size());
            return;
        }
        if (request.contains("pull")) {
            reply_piece(request, reply, context);
            return;
        }
        if (request.contains("wait")) {
            wait_for_call(request, reply, context);
            return;
        }
        if (!readable || !request.contains("call") || !request["call"].is_string() ||
            !request.contains("args") || !request["args"].is_array()) {
            const auto text = bad_request_envelope("the bridge call's arguments are not JSON");
            reply_text(reply, context, text.data(), text.size());
            return;
        }
        const bool shared = request.contains("shared") && request["shared"] == Json(true);
        start_call(request["call"].get<std::string>(), request["args"].get<std::vector<Json>>(),
                   shared, context, reply);
    }

    // Runs the call on its own worker thread; its reply is sent from the main thread.
    // The message came from the page's own bridge script (it carries the key that only that
    // script knows, so no frame inside the page sent it) while the window shows a file of
    // the page's folder.
    bool from_own_page(const Json& request) {
        if (!request.is_object() || view_ == nullptr) return false;
        const auto key = request.find("key");
        if (key == request.end() || !key->is_string() ||
            !same_key(key->get_ref<const std::string&>(), bridge_key_)) {
            return false;
        }
        return shows_own_page();
    }

    // Whether the window shows a file of the page's folder. The check resolves the address's
    // path on disk, so its verdict is kept for the address it was made for: every message of
    // a document asks, and the address changes with a new document or a change of address
    // inside the document (history.pushState), which are checked anew.
    bool shows_own_page() {
        const gchar* uri = webkit_web_view_get_uri(view_);
        if (uri == nullptr) return false;
        if (!checked_uri_ || *checked_uri_ != uri) {
            checked_uri_ = uri;
            checked_uri_allowed_ = detail::main_document_allowed(uri, page_folder_);
        }
        return checked_uri_allowed_;
    }

    // --- the page's private channel

    static void on_uri_changed(WebKitWebView*, GParamSpec*, gpointer data) {
        auto* self = static_cast<GtkWindowImpl*>(data);
        self->own_page_shown_ = self->shows_own_page();
    }

    static gboolean on_user_message(WebKitWebView*, WebKitUserMessage* message, gpointer data) {
        if (g_strcmp0(webkit_user_message_get_name(message), detail::CHANNEL_MESSAGE) != 0)
            return FALSE;
        static_cast<GtkWindowImpl*>(data)->give_channel(message);
        return TRUE;
    }

    // The page process asks for its channel (once per process that shows the page): the
    // reply brings one end of a new socket pair, and a channel the page had before ends.
    void give_channel(WebKitUserMessage* message) {
        if (channel_) channel_->close();
        channel_.reset();
        int ends[2];
        if (socketpair(AF_UNIX, SOCK_SEQPACKET | SOCK_CLOEXEC, 0, ends) != 0) {
            webkit_user_message_send_reply(
                message, webkit_user_message_new(detail::CHANNEL_MESSAGE, nullptr));
            return;
        }
        std::weak_ptr<GtkWindowImpl> weak = shared_from_this();
        try {
            channel_ = detail::BridgeChannels::instance().add(
                ends[0],
                [weak](const std::shared_ptr<detail::BridgeChannels::Page>& page,
                       const detail::ChannelCall& call) {
                    if (auto self = weak.lock()) {
                        self->channel_call(page, call);
                    } else {
                        page->answer_text(call.id, refused_envelope());
                    }
                },
                spares_);
        } catch (const std::exception& e) {
            std::cerr << "the bridge has no channel: " << e.what() << std::endl;
            close(ends[0]);
            close(ends[1]);
            webkit_user_message_send_reply(
                message, webkit_user_message_new(detail::CHANNEL_MESSAGE, nullptr));
            return;
        }
        GUnixFDList* fds = g_unix_fd_list_new_from_array(&ends[1], 1);  // takes the end
        webkit_user_message_send_reply(
            message, webkit_user_message_new_with_fd_list(detail::CHANNEL_MESSAGE, nullptr, fds));
        g_object_unref(fds);
    }

    // A call that came over the channel (the channels' thread). It is taken only under the
    // rules of a script message: the bridge script's key, and the window showing a file of the
    // page's folder; as the channel does not pass through WebKit's order of events, the
    // document that the page process says made the call must be such a file too.
    void channel_call(const std::shared_ptr<detail::BridgeChannels::Page>& page,
                      const detail::ChannelCall& call) {
        Json request;
        const bool readable = core::try_loads(call.request, request) && request.is_object();
        const auto key = readable ? request.find("key") : request.end();
        if (!readable || key == request.end() || !key->is_string() ||
            !same_key(key->get_ref<const std::string&>(), bridge_key_) || !own_page_shown_ ||
            !document_allowed(call.uri)) {
            page->answer_text(call.id, refused_envelope());
            return;
        }
        if (!request.contains("call") || !request["call"].is_string() ||
            !request.contains("args") || !request["args"].is_array()) {
            page->answer_text(call.id,
                              bad_request_envelope("the bridge call's arguments are not JSON"));
            return;
        }
        auto name = request["call"].get<std::string>();
        Bridge* bridge = options_.bridge;
        try {
            BridgeThreads::instance().run(
                name, [page, bridge, name, args = request["args"].get<std::vector<Json>>(),
                       spares = spares_, id = call.id] {
                    channel_answer(*page, id, bridge->reply_to_page(name, args), *spares);
                });
        } catch (const std::exception& e) {
            page->answer_text(call.id, exception_envelope(
                                           std::string("the call could not be started: ") +
                                           e.what()));
        }
    }

    // Whether the document at uri is one the bridge answers; the verdict is kept for the
    // last address asked about, as shows_own_page does.
    bool document_allowed(std::string_view uri) {
        std::lock_guard lock(document_mutex_);
        if (!checked_document_ || *checked_document_ != uri) {
            checked_document_ = std::string(uri);
            checked_document_allowed_ = detail::main_document_allowed(uri, page_folder_);
        }
        return checked_document_allowed_;
    }

    // The call's answer, sent from the call's thread. A long string result goes as its own
    // text in a shared memory file: nothing to write as JSON here, nothing to parse in the
    // page. A long result given as JSON text goes into such a file with its envelope around
    // it, without a copy of it first. Other long answers go as their envelope in such a file.
    static void channel_answer(detail::BridgeChannels::Page& page, std::uint64_t id,
                               PageReply reply, detail::SharedReplySpares& spares) {
        if (reply.ok && reply.text &&
            detail::TEXT_HEADER_BYTES + ENVELOPE_OK.size() + reply.text->size() + 1 >
                detail::CHANNEL_MESSAGE_BYTES) {
            const std::string_view parts[] = {ENVELOPE_OK, *reply.text, "}"};
            auto file = spares.file(ENVELOPE_OK.size() + reply.text->size() + 1);
            if (file && file->write(parts)) {
                page.answer_file(id, std::move(file), detail::FORM_ENVELOPE);
                return;
            }
        }
        if (reply.ok && reply.value.is_string()) {
            const auto& text = reply.value.get_ref<const std::string&>();
            if (detail::TEXT_HEADER_BYTES + text.size() > detail::CHANNEL_MESSAGE_BYTES &&
                core::is_valid_utf8(text)) {
                auto file = spares.file(text.size());
                if (file && file->write(text)) {
                    page.answer_file(id, std::move(file), detail::FORM_STRING);
                    return;
                }
            }
        }
        std::string envelope = spares.text();
        write_envelope(envelope, std::move(reply));
        std::unique_ptr<detail::SharedReplyFile> file;
        if (detail::TEXT_HEADER_BYTES + envelope.size() <= detail::CHANNEL_MESSAGE_BYTES) {
            page.answer_text(id, envelope);
        } else if ((file = spares.file(envelope.size())) && file->write(envelope)) {
            page.answer_file(id, std::move(file), detail::FORM_ENVELOPE);
        } else {
            page.answer_text(id, exception_envelope("the reply could not be handed over"));
        }
        spares.keep(std::move(envelope));
    }

    // A call's answer goes back as the reply to a message of the page: the call's own message
    // when the answer comes within CALL_REPLY_HOLD, else the page's next "wait" message.
    //
    // A message arrives as a value of WebKit's shared script context, and its reply's value
    // must be made in that same context, which WebKit alone owns: it lets the context go once
    // no message has come for ten seconds and makes a new one for the next message. A reply
    // made in a context that WebKit let go of (a call that hung until its time-out) brings
    // down the process. A message held no longer than CALL_REPLY_HOLD is always answered in
    // the context that is still WebKit's.
    struct PendingCall {
        WebKitScriptMessageReply* reply = nullptr;  // the message held for the answer, if any
        JSCContext* context = nullptr;              // that message's context
        guint hold_timer = 0;
        std::optional<CallAnswer> answer;  // the answer, when it came while none was held
    };

    // shared: the page process can take a long reply from a shared memory file.
    void start_call(std::string name, std::vector<Json> args, bool shared, JSCContext* context,
                    WebKitScriptMessageReply* reply) {
        const auto token = std::to_string(++call_counter_);
        hold(pending_calls_[token], token, reply, context);
        auto self = shared_from_this();
        const auto generation = generation_;
        Bridge* bridge = options_.bridge;
        auto spares = spares_;
        try {
            BridgeThreads::instance().run(name, [self, bridge, name, args = std::move(args), shared,
                                                 spares, token, generation] {
                auto answer = std::make_shared<CallAnswer>(
                    answer_of(bridge->reply_to_page(name, args), shared, *spares));
                MainThread::instance().post([self, answer, token, generation] {
                    self->call_answered(token, std::move(*answer), generation);
                });
            });
        } catch (const std::exception& e) {
            // No thread for the call (the system's limit): the page gets an error, and the
            // failure does not unwind into WebKit's signal emission.
            call_answered(token,
                          CallAnswer{reply_envelope(PageReply{
                                         false, Json{{"name", "Exception"},
                                                     {"message", std::string("the call could not "
                                                                             "be started: ") +
                                                                     e.what()},
                                                     {"stack", ""}}}),
                                     nullptr},
                          generation);
        }
    }

    // The call's answer, made on the call's thread. A long one for a page that can take it
    // so is written into a shared memory file; the text buffer and the file are kept ones
    // when there are, so that their pages are already in use.
    static CallAnswer answer_of(PageReply reply, bool shared, detail::SharedReplySpares& spares) {
        if (!shared) return CallAnswer{reply_envelope(std::move(reply)), nullptr};
        std::string text = spares.text();
        write_envelope(text, std::move(reply));
        if (text.size() < detail::SHARED_REPLY_MIN_BYTES) {
            CallAnswer answer{std::string(text), nullptr};
            spares.keep(std::move(text));
            return answer;
        }
        auto file = spares.file(text.size());
        if (!file || !file->write(text))
            return CallAnswer{std::move(text), nullptr};  // by script messages then
        spares.keep(std::move(text));
        return CallAnswer{std::string(), std::move(file)};
    }

    // Keeps the message's reply until the answer comes or the hold ends.
    void hold(PendingCall& call, const std::string& token, WebKitScriptMessageReply* reply,
              JSCContext* context) {
        call.reply = webkit_script_message_reply_ref(reply);
        call.context = JSC_CONTEXT(g_object_ref(context));
        auto* held = new HeldCall{shared_from_this(), token};
        call.hold_timer = g_timeout_add_full(
            G_PRIORITY_DEFAULT, static_cast<guint>(CALL_REPLY_HOLD.count()),
            [](gpointer data) -> gboolean {
                auto* held = static_cast<HeldCall*>(data);
                held->window->hold_ended(held->token);
                return G_SOURCE_REMOVE;
            },
            held, [](gpointer data) { delete static_cast<HeldCall*>(data); });
    }

    // Lets go of the held message (answered, or left to WebKit, which answers undefined).
    static void release(PendingCall& call) {
        if (call.hold_timer != 0) g_source_remove(call.hold_timer);
        call.hold_timer = 0;
        if (call.reply != nullptr) webkit_script_message_reply_unref(call.reply);
        if (call.context != nullptr) g_object_unref(call.context);
        call.reply = nullptr;
        call.context = nullptr;
    }

    // The hold has ended without an answer: the page is told to wait on with a new message.
    void hold_ended(const std::string& token) {
        auto it = pending_calls_.find(token);
        if (it == pending_calls_.end() || it->second.reply == nullptr) return;
        it->second.hold_timer = 0;  // this source ends now
        const auto text = core::dumps(Json{{"wait", token}});
        reply_text(it->second.reply, it->second.context, text.data(), text.size());
        release(it->second);
    }

    // The page waits on for a call's answer.
    void wait_for_call(const Json& request, WebKitScriptMessageReply* reply, JSCContext* context) {
        const auto token =
            request["wait"].is_string() ? request["wait"].get<std::string>() : std::string();
        auto it = pending_calls_.find(token);
        if (it == pending_calls_.end() || it->second.reply != nullptr) {
            webkit_script_message_reply_return_error_message(reply, "no such bridge call");
            return;
        }
        if (it->second.answer) {
            CallAnswer answer = std::move(*it->second.answer);
            pending_calls_.erase(it);
            send_reply(std::move(answer), context, reply);
            return;
        }
        hold(it->second, token, reply, context);
    }

    void call_answered(const std::string& token, CallAnswer answer, std::uint64_t generation) {
        // The answer of a call of a page that has gone is dropped.
        if (generation != generation_ || view_ == nullptr) {
            spares_->keep(std::move(answer.shared));
            return;
        }
        auto it = pending_calls_.find(token);
        if (it == pending_calls_.end()) {
            spares_->keep(std::move(answer.shared));
            return;
        }
        if (it->second.reply == nullptr) {
            it->second.answer = std::move(answer);  // for the page's next wait
            return;
        }
        PendingCall call = std::move(it->second);
        pending_calls_.erase(it);
        send_reply(std::move(answer), call.context, call.reply);
        release(call);
    }

    // Lets go of every call's held message; their answers will be dropped.
    void drop_pending_calls() {
        auto calls = std::move(pending_calls_);
        pending_calls_.clear();
        for (auto& [token, call] : calls) release(call);
    }

    // Answers reply with the answer: a long one in a shared memory file that goes to the page
    // process beside the reply, or in pieces that the page pulls.
    void send_reply(CallAnswer answer, JSCContext* context, WebKitScriptMessageReply* reply) {
        if (answer.shared) {
            send_shared_reply(std::move(answer.shared), context, reply);
            return;
        }
        std::string envelope = std::move(answer.envelope);
        if (envelope.size() <= detail::REPLY_PIECE_BYTES) {
            reply_text(reply, context, envelope.data(), envelope.size());
            return;
        }
        const auto token = std::to_string(++reply_counter_);
        PiecedReply pieced{std::move(envelope), {}};
        pieced.cuts = piece_cuts(pieced.text);
        const auto marker = core::dumps(Json{{"token", token}, {"pieces", pieced.cuts.size() - 1}});
        pieced_replies_.emplace(token, std::move(pieced));
        reply_text(reply, context, marker.data(), marker.size());
    }

    // The file goes to the page process with a random token, which the reply gives to the
    // bridge script alone; the file is kept for the next long reply once the extension has
    // answered that it has let go of it.
    void send_shared_reply(std::unique_ptr<detail::SharedReplyFile> file, JSCContext* context,
                           WebKitScriptMessageReply* reply) {
        const std::string token = new_bridge_key();
        GUnixFDList* fds = g_unix_fd_list_new();
        const bool added = g_unix_fd_list_append(fds, file->fd(), nullptr) >= 0;
        if (!added) {
            g_object_unref(fds);
            const auto text = reply_envelope(
                PageReply{false, Json{{"name", "Exception"},
                                      {"message", "the reply could not be handed over"},
                                      {"stack", ""}}});
            reply_text(reply, context, text.data(), text.size());
            spares_->keep(std::move(file));
            return;
        }
        WebKitUserMessage* message = webkit_user_message_new_with_fd_list(
            detail::SHARED_REPLY_MESSAGE,
            g_variant_new("(st)", token.c_str(), static_cast<guint64>(file->size())), fds);
        g_object_unref(fds);
        auto* handed = new HandedFile{spares_, std::move(file)};
        webkit_web_view_send_message_to_page(
            view_, message, nullptr,
            [](GObject* view, GAsyncResult* result, gpointer data) {
                std::unique_ptr<HandedFile> handed(static_cast<HandedFile*>(data));
                WebKitUserMessage* answer = webkit_web_view_send_message_to_page_finish(
                    WEBKIT_WEB_VIEW(view), result, nullptr);
                if (answer != nullptr) g_object_unref(answer);
                // Answered, or the page process is gone: either way nobody maps the file now.
                handed->spares->keep(std::move(handed->file));
                schedule_spares_drop(handed->spares);
            },
            handed);
        const auto marker = core::dumps(Json{{"shared", token}});
        reply_text(reply, context, marker.data(), marker.size());
    }

    struct HandedFile {
        std::shared_ptr<detail::SharedReplySpares> spares;
        std::unique_ptr<detail::SharedReplyFile> file;
    };

    // Lets go of kept buffers once they have not been needed for SHARED_REPLY_KEEP.
    static void schedule_spares_drop(const std::shared_ptr<detail::SharedReplySpares>& spares) {
        const auto seconds = static_cast<guint>(std::chrono::duration_cast<std::chrono::seconds>(
                                                    detail::SHARED_REPLY_KEEP)
                                                    .count()) +
                             1;
        g_timeout_add_seconds_full(
            G_PRIORITY_LOW, seconds,
            [](gpointer data) -> gboolean {
                static_cast<std::shared_ptr<detail::SharedReplySpares>*>(data)->get()->drop_old();
                return G_SOURCE_REMOVE;
            },
            new std::shared_ptr<detail::SharedReplySpares>(spares),
            [](gpointer data) {
                delete static_cast<std::shared_ptr<detail::SharedReplySpares>*>(data);
            });
    }

    void reply_piece(const Json& request, WebKitScriptMessageReply* reply, JSCContext* context) {
        const auto token =
            request["pull"].is_string() ? request["pull"].get<std::string>() : std::string();
        const auto index = request.value("index", -1);
        auto it = pieced_replies_.find(token);
        if (it == pieced_replies_.end() || index < 0 ||
            static_cast<std::size_t>(index) + 1 >= it->second.cuts.size()) {
            webkit_script_message_reply_return_error_message(reply, "no such reply piece");
            return;
        }
        const auto& cuts = it->second.cuts;
        const auto begin = cuts[static_cast<std::size_t>(index)];
        const auto end = cuts[static_cast<std::size_t>(index) + 1];
        reply_text(reply, context, it->second.text.data() + begin, end - begin);
        if (static_cast<std::size_t>(index) + 2 == cuts.size()) pieced_replies_.erase(it);
    }

    // --- script evaluation (main thread)

    // The callback runs on a thread of its own, never on the window's thread.
    static std::function<void(JsOutcome)> callback_on_own_thread(
        std::function<void(JsOutcome)> callback) {
        return [callback = std::move(callback)](JsOutcome outcome) {
            try {
                core::start_thread(EVAL_CALLBACK_THREAD,
                                   [callback, outcome = std::move(outcome)] { callback(outcome); });
            } catch (...) {
                // No thread (the system's limit); this may run inside a WebKit callback,
                // which an exception must not unwind.
                core::report_thread_error(EVAL_CALLBACK_THREAD, std::current_exception());
            }
        };
    }

    struct EvaluationCall {
        std::shared_ptr<GtkWindowImpl> window;
        std::uint64_t id;
    };

    struct HeldCall {
        std::shared_ptr<GtkWindowImpl> window;
        std::string token;
    };

    static void check_script(const std::string& script) {
        if (!g_utf8_validate(script.data(), static_cast<gssize>(script.size()), nullptr)) {
            throw std::invalid_argument("the script is not valid UTF-8 text");
        }
    }

    // Returns the evaluation's id, or 0 when the window is gone (done has then run).
    std::uint64_t start_evaluation(const std::string& script, std::function<void(JsOutcome)> done) {
        return start_body(detail::EVALUATE_BODY.c_str(), {{"script", script}}, std::move(done));
    }

    // Runs one of the page answer bodies with its text arguments.
    std::uint64_t start_body(const char* body,
                             const std::vector<std::pair<const char*, std::string>>& texts,
                             std::function<void(JsOutcome)> done) {
        if (view_ == nullptr) {
            done(JsOutcome{JsOutcome::Kind::failed, nullptr, WINDOW_CLOSED});
            return 0;
        }
        const auto id = ++evaluation_counter_;
        evaluations_.emplace(id, std::move(done));
        GVariantDict arguments;
        g_variant_dict_init(&arguments, nullptr);
        for (const auto& [name, text] : texts)
            g_variant_dict_insert_value(&arguments, name, g_variant_new_string(text.c_str()));
        webkit_web_view_call_async_javascript_function(
            view_, body, -1, g_variant_dict_end(&arguments), nullptr, nullptr, nullptr,
            &GtkWindowImpl::on_evaluated, new EvaluationCall{shared_from_this(), id});
        return id;
    }

    void start_evaluation_timeout(std::uint64_t id, core::Seconds timeout) {
        // NaN and negative time-outs are no wait; a huge one is held within the timer's range.
        const double wanted = timeout.count() * 1000.0;
        const auto ms = static_cast<guint>(wanted > 0 ? std::min(wanted, 4e9) : 0.0);
        g_timeout_add_full(
            G_PRIORITY_DEFAULT, ms,
            [](gpointer data) -> gboolean {
                auto* call = static_cast<EvaluationCall*>(data);
                call->window->finish_evaluation(
                    call->id,
                    JsOutcome{JsOutcome::Kind::timed_out, nullptr, "script evaluation timed out"});
                return G_SOURCE_REMOVE;
            },
            new EvaluationCall{shared_from_this(), id},
            [](gpointer data) { delete static_cast<EvaluationCall*>(data); });
    }

    static void on_evaluated(GObject* source, GAsyncResult* result, gpointer data) {
        std::unique_ptr<EvaluationCall> call(static_cast<EvaluationCall*>(data));
        GError* error = nullptr;
        JSCValue* value = webkit_web_view_call_async_javascript_function_finish(
            WEBKIT_WEB_VIEW(source), result, &error);
        JsOutcome outcome;
        if (value == nullptr) {
            outcome = JsOutcome{JsOutcome::Kind::failed, nullptr,
                                error != nullptr ? error->message : "script failed"};
            if (error != nullptr) g_error_free(error);
        } else {
            gchar* text = jsc_value_to_string(value);
            outcome = outcome_from_answer(text != nullptr ? text : "");
            g_free(text);
            g_object_unref(value);
        }
        call->window->finish_evaluation(call->id, std::move(outcome));
    }

    // Each evaluation ends once: by its answer, its time-out or the window's end.
    void finish_evaluation(std::uint64_t id, JsOutcome outcome) {
        auto it = evaluations_.find(id);
        if (it == evaluations_.end()) return;
        auto done = std::move(it->second);
        evaluations_.erase(it);
        done(std::move(outcome));
    }

    // Ends every evaluation still waiting, each with a failed outcome carrying reason.
    void fail_pending_evaluations(const char* reason) {
        auto pending = std::move(evaluations_);
        evaluations_.clear();
        for (auto& [id, done] : pending) done(JsOutcome{JsOutcome::Kind::failed, nullptr, reason});
    }

    void wait_until_loaded() {
        std::unique_lock lock(mutex_);
        if (!loaded_cv_.wait_for(lock, PAGE_LOAD_WAIT, [this] { return loaded_ || !open_; })) {
            throw WindowError("the page has not finished loading");
        }
        if (!open_) throw WindowError(WINDOW_CLOSED);
    }

    // --- closing and the page's life (main thread)

    bool closing_allowed() {
        if (closing_) return false;  // a close asked for from inside a closing handler
        std::vector<std::function<bool()>> handlers;
        {
            std::lock_guard lock(mutex_);
            handlers = closing_handlers_;
        }
        closing_ = true;
        const bool allowed = detail::run_closing_handlers(handlers);
        closing_ = false;
        return allowed;
    }

    static gboolean on_delete_event(GtkWidget*, GdkEvent*, gpointer data) {
        return static_cast<GtkWindowImpl*>(data)->closing_allowed() ? FALSE : TRUE;
    }

    static void on_destroy(GtkWidget*, gpointer data) {
        static_cast<GtkWindowImpl*>(data)->closed();
    }

    void closed() {
        {
            std::lock_guard lock(mutex_);
            open_ = false;
            loaded_ = false;
        }
        loaded_cv_.notify_all();
        window_ = nullptr;
        view_ = nullptr;
        own_page_shown_ = false;
        if (channel_) channel_->close();
        channel_.reset();
        pieced_replies_.clear();
        drop_pending_calls();
        spares_->drop_all();
        fail_pending_evaluations(WINDOW_CLOSED);

        bool any_open = false;
        if (auto host = host_.lock()) {
            std::lock_guard lock(host->mutex);
            for (const auto& w : host->windows)
                any_open = any_open || (w.get() != this && w->is_open());
        }
        if (!any_open && gtk_main_level() > 0) gtk_main_quit();
    }

    static void on_load_changed(WebKitWebView*, WebKitLoadEvent event, gpointer data) {
        static_cast<GtkWindowImpl*>(data)->load_changed(event);
    }

    void load_changed(WebKitLoadEvent event) {
        if (event == WEBKIT_LOAD_STARTED) {
            std::lock_guard lock(mutex_);
            loaded_before_start_ = loaded_;
            loaded_ = false;
        } else if (event == WEBKIT_LOAD_COMMITTED) {
            // A new document: the old one's unfinished calls and long replies are gone.
            ++generation_;
            pieced_replies_.clear();
            drop_pending_calls();
            checked_uri_.reset();
            own_page_shown_ = shows_own_page();
            foreign_document_ = is_foreign_document();
            // Scripts still running in the old document never answer once it is replaced, so
            // their callers are told now instead of waiting for ever.
            fail_pending_evaluations(DOCUMENT_REPLACED);
        } else if (event == WEBKIT_LOAD_FINISHED) {
            // A foreign document does not count as loaded: the page is loaded in its place,
            // once the foreign load has ended (WebKit gives FINISHED after a failed load too); a
            // load started while the foreign one is still going on can be swallowed by it,
            // leaving the window without a loaded page.
            if (foreign_document_) {
                load_page_again();
                return;
            }
            std::vector<std::function<void()>> handlers;
            {
                std::lock_guard lock(mutex_);
                loaded_ = true;
                handlers = loaded_handlers_;
            }
            loaded_cv_.notify_all();
            detail::start_loaded_handlers(std::move(handlers));
        }
    }

    static gboolean on_load_failed(WebKitWebView*, WebKitLoadEvent event, gchar*, GError*,
                                   gpointer data) {
        auto* self = static_cast<GtkWindowImpl*>(data);
        if (event == WEBKIT_LOAD_STARTED) {
            // The load ended before a new document came (refused by the policy, stopped):
            // the document shown before is still there, as loaded as it was.
            {
                std::lock_guard lock(self->mutex_);
                self->loaded_ = self->loaded_before_start_;
            }
            self->loaded_cv_.notify_all();
        }
        return FALSE;  // the web view's own handling (its error page) goes on
    }

    // --- what the window may show (main thread)

    static gboolean on_decide_policy(WebKitWebView*, WebKitPolicyDecision* decision,
                                     WebKitPolicyDecisionType type, gpointer data) {
        return static_cast<GtkWindowImpl*>(data)->decide_policy(decision, type) ? TRUE : FALSE;
    }

    // True when the decision is made here; false leaves it to the web view (showing or
    // saving a response of the page's own files).
    bool decide_policy(WebKitPolicyDecision* decision, WebKitPolicyDecisionType type) {
        switch (type) {
            case WEBKIT_POLICY_DECISION_TYPE_NAVIGATION_ACTION: {
                // Asked for every frame and for every redirect, before the request goes out.
                auto* action = webkit_navigation_policy_decision_get_navigation_action(
                    WEBKIT_NAVIGATION_POLICY_DECISION(decision));
                const gchar* uri =
                    webkit_uri_request_get_uri(webkit_navigation_action_get_request(action));
                decide(decision, uri,
                       detail::navigation_allowed(uri != nullptr ? uri : "", page_folder_));
                return true;
            }
            case WEBKIT_POLICY_DECISION_TYPE_NEW_WINDOW_ACTION: {
                // window.open, target="_blank", "open in new window": no window is made and
                // nothing is handed to a browser.
                auto* action = webkit_navigation_policy_decision_get_navigation_action(
                    WEBKIT_NAVIGATION_POLICY_DECISION(decision));
                decide(decision,
                       webkit_uri_request_get_uri(webkit_navigation_action_get_request(action)),
                       false);
                return true;
            }
            case WEBKIT_POLICY_DECISION_TYPE_RESPONSE: {
                auto* response_decision = WEBKIT_RESPONSE_POLICY_DECISION(decision);
                if (!webkit_response_policy_decision_is_main_frame_main_resource(
                        response_decision)) {
                    return false;
                }
                const gchar* uri = webkit_uri_response_get_uri(
                    webkit_response_policy_decision_get_response(response_decision));
                if (detail::main_document_allowed(uri != nullptr ? uri : "", page_folder_)) {
                    return false;
                }
                decide(decision, uri, false);
                return true;
            }
            default:
                return false;
        }
    }

    // The main frame can still come to a document that no policy question showed as its own
    // (a script that sets its address to "about:srcdoc"): the page is loaded in its place.
    // True when the newly committed document is such a one.
    bool is_foreign_document() {
        const gchar* uri = webkit_web_view_get_uri(view_);
        if (uri == nullptr || detail::main_document_allowed(uri, page_folder_) ||
            !detail::main_document_allowed(page_uri_, page_folder_)) {
            return false;
        }
        std::cerr << "the window does not show " << display_text(uri) << ": it loads its page again"
                  << std::endl;
        return true;
    }

    void load_page_again() {
        auto self = shared_from_this();
        MainThread::instance().post([self] {
            if (self->view_ != nullptr)
                webkit_web_view_load_uri(self->view_, self->page_uri_.c_str());
        });
    }

    static void decide(WebKitPolicyDecision* decision, const gchar* uri, bool allowed) {
        if (allowed) {
            webkit_policy_decision_use(decision);
            return;
        }
        webkit_policy_decision_ignore(decision);
        std::cerr << "the window does not open " << display_text(uri != nullptr ? uri : "")
                  << ": it shows only the files of its page's folder" << std::endl;
    }

    static void on_web_process_terminated(WebKitWebView*, WebKitWebProcessTerminationReason reason,
                                          gpointer) {
        std::cerr << "the web view's page process ended (reason " << static_cast<int>(reason) << ")"
                  << std::endl;
    }

    // --- small operations

    template <class F>
    void on_main_if_open(F f) {
        if (!is_open()) return;
        auto self = shared_from_this();
        MainThread::instance().post([self, f] {
            if (self->window_ != nullptr) f(GTK_WINDOW(self->window_));
        });
    }

    GtkWidget* file_dialog(bool allow_multiple, const std::vector<std::string>& filters,
                           const std::string& directory) {
        GtkWidget* dialog =
            gtk_file_chooser_dialog_new(nullptr, GTK_WINDOW(window_), GTK_FILE_CHOOSER_ACTION_OPEN,
                                        g_dgettext("gtk30", "_Cancel"), GTK_RESPONSE_CANCEL,
                                        g_dgettext("gtk30", "_Open"), GTK_RESPONSE_ACCEPT, nullptr);
        gtk_window_set_modal(GTK_WINDOW(dialog), TRUE);
        gtk_window_set_destroy_with_parent(GTK_WINDOW(dialog), TRUE);
        auto* chooser = GTK_FILE_CHOOSER(dialog);
        gtk_file_chooser_set_select_multiple(chooser, allow_multiple ? TRUE : FALSE);
        if (!directory.empty()) gtk_file_chooser_set_current_folder(chooser, directory.c_str());
        bool first = true;
        for (const auto& text : filters) {
            GtkFileFilter* filter = gtk_file_filter_new();
            gtk_file_filter_set_name(filter, display_text(text).c_str());
            // GTK's own patterns match case-sensitively; the filter texts are meant without case.
            gtk_file_filter_add_custom(
                filter, GTK_FILE_FILTER_DISPLAY_NAME,
                [](const GtkFileFilterInfo* info, gpointer data) -> gboolean {
                    const std::string name =
                        info->display_name != nullptr ? info->display_name : "";
                    return file_filter_matches(*static_cast<FileFilter*>(data), name) ? TRUE
                                                                                      : FALSE;
                },
                new FileFilter(parse_file_filter(text)),
                [](gpointer p) { delete static_cast<FileFilter*>(p); });
            gtk_file_chooser_add_filter(chooser, filter);  // takes the floating reference
            if (first) gtk_file_chooser_set_filter(chooser, filter);
            first = false;
        }
        return dialog;
    }

    static std::optional<std::vector<std::string>> chosen_files(GtkWidget* dialog) {
        std::vector<std::string> paths;
        GSList* files = gtk_file_chooser_get_filenames(GTK_FILE_CHOOSER(dialog));
        for (GSList* f = files; f != nullptr; f = f->next) {
            paths.emplace_back(static_cast<char*>(f->data));
            g_free(f->data);
        }
        g_slist_free(files);
        return paths;
    }

    static void on_file_dialog_response(GtkDialog* dialog, gint response, gpointer data) {
        auto& choice = *static_cast<std::shared_ptr<FileChoice>*>(data);
        choice->answer(response == GTK_RESPONSE_ACCEPT ? chosen_files(GTK_WIDGET(dialog))
                                                       : std::nullopt);
        gtk_widget_destroy(GTK_WIDGET(dialog));
    }

    static void on_file_dialog_destroy(GtkWidget*, gpointer data) {
        (*static_cast<std::shared_ptr<FileChoice>*>(data))->answer(std::nullopt);
    }

    std::weak_ptr<HostState> host_;  // the host keeps its windows, not the other way round
    const WindowOptions options_;

    // Main thread only.
    GtkWidget* window_ = nullptr;
    WebKitWebView* view_ = nullptr;
    bool closing_ = false;
    bool foreign_document_ = false;
    std::string page_uri_;
    std::optional<std::filesystem::path> page_folder_;  // nothing: the page is no local file
    std::string bridge_key_;
    std::optional<std::string> checked_uri_;  // the address that checked_uri_allowed_ is for
    bool checked_uri_allowed_ = false;
    std::uint64_t generation_ = 0;
    std::uint64_t reply_counter_ = 0;
    std::map<std::string, PiecedReply> pieced_replies_;
    std::uint64_t call_counter_ = 0;
    std::map<std::string, PendingCall> pending_calls_;
    std::shared_ptr<detail::BridgeChannels::Page> channel_;
    // Any thread: whether the window shows a file of the page's folder (set on the main
    // thread), and the verdict on the document address that a channel call came from.
    std::atomic<bool> own_page_shown_{false};
    std::mutex document_mutex_;
    std::optional<std::string> checked_document_;
    bool checked_document_allowed_ = false;
    // Any thread (it locks itself).
    std::shared_ptr<detail::SharedReplySpares> spares_ =
        std::make_shared<detail::SharedReplySpares>();
    std::uint64_t evaluation_counter_ = 0;
    std::map<std::uint64_t, std::function<void(JsOutcome)>> evaluations_;

    // Any thread, under mutex_.
    mutable std::mutex mutex_;
    std::condition_variable loaded_cv_;
    std::string title_;
    bool open_ = true;
    bool loaded_ = false;
    bool loaded_before_start_ = false;
    std::vector<std::function<bool()>> closing_handlers_;
    std::vector<std::function<void()>> loaded_handlers_;
};

// --- the host

class GtkWindowHost final : public WindowHost {
  public:
    ~GtkWindowHost() override {
        // Nothing can run queued work any more: release the threads that wait for it.
        if (MainThread::instance().started() && !MainThread::instance().loop_running()) {
            MainThread::instance().loop_ended();
        }
    }

    std::shared_ptr<Window> create_window(const WindowOptions& options) override {
        auto& main = MainThread::instance();
        if (!main.started()) main.start();
        main.expect_loop();
        auto window = std::make_shared<GtkWindowImpl>(state_, options);
        main.call([&window] { window->build(); });
        std::lock_guard lock(state_->mutex);
        state_->windows.push_back(window);
        return window;
    }

    std::vector<std::shared_ptr<Window>> windows() const override {
        std::lock_guard lock(state_->mutex);
        std::vector<std::shared_ptr<Window>> open;
        for (const auto& w : state_->windows) {
            if (w->is_open()) open.push_back(w);
        }
        return open;
    }

    void run() override {
        auto& main = MainThread::instance();
        main.start();
        if (!on_initial_thread()) throw WrongThreadError("the window loop runs on the main thread");
        if (windows().empty()) return;
        main.loop_started();
        gtk_main();
        main.loop_ended();
    }

    bool message_box(const std::string& caption, const std::string& text,
                     MessageIcon icon) override {
        auto& main = MainThread::instance();
        if (on_initial_thread()) {
            try {
                main.start();
            } catch (const WindowStartError&) {
                print_message(caption, text);
                return false;
            }
            GtkWidget* dialog = message_dialog(nullptr, caption, text, icon);
            gtk_dialog_run(GTK_DIALOG(dialog));
            gtk_widget_destroy(dialog);
            return true;
        }
        if (!main.loop_running()) {
            print_message(caption, text);
            return false;
        }
        auto closed = std::make_shared<std::promise<void>>();
        auto future = closed->get_future();
        main.call([&caption, &text, icon, closed] {
            GtkWidget* dialog = message_dialog(nullptr, caption, text, icon);
            g_signal_connect_data(dialog, "response", G_CALLBACK(+[](GtkDialog* d, gint, gpointer) {
                                      gtk_widget_destroy(GTK_WIDGET(d));
                                  }),
                                  nullptr, nullptr, GConnectFlags(0));
            g_signal_connect_data(
                dialog, "destroy", G_CALLBACK(+[](GtkWidget*, gpointer p) {
                    (*static_cast<std::shared_ptr<std::promise<void>>*>(p))->set_value();
                }),
                new std::shared_ptr<std::promise<void>>(closed),
                [](gpointer p, GClosure*) {
                    delete static_cast<std::shared_ptr<std::promise<void>>*>(p);
                },
                GConnectFlags(0));
            gtk_widget_show_all(dialog);
        });
        future.wait();
        return true;
    }

    Clipboard& clipboard() override { return *clipboard_; }

  private:
    std::shared_ptr<HostState> state_ = std::make_shared<HostState>();
    std::unique_ptr<Clipboard> clipboard_ = make_gtk_clipboard();
};

}  // namespace

bool detail::post_while_loop_runs(std::function<void()> run, std::function<void()> abandon) {
    return MainThread::instance().post_while_loop_runs(std::move(run), std::move(abandon));
}

std::unique_ptr<WindowHost> make_gtk_window_host() {
    return std::make_unique<GtkWindowHost>();
}

}  // namespace vornel::platform
