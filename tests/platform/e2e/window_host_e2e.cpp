// End to end: a real WebKitGTK window under a private Xvfb, on the test page
// tests/pages/bridge_test.html. Each test opens the window, runs the loop on the main thread
// and drives the page from a worker thread, as the program's own threads do.
#include "platform/bridge.h"
#include "platform/window/bridge_wire.h"
#include "platform/window/page_scripts.h"
#include "platform/window/shared_replies.h"
#include "platform/window_host.h"
#include "support/component.h"
#include "support/temp_dir.h"
#include "support/thread_errors.h"
#include "support/xvfb_environment.h"
#include "support/xvfb_server.h"

#include <gtest/gtest.h>
#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <atomic>
#include <cmath>
#include <condition_variable>
#include <fstream>
#include <future>
#include <mutex>
#include <thread>

namespace vornel::platform {
namespace {

using namespace std::chrono_literals;

// Absolute path of the bridge test page. page_options appends an optional fragment to it, so
// "#theme-light" reaches the page as its location hash.
const std::string TEST_PAGE = std::string(VORNEL_TEST_PAGES_DIR) + "/bridge_test.html";
// Bytes in a mebibyte: 1024 * 1024 = 1 048 576. The sizes of the long replies are built from it,
// e.g. 300 * MIB = 314 572 800 characters of ASCII text.
constexpr long long MIB = 1024 * 1024;

// A gate that slow bridge calls wait at until the test opens it.
class Gate {
  public:
    // Blocks a bridge call until open() has run. It first counts itself as a waiter and wakes
    // wait_for_waiters, so a test knows how many calls are parked. Once the gate is open it stays
    // open, and later callers return at once.
    void wait() {
        std::unique_lock lock(mutex_);
        ++waiting_;
        cv_.notify_all();
        cv_.wait(lock, [this] { return open_; });
    }
    // Lets every parked call go and makes later waits return at once. run_window also calls it
    // when a test ends, so calls that are still blocked finish and the window can close.
    void open() {
        std::lock_guard lock(mutex_);
        open_ = true;
        cv_.notify_all();
    }
    // Waits until the gate opens or the time has passed.
    void wait_for(std::chrono::duration<double> time) {
        // Used by "hang". The call returns after the given time, or earlier if the gate opens.
        // Since run_window opens the gate when a test ends, a hanging call never outlives its
        // test.
        std::unique_lock lock(mutex_);
        cv_.wait_for(lock, time, [this] { return open_; });
    }
    // Returns false if fewer than count callers reach wait() within 10 s. One condition variable
    // serves both this count and the open flag, so each change notifies all waiters and each
    // checks its own predicate.
    bool wait_for_waiters(int count) {
        std::unique_lock lock(mutex_);
        return cv_.wait_for(lock, 10s, [&] { return waiting_ >= count; });
    }

  private:
    // Guards open_ and waiting_, which are read and written from bridge worker threads and the
    // test's driver thread.
    std::mutex mutex_;
    std::condition_variable cv_;
    bool open_ = false;
    int waiting_ = 0;
};

// Runs fn on the main thread (inside the loop) and waits for it.
template <class F>
auto on_main(F fn) -> decltype(fn()) {
    using R = decltype(fn());
    // The task is heap-allocated because the idle callback outlives this stack frame. The callback
    // runs it once on the loop thread and deletes it, and returning G_SOURCE_REMOVE keeps it from
    // running again.
    auto task = new std::packaged_task<R()>(std::move(fn));
    auto future = task->get_future();
    g_idle_add(
        [](gpointer p) -> gboolean {
            auto* t = static_cast<std::packaged_task<R()>*>(p);
            (*t)();
            delete t;
            return G_SOURCE_REMOVE;
        },
        task);
    // Blocks until the loop has run fn. An exception thrown by fn is stored in the packaged task
    // and thrown again here. Calling this from the loop thread itself would wait for ever, because
    // the idle source could never run.
    return future.get();
}

// The first visible top-level window that passes test, polled on the main thread.
template <class Test>
GtkWindow* find_toplevel(Test test) {
    // Polls up to 200 times with 50 ms pauses, about 10 s plus the round trips to the main thread.
    // Dialogs opened from another thread appear only some time later.
    for (int i = 0; i < 200; ++i) {
        GtkWindow* found = on_main([&]() -> GtkWindow* {
            // The list is walked on the main thread because GTK widgets belong to it. Only the
            // list is freed afterwards: it holds no references to the windows it names.
            GList* all = gtk_window_list_toplevels();
            GtkWindow* hit = nullptr;
            for (GList* w = all; w != nullptr && hit == nullptr; w = w->next) {
                auto* window = GTK_WINDOW(w->data);
                // Hidden windows are skipped, so a dialog that was answered and hidden is not
                // found again.
                if (gtk_widget_get_visible(GTK_WIDGET(window)) && test(window)) hit = window;
            }
            g_list_free(all);
            return hit;
        });
        if (found != nullptr) return found;
        std::this_thread::sleep_for(50ms);
    }
    return nullptr;
}

GtkWindow* main_gtk_window() {
    // The application window is a plain GTK_WINDOW_TOPLEVEL that is not a dialog. This keeps file
    // choosers and message boxes from being taken for it while they are open.
    return find_toplevel([](GtkWindow* w) {
        return gtk_window_get_window_type(w) == GTK_WINDOW_TOPLEVEL && !GTK_IS_DIALOG(w);
    });
}

VORNEL_XVFB_ENVIRONMENT();
using test::XvfbEnvironment;

// Each test builds a fresh host and bridge. run_window drives the page from a worker while the GTK
// loop runs on the thread that called SetUp.
class WindowHostE2E : public ::testing::Test {
  protected:
    void SetUp() override {
        // Stops the test with the recorded reason when the private Xvfb server has not started,
        // before any GTK object is made.
        VORNEL_REQUIRE_COMPONENT(XvfbEnvironment::started(), XvfbEnvironment::unavailable);
        host_ = make_gtk_window_host();
        // run_window calls host_->run() on this same thread. Tests compare handler and callback
        // threads against this id to tell the loop thread from worker threads.
        main_thread_ = std::this_thread::get_id();
        register_methods();
    }

