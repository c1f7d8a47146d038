// Requests per second and latency of the phone service's static page beside two peers, all
// on loopback and driven by the same wrk run: the service itself (GET rate limit raised so
// that the load generator is not refused), python3 -m http.server (a ThreadingHTTPServer)
// and nginx with two worker processes, as it comes and with keep-alive off (the phone service
// answers one request per connection, as HTTP/1.0 does). Each serves the same 27 KB page.
//
// Then 50 phones at once: wrk with 50 connections on the page for 30 s while a phone uploads
// an 8 MB photo every second (curl; the service's hand-over route, nginx a location that
// answers 204), for the service and for nginx: requests/s, p99, errors and uploads.
//
// Run it pinned, as `taskset -c 6,7 mobile_bench`: the servers (the service in this process,
// Python and nginx as its children) then share those cores, and wrk runs on every other
// core, so the load generator takes no time from the server it measures. Sharing the
// servers' cores, wrk took most from the fastest server (its cost grows with the requests
// answered) and the ratios measured wrk as much as the servers. Unpinned, all share all.
//
// Usage: mobile_bench [seconds per run, default 10] [seconds of the 50-phone run, default 30]
//                     [rounds of the four servers, default 3]
#include "core/fs.h"
#include "mobile/mobile_server.h"
#include "mobile/print_array.h"
#include "store/database.h"
#include "bench_support.h"

#include <sched.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <iostream>
#include <optional>
#include <regex>
#include <string>
#include <thread>
#include <vector>

namespace fs = std::filesystem;
using vornel::core::Json;

namespace {

using vornel::bench::command_output;
using vornel::bench::free_port;
using vornel::bench::wait_for;

constexpr std::size_t PAGE_BYTES = 27 * 1024;

// A server started as a child process of its own group, ended with the benchmark.
class Child {
  public:
    explicit Child(std::vector<std::string> argv) {
        pid_ = ::fork();
        if (pid_ == 0) {
            ::setpgid(0, 0);
            std::vector<char*> args;
            for (auto& a : argv) args.push_back(a.data());
            args.push_back(nullptr);
            std::freopen("/dev/null", "w", stdout);
            std::freopen("/dev/null", "w", stderr);
            ::execvp(args[0], args.data());
            std::_Exit(127);
        }
    }
    ~Child() {
        if (pid_ > 0) {
            ::kill(-pid_, SIGTERM);
            ::kill(pid_, SIGTERM);
            ::waitpid(pid_, nullptr, 0);
        }
    }

