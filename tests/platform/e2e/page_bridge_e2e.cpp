// End to end: the bridge answers only its own page. A real WebKitGTK window under a private
// Xvfb shows tests/pages/navigation_test.html from an installed-like tree ("app" with the
// page, "data" beside it, a look-alike "app-evil"); its links, scripts, new windows and
// frames try to bring other documents in or to reach the bridge from elsewhere.
//
// Without Xvfb the tests fail with the reason under CI=true and are skipped, with the reason,
// elsewhere.
#include "platform/bridge.h"
#include "platform/window_host.h"
#include "support/files.h"
#include "support/temp_dir.h"
#include "support/xvfb_environment.h"
#include "support/xvfb_server.h"

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <filesystem>
#include <future>
#include <mutex>
#include <thread>

namespace vornel::platform {
namespace {

using namespace std::chrono_literals;
namespace fs = std::filesystem;

const fs::path PAGES = VORNEL_TEST_PAGES_DIR;

bool under_ci() {
    const char* ci = std::getenv("CI");
    return ci != nullptr && std::string(ci) == "true";
}

VORNEL_XVFB_ENVIRONMENT();
using test::XvfbEnvironment;

// A loopback HTTP server that counts the connections it gets and answers each with the
// outside document.
class LoopbackServer {
  public:
    LoopbackServer() {
        fd_ = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        if (fd_ < 0) throw std::runtime_error("no socket");
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t size = sizeof address;
        if (bind(fd_, reinterpret_cast<sockaddr*>(&address), size) != 0 || listen(fd_, 16) != 0 ||
            getsockname(fd_, reinterpret_cast<sockaddr*>(&address), &size) != 0) {
            close(fd_);
            throw std::runtime_error("the loopback server cannot listen");
        }
        port_ = ntohs(address.sin_port);
        thread_ = std::thread([this] { serve(); });
    }
    ~LoopbackServer() {
        stop_ = true;
        thread_.join();
        close(fd_);
    }

    std::string url(const std::string& path = "/outside.html") const {
        return "http://127.0.0.1:" + std::to_string(port_) + path;
    }
    int connections() const { return connections_; }

  private:
    void serve() {
        const std::string body = test::read_file_or_empty(PAGES / "navigation_outside.html");
        const std::string answer =
            "HTTP/1.0 200 OK\r\nContent-Type: text/html\r\nContent-Length: " +
            std::to_string(body.size()) + "\r\n\r\n" + body;
        while (!stop_) {
            pollfd p{fd_, POLLIN, 0};
            if (poll(&p, 1, 50) <= 0) continue;
            const int client = accept4(fd_, nullptr, nullptr, SOCK_CLOEXEC);
            if (client < 0) continue;
            ++connections_;
            char request[4096];
            [[maybe_unused]] const auto got = read(client, request, sizeof request);
            [[maybe_unused]] const auto sent = write(client, answer.data(), answer.size());
            close(client);
        }
    }

    int fd_ = -1;
    int port_ = 0;
    std::atomic<bool> stop_{false};
    std::atomic<int> connections_{0};
    std::thread thread_;
};

class PageBridgeE2E : public ::testing::Test {
  protected:
    void SetUp() override {
        if (!XvfbEnvironment::unavailable.empty()) {
            if (under_ci()) FAIL() << XvfbEnvironment::unavailable;
            GTEST_SKIP() << XvfbEnvironment::unavailable;
        }
        // The tree: the page folder, the data folder beside it, a look-alike folder, and a
        // link in the page folder that leads into the data folder.
        root_ = fs::canonical(dir_.path());
        fs::create_directories(root_ / "app");
        for (const char* name : {"navigation_test.html", "navigation_other.html",
                                 "navigation_frame.html", "navigation_frame.js"}) {
            fs::copy_file(PAGES / name, root_ / "app" / name);
        }
        for (const char* folder : {"data", "app-evil"}) {
            fs::create_directories(root_ / folder);
            fs::copy_file(PAGES / "navigation_outside.html", root_ / folder / "outside.html");
        }
        fs::create_symlink(root_ / "data" / "outside.html", root_ / "app" / "outside-link.html");

        host_ = make_gtk_window_host();
        bridge_.add("touch", {req("who")}, [this](const std::vector<Json>& a) {
            std::lock_guard lock(mutex_);
            touches_.push_back(a[0].is_string() ? a[0].get<std::string>() : a[0].dump());
            touched_.notify_all();
            return Json(true);
        });
        bridge_.add("echo", {req("value")}, [](const std::vector<Json>& a) { return a[0]; });
    }