    // Registers the methods the test page calls. The exact set, minus "_secret", is what
    // PageGetsTheBridge... expects the page to list at its ready event. Tests may add more methods
    // before run_window.
    void register_methods() {
        bridge_.add("echo", {req("value")}, [](const std::vector<Json>& a) { return a[0]; });
        // opt("b", 10) gives b a default. callApi('add', [1]) yields 1 + 10 = 11, while [1, 2]
        // yields 3.
        bridge_.add("add", {req("a"), opt("b", 10)}, [](const std::vector<Json>& a) {
            return Json(a[0].get<long long>() + a[1].get<long long>());
        });
        bridge_.add("noop", {}, [](const std::vector<Json>&) { return Json(); });
        bridge_.add("not_a_number", {}, [](const std::vector<Json>&) {
            // NaN and HUGE_VAL (infinity) have no JSON form. The page is still expected to receive
            // NaN and Infinity as numbers.
            return Json{{"nan", std::nan("")}, {"big", HUGE_VAL}};
        });
        bridge_.add("fail", {}, [](const std::vector<Json>&) -> Json {
            // A BridgeError carries its own name, which reaches the page as error.name
            // "ValueError". A plain std::runtime_error, as in "crash", is expected to arrive named
            // "Exception".
            throw BridgeError("ValueError", "bad value");
        });
        bridge_.add("crash", {},
                    [](const std::vector<Json>&) -> Json { throw std::runtime_error("boom"); });
        bridge_.add("long_ascii", {req("size")}, [](const std::vector<Json>& a) {
            // The text is "<<<", then size - 6 letters x, then ">>>", for exactly size characters.
            // With size 300 MiB, the head and tail checks see "<<<" and ">>>" and the length is
            // 314 572 800. size must be at least 6.
            const auto size = a[0].get<std::size_t>();
            std::string text = "<<<";
            text.append(size - 6, 'x');
            text += ">>>";
            return Json(std::move(text));
        });
        bridge_.add("long_fill", {req("size"), req("letter")}, [](const std::vector<Json>& a) {
            // size copies of the first byte of letter. The concurrent test gives each call its own
            // letter, so mixed-up replies show up as foreign letters.
            return Json(std::string(a[0].get<std::size_t>(), a[1].get<std::string>().at(0)));
        });
        // A list written as text: count copies of value.
        bridge_.add_text("listed", {req("value"), opt("count", 1)}, [](const std::vector<Json>& a) {
            // add_text hands back ready-made JSON text, which the bridge uses as the reply. For
            // value 1 and count 3 the loop writes "[1, 1, 1]", with ", " only before the second
            // and later items.
            std::string text = "[";
            for (int i = 0; i < a[1].get<int>(); ++i) text += (i ? ", " : "") + core::dumps(a[0]);
            return platform::JsonText{text + "]"};
        });
        bridge_.add("long_han", {req("count")}, [](const std::vector<Json>& a) {
            const auto count = a[0].get<std::size_t>();
            std::string text;
            // Each "汉" is three bytes in UTF-8, so count characters need count * 3 bytes. Twenty
            // MiB of them make 60 MiB, which tests that long replies are cut only between
            // characters.
            text.reserve(count * 3);
            for (std::size_t i = 0; i < count; ++i) text += "汉";
            return Json(std::move(text));
        });
        bridge_.add("slow", {}, [this](const std::vector<Json>&) {
            // Blocks its bridge worker at the gate. The slow-call test parks ten of these calls
            // and shows that other calls and plain script evaluation still answer meanwhile.
            gate_.wait();
            return Json("slow done");
        });
        // A call that hangs until its own time-out, as a cloud request to a service that
        // never answers does.
        bridge_.add("hang", {req("seconds")}, [this](const std::vector<Json>& a) {
            // The argument is seconds as a double, e.g. 12.5. The call holds its worker that long,
            // unless the gate opens first, then answers "timed out".
            gate_.wait_for(std::chrono::duration<double>(a[0].get<double>()));
            return Json("timed out");
        });
        // The page is expected never to see this method: it is missing from window.pywebview.api
        // and from the list the page records at ready.
        bridge_.add("_secret", {}, [](const std::vector<Json>&) { return Json("hidden"); });
    }

    // fragment is appended to the file path verbatim, with its leading "#". The background colour
    // is read back in WindowSettingsTitleAndList as rgb(6,11,29), i.e. 0x06, 0x0b and 0x1d.
    WindowOptions page_options(const std::string& fragment = "") {
        WindowOptions options;
        options.title = "bridge test";
        options.url = TEST_PAGE + fragment;
        options.background_color = "#060b1d";
        options.bridge = &bridge_;
        return options;
    }

    // Opens the window, runs the loop here until it closes, and drives it from a worker once
    // the page has loaded. The window is closed at the end if drive left it open.
    void run_window(const WindowOptions& options, std::function<void(Window&)> drive,
                    std::function<void(Window&)> before_run = {}) {
        // The options name bridge_, so the fixture's bridge must outlive the window. Both are
        // fixture members that live until the test ends.
        window_ = host_->create_window(options);
        // Added before any handler from before_run, so this is the first closing handler. Tests
        // set allow_close_ to false to veto closes, and the driver sets it back to true before its
        // final destroy.
        window_->add_closing_handler([this] { return allow_close_.load(); });
        auto loaded = std::make_shared<std::promise<void>>();
        // A reload fires the loaded handlers again. call_once keeps set_value from running a
        // second time, which would throw because the promise is already satisfied.
        auto once = std::make_shared<std::once_flag>();
        window_->add_loaded_handler(
            [loaded, once] { std::call_once(*once, [&] { loaded->set_value(); }); });
        // Runs on the loop thread before the loop starts. Handlers added here are in place for the
        // first load, and calls made here see the loop thread.
        if (before_run) before_run(*window_);
        // The driver captures drive and the fixture by reference. This is safe only because it is
        // joined below before run_window returns.
        std::thread driver([&, loaded] {
            if (loaded->get_future().wait_for(30s) != std::future_status::ready) {
                ADD_FAILURE() << "the page did not load";
            } else {
                try {
                    drive(*window_);
                } catch (const std::exception& e) {
                    ADD_FAILURE() << "driver failed: " << e.what();
                }
            }
            // Always reached, even after a failed drive. The veto is lifted, parked bridge calls
            // are released and the window is destroyed, so host_->run() returns and the join
            // cannot hang.
            allow_close_ = true;
            gate_.open();
            window_->destroy();
        });
        host_->run();
        driver.join();
    }