  private:
    pid_t pid_ = -1;
};

struct Figures {
    double rps = 0;
    std::string p50, p99;
    double p50_ms = 0, p99_ms = 0;
    long errors = 0;  // socket errors and answers other than 2xx/3xx
    bool ok = false;
};

double to_ms(const std::string& text) {
    const double value = std::atof(text.c_str());
    if (text.find("us") != std::string::npos) return value / 1000;
    if (text.find("ms") != std::string::npos) return value;
    if (text.find('s') != std::string::npos) return value * 1000;
    return value;
}

// The cores this process may run on and the other online ones, as taskset lists ("6,7");
// load is empty when the process may run on every core.
struct Cores {
    std::string servers;
    std::string load;
};

Cores split_cores() {
    cpu_set_t mine;
    CPU_ZERO(&mine);
    if (::sched_getaffinity(0, sizeof mine, &mine) != 0) return {};
    const long online = ::sysconf(_SC_NPROCESSORS_ONLN);
    Cores cores;
    for (int cpu = 0; cpu < online && cpu < CPU_SETSIZE; ++cpu) {
        std::string& list = CPU_ISSET(cpu, &mine) ? cores.servers : cores.load;
        list += (list.empty() ? "" : ",") + std::to_string(cpu);
    }
    return cores;
}

// Where wrk and curl run: "taskset -c <cores> " when the servers were given some cores only.
std::string wrk_prefix;

Figures wrk(const std::string& url, int seconds, int connections = 32) {
    const std::string command = wrk_prefix + "wrk -t4 -c" + std::to_string(connections) + " -d" +
                                std::to_string(seconds) + "s --latency '" + url + "' 2>&1";
    const std::string out = command_output(command, false);
    Figures f;
    std::smatch m;
    if (std::regex_search(out, m, std::regex(R"(Requests/sec:\s+([0-9.]+))"))) {
        f.rps = std::stod(m[1]);
        f.ok = true;
    }
    if (std::regex_search(out, m, std::regex(R"(\n\s+50%\s+(\S+))"))) f.p50 = m[1];
    if (std::regex_search(out, m, std::regex(R"(\n\s+99%\s+(\S+))"))) f.p99 = m[1];
    f.p50_ms = to_ms(f.p50);
    f.p99_ms = to_ms(f.p99);
    if (std::regex_search(out, m,
                          std::regex(R"(Socket errors: connect (\d+), read (\d+), write (\d+), timeout (\d+))")))
        for (int i = 1; i <= 4; ++i) f.errors += std::stol(m[i]);
    if (std::regex_search(out, m, std::regex(R"(Non-2xx or 3xx responses: (\d+))")))
        f.errors += std::stol(m[1]);
    if (out.find("Non-2xx") != std::string::npos || out.find("Socket errors") != std::string::npos)
        std::cerr << "wrk reported errors for " << url << ":\n" << out << "\n";
    return f;
}

std::string page() {
    std::string html =
        "<!DOCTYPE html><html><head><meta charset=\"utf-8\"><title>bench</title>"
        "</head><body>\n";
    for (int i = 0; html.size() < PAGE_BYTES - 20; ++i)
        html += "<p>牌位 " + std::to_string(i) + " 往生莲位 长生禄位 合家平安</p>\n";
    html += "</body></html>\n";
    html.resize(PAGE_BYTES, ' ');
    return html;
}

// Uploads the photo file to url once a second until stop; counts answers with the status
// expected and the others.
struct Uploads {
    int ok = 0;
    int failed = 0;
};
Uploads upload_every_second(const std::string& url, const std::string& file,
                            const std::string& expected, const std::atomic<bool>& stop) {
    Uploads result;
    while (!stop) {
        const auto started = std::chrono::steady_clock::now();
        const std::string code = command_output(
            wrk_prefix + "curl -s -o /dev/null -w '%{http_code}' -H 'Content-Type: image/jpeg' "
            "--data-binary @'" + file + "' '" + url + "'",
            true);
        (code == expected ? result.ok : result.failed) += 1;
        std::this_thread::sleep_until(started + std::chrono::seconds(1));
    }
    return result;
}

struct PhonesRun {
    Figures pages;
    Uploads uploads;
};

PhonesRun fifty_phones(const std::string& page_url, const std::string& upload_url,
                       const std::string& photo, const std::string& expected, int seconds) {
    std::atomic<bool> stop{false};
    Uploads uploads;
    std::thread uploader([&] { uploads = upload_every_second(upload_url, photo, expected, stop); });
    PhonesRun run;
    run.pages = wrk(page_url, seconds, 50);
    stop = true;
    uploader.join();
    run.uploads = uploads;
    return run;
}

}  // namespace

