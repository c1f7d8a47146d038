// Job polls while the print queue works: GET "/api/jobs/" + id latency (p50, p99) from 10 wrk
// connections while the desktop page (the fake window host) holds each render 5 s and 20 jobs
// run through the worker, beside the same polls on an idle service — the floor — in one run.
// The goal: p99 under load at most 1.5 times the idle p99, since a poll only copies one job
// record under the job table's lock and never waits for a render or a printer.
//
// Usage: job_poll_bench [seconds per run, default 10]
// wrk comes from bash scripts/setup.sh --bench.
#include "core/json.h"
#include "mobile/mobile_server.h"
#include "mobile/print_array.h"
#include "platform/testing/fake_window_host.h"
#include "store/database.h"
#include "bench_support.h"

#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <iostream>
#include <string>
#include <thread>

namespace fs = std::filesystem;
using vornel::core::Json;
using namespace std::chrono_literals;

namespace {

using vornel::bench::command_output;

struct Figures {
    double p50_ms = 0, p99_ms = 0, rps = 0;
    bool ok = false;
};

double to_ms(const std::string& text) {
    const double value = std::atof(text.c_str());
    if (text.find("us") != std::string::npos) return value / 1000;
    if (text.find("ms") != std::string::npos) return value;
    if (text.find('s') != std::string::npos) return value * 1000;
    return value;
}

// The word after the first line that begins (after blanks) with label.
std::string after(const std::string& out, const std::string& label) {
    for (std::size_t at = out.find(label); at != std::string::npos; at = out.find(label, at + 1)) {
        const std::size_t line = out.rfind('\n', at);
        const std::size_t start = line == std::string::npos ? 0 : line + 1;
        if (out.find_first_not_of(" \t", start) != at) continue;
        std::size_t from = out.find_first_not_of(" \t", at + label.size());
        const std::size_t to = out.find_first_of(" \t\r\n", from);
        return out.substr(from, to - from);
    }
    return "";
}

Figures wrk(const std::string& url, int seconds) {
    const std::string command =
        "wrk -t2 -c10 -d" + std::to_string(seconds) + "s --latency '" + url + "' 2>&1";
    const std::string out = command_output(command, false);
    Figures f;
    const std::string rps = after(out, "Requests/sec:");
    if (!rps.empty()) {
        f.ok = true;
        f.rps = std::atof(rps.c_str());
    }
    f.p50_ms = to_ms(after(out, "50%"));
    f.p99_ms = to_ms(after(out, "99%"));
    if (out.find("Non-2xx") != std::string::npos || out.find("Socket errors") != std::string::npos)
        std::cerr << "wrk reported errors for " << url << ":\n" << out << "\n";
    if (!f.ok) std::cerr << "wrk gave no figures:\n" << out << "\n";
    return f;
}

}  // namespace

int main(int argc, char** argv) {
    const int seconds = argc > 1 ? std::max(1, std::atoi(argv[1])) : 10;
    if (std::system("wrk --version >/dev/null 2>&1") == -1 ||
        std::system("command -v wrk >/dev/null 2>&1") != 0) {
        std::cerr << "wrk is missing: bash scripts/setup.sh --bench\n";
        return 1;
    }
    const fs::path dir = fs::temp_directory_path() / ("job-poll-bench-" + std::to_string(getpid()));
    fs::create_directories(dir / "data");
    {
        vornel::store::DatabaseCore db((dir / "data" / "vornel_data.db").string(),
                                       (dir / "empty").string(), (dir / "empty").string());
        db.save_template(Json{{"id", "bench"},
                              {"name", "牌位"},
                              {"bg_color", "#fff"},
                              {"text_color", "#000"},
                              {"printer", "BenchPrinter"}});

        // The desktop page holds every render 5 s; the desktop prints at once.
        vornel::platform::FakeWindowHost host;
        auto window = std::static_pointer_cast<vornel::platform::FakeWindow>(
            host.create_window(vornel::platform::WindowOptions{}));
        window->set_function_answer([](const std::string&, const Json&) {
            return vornel::platform::FakeWindow::FunctionReply::late_with(
                Json{{"ok", true},
                     {"dataUrl", "data:image/png;base64,AAAA"},
                     {"width", 60},
                     {"height", 150}},
                5s);
        });
        vornel::mobile::MobileApi api;
        api.get_setting = [](const std::string&) { return Json(); };
        api.check_printers = [] { return Json{{"printers", Json::array()}, {"error", ""}}; };
        api.silent_print_image = [](const Json&, const std::string&, double, double, const Json&,
                                    const Json&, const Json&, double) {
            return Json{{"status", "success"}};
        };
        api.save_print_record = [](const Json&) { return Json{{"status", "success"}}; };
        api._print_log = [](const std::string&) {};

        vornel::mobile::MobileOptions options;
        options.window_host = &host;
        options.get_rate_limit = 1'000'000'000;  // the load generator is one address
        vornel::mobile::MobileServerCore core(
            api, db, (dir / "bundle").string(), vornel::mobile::_expand_template_fields,
            [](std::string_view, const Json&) { return Json::object(); }, 0, "127.0.0.1", {},
            (dir / "data").string(), false, options);
        const auto [ok, error] = core.start();
        if (!ok) {
            std::cerr << "the phone service cannot start: " << error << "\n";
            return 1;
        }
        const std::string base =
            "http://127.0.0.1:" + std::to_string(core.listening_port()) + "/api/jobs/";

        // The floor: a finished job polled while nothing else happens.
        const std::string idle_job = core.enqueue("missing", Json::object(), nullptr, 1, "");
        for (int i = 0; i < 100 && !core.job_info(idle_job)->finished(); ++i)
            std::this_thread::sleep_for(10ms);
        const Figures idle = wrk(base + idle_job + "?t=" + core.token, seconds);

        // Under load: 20 jobs queued, the worker rendering one after the other.
        std::string polled;
        for (int i = 0; i < 20; ++i)
            polled = core.enqueue("bench", Json{{"name", std::to_string(i)}}, nullptr, 2, "");
        std::this_thread::sleep_for(200ms);
        const Figures loaded = wrk(base + polled + "?t=" + core.token, seconds);
        const auto first = core.job_info(polled);
        std::printf("GET /api/jobs/<id>, 10 connections, %d s per run\n", seconds);
        std::printf("%-34s %10s %10s %12s\n", "", "p50 ms", "p99 ms", "requests/s");
        std::printf("%-34s %10.3f %10.3f %12.0f\n", "idle service (floor)", idle.p50_ms,
                    idle.p99_ms, idle.rps);
        std::printf("%-34s %10.3f %10.3f %12.0f\n", "20 jobs, each render held 5 s", loaded.p50_ms,
                    loaded.p99_ms, loaded.rps);
        const double ratio = idle.p99_ms > 0 ? loaded.p99_ms / idle.p99_ms : 0;
        std::printf("p99 under load / idle p99: %.2f (goal <= 1.50) %s\n", ratio,
                    ratio > 0 && ratio <= 1.5 ? "met" : "NOT met");
        std::printf("polled job still %s while the queue worked\n",
                    first ? first->status.c_str() : "(gone)");
        core.stop();
        std::error_code ignored;
        fs::remove_all(dir, ignored);
        // The worker is in the middle of a 5 s render and jobs are still queued: the process
        // ends here instead of waiting for them.
        std::exit(idle.ok && loaded.ok ? 0 : 1);
    }
}
