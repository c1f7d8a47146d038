// A phone service whose desktop window is the fake host's, and whose bridge object prints
// on a scripted desktop: the printer list, the print results per copy, the record store and
// the print log are the test's, and every call is recorded.
#pragma once

#include "mobile_fixture.h"
#include "platform/testing/fake_window_host.h"

#include <chrono>
#include <deque>
#include <mutex>
#include <thread>

namespace vornel::mobile::test {

using Reply = platform::FakeWindow::FunctionReply;

// One call to the bridge's silent_print_image, with its arguments as received, so tests can check
// what each copy asked for.
struct PrintCall {
    Json image;
    std::string printer;
    double w_mm, h_mm;
    Json offset_x, offset_y, paper_id;
    double timeout;
};

// Every desktop hook of the settings API is replaced by a lambda over the fields below. The core
// is then rebuilt so its renders go through the fake window.
class RenderTest : public MobileTest {
  protected:
    // The core is given a pointer to this host, which is why the destructor drops the core first.
    platform::FakeWindowHost host;
    std::shared_ptr<platform::FakeWindow> window;

    // The scripted desktop.
    std::mutex mutex;
    // What check_printers returns while a test leaves it alone: no default printer, an empty list
    // and no error.
    Json printers_report = Json{{"default", ""}, {"printers", Json::array()}, {"error", ""}};
    // When set, check_printers throws instead of answering.
    bool check_fails = false;
    std::deque<Json> print_results;  // one per copy; {"status": "success"} when none is left
    // Every silent_print_image call in arrival order, one entry per copy.
    std::vector<PrintCall> prints;
    std::vector<Json> records;
    // When set, save_print_record throws instead of storing.
    bool record_fails = false;
    std::vector<std::string> log_lines;
    // What the default_printer hook returns; empty unless a test sets it.
    std::string default_printer;

    RenderTest() {
        // The window is created before the core is built, so the core finds a window on the host
        // from the start.
        window = std::static_pointer_cast<platform::FakeWindow>(
            host.create_window(platform::WindowOptions{}));
        MobileApi& api = settings_api->api;
        // Each hook takes the lock because the server calls it from its own threads while the test
        // thread reads the same fields.
        api.check_printers = [this] {
            std::lock_guard lock(mutex);
            if (check_fails) throw std::runtime_error("printer list unreadable");
            return printers_report;
        };
        // The call is recorded first, so a test sees every attempt. The next scripted result is
        // then handed out; once the queue is empty, every further copy reports success.
        api.silent_print_image = [this](const Json& image, const std::string& printer, double w,
                                        double h, const Json& ox, const Json& oy, const Json& paper,
                                        double timeout) {
            std::lock_guard lock(mutex);
            prints.push_back(PrintCall{image, printer, w, h, ox, oy, paper, timeout});
            if (print_results.empty()) return Json{{"status", "success"}};
            Json r = print_results.front();
            print_results.pop_front();
            return r;
        };
        api.save_print_record = [this](const Json& args) {
            std::lock_guard lock(mutex);
            if (record_fails) throw std::runtime_error("database is locked");
            records.push_back(args);
            // Ids count from 1 in save order, and each save reports a new record, never an update.
            return Json{{"status", "success"}, {"id", records.size()}, {"updated", false}};
        };
        api._print_log = [this](const std::string& line) {
            std::lock_guard lock(mutex);
            log_lines.push_back(line);
        };
        api.default_printer = [this] {
            std::lock_guard lock(mutex);
            return default_printer;
        };
        // Replaces the core built by MobileTest with one wired to the fake host and the scripted
        // hooks above.
        core = make_phone_core();
    }
    // host is a member of this class and is destroyed before the base class's core. The core holds
    // a pointer to host, so it is reset here first.
    ~RenderTest() override { core.reset(); }

    // The template expander is the real one, while the other callback answers an empty object to
    // anything. Settings are re-read from settings.json each time the lambda runs; print_available
    // is false unless asked.
    std::unique_ptr<MobileServerCore> make_phone_core(bool print_available = false) {
        MobileOptions options;
        options.window_host = &host;
        options.clock = &clock;
        const fs::path settings_path = data / "settings.json";
        return std::make_unique<MobileServerCore>(
            settings_api->api, *db, bundle.string(), _expand_template_fields,
            [](std::string_view, const Json&) { return Json::object(); }, 0, "127.0.0.1",
            [settings_path] { return store::read_settings_file(settings_path); }, data.string(),
            print_available, std::move(options));
    }

    // Every hook answers with the reply the function gives for its name and arguments.
    void answer(std::function<Reply(const std::string&, const Json&)> f) {
        // The function answers every later call on this window, replacing any earlier one.
        window->set_function_answer(std::move(f));
    }
    void answer_all(Reply reply) {
        // The reply is copied into the lambda, so every call gets the same answer.
        answer([reply](const std::string&, const Json&) { return reply; });
    }
    // remoteRender answers a print image of 100 × 200 mm.
    void answer_renders() {
        // Any other function name, such as remotePreview, gets an image answer.
        answer([](const std::string& name, const Json&) {
            if (name == "remoteRender")
                return Reply::fulfilled(Json{{"ok", true},
                                             {"dataUrl", "data:image/png;base64,AAAA"},
                                             {"width", 100},
                                             {"height", 200}});
            return Reply::fulfilled(Json{{"ok", true}, {"image", "data:image/png;base64,BBBB"}});
        });
    }

    // Returns a copy, so the caller can read it without the lock while server threads keep
    // appending.
    std::vector<PrintCall> printed() {
        std::lock_guard lock(mutex);
        return prints;
    }
    std::vector<Json> stored_records() {
        std::lock_guard lock(mutex);
        return records;
    }

    // Polls the job (really) until it is finished; its last state.
    MobileJob wait_finished(const std::string& id, double seconds = 10) {
        // Uses the real steady clock, not the fixture's test clock, because the job runs on a
        // server thread in real time and is polled every 5 ms.
        const auto deadline =
            std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
        std::optional<MobileJob> job;
        while (std::chrono::steady_clock::now() < deadline) {
            job = core->job_info(id);
            // A finished job is returned as soon as it is seen.
            if (job && job->finished()) return *job;
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
        // On timeout this is the last state seen, or a default MobileJob if the id was never
        // found.
        return job ? *job : MobileJob{};
    }
};

}  // namespace vornel::mobile::test