    // Shorthand for the blocking evaluation. It returns the script's value as JSON or throws, so
    // it must be called from the driver, never the loop thread.
    Json eval(Window& w, const std::string& script) { return w.evaluate_js(script); }

    std::unique_ptr<WindowHost> host_;
    std::shared_ptr<Window> window_;
    Bridge bridge_;
    Gate gate_;
    std::atomic<bool> allow_close_{true};
    std::thread::id main_thread_;
};

TEST_F(WindowHostE2E, PageGetsTheBridgeTheFragmentAndTheLoadedEvent) {
    // runs is written by the loaded handlers and read by the driver, so both sides lock this
    // mutex.
    std::mutex mutex;
    std::vector<std::pair<int, std::thread::id>> runs;
    run_window(
        page_options("#theme-light"),
        [&](Window& w) {
            // The fragment given in the options survives to the page's own script, and the page is
            // a file: document.
            EXPECT_EQ(eval(w, "window.hashAtStart"), "#theme-light");
            EXPECT_EQ(eval(w, "location.protocol"), "file:");
            EXPECT_EQ(eval(w, "window.readyCount"), 1);
            EXPECT_EQ(eval(w, "window.apiAtReady"),
                      Json({"add", "crash", "echo", "fail", "hang", "listed", "long_ascii",
                            "long_fill", "long_han", "noop", "not_a_number", "slow"}));
            EXPECT_EQ(eval(w, "typeof window.pywebview.api._secret"), "undefined");

            auto handlers_ran = [&](std::size_t n) {
                // 800 polls of 25 ms allow up to 20 s. The runs vector is copied only under the
                // lock, and the sleep happens outside it so the handlers can add entries.
                for (int i = 0; i < 800; ++i) {  // up to 20 s: a loaded machine
                    {
                        std::lock_guard lock(mutex);
                        if (runs.size() >= n) return true;
                    }
                    std::this_thread::sleep_for(25ms);
                }
                return false;
            };
            // Two entries mean both handlers ran once for the first load, the second even though
            // the first threw.
            ASSERT_TRUE(handlers_ran(2));
            {
                std::lock_guard lock(mutex);
                EXPECT_EQ(runs[0].first, 1);
                EXPECT_EQ(runs[1].first, 2);  // ran although the first one threw
                // Both handlers ran on the same thread, and it was not the loop thread recorded in
                // SetUp.
                EXPECT_EQ(runs[0].second, runs[1].second);
                EXPECT_NE(runs[0].second, main_thread_);
            }

            // A reload makes a new bridge object, announces it again and loads again.
            eval(w, "setTimeout(() => location.reload(), 0)");
            // A reload fires both handlers again, so four entries are awaited in total.
            ASSERT_TRUE(handlers_ran(4));
            // The loaded handlers and the new page's ready event are separate signals: on a
            // loaded machine the handlers can run before the page has handled its event.
            Json ready;
            // readyCount starts again at 1 in the reloaded document. It is polled for up to 400 ×
            // 25 ms = 10 s because the page's ready event may come after the loaded handlers.
            for (int i = 0; i < 400; ++i) {  // up to 10 s
                ready = eval(w, "window.readyCount");
                if (ready == Json(1)) break;
                std::this_thread::sleep_for(25ms);
            }
            EXPECT_EQ(ready, 1);
            EXPECT_EQ(eval(w, "window.callApi('echo', ['again'])"),
                      Json({{"ok", true}, {"value", "again"}}));
            // The reloaded document still sees the original fragment.
            EXPECT_EQ(eval(w, "window.hashAtStart"), "#theme-light");
        },
        [&](Window& w) {
            // Added in before_run, so it is in place for the first load. Its exception must not
            // stop the second handler, which the index checks confirm.
            w.add_loaded_handler([&] {
                std::lock_guard lock(mutex);
                runs.emplace_back(1, std::this_thread::get_id());
                throw std::runtime_error("first loaded handler fails");
            });
            w.add_loaded_handler([&] {
                std::lock_guard lock(mutex);
                runs.emplace_back(2, std::this_thread::get_id());
            });
        });
}

TEST_F(WindowHostE2E, WindowSettingsTitleAndList) {
    auto options = page_options();
    // The window is asked to be maximized at creation, and its default size is still expected to
    // be 1200 × 800.
    options.maximized = true;
    run_window(options, [&](Window& w) {
        ASSERT_EQ(host_->windows().size(), 1u);
        // windows() holds the very Window handed to drive, compared by address.
        EXPECT_EQ(host_->windows().front().get(), &w);
        GtkWindow* gw = main_gtk_window();
        ASSERT_NE(gw, nullptr);
        // GTK getters run on the main thread through on_main. The title is copied into a
        // std::string there, because the pointer GTK returns is owned by the window.
        const auto [resizable, title] = on_main([gw] {
            return std::pair<bool, std::string>(gtk_window_get_resizable(gw),
                                                gtk_window_get_title(gw));
        });
        EXPECT_TRUE(resizable);
        EXPECT_EQ(title, "bridge test");

        // The background colour shows before the page paints; private mode keeps no storage.
        const auto [background, ephemeral] = on_main([gw] {
            // The window's single child is taken to be the WebKit view whose settings are checked.
            auto* view = WEBKIT_WEB_VIEW(gtk_bin_get_child(GTK_BIN(gw)));
            GdkRGBA colour;
            webkit_web_view_get_background_color(view, &colour);
            // gdk_rgba_to_string returns newly allocated text. It is copied into the pair before
            // g_free.
            gchar* text = gdk_rgba_to_string(&colour);
            std::pair<std::string, bool> out(text, webkit_web_view_is_ephemeral(view) != FALSE);
            g_free(text);
            return out;
        });
        EXPECT_EQ(background, "rgb(6,11,29)");  // #060b1d
        EXPECT_TRUE(ephemeral);

        // Non-ASCII text set from the worker thread. title() and the GTK title, read on the main
        // thread, must both give it back unchanged.
        w.set_title("寺院 Vornel Suite v7.0.0");
        EXPECT_EQ(w.title(), "寺院 Vornel Suite v7.0.0");
        EXPECT_EQ(on_main([gw] { return std::string(gtk_window_get_title(gw)); }),
                  "寺院 Vornel Suite v7.0.0");

        // Maximized at creation; the restored size is the default size.
        const auto [width, height] = on_main([gw] {
            int x = 0, y = 0;
            gtk_window_get_default_size(gw, &x, &y);
            return std::pair<int, int>(x, y);
        });
        EXPECT_EQ(width, 1200);
        EXPECT_EQ(height, 800);
        // Maximizing again and showing a window that is already shown must leave it open.
        w.maximize();
        w.show();
        EXPECT_TRUE(w.is_open());
    });
}

TEST_F(WindowHostE2E, BridgeCallsWithArgumentsResultsAndErrors) {
    run_window(page_options(), [&](Window& w) {
        // Mixed JSON, with a non-ASCII string, null and a boolean, comes back unchanged through
        // echo.
        EXPECT_EQ(eval(w, "window.callApi('echo', [{a: [1, 2.5, '二', null, true]}])"),
                  Json::parse(R"({"ok": true, "value": {"a": [1, 2.5, "二", null, true]}})"));
        EXPECT_EQ(eval(w, "window.callApi('noop', [])"),
                  Json::parse(R"({"ok": true, "value": null})"));
        EXPECT_EQ(eval(w, "window.callApi('add', [1])"),
                  Json::parse(R"({"ok": true, "value": 11})"));
        EXPECT_EQ(eval(w, "window.callApi('add', [1, 2])"),
                  Json::parse(R"({"ok": true, "value": 3})"));
        EXPECT_EQ(eval(w, "window.callApi('listed', [{a: '二'}])"),
                  Json::parse(R"({"ok": true, "value": [{"a": "二"}]})"));
        // A long one goes through shared memory, as any long reply does.
        EXPECT_EQ(eval(w, R"(window.pywebview.api.listed('汉\n"', 400000).then((v) =>
            v.length === 400000 && v.every((t) => t === '汉\n"')))"),
                  true);
        // Values JSON has no form for still arrive as numbers.
        EXPECT_EQ(eval(w, R"(window.pywebview.api.not_a_number().then((v) =>
            Number.isNaN(v.nan) && v.big === Infinity))"),
                  true);

        // Each case pairs a script with the error name and message the page must receive. Missing
        // or surplus arguments give Python-style TypeError messages, e.g. "takes 2 positional
        // arguments but 3 were given" for three arguments to add.
        struct Case {
            const char* script;
            const char* name;
            const char* message;
        };
        const Case CASES[] = {
            {"window.callApi('add', [])", "TypeError",
             "add() missing 1 required positional argument: 'a'"},
            {"window.callApi('add', [1, 2, 3])", "TypeError",
             "add() takes 2 positional arguments but 3 were given"},
            {"window.callApi('fail', [])", "ValueError", "bad value"},
            {"window.callApi('crash', [])", "Exception", "boom"},
        };
        // Every failed call also carries a stack, at least as a string. The next test pins its
        // exact text.
        for (const auto& c : CASES) {
            const Json got = eval(w, c.script);
            EXPECT_EQ(got["ok"], false) << c.script;
            EXPECT_EQ(got["error"]["name"], c.name) << c.script;
            EXPECT_EQ(got["error"]["message"], c.message) << c.script;
            EXPECT_TRUE(got["error"]["stack"].is_string()) << c.script;
        }

        // An internal method stays out of reach even when the page writes to the channel
        // itself: a message without the bridge script's key is refused.
        const Json direct = eval(w, R"(window.webkit.messageHandlers.vornelBridge
            .postMessage(JSON.stringify({call: '_secret', args: []})).then((t) => JSON.parse(t)))");
        // A refused raw message carries its error under "value", not "error" as a failed method
        // call does.
        EXPECT_EQ(direct["ok"], false);
        EXPECT_EQ(direct["value"]["name"], "PermissionError");
    });
}

