// Listing a 1,000-entry template catalogue (about 400 KB) with 50 templates in the store,
// beside the curl program fetching the same manifest from the same loopback fake in the same
// run:
//  - the full download (no copy on disk) against `curl -s -o`;
//  - the 304 revalidation of a stale copy against `curl --etag-compare F --etag-save F -o`;
//  - the listing within the reuse window (no request at all).
// Our figures are the whole listing: request, parse, the cache pair written (full download),
// the store's template table read, and every entry checked and made absolute. curl's include
// its process start, as a program that shells out to curl would pay it.
#include "core/json.h"
#include "core/testing/fake_clock.h"
#include "online/online_library.h"
#include "platform/http_client.h"
#include "store/database.h"
#include "support/fake_http_service.h"
#include "support/temp_dir.h"
#include "bench_support.h"

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

namespace {

using vornel::bench::median;
using vornel::bench::run_program;
using vornel::bench::time_once;

namespace fs = std::filesystem;
namespace test = vornel::test;
using vornel::core::Json;
using namespace vornel::online;

constexpr int RUNS = 21;
constexpr const char* PATH = "/updates/templates/library.json";
constexpr const char* ETAG = "\"5f3a-1000\"";

std::string catalogue_text() {
    Json entries = Json::array();
    for (int i = 0; i < 1000; ++i) {
        const std::string id = "tpl_" + std::to_string(i);
        entries.push_back({{"id", id},
                           {"name", "往生莲位模板第" + std::to_string(i) + "号"},
                           {"file", "updates/templates/files/" + id + ".json"},
                           {"thumb", "updates/templates/thumbs/" + id + ".png"},
                           {"preview", "updates/templates/previews/" + id + ".png"},
                           {"updated", "2024-05-01 10:00"},
                           {"hash", std::string(40, static_cast<char>('a' + i % 6))},
                           {"category", "牌位"},
                           {"size", "12.5 x 36 cm"},
                           {"desc", "竖排红纸牌位，适用于超度、往生法会，含阳上人与地址栏位。"}});
    }
    return vornel::core::dumps(Json{{"templates", entries}});
}

}  // namespace

int main(int argc, char** argv) {
    // "--window N": only N listings within the window (for a profiler), no peer.
    const int window_only =
        argc == 3 && std::string(argv[1]) == "--window" ? std::atoi(argv[2]) : 0;
    const std::string body = catalogue_text();
    test::FakeHttpService service;
    service.handle("GET", PATH, [&body](const test::RecordedRequest& request) {
        test::FakeReply reply;
        if (request.header("If-None-Match") == ETAG) {
            reply.status = 304;
        } else {
            reply.body = body;
            reply.headers = {{"ETag", ETAG}, {"Last-Modified", "Wed, 01 May 2024 10:00:00 GMT"}};
        }
        return reply;
    });
    std::string base = service.url("/");
    base.pop_back();
    const std::string url = base + PATH;

    test::TempDir dir("online-bench");
    fs::create_directories(dir / "data");
    vornel::core::FakeClock clock;
    vornel::store::DatabaseCore db((dir / "data" / "vornel_data.db").string(), dir.path().string(),
                                   dir.path().string(), {&clock, {}});
    for (int i = 0; i < 50; ++i) {
        db.save_template({{"id", "tpl_" + std::to_string(i * 20)},
                          {"name", "本机模板" + std::to_string(i)},
                          {"bg_color", "#ffffff"},
                          {"text_color", "#000000"},
                          {"fields", Json::array({{{"id", "f1"}, {"label", "姓名"}}})}});
    }
    const auto client = vornel::platform::make_http_client();
    OnlineContext ctx;
    ctx.asset_base = base;
    ctx.folders = OnlineFolders::under(dir / "data" / "online_cache");
    ctx.db = &db;
    ctx.clock = &clock;
    ctx.http = client.get();
    const OnlineLibrary library(ctx);
    const fs::path json_dir = ctx.folders.cache_dir / MANIFEST_CACHE_FOLDER;

    std::size_t listed = 0;
    std::size_t downloaded = 0;
    auto list = [&] {
        const Json result = library.get_online_templates_data();
        if (!result["error"].get<std::string>().empty()) {
            std::fprintf(stderr, "listing failed: %s\n", result["error"].dump().c_str());
            std::exit(1);
        }
        listed = result["templates"].size();
        downloaded = 0;
        for (const Json& t : result["templates"]) downloaded += t["downloaded"].get<bool>() ? 1 : 0;
    };

    if (window_only > 0) {
        list();
        std::vector<double> times;
        for (int i = 0; i < window_only; ++i) times.push_back(time_once(list));
        std::printf("in the 20 s window (no request), %d runs (median): %.2f ms\n", window_only,
                    median(times));
        return 0;
    }

    std::vector<double> full, revalidate, window, curl_full, curl_304;
    for (int i = 0; i < RUNS; ++i) {
        fs::remove_all(json_dir);
        full.push_back(time_once(list));
        clock.advance(vornel::core::Seconds(21));  // past the window: one conditional request
        revalidate.push_back(time_once(list));
        clock.advance(vornel::core::Seconds(1));  // within the window of the first download?
    }
    // The in-window listing: a full download, then listings within 20 seconds of it.
    fs::remove_all(json_dir);
    list();
    for (int i = 0; i < 3 * RUNS; ++i) window.push_back(time_once(list));

    const std::string out = (dir / "curl_body.json").string();
    const std::string etag_file = (dir / "curl_etag.txt").string();
    for (int i = 0; i < RUNS; ++i) {
        fs::remove(out);
        curl_full.push_back(time_once([&] {
            if (run_program({"curl", "-s", "--noproxy", "*", "-o", out, url}) != 0) {
                std::fprintf(stderr, "curl failed\n");
                std::exit(1);
            }
        }));
        fs::remove(etag_file);
        run_program({"curl", "-s", "--noproxy", "*", "--etag-save", etag_file, "-o", out, url});
        curl_304.push_back(time_once([&] {
            run_program({"curl", "-s", "--noproxy", "*", "--etag-compare", etag_file, "--etag-save",
                         etag_file, "-o", out, url});
        }));
    }

    const std::size_t requests = service.request_count();
    const double ours_full = median(full), ours_304 = median(revalidate);
    const double peer_full = median(curl_full), peer_304 = median(curl_304);
    std::printf(
        "Template catalogue: %zu entries, %.0f KB, %zu of them stored locally; "
        "%d runs each (median), %zu requests served\n",
        listed, body.size() / 1024.0, downloaded, RUNS, requests);
    std::printf(
        "  full download   get_online_templates_data %8.2f ms   curl -s -o %8.2f ms   "
        "ratio %.2fx\n",
        ours_full, peer_full, ours_full / peer_full);
    std::printf(
        "  304 revalidate  get_online_templates_data %8.2f ms   curl --etag-compare "
        "%8.2f ms   ratio %.2fx\n",
        ours_304, peer_304, ours_304 / peer_304);
    std::printf("  in the 20 s window (no request)           %8.2f ms\n", median(window));
    return 0;
}
