// Download and check of a 256 MiB package from the HTTPS loopback fake, beside
// `curl --cacert CA -o FILE URL` followed by `sha256sum FILE` in the same run. Prints the
// throughput of both, their ratio and the growth of this process's resident memory during
// our download (beyond what the in-process fake itself takes while it serves curl).
#include "core/digest.h"
#include "support/fake_http_service.h"
#include "support/temp_dir.h"
#include "support/test_certificate_authority.h"
#include "update/updater.h"
#include "bench_support.h"

#include <atomic>
#include <chrono>
#include <thread>
#include <cstdio>
#include <fstream>
#include <string>
#include <vector>

namespace {

using vornel::bench::run_program;

using namespace vornel;

long rss_kib() {
    std::ifstream in("/proc/self/status");
    std::string line;
    while (std::getline(in, line)) {
        if (line.rfind("VmRSS:", 0) == 0) return std::stol(line.substr(6));
    }
    return 0;
}

template <typename F>
double seconds(F&& f) {
    const auto start = std::chrono::steady_clock::now();
    f();
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

}  // namespace

int main() {
    constexpr std::size_t SIZE = std::size_t{256} * 1024 * 1024;
    std::string body(SIZE, '\0');
    for (std::size_t i = 0; i < SIZE; ++i) body[i] = static_cast<char>((i * 2654435761u) >> 13);
    const std::string digest = core::sha256_hex(body);

    test::TestCertificateAuthority authority;
    test::FakeHttpService service(authority);
    service.handle("GET", "/pkg.7z", [&body](const test::RecordedRequest&) {
        test::FakeReply reply;
        reply.body = body;
        return reply;
    });
    const std::string url = service.url("/pkg.7z");
    test::TempDir dir("update-bench");

    auto client = platform::make_http_client({authority.ca_file(), true});
    update::updater::UpdateServices services;
    services.http = client.get();
    services.cache_dir = dir.path();

    // Warm-up (connection set-up code paths, page cache), then the measured runs.
    (void)update::updater::download_update(url, digest, 0, false, services);
    const long rss_before = rss_kib();
    std::atomic<long> rss_peak{rss_before};
    std::atomic<bool> sampling{true};
    std::thread sampler([&] {
        while (sampling) {
            rss_peak = std::max(rss_peak.load(), rss_kib());
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
        }
    });
    double ours = 1e9;
    for (int i = 0; i < 3; ++i) {
        core::Json out;
        ours = std::min(ours, seconds([&] {
                            out = update::updater::download_update(url, digest, 0, false, services);
                        }));
        if (out["ok"] != true) {
            std::fprintf(stderr, "download failed: %s\n", out.dump().c_str());
            return 1;
        }
    }

    const long ours_peak = rss_peak.exchange(rss_kib());

    const std::string file = (dir.path() / "curl_pkg.7z").string();
    double peer = 1e9;
    for (int i = 0; i < 3; ++i) {
        peer =
            std::min(peer, seconds([&] {
                         if (run_program({"curl", "-s", "--noproxy", "*", "--cacert",
                                          authority.ca_file().string(), "-o", file, url}) != 0 ||
                             run_program({"sh", "-c", "sha256sum '" + file + "' > /dev/null"}) != 0)
                             std::fprintf(stderr, "curl or sha256sum failed\n");
                     }));
    }

    sampling = false;
    sampler.join();
    // The fake copies the body for every answer, in this process: its share is the peak seen
    // while curl downloads, which is subtracted.
    const long peer_peak = rss_peak.load();

    const double mb = static_cast<double>(SIZE) / 1e6;
    std::printf("download and verify of a 256 MiB package over HTTPS (best of 3)\n");
    std::printf("  download_update            %8.1f MB/s\n", mb / ours);
    std::printf("  curl --cacert -o + sha256sum %6.1f MB/s\n", mb / peer);
    std::printf("  ratio (ours / peer)        %8.2f (goal >= 1.25)\n", peer / ours);
    std::printf("  peak RSS growth during ours %7.2f MiB (goal < 2)\n",
                static_cast<double>(ours_peak - peer_peak) / 1024.0);
    return 0;
}
