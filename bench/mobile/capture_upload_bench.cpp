// Photo uploads to the hand-over route beside nginx: four 23.5 MB JPEG bodies sent at once
// by four curl processes to POST /api/template-capture of the phone service (in this
// process), and the same four to nginx (client_max_body_size 64m, answering 204 once it has
// read the body), in one run. Figures: wall time of the four uploads for each, and the
// service's added peak memory (peak resident set, reset before each round, less the resident
// set before the first round) against the bytes in flight.
//
// Usage: capture_upload_bench [rounds, default 3]. curl and nginx come from
// bash scripts/setup.sh --bench.
#include "core/fs.h"
#include "image/image.h"
#include "mobile/mobile_server.h"
#include "mobile/print_array.h"
#include "store/database.h"
#include "bench_support.h"

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <random>
#include <string>
#include <thread>
#include <vector>

namespace fs = std::filesystem;

namespace {

using vornel::bench::free_port;
using vornel::bench::wait_for;

constexpr std::size_t PHOTO_BYTES = 23'500'000;
constexpr int UPLOADS = 4;

pid_t spawn(std::vector<std::string> argv, const std::string& out_path = "/dev/null") {
    std::fflush(stdout);  // else the child's freopen writes our pending output again
    const pid_t pid = ::fork();
    if (pid == 0) {
        ::setpgid(0, 0);
        std::vector<char*> args;
        for (auto& a : argv) args.push_back(a.data());
        args.push_back(nullptr);
        std::freopen(out_path.c_str(), "w", stdout);
        std::freopen("/dev/null", "w", stderr);
        ::execvp(args[0], args.data());
        std::_Exit(127);
    }
    return pid;
}

long status_kib(const char* field) {
    std::ifstream in("/proc/self/status");
    std::string line;
    while (std::getline(in, line))
        if (line.rfind(field, 0) == 0) return std::atol(line.c_str() + std::strlen(field));
    return -1;
}

// Resets the peak resident set to the current one (Linux 4.0 and later).
void reset_peak() {
    std::ofstream("/proc/self/clear_refs") << "5";
}

// A JPEG of noise, padded after its end marker to exactly PHOTO_BYTES (decoders stop at the
// end marker, as they do for the extra data some cameras append).
std::string photo() {
    vornel::image::Image noise(3000, 2000, 3);
    std::mt19937 random(7);
    for (auto& byte : noise.pixels) byte = static_cast<std::uint8_t>(random());
    std::string jpeg = vornel::image::encode_jpeg(noise, 95);
    if (jpeg.size() > PHOTO_BYTES) jpeg.resize(PHOTO_BYTES);
    jpeg.resize(PHOTO_BYTES, '\0');
    return jpeg;
}

struct Round {
    double seconds = 0;
    int ok = 0;  // uploads answered with the expected status
};

// Four curl uploads at once; each writes its HTTP status to its own file.
Round upload(const fs::path& root, const fs::path& body, const std::vector<std::string>& urls,
             const char* expected) {
    std::vector<pid_t> pids;
    const auto start = std::chrono::steady_clock::now();
    for (std::size_t i = 0; i < urls.size(); ++i)
        pids.push_back(spawn({"curl", "-s", "-o", "/dev/null", "-w", "%{http_code}", "-H",
                              "Content-Type: image/jpeg", "-H", "Expect:", "--data-binary",
                              "@" + body.string(), urls[i]},
                             (root / ("status-" + std::to_string(i))).string()));
    for (pid_t pid : pids) ::waitpid(pid, nullptr, 0);
    Round round;
    round.seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    for (std::size_t i = 0; i < urls.size(); ++i)
        if (vornel::core::read_file(root / ("status-" + std::to_string(i))) == expected) ++round.ok;
    return round;
}

double median(std::vector<double> values) {
    std::sort(values.begin(), values.end());
    return values[values.size() / 2];
}

}  // namespace