TEST_F(WindowHostE2E, LongRepliesReachThePage) {
    run_window(page_options(), [&](Window& w) {
        // checkLongReply is run in the page and reports the length, the head, the tail and the
        // time in ms of a 300 MiB reply. The time is printed, not checked.
        const Json ascii =
            eval(w, "window.checkLongReply('long_ascii', " + std::to_string(300 * MIB) + ")");
        EXPECT_EQ(ascii["length"], 300 * MIB);
        EXPECT_EQ(ascii["head"], "<<<");
        EXPECT_EQ(ascii["tail"], ">>>");
        std::printf("300 MiB reply reached the page in %.0f ms\n", ascii["ms"].get<double>());

        // Pieces are cut between characters, never inside one.
        const long long count = 20 * MIB;  // 60 MiB of three-byte characters
        // count is 20 MiB characters, or 60 MiB of UTF-8, so many cut points land on character
        // boundaries only if the splitting respects them.
        const Json han =
            eval(w, "window.checkLongReply('long_han', " + std::to_string(count) + ")");
        EXPECT_EQ(han["length"], count);
        EXPECT_EQ(han["head"], "汉汉汉");
        EXPECT_EQ(han["replaced"], -1);
    });
}

// Texts whose every byte must arrive as it was, on both sides of the longest answer that goes
// in one channel message and in shared files: a leading byte-order mark, NUL, line and
// paragraph separators, four-byte characters, quotes, backslashes and a closing script tag.
std::string exact_text(std::size_t size) {
    // std::string(1, '\0') is needed because a "\0" literal would make an empty std::string.
    static const std::string PARTS[] = {"\xEF\xBB\xBF", std::string(1, '\0'), "\xE2\x80\xA8",
                                        "\xE2\x80\xA9", "\xF0\x9F\x99\x8F", "\"", "\\",
                                        "</script>", "\xE6\xB1\x89", "a", "\r\n"};
    std::string text;
    // Parts are appended in a fixed order until the length reaches size. The text can pass size by
    // less than the longest part, and the same size always gives the same text, which "same"
    // relies on.
    for (std::size_t i = 0; text.size() < size; ++i) text += PARTS[i % std::size(PARTS)];
    return text;
}