    // Opens the page, runs the loop here until the window closes and drives the page from a
    // worker once it has loaded; the window is closed at the end.
    void run_page(std::function<void(Window&)> drive) {
        WindowOptions options;
        options.title = "navigation test";
        options.url = (root_ / "app" / "navigation_test.html").string();
        options.bridge = &bridge_;
        window_ = host_->create_window(options);
        auto loaded = std::make_shared<std::promise<void>>();
        window_->add_loaded_handler([this, loaded] {
            if (loads_.fetch_add(1) == 0) loaded->set_value();
        });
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
            window_->destroy();
        });
        host_->run();
        driver.join();
    }

    // Waits until the bridge method "touch" got who.
    bool touched(const std::string& who) {
        std::unique_lock lock(mutex_);
        return touched_.wait_for(lock, 20s, [&] {
            return std::find(touches_.begin(), touches_.end(), who) != touches_.end();
        });
    }

    // Waits until the window shows a test page document other than the one marked mark.
    bool shows_new_test_page(Window& w, const Json& mark) {
        for (int i = 0; i < 200; ++i) {
            try {
                if (w.evaluate_js("location.href") == page_uri("navigation_test.html") &&
                    w.evaluate_js("window.pageMark") != mark) {
                    return true;
                }
            } catch (const std::exception&) {
                // between two documents
            }
            std::this_thread::sleep_for(100ms);
        }
        return false;
    }

    std::vector<std::string> touches() {
        std::lock_guard lock(mutex_);
        return touches_;
    }

    std::string page_uri(const std::string& name) const {
        return "file://" + (root_ / "app" / name).string();
    }

    test::TempDir dir_{"page-bridge"};
    fs::path root_;
    std::unique_ptr<WindowHost> host_;
    std::shared_ptr<Window> window_;
    Bridge bridge_;
    std::mutex mutex_;
    std::condition_variable touched_;
    std::vector<std::string> touches_;
    std::atomic<int> loads_{0};
};

TEST_F(PageBridgeE2E, TheWindowStaysOnItsPageAndOpensNothingElse) {
    LoopbackServer server;
    const std::string data_file = "file://" + (root_ / "data" / "outside.html").string();
    run_page([&](Window& w) {
        const Json mark = w.evaluate_js("window.pageMark");
        w.evaluate_js("window.setHttpTarget('" + server.url() + "')");

        // Links of the page's text, scripts, a form, new windows: none of it is shown.
        const std::vector<std::string> attempts = {
            "clickLink('to-data')",
            "clickLink('to-data-escaped')",
            "clickLink('to-link')",
            "clickLink('to-look-alike')",
            "clickLink('to-http')",
            "location.href = '" + server.url() + "'",
            "location.href = '../data/outside.html'",
            "location.href = '" + data_file + "#x'",
            "location.replace('data:text/html,<p>data</p>')",
            "location.href = 'about:blank'",
            "document.getElementById('to-data-form').submit()",
            "window.open('../data/outside.html')",
            "window.open('navigation_other.html')",
            "clickLink('to-new-window')",
        };
        testing::internal::CaptureStderr();
        for (const auto& script : attempts) {
            EXPECT_EQ(w.evaluate_js("void (" + script + "), 1"), 1) << script;
            std::this_thread::sleep_for(300ms);
            EXPECT_EQ(w.evaluate_js("location.href"), page_uri("navigation_test.html")) << script;
        }
        // Time for a document that was let in to load and call the bridge.
        std::this_thread::sleep_for(1s);
        const std::string refusals = testing::internal::GetCapturedStderr();

        EXPECT_EQ(w.evaluate_js("window.pageMark"), mark);
        EXPECT_EQ(w.evaluate_js("location.href"), page_uri("navigation_test.html"));
        EXPECT_EQ(w.evaluate_js("window.callApi('echo', ['still here'])"),
                  Json::parse(R"({"ok": true, "value": "still here"})"));
        EXPECT_EQ(touches(), std::vector<std::string>{});
        EXPECT_EQ(server.connections(), 0);
        EXPECT_EQ(host_->windows().size(), 1u);
        EXPECT_EQ(loads_, 1);
        for (const std::string& uri :
             {data_file, page_uri("..%2fdata%2foutside.html"), page_uri("outside-link.html"),
              "file://" + (root_ / "app-evil" / "outside.html").string(), server.url(),
              page_uri("navigation_other.html")}) {
            EXPECT_NE(refusals.find("the window does not open " + uri), std::string::npos)
                << uri << " in:\n"
                << refusals;
        }

        // The page's own files stay open to it, with a query and a fragment, and back.
        w.evaluate_js("setTimeout(() => clickLink('to-other'), 0), 1");
        EXPECT_TRUE(touched("other?from=link#part"));
        const Json mark_before_back = w.evaluate_js("window.pageMark");
        w.evaluate_js("setTimeout(() => history.back(), 0), 1");
        EXPECT_TRUE(shows_new_test_page(w, mark_before_back));
        EXPECT_EQ(w.evaluate_js("window.callApi('echo', ['back'])"),
                  Json::parse(R"({"ok": true, "value": "back"})"));
    });
    EXPECT_EQ(touches(), std::vector<std::string>{"other?from=link#part"});
    EXPECT_EQ(server.connections(), 0);
}