int main(int argc, char** argv) {
    const int rounds = argc > 1 ? std::max(1, std::atoi(argv[1])) : 3;
    ::signal(SIGPIPE, SIG_IGN);
    const fs::path root =
        fs::temp_directory_path() / ("vornel-capture-bench-" + std::to_string(::getpid()));
    fs::create_directories(root / "nginx");
    const fs::path body = root / "photo.jpg";
    vornel::core::atomic_write_file(body, photo());

    vornel::store::DatabaseCore db((root / "bench.db").string(), (root / "none").string(),
                                   (root / "none").string());
    vornel::mobile::MobileApi api;
    auto service = std::make_unique<vornel::mobile::MobileServerCore>(
        api, db, root.string(), vornel::mobile::_expand_template_fields, nullptr, 0, "127.0.0.1",
        nullptr, (root / "data").string(), false);
    if (!service->start().first) {
        std::cerr << "the phone service could not start\n";
        return 1;
    }
    const int service_port = service->listening_port();

    const int nginx_port = free_port();
    const std::string n = (root / "nginx").string();
    vornel::core::atomic_write_file(
        root / "nginx" / "nginx.conf",
        "user root;\nworker_processes 2;\ndaemon off;\npid " + n + "/nginx.pid;\nerror_log " + n +
            "/error.log;\nevents { worker_connections 1024; }\nhttp {\n  access_log off;\n"
            "  client_body_temp_path " +
            n + ";\n  proxy_temp_path " + n + ";\n  fastcgi_temp_path " + n +
            ";\n  uwsgi_temp_path " + n + ";\n  scgi_temp_path " + n +
            ";\n  client_max_body_size 64m;\n  server {\n    listen 127.0.0.1:" +
            std::to_string(nginx_port) + ";\n    location / { return 204; }\n  }\n}\n");
    const pid_t nginx = spawn({"nginx", "-c", n + "/nginx.conf", "-p", n});
    if (!wait_for(nginx_port)) {
        std::cerr << "nginx did not start; bash scripts/setup.sh --bench installs curl and nginx\n";
        ::kill(-nginx, SIGTERM);
        return 1;
    }

    // The service's memory before any upload: what the rounds add is measured against it
    // (the allocator keeps freed photo buffers for the next round, so the resident set before
    // a later round already holds them).
    const long baseline = status_kib("VmRSS:");
    std::vector<double> ours, theirs, added_mib;
    bool all_ok = true;
    for (int r = 0; r < rounds; ++r) {
        std::vector<std::string> service_urls, nginx_urls;
        for (int i = 0; i < UPLOADS; ++i) {
            service_urls.push_back("http://127.0.0.1:" + std::to_string(service_port) +
                                   "/api/template-capture?t=" + service->token + "&sid=r" +
                                   std::to_string(r) + "u" + std::to_string(i));
            nginx_urls.push_back("http://127.0.0.1:" + std::to_string(nginx_port) +
                                 "/api/template-capture?sid=" + std::to_string(i));
        }
        const Round peer = upload(root, body, nginx_urls, "204");
        reset_peak();
        const Round mine = upload(root, body, service_urls, "200");
        const long peak = status_kib("VmHWM:");
        // The desktop takes the photos; the next round starts from an empty store.
        for (int i = 0; i < UPLOADS; ++i) {
            const auto image =
                service->take_capture("r" + std::to_string(r) + "u" + std::to_string(i));
            if (!image || image->size() != 23 + (PHOTO_BYTES + 2) / 3 * 4) all_ok = false;
        }
        all_ok = all_ok && peer.ok == UPLOADS && mine.ok == UPLOADS;
        ours.push_back(mine.seconds);
        theirs.push_back(peer.seconds);
        added_mib.push_back(static_cast<double>(peak - baseline) / 1024.0);
        std::printf(
            "round %d: service %.3f s (%d/4 ok), nginx %.3f s (%d/4 ok), added peak %.1f MiB\n",
            r + 1, mine.seconds, mine.ok, peer.seconds, peer.ok, added_mib.back());
    }
    ::kill(-nginx, SIGTERM);
    ::waitpid(nginx, nullptr, 0);

    const double in_flight_mib = UPLOADS * static_cast<double>(PHOTO_BYTES) / (1024.0 * 1024.0);
    const double t_ours = median(ours);
    const double t_theirs = median(theirs);
    const double mem = median(added_mib);
    std::printf("\n%d uploads of %zu bytes at once, curl on loopback, %u cores, median of %d\n",
                UPLOADS, PHOTO_BYTES, std::thread::hardware_concurrency(), rounds);
    std::printf("%-36s %10s\n", "server", "wall time");
    std::printf("%-36s %9.3fs\n", "phone service /api/template-capture", t_ours);
    std::printf("%-36s %9.3fs\n", "nginx, 2 workers, 204", t_theirs);
    std::printf("\ntime service / nginx:          %.2fx (goal <= 1.5x)\n", t_ours / t_theirs);
    std::printf("added peak memory:             %.1f MiB for %.1f MiB in flight\n", mem,
                in_flight_mib);
    std::printf("added memory / bodies:         %.2fx (goal <= 2.5x)\n", mem / in_flight_mib);
    service.reset();
    std::error_code ec;
    fs::remove_all(root, ec);
    return all_ok ? 0 : 1;
}
