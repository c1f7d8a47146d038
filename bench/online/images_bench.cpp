// The online image page's first view, beside curl and coreutils in the same run:
//  - 100 previews of 60 KB through get_cached_preview_data from 8 threads (the page's
//    concurrent calls), cache empty, against `curl --parallel --parallel-max 8` fetching the
//    same 100 addresses from the same loopback fake into files;
//  - the second view of the same 100 previews, answered from the preview folder;
//  - get_local_images_data over 200 images of 200 KB, against coreutils `base64 -w0` reading
//    and encoding the same files (one process per file in a shell loop, and one process over
//    all of them).
// curl's and base64's figures include their process start, as a program shelling out pays it.
#include "core/json.h"
#include "core/random.h"
#include "core/testing/fake_clock.h"
#include "online/online_library.h"
#include "platform/http_client.h"
#include "support/fake_http_service.h"
#include "support/files.h"
#include "support/temp_dir.h"
#include "bench_support.h"

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

namespace {

using vornel::bench::median;
using vornel::bench::run_program;
using vornel::bench::time_once;

namespace fs = std::filesystem;
namespace test = vornel::test;
using vornel::core::Json;
using namespace vornel::online;

constexpr int RUNS = 7;
constexpr int PREVIEWS = 100;
constexpr int THREADS = 8;
constexpr std::size_t PREVIEW_BYTES = 60 * 1024;
constexpr int IMAGES = 200;
constexpr std::size_t IMAGE_BYTES = 200 * 1024;

void fail(const char* what) {
    std::fprintf(stderr, "%s\n", what);
    std::exit(1);
}

}  // namespace

int main() {
    const std::string picture = vornel::core::secure_random_bytes(PREVIEW_BYTES);
    test::FakeHttpService service;
    std::string base = service.url("/");
    base.pop_back();
    std::vector<std::string> urls;
    for (int i = 0; i < PREVIEWS; ++i) {
        const std::string path = "/updates/images/previews/p" + std::to_string(i) + ".jpg";
        service.handle("GET", path, [&picture](const test::RecordedRequest&) {
            test::FakeReply reply;
            reply.body = picture;
            reply.headers = {{"Content-Type", "image/jpeg"}};
            return reply;
        });
        urls.push_back(base + path + "?v=2024-05-01");
    }

    test::TempDir dir("images-bench");
    vornel::core::FakeClock clock;
    const auto client = vornel::platform::make_http_client();
    OnlineContext ctx;
    ctx.asset_base = base;
    ctx.folders = OnlineFolders::under(dir / "data" / "online_cache");
    ctx.clock = &clock;
    ctx.http = client.get();

    // One page view: every preview asked for from 8 worker threads, each call on a library
    // object of its own, as the bridge makes them.
    auto view = [&] {
        std::atomic<int> next{0};
        std::atomic<int> empty{0};
        std::vector<std::thread> workers;
        for (int t = 0; t < THREADS; ++t) {
            workers.emplace_back([&] {
                for (int i = next++; i < PREVIEWS; i = next++) {
                    if (OnlineLibrary(ctx).get_cached_preview_data(urls[i]).empty()) ++empty;
                }
            });
        }
        for (std::thread& w : workers) w.join();
        if (empty != 0) fail("a preview came back empty");
    };

    std::vector<double> first, second, curl_first;
    const fs::path curl_dir = dir / "curl";
    for (int r = 0; r < RUNS; ++r) {
        fs::remove_all(ctx.folders.preview_cache);
        first.push_back(time_once(view));
        second.push_back(time_once(view));

        fs::remove_all(curl_dir);
        fs::create_directories(curl_dir);
        std::vector<std::string> argv = {"curl", "-s",         "--no-progress-meter", "--noproxy",
                                         "*",    "--parallel", "--parallel-max",      "8"};
        for (int i = 0; i < PREVIEWS; ++i) {
            argv.push_back(urls[i]);
            argv.push_back("-o");
            argv.push_back((curl_dir / ("p" + std::to_string(i) + ".jpg")).string());
        }
        curl_first.push_back(time_once([&] {
            if (run_program(argv) != 0) fail("curl failed");
        }));
    }

    // The local library: 200 images of 200 KB in the local image folder.
    fs::create_directories(ctx.folders.local_images);
    for (int i = 0; i < IMAGES; ++i) {
        char name[32];
        std::snprintf(name, sizeof name, "photo_%03d.jpg", i);
        test::write_file(ctx.folders.local_images / name,
                         vornel::core::secure_random_bytes(IMAGE_BYTES));
    }
    std::vector<double> listing, b64_loop, b64_one;
    std::size_t listed = 0;
    const std::string out = (dir / "b64.txt").string();
    const std::string folder = ctx.folders.local_images.string();
    for (int r = 0; r < RUNS; ++r) {
        listing.push_back(time_once([&] {
            const Json result = OnlineLibrary(ctx).get_local_images_data();
            listed = result["images"].size();
        }));
        b64_loop.push_back(time_once([&] {
            run_program({"sh", "-c", "for f in \"$1\"/*; do base64 -w0 \"$f\"; done > \"$2\"", "sh",
                         folder, out});
        }));
        b64_one.push_back(time_once([&] {
            run_program({"sh", "-c", "cat \"$1\"/* | base64 -w0 > \"$2\"", "sh", folder, out});
        }));
    }
    if (listed != IMAGES) fail("the listing missed images");

    const double f = median(first), s = median(second), c = median(curl_first);
    const double l = median(listing), bl = median(b64_loop), bo = median(b64_one);
    std::printf("Online image page, %d previews of %zu KB from %d threads; %d runs (median)\n",
                PREVIEWS, PREVIEW_BYTES / 1024, THREADS, RUNS);
    std::printf(
        "  first view   get_cached_preview_data %8.2f ms   curl --parallel-max 8 %8.2f ms"
        "   ratio %.2fx\n",
        f, c, f / c);
    std::printf("  second view  from the preview folder  %8.2f ms   (%.2fx curl's first view)\n", s,
                s / c);
    std::printf("Local images, %d files of %zu KB\n", IMAGES, IMAGE_BYTES / 1024);
    std::printf("  get_local_images_data %8.2f ms   base64 -w0 per file %8.2f ms   ratio %.2fx\n",
                l, bl, l / bl);
    std::printf(
        "                                       base64 -w0 one process %8.2f ms   "
        "ratio %.2fx\n",
        bo, l / bo);
    return 0;
}