TEST_F(WindowHostE2E, RepliesArriveByteForByteAndErrorsAsBefore) {
    // The sizes sit 100 bytes either side of the largest single channel message and just above the
    // shared-reply threshold, plus 3 MiB. The method's index i selects one of them.
    const std::vector<std::size_t> sizes = {
        10, detail::CHANNEL_MESSAGE_BYTES - 100, detail::CHANNEL_MESSAGE_BYTES + 100,
        detail::SHARED_REPLY_MIN_BYTES + 100, 3 * MIB};
    bridge_.add("exact", {req("i"), req("whole")}, [&](const std::vector<Json>& a) {
        const std::string text = exact_text(sizes.at(a[0].get<std::size_t>()));
        // whole chooses between a bare string and an object with n = 1. exact_written returns the
        // same text as pre-written JSON with n = 2, so all three reply paths are compared.
        return a[1].get<bool>() ? Json(text) : Json{{"text", text}, {"n", 1}};
    });
    bridge_.add_text("exact_written", {req("i")}, [&](const std::vector<Json>& a) {
        const std::string text = exact_text(sizes.at(a[0].get<std::size_t>()));
        return JsonText{core::dumps(Json{{"text", text}, {"n", 2}})};
    });
    // The page sends each received text back, and the program compares it with its own copy, so
    // any changed byte gives false.
    bridge_.add("same", {req("i"), req("text")}, [&](const std::vector<Json>& a) {
        return Json(a[1] == Json(exact_text(sizes.at(a[0].get<std::size_t>()))));
    });
    bridge_.add("long_bad", {}, [](const std::vector<Json>&) {
        // 200 000 letters a followed by a 0xFF byte, which never occurs in valid UTF-8. The reply
        // cannot be serialised and must come back as the fixed error with an empty stack.
        return Json(std::string(200000, 'a') + "\xFF");
    });
    run_window(page_options(), [&](Window& w) {
        // The page-side channel function must not show up as a window property.
        EXPECT_EQ(eval(w, "typeof window." + std::string(detail::CHANNEL_FUNCTION)), "undefined");
        for (std::size_t i = 0; i < sizes.size(); ++i) {
            SCOPED_TRACE(sizes[i]);
            // Each text goes back to the program, which compares it with its own.
            EXPECT_EQ(eval(w, "(async () => { const api = window.pywebview.api; const i = " +
                                  std::to_string(i) + R"(;
                const text = await api.exact(i, true);
                const object = await api.exact(i, false);
                const written = await api.exact_written(i);
                return [await api.same(i, text), await api.same(i, object.text), object.n,
                        await api.same(i, written.text), written.n];
            })())"),
                      Json::array({true, true, 1, true, 2}));
        }
        // A serialisation failure is reported as an "Exception", not as a hang or a crash of the
        // window.
        EXPECT_EQ(eval(w, "window.callApi('long_bad', [])"), Json::parse(R"({"ok": false,
            "error": {"name": "Exception", "message": "the reply cannot be written as JSON",
                      "stack": ""}})"));
        // The stack of a method error is its "Name: message" line followed by a line naming the
        // api method.
        EXPECT_EQ(eval(w, "window.callApi('fail', [])"), Json::parse(R"({"ok": false,
            "error": {"name": "ValueError", "message": "bad value",
                      "stack": "ValueError: bad value\n    at api.fail"}})"));
        EXPECT_EQ(eval(w, "window.callApi('add', [])"), Json::parse(R"({"ok": false,
            "error": {"name": "TypeError",
                      "message": "add() missing 1 required positional argument: 'a'",
                      "stack": "TypeError: add() missing 1 required positional argument: 'a'\n    at api.add"}})"));
    });
}

// Long replies that are under way at the same time, on both sides of the size from which they
// go through shared memory, twice over (the second time in the files the first one left):
// each call gets its own text, whole.
TEST_F(WindowHostE2E, LongRepliesAtOnceEachReachTheirOwnCall) {
    // Shared replies need the page-process extension that comes with the build, so the test stops
    // at once without it.
    ASSERT_TRUE(detail::bridge_extension_folder()) << "the build's page-process extension";
    // Sizes 100 below and above the shared-reply threshold straddle the switch from channel to
    // shared memory, so both paths run in the same batch.
    const long long below = static_cast<long long>(detail::SHARED_REPLY_MIN_BYTES) - 100;
    const long long above = static_cast<long long>(detail::SHARED_REPLY_MIN_BYTES) + 100;
    // Eight sizes, the smallest 5 characters and the largest 20 MiB. Each index gets the letter of
    // the same index in 'abcdefgh'.
    const std::string sizes = "[" + std::to_string(below) + ", " + std::to_string(above) + ", " +
                              std::to_string(3 * MIB) + ", " + std::to_string(MIB) + ", 200000, " +
                              std::to_string(9 * MIB) + ", 5, " + std::to_string(20 * MIB) + "]";
    run_window(page_options(), [&](Window& w) {
        // The extension's function stays the bridge script's own.
        EXPECT_EQ(eval(w, "typeof window." + std::string(detail::SHARED_REPLY_FUNCTION)),
                  "undefined");
        // The second round repeats the batch after the first, reusing the shared files the first
        // round left behind.
        for (int round = 0; round < 2; ++round) {
            SCOPED_TRACE(round);
            const Json whole = eval(w, "(async () => { const sizes = " + sizes + R"(;
                const letters = 'abcdefgh';
                const texts = await Promise.all(
                    sizes.map((n, i) => window.pywebview.api.long_fill(n, letters[i])));
                return texts.map((t, i) =>
                    t.length === sizes[i] && new RegExp('^' + letters[i] + '*$').test(t));
            })())");
            // Every reply must have its own length and consist only of its own letter. Replies
            // crossed between calls would fail the pattern test.
            EXPECT_EQ(whole, Json::array({true, true, true, true, true, true, true, true}));
        }
    });
}