int main(int argc, char** argv) {
    const int seconds = argc > 1 ? std::max(1, std::atoi(argv[1])) : 10;
    const int phone_seconds = argc > 2 ? std::max(1, std::atoi(argv[2])) : 30;
    const int rounds = argc > 3 ? std::max(1, std::atoi(argv[3])) : 3;
    ::signal(SIGPIPE, SIG_IGN);
    const Cores cores = split_cores();
    if (!cores.load.empty()) wrk_prefix = "taskset -c " + cores.load + " ";
    const fs::path root =
        fs::temp_directory_path() / ("vornel-mobile-bench-" + std::to_string(::getpid()));
    fs::create_directories(root / "site");
    const std::string html = page();
    vornel::core::atomic_write_file(root / "site" / "mobile.html", html);

    // The service, on its own store and settings.
    vornel::store::DatabaseCore db((root / "bench.db").string(), (root / "none").string(),
                                   (root / "none").string());
    vornel::mobile::MobileApi api;
    vornel::mobile::MobileOptions options;
    options.get_rate_limit = 1'000'000'000;
    auto service = std::make_unique<vornel::mobile::MobileServerCore>(
        api, db, (root / "site").string(), vornel::mobile::_expand_template_fields, nullptr, 0,
        "127.0.0.1", nullptr, (root / "data").string(), false, options);
    if (!service->start().first) {
        std::cerr << "the phone service could not start\n";
        return 1;
    }
    const int service_port = service->listening_port();

    const int python_port = free_port();
    Child python({"python3", "-m", "http.server", std::to_string(python_port), "--bind",
                  "127.0.0.1", "--directory", (root / "site").string()});

    // One nginx with two listeners on the same page: as it comes (wrk keeps its connections
    // alive) and with keep-alive off, one request per connection as HTTP/1.0 has it.
    const int nginx_port = free_port();
    const int nginx_close_port = free_port();
    fs::create_directories(root / "nginx");
    vornel::core::atomic_write_file(
        root / "nginx" / "nginx.conf",
        "user root;\nworker_processes 2;\ndaemon off;\npid " +
            (root / "nginx" / "nginx.pid").string() + ";\nerror_log " +
            (root / "nginx" / "error.log").string() +
            ";\nevents { worker_connections 1024; }\nhttp {\n  access_log off;\n"
            "  client_body_temp_path " +
            (root / "nginx").string() +
            ";\n"
            "  proxy_temp_path " +
            (root / "nginx").string() +
            ";\n"
            "  fastcgi_temp_path " +
            (root / "nginx").string() +
            ";\n"
            "  uwsgi_temp_path " +
            (root / "nginx").string() +
            ";\n"
            "  scgi_temp_path " +
            (root / "nginx").string() +
            ";\n"
            "  types { text/html html; }\n"
            "  client_max_body_size 64m;\n"
            "  server {\n    listen 127.0.0.1:" +
            std::to_string(nginx_port) + ";\n    root " + (root / "site").string() +
            ";\n    location = /upload { return 204; }\n  }\n"
            "  server {\n    listen 127.0.0.1:" +
            std::to_string(nginx_close_port) + ";\n    keepalive_timeout 0;\n    root " +
            (root / "site").string() + ";\n  }\n}\n");
    Child nginx(
        {"nginx", "-c", (root / "nginx" / "nginx.conf").string(), "-p", (root / "nginx").string()});

    if (!wait_for(python_port) || !wait_for(nginx_port) || !wait_for(nginx_close_port)) {
        std::cerr << "a peer did not start (python3 -m http.server on " << python_port
                  << ", nginx on " << nginx_port
                  << "); bash scripts/setup.sh --bench installs wrk and nginx\n";
        return 1;
    }

    // The four servers in turn, round after round: on a shared machine the peers' figures
    // move between runs, so each round's ratios come from neighbouring runs, and the
    // summary gives their median and spread. The later rounds find the service's rate
    // records of the first round older than its 60 s window, so a cost that grows with
    // the records kept shows there.
    std::cout << "Static page of " << html.size() << " bytes, wrk -t4 -c32 -d" << seconds
              << "s on loopback, " << rounds << " rounds, " << std::thread::hardware_concurrency()
              << " cores; "
              << (cores.load.empty() ? "servers and wrk unpinned (run under taskset to pin)"
                                     : "servers on cores " + cores.servers + ", wrk on cores " +
                                           cores.load)
              << "\n\n";
    std::printf("%-6s %-34s %12s %10s %10s\n", "round", "server", "requests/s", "p50", "p99");
    std::vector<double> to_python, to_nginx, to_nginx_close;
    bool all_ok = true;
    for (int round = 1; round <= rounds; ++round) {
        const Figures ours =
            wrk("http://127.0.0.1:" + std::to_string(service_port) + "/m", seconds);
        const Figures py =
            wrk("http://127.0.0.1:" + std::to_string(python_port) + "/mobile.html", seconds);
        const Figures ngx =
            wrk("http://127.0.0.1:" + std::to_string(nginx_port) + "/mobile.html", seconds);
        const Figures ngx_close =
            wrk("http://127.0.0.1:" + std::to_string(nginx_close_port) + "/mobile.html", seconds);
        all_ok = all_ok && ours.ok && py.ok && ngx.ok && ngx_close.ok;
        const auto row = [&](const char* name, const Figures& f) {
            std::printf("%-6d %-34s %12.0f %10s %10s\n", round, name, f.rps, f.p50.c_str(),
                        f.p99.c_str());
        };
        row("phone service (VornelMobile/1.0)", ours);
        row("python3 -m http.server (threading)", py);
        row("nginx, 2 workers", ngx);
        row("nginx, 2 workers, no keep-alive", ngx_close);
        if (py.rps > 0) to_python.push_back(ours.rps / py.rps);
        if (ngx.rps > 0) to_nginx.push_back(ours.rps / ngx.rps);
        if (ngx_close.rps > 0) to_nginx_close.push_back(ours.rps / ngx_close.rps);
        std::printf("%-6d service / python %.1fx, / nginx %.2fx, / nginx no keep-alive %.2fx\n",
                    round, to_python.empty() ? 0.0 : to_python.back(),
                    to_nginx.empty() ? 0.0 : to_nginx.back(),
                    to_nginx_close.empty() ? 0.0 : to_nginx_close.back());
    }
    const auto summary = [](const char* name, std::vector<double> ratios, const char* goal,
                            int digits) {
        if (ratios.empty()) return;
        std::sort(ratios.begin(), ratios.end());
        const std::size_t n = ratios.size();
        const double median =
            n % 2 == 1 ? ratios[n / 2] : (ratios[n / 2 - 1] + ratios[n / 2]) / 2;
        std::printf("%-32s median %.*fx, %.*f-%.*fx over %zu rounds%s\n", name, digits, median,
                    digits, ratios.front(), digits, ratios.back(), n, goal);
    };
    std::printf("\n");
    summary("service / ThreadingHTTPServer:", to_python, " (goal >= 30x)", 1);
    summary("service / nginx:", to_nginx, " (goal >= 0.3x)", 2);
    summary("service / nginx, no keep-alive:", to_nginx_close, "", 2);

    // 50 phones and a photo upload at once.
    std::string photo(8 * 1024 * 1024, '\0');
    for (std::size_t i = 0; i < photo.size(); ++i) photo[i] = static_cast<char>((i * 2654435761u) >> 13);
    photo[0] = '\xFF';
    photo[1] = '\xD8';
    vornel::core::atomic_write_file(root / "photo.jpg", photo);
    const std::string service_base = "http://127.0.0.1:" + std::to_string(service_port);
    const PhonesRun ours50 = fifty_phones(
        service_base + "/m",
        service_base + "/api/template-capture?sid=bench&t=" + service->token,
        (root / "photo.jpg").string(), "200", phone_seconds);
    const std::string nginx_base = "http://127.0.0.1:" + std::to_string(nginx_port);
    const PhonesRun ngx50 = fifty_phones(nginx_base + "/mobile.html", nginx_base + "/upload",
                                         (root / "photo.jpg").string(), "204", phone_seconds);
    std::printf("\n50 phones (wrk -t4 -c50 -d%ds) and an 8 MB photo upload every second\n",
                phone_seconds);
    std::printf("%-34s %12s %10s %10s %8s %12s\n", "server", "requests/s", "p50", "p99", "errors",
                "uploads ok");
    std::printf("%-34s %12.0f %10s %10s %8ld %9d/%d\n", "phone service (VornelMobile/1.0)",
                ours50.pages.rps, ours50.pages.p50.c_str(), ours50.pages.p99.c_str(),
                ours50.pages.errors, ours50.uploads.ok, ours50.uploads.ok + ours50.uploads.failed);
    std::printf("%-34s %12.0f %10s %10s %8ld %9d/%d\n", "nginx, 2 workers", ngx50.pages.rps,
                ngx50.pages.p50.c_str(), ngx50.pages.p99.c_str(), ngx50.pages.errors,
                ngx50.uploads.ok, ngx50.uploads.ok + ngx50.uploads.failed);

    service.reset();
    std::error_code ec;
    fs::remove_all(root, ec);
    return all_ok ? 0 : 1;
}
