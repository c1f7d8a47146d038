// The template generator's text blocks beside Pillow: Api::call("generator_ocr_blocks") on a
// 12-megapixel phone JPEG (4000 × 3000, EXIF orientation 6) against the loopback fake, which
// answers at once with a recorded answer of 150 blocks; the peer (generator_peer.py on
// /usr/bin/python3 with python3-pil) does the same steps and posts with urllib to the same
// fake. Prints the median of 5 runs of each and the ratio.
#include "core/base64.h"
#include "core/json.h"
#include "core/testing/fake_clock.h"
#include "fixtures.h"
#include "image/image.h"
#include "platform/http_client.h"
#include "platform/testing/fake_process_env.h"
#include "shell/api.h"
#include "shell/context.h"
#include "support/fake_http_service.h"

#include <unistd.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <memory>
#include <random>
#include <string>
#include <vector>

namespace {

using vornel::core::Json;
using vornel::image::Image;
using Clock = std::chrono::steady_clock;

// Both sides run this many times: our loop below, and the peer script, which gets the count as its
// last argument; the median of 5 is the third fastest.
constexpr int RUNS = 5;
constexpr const char* LAYOUT_PATH = "/api/paas/v4/layout_parsing";

// A phone photo of a written list: shaded paper, ink strokes, sensor noise; stored as the
// camera held sideways gives it (orientation 6 turns it upright).
Image phone_photo() {
    const int w = 4000, h = 3000;
    Image img(w, h, 3);
    std::mt19937 rng(7);
    for (int y = 0; y < h; ++y) {
        for (int x = 0; x < w; ++x) {
            const int line = (x - 250) % 150;
            const bool in_line = x > 250 && x < w - 250 && line > 40 && line < 100;
            // Paper darkens by up to 44 levels from the top-left corner to the bottom-right one,
            // plus 0 to 6 of noise, so v stays between 182 and 232.
            int v = 226 - (2 * x + y) * 45 / (2 * w + h) + static_cast<int>(rng() % 7);
            if (in_line && y > 200 && y < h - 200) {
                // Within a column, 3 of every 10 bands of 21 rows (63 rows of each 210) and a
                // slanted stroke 3 of every 27 steps wide become ink of 45 to 74.
                const int cy = (y / 21) % 10, cx = (line * 5 + y) % 27;
                if (cy < 3 || cx < 3) v = 45 + static_cast<int>(rng() % 30);
            }
            img.at(x, y, 0) = static_cast<std::uint8_t>(v);
            // Green and blue sit 6 and 16 below red; the clamp keeps dark ink from going negative.
            img.at(x, y, 1) = static_cast<std::uint8_t>(std::max(0, v - 6));
            img.at(x, y, 2) = static_cast<std::uint8_t>(std::max(0, v - 16));
        }
    }
    return img;
}

// A recorded answer of the service: 150 positioned lines of names and addresses.
std::string recorded_answer() {
    Json items = Json::array();
    std::string markdown;
    for (int i = 0; i < 150; ++i) {
        const std::string line =
            "李" + std::to_string(i) + " 北京市朝阳区建国路" + std::to_string(i + 1) + "号";
        items.push_back({{"content", line}, {"bbox", {10, 20 + i * 11, 900, 30 + i * 11}}});
        markdown += line + "\n";
    }
    return vornel::core::dumps(
        Json{{"md_results", markdown}, {"layout_details", Json::array({items})}});
}

// Takes a copy so the caller's order survives the sort; with an even count it picks the upper of
// the two middle values.
double median(std::vector<double> values) {
    std::sort(values.begin(), values.end());
    return values[values.size() / 2];
}

}  // namespace