TEST_F(WindowHostE2E, SlowCallsBlockNeitherOtherCallsNorTheWindow) {
    run_window(page_options(), [&](Window& w) {
        // Ten calls are all parked at the gate at once, more than a browser's connections per
        // host.
        constexpr int SLOW_CALLS = 10;  // more than a browser's connections per host
        for (int i = 0; i < SLOW_CALLS; ++i) {
            eval(w, "window.startCall('slow" + std::to_string(i) + "', 'slow', [])");
        }
        // Waits until all ten calls are blocked inside the bridge, so the next two checks run
        // while they are still waiting.
        ASSERT_TRUE(gate_.wait_for_waiters(SLOW_CALLS));
        EXPECT_EQ(eval(w, "window.callApi('echo', [7])"),
                  Json::parse(R"({"ok": true, "value": 7})"));
        EXPECT_EQ(eval(w, "1 + 1"), 2);
        gate_.open();
        // After the gate opens, each started call's stored result is "slow done".
        for (int i = 0; i < SLOW_CALLS; ++i) {
            EXPECT_EQ(eval(w, "window.pending.slow" + std::to_string(i)),
                      Json::parse(R"({"ok": true, "value": "slow done"})"));
        }
    });
}

// A call that outlasts WebKit's idle time for its own script context (ten seconds without a
// message), then more calls, short and long: the host keeps answering. The call's reply must
// not hold on to that context, which WebKit lets go of in the meantime.
TEST_F(WindowHostE2E, CallsAfterOneThatHungPastItsTimeOut) {
    run_window(page_options(), [&](Window& w) {
        for (int round = 0; round < 2; ++round) {
            SCOPED_TRACE(round);
            // Nothing else reaches the page while the call hangs: every message and every
            // script answer would keep WebKit's context in use.
            EXPECT_EQ(eval(w, "window.startCall('hung', 'hang', [12.5])"), true);
            std::this_thread::sleep_for(14s);
            EXPECT_EQ(eval(w, "window.pending.hung"),
                      Json::parse(R"({"ok": true, "value": "timed out"})"));
            // Twenty short calls after the hang. Call i adds 1 and must return i + 1.
            for (int i = 0; i < 20; ++i) {
                EXPECT_EQ(eval(w, "window.callApi('add', [" + std::to_string(i) + ", 1])"),
                          Json({{"ok", true}, {"value", i + 1}}));
            }
            const Json long_reply =
                eval(w, "window.checkLongReply('long_ascii', " + std::to_string(40 * MIB) + ")");
            EXPECT_EQ(long_reply["length"], 40 * MIB);
            EXPECT_EQ(long_reply["tail"], ">>>");
        }
        EXPECT_EQ(eval(w, "window.callApi('echo', ['still here'])"),
                  Json::parse(R"({"ok": true, "value": "still here"})"));
    });
}

// The blocking evaluation and the completion-callback form are both exercised from the worker.
// Before the loop starts, the blocking form is tried once on the loop thread.
TEST_F(WindowHostE2E, ScriptEvaluationFromWorkerThreads) {
    bool wrong_thread = false;
    run_window(
        page_options(),
        [&](Window& w) {
            EXPECT_EQ(eval(w, "({a: [1, 'x', null], b: 2.5})"),
                      Json::parse(R"({"a": [1, "x", null], "b": 2.5})"));
            EXPECT_EQ(eval(w, "undefined"), Json());
            // Several statements evaluate to the last expression's value: n + 2 with n = 40 gives
            // 42.
            EXPECT_EQ(eval(w, "var n = 40; n + 2"), 42);
            EXPECT_EQ(eval(w, "new Promise((r) => setTimeout(() => r('later'), 50))"), "later");
            try {
                eval(w, "throw new TypeError('bad input')");
                ADD_FAILURE() << "no error";
            } catch (const JsError& e) {
                EXPECT_EQ(e.name, "TypeError");
                EXPECT_STREQ(e.what(), "bad input");
            }
            try {
                // A rejection whose value is not an Error object is reported as name "Error", with
                // the value "no" as its message.
                eval(w, "Promise.reject('no')");
                ADD_FAILURE() << "no error";
            } catch (const JsError& e) {
                EXPECT_EQ(e.name, "Error");
                EXPECT_STREQ(e.what(), "no");
            }

            // The completion-callback form: once, on a thread of its own, with a time-out.
            struct Result {
                JsOutcome outcome;
                std::thread::id thread;
            };
            // Each outcome is delivered once through a promise, together with the thread that
            // delivered it. Twenty seconds is far longer than each script's own time-out.
            auto evaluate_async = [&](const std::string& script, double timeout) {
                auto result = std::make_shared<std::promise<Result>>();
                auto future = result->get_future();
                w.evaluate_js(
                    script,
                    [result](JsOutcome o) {
                        result->set_value(Result{std::move(o), std::this_thread::get_id()});
                    },
                    core::Seconds(timeout));
                EXPECT_EQ(future.wait_for(20s), std::future_status::ready) << script;
                return future.get();
            };
            const auto fulfilled =
                evaluate_async("Promise.resolve({ok: true, image: 'data:'})", 10);
            EXPECT_EQ(fulfilled.outcome.kind, JsOutcome::Kind::fulfilled);
            EXPECT_EQ(fulfilled.outcome.value, Json::parse(R"({"ok": true, "image": "data:"})"));
            EXPECT_NE(fulfilled.thread, main_thread_);
            const auto rejected = evaluate_async("Promise.reject(new RangeError('far'))", 10);
            EXPECT_EQ(rejected.outcome.kind, JsOutcome::Kind::rejected);
            EXPECT_EQ(rejected.outcome.value["name"], "RangeError");
            EXPECT_EQ(rejected.outcome.value["message"], "far");
            // A promise that never settles, with a 0.2 s time-out, ends as timed_out rather than
            // leaving the callback uncalled.
            const auto timed_out = evaluate_async("new Promise(() => {})", 0.2);
            EXPECT_EQ(timed_out.outcome.kind, JsOutcome::Kind::timed_out);
        },
        [&](Window& w) {
            // On the window's thread the blocking form is refused instead of deadlocking.
            try {
                // Runs from before_run, on the loop thread before host_->run(). The blocking form
                // must throw WrongThreadError here, since waiting would stop the loop that has to
                // answer it.
                w.evaluate_js("1");
            } catch (const WrongThreadError&) {
                wrong_thread = true;
            }
        });
    EXPECT_TRUE(wrong_thread);
}