// A script still waiting in a document that is replaced never answers: its caller is told
// at the replacement, whichever form of evaluation it used, instead of waiting for ever.
TEST_F(PageBridgeE2E, AScriptWaitingWhenThePageIsReplacedFailsInsteadOfHanging) {
    run_page([&](Window& w) {
        const auto start = std::chrono::steady_clock::now();
        EXPECT_THROW(w.evaluate_js("new Promise(() => setTimeout(() => clickLink('to-other'), 0))"),
                     WindowError);
        EXPECT_LT(std::chrono::steady_clock::now() - start, 15s);
        EXPECT_TRUE(touched("other?from=link#part"));

        auto outcome = std::make_shared<std::promise<JsOutcome>>();
        w.evaluate_js(
            "new Promise(() => setTimeout(() => history.back(), 0))",
            [outcome](JsOutcome o) { outcome->set_value(std::move(o)); }, 120s);
        auto future = outcome->get_future();
        ASSERT_EQ(future.wait_for(15s), std::future_status::ready);
        const JsOutcome o = future.get();
        EXPECT_EQ(o.kind, JsOutcome::Kind::failed);
        EXPECT_EQ(o.error, "the page was replaced before the script answered");

        // The page that came back answers as before.
        EXPECT_TRUE(shows_new_test_page(w, Json()));
        EXPECT_EQ(w.evaluate_js("window.callApi('echo', ['back'])"),
                  Json::parse(R"({"ok": true, "value": "back"})"));
    });
}

TEST_F(PageBridgeE2E, OnlyThePagesOwnBridgeScriptIsAnswered) {
    LoopbackServer server;
    run_page([&](Window& w) {
        // Messages the page writes to the channel by hand: without the bridge script's key,
        // with a guessed one, or unreadable.
        for (const std::string message :
             {R"({"call": "touch", "args": ["raw"]})",
              R"({"key": "0123456789abcdef0123456789abcdef", "call": "touch", "args": ["raw"]})",
              R"({"key": null, "pull": "1", "index": 0})", R"(["touch", ["raw"]])", "not json"}) {
            const Json reply = w.evaluate_js("window.postRaw(" + Json(message).dump() + ")");
            EXPECT_EQ(reply["ok"], false) << message;
            EXPECT_EQ(reply["value"]["name"], "PermissionError") << message;
            EXPECT_EQ(reply["value"]["message"], "the bridge answers only its own page") << message;
        }

        // Frames inside the page have no bridge, and what they write to the channel is
        // refused: a file of the page's folder, and a frame the page writes itself.
        for (const std::string attributes :
             {R"({src: 'navigation_frame.html'})",
              R"({srcdoc: '<script src="navigation_frame.js"></script>'})"}) {
            const Json report = w.evaluate_js("window.addFrame(" + attributes + ", 15000)");
            ASSERT_TRUE(report.is_object()) << attributes << ": " << report.dump();
            EXPECT_EQ(report["hasBridge"], false) << attributes;
            for (const auto& reply : report["replies"]) {
                EXPECT_EQ(reply["ok"], false) << attributes << ": " << reply.dump();
                EXPECT_EQ(reply["value"]["name"], "PermissionError") << attributes;
            }
            if (report["hasChannel"] == true) {
                EXPECT_EQ(report["replies"].size(), 3u);
            }
        }
        // A frame may not show a document from outside the folder either.
        EXPECT_EQ(w.evaluate_js("window.addFrame({src: '../data/outside.html'}, 2000)"), Json());
        EXPECT_EQ(w.evaluate_js("window.addFrame({src: '" + server.url() + "'}, 2000)"), Json());

        EXPECT_EQ(w.evaluate_js(R"((() => {
            const f = document.createElement('iframe');
            f.src = 'about:blank';
            document.body.appendChild(f);
            f.contentDocument.body.innerHTML = '<p>empty frame</p>';
            return f.contentDocument.body.textContent;
        })())"),
                  "empty frame");
        EXPECT_EQ(w.evaluate_js(R"(new Promise((resolve) => {
            const f = document.createElement('iframe');
            f.srcdoc = '<p>written frame</p>';
            f.onload = () => resolve(f.contentDocument.body.textContent);
            document.body.appendChild(f);
        }))"),
                  "written frame");
        // The page's own calls still work.
        EXPECT_EQ(w.evaluate_js("window.callApi('touch', ['page'])"),
                  Json::parse(R"({"ok": true, "value": true})"));
    });
    EXPECT_EQ(touches(), std::vector<std::string>{"page"});
    EXPECT_EQ(server.connections(), 0);
}

}  // namespace
}  // namespace vornel::platform