int main() {
    namespace fs = std::filesystem;
    // The pixels stay stored as 4000 × 3000, and only the orientation 6 block says to turn them;
    // the printed width and height show what the call made of it.
    const std::string jpeg =
        vornel::image::testing::with_exif_app1(vornel::image::encode_jpeg(phone_photo(), 92),
                                               vornel::image::testing::exif_orientation_block(6));
    const std::string data_uri = "data:image/jpeg;base64," + vornel::core::base64_encode(jpeg);
    // The process id keeps runs that share the temp directory apart.
    const fs::path photo_path =
        fs::temp_directory_path() / ("generator_bench_" + std::to_string(getpid()) + ".jpg");
    // The temporary stream closes at the end of the statement, so the file is complete before the
    // peer reads it.
    std::ofstream(photo_path, std::ios::binary) << jpeg;

    vornel::test::FakeHttpService service;
    const std::string answer = recorded_answer();
    service.handle("POST", LAYOUT_PATH, [&answer](const vornel::test::RecordedRequest&) {
        vornel::test::FakeReply reply;
        reply.headers = {{"Content-Type", "application/json"}};
        reply.body = answer;
        return reply;
    });

    vornel::platform::FakeProcessEnvironment process("/opt/vornel/app/VornelPrinter", "/");
    process.set_env("GLM_OCR_ENABLED", "1");
    process.set_env("GLM_OCR_API_KEY", "sk-bench");
    process.set_env("GLM_OCR_ENDPOINT", service.url(LAYOUT_PATH));
    vornel::core::FakeClock clock;
    std::unique_ptr<vornel::platform::HttpClient> http = vornel::platform::make_http_client({});
    vornel::shell::AppContext context;
    context.process = &process;
    context.clock = &clock;
    context.http = http.get();
    // An empty assistant configuration leaves the three GLM_OCR settings above as the only source
    // for the service.
    context.load_assistant_config = [] { return Json::object(); };
    vornel::shell::Api api(context);

    std::vector<double> ours;
    Json last;
    for (int i = 0; i < RUNS; ++i) {
        const auto start = Clock::now();
        last = api.call("generator_ocr_blocks", {data_uri});
        // Every run counts, the first one included, and each is kept in seconds, the unit of the
        // peer's times.
        ours.push_back(std::chrono::duration<double>(Clock::now() - start).count());
    }
    // Only the last answer is checked; its width, height and blocks feed the report.
    if (!last.value("ok", false)) {
        std::cerr << "generator_ocr_blocks failed: " << vornel::core::dumps(last) << "\n";
        return 1;
    }

    const std::string command = std::string("/usr/bin/python3 ") + GENERATOR_PEER_SCRIPT + " " +
                                photo_path.string() + " " + service.url(LAYOUT_PATH) + " " +
                                std::to_string(RUNS);
    std::string peer_out;
    // If popen fails or the script prints nothing, peer_out stays empty, loads throws, and the
    // message below is shown.
    if (FILE* pipe = popen(command.c_str(), "r")) {
        std::array<char, 4096> buf{};
        while (fgets(buf.data(), buf.size(), pipe)) peer_out += buf.data();
        pclose(pipe);
    }
    fs::remove(photo_path);
    Json peer;
    try {
        peer = vornel::core::loads(peer_out);
    } catch (const std::exception&) {
        std::cerr
            << "the Pillow peer gave no result (python3-pil: bash scripts/setup.sh --bench)\n";
        return 1;
    }
    // The peer prints one JSON object whose "times" array holds a time in seconds for each run.
    const std::vector<double> theirs = peer["times"].get<std::vector<double>>();

    const double ours_median = median(ours), peer_median = median(theirs);
    std::printf(
        "generator_ocr_blocks, 4000 x 3000 JPEG (EXIF 6) -> %d x %d, %zu blocks; median of %d "
        "runs\n",
        last["width"].get<int>(), last["height"].get<int>(), last["blocks"].size(), RUNS);
    std::printf("  ours (Api::call):         %8.1f ms\n", ours_median * 1000.0);
    std::printf("  Pillow + urllib (peer):   %8.1f ms  (%d x %d, %d blocks)\n",
                peer_median * 1000.0, peer["width"].get<int>(), peer["height"].get<int>(),
                peer["blocks"].get<int>());
    // A value above 1 means the peer took longer than ours.
    std::printf("  ratio peer / ours:        %8.2fx\n", peer_median / ours_median);
    return 0;
}