TEST_F(WindowHostE2E, PageFunctionCallsTakeTheirArgumentsAsJson) {
    run_window(page_options(), [&](Window& w) {
        // Calls the page function name with args as JSON and waits up to 20 s for its one outcome.
        // timeout is that call's own limit in seconds.
        auto call = [&](const std::string& name, const Json& args, double timeout) {
            auto result = std::make_shared<std::promise<JsOutcome>>();
            auto future = result->get_future();
            w.call_js_function(
                name, args, [result](JsOutcome o) { result->set_value(std::move(o)); },
                core::Seconds(timeout));
            EXPECT_EQ(future.wait_for(20s), std::future_status::ready) << name;
            return future.get();
        };
        // Defines the functions under test. The trailing 1 gives the evaluation a plain JSON value
        // to return.
        eval(w,
             "window.echoArgs = (...a) => Promise.resolve({count: a.length, args: a});"
             "window.refuse = () => Promise.reject('拒绝');"
             "window.hang = () => new Promise(() => {});"
             "window.hits = 0; window.touch = () => { window.hits += 1; return null; }; 1");
        // Quotes, line breaks, script-looking text and non-ASCII arrive as the same values.
        const Json args = Json::array(
            {"张\"三'\n</script>${x}`", Json{{"k", Json::array({1, nullptr})}}, nullptr, 2.5});
        const JsOutcome echoed = call("echoArgs", args, 10);
        ASSERT_EQ(echoed.kind, JsOutcome::Kind::fulfilled) << echoed.error;
        // The four arguments arrive as four separate values, so echoArgs reports count 4 and
        // returns them unchanged, quotes, line break and script-looking text included.
        EXPECT_EQ(echoed.value, Json({{"count", 4}, {"args", args}}));
        const JsOutcome refused = call("refuse", Json::array(), 10);
        EXPECT_EQ(refused.kind, JsOutcome::Kind::rejected);
        EXPECT_EQ(refused.value, "拒绝");
        // A name with no function behind it rejects with a TypeError instead of failing the
        // window.
        const JsOutcome missing = call("noSuchHook", Json::array(), 10);
        EXPECT_EQ(missing.kind, JsOutcome::Kind::rejected);
        EXPECT_EQ(missing.value["name"], "TypeError");
        // A name is never script: "touch()" names no function, and touch does not run.
        EXPECT_EQ(call("touch()", Json::array(), 10).kind, JsOutcome::Kind::rejected);
        // hits stays 0, showing that the name "touch()" was not evaluated as script.
        EXPECT_EQ(eval(w, "window.hits"), 0);
        EXPECT_EQ(call("hang", Json::array(), 0.2).kind, JsOutcome::Kind::timed_out);
    });
}

TEST_F(WindowHostE2E, ClosingHandlersDecideUserClosesAndDestroy) {
    // asked counts how often the counting closing handler ran. Each close attempt runs every
    // handler, even one added after a handler that throws.
    std::atomic<int> asked{0};
    std::atomic<bool> on_window_thread{true};
    // A handler that throws neither cancels a close nor stops the next handler; its error
    // reaches the thread hook (the error log).
    test::ThreadErrors reported;
    run_window(
        page_options(),
        [&](Window& w) {
            // With allow_close_ false, run_window's first handler vetoes. The throwing handler is
            // logged, and the counting one still runs, so asked becomes 1.
            allow_close_ = false;
            w.destroy();
            EXPECT_TRUE(w.is_open());
            EXPECT_EQ(asked, 1);

            GtkWindow* gw = main_gtk_window();
            ASSERT_NE(gw, nullptr);
            // A close request as the user's close button makes it. The handlers run on the loop,
            // so asked is polled for up to 100 × 20 ms.
            on_main([gw] { gtk_window_close(gw); });  // the user's close button
            for (int i = 0; i < 100 && asked < 2; ++i) std::this_thread::sleep_for(20ms);
            EXPECT_EQ(asked, 2);
            EXPECT_TRUE(w.is_open());
            // The vetoed window still evaluates scripts.
            EXPECT_EQ(eval(w, "1"), 1);  // the page is still there

            allow_close_ = true;
            // All handlers allow this time: asked reaches 3, the window is gone and the host lists
            // none.
            w.destroy();
            EXPECT_EQ(asked, 3);
            EXPECT_FALSE(w.is_open());
            EXPECT_TRUE(host_->windows().empty());
            // A closed window refuses blocking evaluation with WindowError, while the callback
            // form still reports one failed outcome.
            EXPECT_THROW(w.evaluate_js("1"), WindowError);
            // The callback form still gives its one outcome.
            auto outcome = std::make_shared<std::promise<JsOutcome>>();
            auto later = outcome->get_future();
            w.evaluate_js(
                "1", [outcome](JsOutcome o) { outcome->set_value(std::move(o)); },
                core::Seconds(5));
            ASSERT_EQ(later.wait_for(10s), std::future_status::ready);
            EXPECT_EQ(later.get().kind, JsOutcome::Kind::failed);
            w.set_title("after the end");  // does nothing, fails nothing
            // A second destroy on a closed window. The final line-count check expects the throwing
            // handler to have logged only three times.
            w.destroy();
        },
        [&](Window& w) {
            // A handler that throws. Each close attempt logs it once through the thread error hook
            // under "window-closing", giving three lines for the three attempts.
            w.add_closing_handler([]() -> bool { throw std::runtime_error("handler failed"); });
            w.add_closing_handler([&] {
                ++asked;
                // Any run of the handler off the loop thread clears on_window_thread, which is
                // checked after the loop ends.
                if (std::this_thread::get_id() != main_thread_) on_window_thread = false;
                return true;
            });
        });
    EXPECT_TRUE(on_window_thread);
    EXPECT_EQ(reported.lines(), std::vector<std::string>(3, "window-closing: handler failed"));
}

