// The cloud recognition client on a 4 MB photo over HTTPS, beside the curl program posting
// the same request to the same loopback fake in the same run; and the table entry on the
// answer's 200 blocks.
//
// The fake answers at once with 200 positioned items, so the figures are the client's own
// cost: building the request, TLS, sending 4 MB, reading and extracting the answer. curl's
// figure includes its process start, as a program that shells out to curl would pay it.
#include "core/base64.h"
#include "core/clock.h"
#include "core/testing/fake_clock.h"
#include "core/json.h"
#include "platform/testing/fake_process_env.h"
#include "platform/http_client.h"
#include "recognition/cloud_client.h"
#include "recognition/recognition_table.h"
#include "support/fake_http_service.h"
#include "support/files.h"
#include "support/temp_dir.h"
#include "support/test_certificate_authority.h"
#include "bench_support.h"

#include <chrono>
#include <cstdio>
#include <random>
#include <string>
#include <vector>

namespace {

using vornel::bench::median;
using vornel::bench::time_once;

using vornel::core::Json;
namespace rec = vornel::recognition;
namespace test = vornel::test;

constexpr int RUNS = 15;
constexpr const char* PATH = "/api/paas/v4/layout_parsing";
constexpr const char* KEY = "sk-bench";

std::string photo_data_uri() {
    std::mt19937 random(7);
    std::string bytes(3 * 1024 * 1024, '\0');
    for (char& c : bytes) c = static_cast<char>(random() & 0xFF);
    return "data:image/jpeg;base64," + vornel::core::base64_encode(bytes);  // about 4 MB
}

// 100 lines of a two-column sheet: a name block and an address block each.
Json answer_items() {
    const char* surnames = "李王张刘陈杨赵黄周吴";
    const std::vector<std::string> chars = {"明", "华", "建国", "秀英", "伟",
                                            "芳", "军", "丽",   "强",   "敏"};
    Json items = Json::array();
    for (int i = 0; i < 100; ++i) {
        const std::string surname(surnames + 3 * (i % 10), 3);
        const double top = 40.0 + i * 32.0;
        items.push_back({{"content", surname + chars[(i / 10) % 10]},
                         {"bbox", {{20, top}, {90, top}, {90, top + 24}, {20, top + 24}}}});
        items.push_back({{"content", "北京市朝阳区建国路" + std::to_string(i + 1) + "号"},
                         {"bbox", {300, top + 2, 600, top + 26}}});
    }
    return items;
}

}  // namespace

int main() {
    const test::TestCertificateAuthority authority;
    test::FakeHttpService service(authority);
    const Json items = answer_items();
    const std::string answer =
        vornel::core::dumps(Json{{"md_results", ""}, {"layout_details", Json::array({items})}});
    service.handle("POST", PATH, [&answer](const test::RecordedRequest&) {
        test::FakeReply reply;
        reply.body = answer;
        return reply;
    });

    const std::string data_uri = photo_data_uri();
    vornel::platform::FakeProcessEnvironment env("/opt/vornel/app/VornelPrinter", "/");
    env.set_env("GLM_OCR_ENABLED", "1");
    env.set_env("GLM_OCR_API_KEY", KEY);
    env.set_env("GLM_OCR_ENDPOINT", service.url(PATH));
    const auto http = vornel::platform::make_http_client({authority.ca_file(), true});
    const rec::CloudOcrServices services{
        {env, [] { return Json::object(); }}, vornel::core::system_clock(), *http};

    std::optional<rec::RecognitionResult> result;
    std::vector<double> ours;
    for (int i = 0; i < RUNS + 1; ++i) {
        const double ms = time_once([&] { result = rec::_glm_ocr_data(data_uri, services); });
        if (i > 0) ours.push_back(ms);  // the first run warms the TLS library up
    }
    if (!result || result->blocks.size() != 200) {
        std::fprintf(stderr, "the client did not read the answer\n");
        return 1;
    }

    // curl posts the same body bytes with the same two headers.
    test::TempDir dir("bench-curl");
    const auto body_file = dir / "body.json";
    test::write_file(body_file, service.requests().front().body);
    const std::vector<std::string> curl = vornel::bench::curl_json_post(
        service.url(PATH), body_file.string(), KEY, {"--cacert", authority.ca_file().string()});
    const auto peer_runs = vornel::bench::time_peer_runs(curl, RUNS);
    if (!peer_runs) return 1;
    const std::vector<double>& peer = *peer_runs;

    const Json fields = vornel::core::loads(
        R"([{"id": "name", "label": "姓名"}, {"id": "addr", "label": "地址"}, {"id": "hj", "label": "合家", "isCheckbox": true, "default": "合家"}])");
    const Json blocks = result->blocks_json();
    std::vector<double> table;
    std::size_t rows = 0;
    for (int i = 0; i < 50; ++i) {
        table.push_back(time_once(
            [&] { rows = rec::_recognition_table(result->text, fields, blocks).rows.size(); }));
    }

    const double ours_ms = median(ours);
    const double peer_ms = median(peer);
    std::printf("4 MB data URI over HTTPS, answer of 200 items, %d runs each (median):\n", RUNS);
    std::printf("  _glm_ocr_data          %8.2f ms\n", ours_ms);
    std::printf("  curl program           %8.2f ms\n", peer_ms);
    std::printf("  ratio (ours / curl)    %8.2f\n", ours_ms / peer_ms);
    std::printf("_recognition_table on those 200 blocks (%zu rows), 50 runs (median): %.3f ms\n",
                rows, median(table));
    return 0;
}