TEST_F(WindowHostE2E, FileDialogFiltersAndChoices) {
    test::TempDir dir("winhost");
    // Each temporary stream writes one byte and closes at the end of its statement. The upper-case
    // PHOTO.JPG tests that the filter ignores case.
    for (const char* name : {"PHOTO.JPG", "b.png", "notes.txt"}) std::ofstream(dir / name) << "x";
    run_window(page_options(), [&](Window& w) {
        const std::vector<std::string> filters{"Image Files (*.bmp;*.jpg;*.jpeg;*.gif;*.png)",
                                               "All files (*.*)"};
        // Finds the file chooser by type, never the main window, with up to about 10 s of polling.
        const auto find_dialog = [] {
            return find_toplevel([](GtkWindow* t) { return GTK_IS_FILE_CHOOSER_DIALOG(t); });
        };

        // Multiple choice, cancelled: the filters in order, the first active and without case.
        auto cancelled = std::async(std::launch::async,
                                    [&] { return w.open_file_dialog(true, filters, dir.path()); });
        // open_file_dialog blocks until the dialog is answered, so it runs through std::async, and
        // the driver finds and answers the dialog meanwhile.
        GtkWindow* found = find_dialog();
        ASSERT_NE(found, nullptr);
        auto* chooser = GTK_FILE_CHOOSER(found);
        const auto seen = on_main([chooser] {
            std::vector<std::string> names;
            // The returned list must be freed, but the filters in it belong to the chooser and are
            // not freed here.
            GSList* list = gtk_file_chooser_list_filters(chooser);
            for (GSList* f = list; f != nullptr; f = f->next)
                names.emplace_back(gtk_file_filter_get_name(GTK_FILE_FILTER(f->data)));
            g_slist_free(list);
            GtkFileFilter* active = gtk_file_chooser_get_filter(chooser);
            // Matches a bare display name against the active filter. "PHOTO.JPG" and "x.Png" must
            // pass and "notes.txt" must fail, so the first filter is active and ignores case.
            auto passes = [active](const char* name) {
                GtkFileFilterInfo info{};
                info.contains = GTK_FILE_FILTER_DISPLAY_NAME;
                info.display_name = name;
                return gtk_file_filter_filter(active, &info) != FALSE;
            };
            names.push_back(passes("PHOTO.JPG") && passes("x.Png") && !passes("notes.txt")
                                ? "filters ok"
                                : "filters wrong");
            names.push_back(gtk_file_chooser_get_select_multiple(chooser) ? "multiple" : "single");
            return names;
        });
        EXPECT_EQ(seen,
                  (std::vector<std::string>{filters[0], filters[1], "filters ok", "multiple"}));
        on_main([found] { gtk_dialog_response(GTK_DIALOG(found), GTK_RESPONSE_CANCEL); });
        // A cancelled dialog returns no value, not an empty list.
        EXPECT_FALSE(cancelled.get().has_value());

        // Single choice, accepted: the chosen path.
        const std::string photo = (dir / "PHOTO.JPG").string();
        auto chosen = std::async(std::launch::async,
                                 [&] { return w.open_file_dialog(false, filters, dir.path()); });
        GtkWindow* again = find_dialog();
        ASSERT_NE(again, nullptr);
        auto* single = GTK_FILE_CHOOSER(again);
        // After selecting the file, the chooser is polled up to 100 times with 50 ms pauses, and
        // the file is accepted only once the chooser reports it.
        on_main([&] { gtk_file_chooser_select_filename(single, photo.c_str()); });
        bool selected = false;
        for (int i = 0; i < 100 && !selected; ++i) {
            selected = on_main([&] {
                gchar* name = gtk_file_chooser_get_filename(single);
                const bool same = name != nullptr && photo == name;
                g_free(name);
                return same;
            });
            if (!selected) std::this_thread::sleep_for(50ms);
        }
        EXPECT_TRUE(selected);
        // If the selection never showed, the dialog is cancelled, so chosen.get() cannot block for
        // ever and the expectation fails instead.
        on_main([again, selected] {
            gtk_dialog_response(GTK_DIALOG(again),
                                selected ? GTK_RESPONSE_ACCEPT : GTK_RESPONSE_CANCEL);
        });
        EXPECT_EQ(chosen.get(),
                  std::optional<std::vector<std::string>>(std::vector<std::string>{photo}));
    });
}

TEST_F(WindowHostE2E, MessageBoxFromAWorkerWhileTheLoopRuns) {
    run_window(page_options(), [&](Window&) {
        // message_box blocks until answered, so it runs on its own thread while the loop keeps
        // running here.
        auto shown = std::async(std::launch::async, [&] {
            return host_->message_box("Vornel Suite", "启动失败：test", MessageIcon::error);
        });
        GtkWindow* box = find_toplevel([](GtkWindow* t) { return GTK_IS_MESSAGE_DIALOG(t); });
        ASSERT_NE(box, nullptr);
        EXPECT_EQ(on_main([box] { return std::string(gtk_window_get_title(box)); }),
                  "Vornel Suite");
        // Answering OK closes the box, and message_box is expected to return true.
        on_main([box] { gtk_dialog_response(GTK_DIALOG(box), GTK_RESPONSE_OK); });
        EXPECT_TRUE(shown.get());
    });
}

}  // namespace
}  // namespace vornel::platform
