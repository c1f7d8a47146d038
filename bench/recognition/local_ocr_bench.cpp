// The local recognition entry on a rendered one-page name list (A4 at 150 dpi, 30 names with
// addresses and phones; no cloud, so the first and the voting passes run), beside the
// tesseract command alone, run in a plain shell loop on copies of the same images the entry
// gave the recogniser. The ratio is the entry's whole cost (decoding, cropping, variants,
// PNG writes, clean-up, the vote) over the recogniser's own; the goal is at most 1.10.
#include "core/base64.h"
#include "image/image.h"
#include "platform/child_process.h"
#include "recognition/local_recognition.h"
#include "recognition/ocr_engine.h"
#include "support/rendered_text.h"
#include "support/temp_dir.h"

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;
namespace rec = vornel::recognition;
namespace test = vornel::test;
using Clock = std::chrono::steady_clock;

constexpr int ROUNDS = 3;

// The real recogniser, keeping a copy of every file it is given.
class CopyingEngine final : public rec::OcrEngine {
  public:
    CopyingEngine(rec::OcrEngine& real, fs::path copies)
        : real_(real), copies_(std::move(copies)) {}
    std::string _windows_ocr_image(const fs::path& path) override {
        const fs::path copy = copies_ / ("image" + std::to_string(files.size()) + ".png");
        fs::copy_file(path, copy, fs::copy_options::overwrite_existing);
        files.push_back(copy);
        const auto start = std::chrono::steady_clock::now();
        std::string text = real_._windows_ocr_image(path);
        recognising +=
            std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        return text;
    }
    std::vector<fs::path> files;
    double recognising = 0;  // seconds inside the real recogniser

  private:
    rec::OcrEngine& real_;
    fs::path copies_;
};

std::vector<std::string> name_list() {
    const char* surnames[] = {"王", "李", "张", "刘", "陈", "杨", "赵", "黄", "周", "吴"};
    const char* given[] = {"建国", "秀英", "伟", "芳", "志强", "丽华", "敏", "军"};
    const char* cities[] = {"南京市玄武区中山路", "上海市浦东新区世纪大道", "杭州市西湖区文三路",
                            "苏州市姑苏区人民路", "合肥市蜀山区长江西路",   "武汉市洪山区珞喻路"};
    std::vector<std::string> lines;
    for (int i = 0; i < 30; ++i) {
        char phone[16];
        std::snprintf(phone, sizeof phone, "139%08d", 12345678 + i * 7919);
        lines.push_back(std::string(surnames[i % 10]) + given[(i * 3) % 8] + "  " + cities[i % 6] +
                        std::to_string(10 + i) + "号  " + phone);
    }
    return lines;
}

double seconds_since(Clock::time_point start) {
    return std::chrono::duration<double>(Clock::now() - start).count();
}

}  // namespace

int main() {
    if (!fs::exists(rec::TESSERACT_SYSTEM_PATH)) {
        std::fprintf(stderr, "tesseract is not installed (bash scripts/setup.sh)\n");
        return 1;
    }
    const vornel::image::Image page = test::render_text_page(name_list());
    const std::string uri =
        "data:image/png;base64," + vornel::core::base64_encode(*vornel::image::encode_png(page));
    test::TempDir dir("local-ocr-bench");
    fs::create_directory(dir / "copies");

    double engine_best = 1e9, peer_best = 1e9, inside_best = 1e9, direct_best = 1e9;
    std::size_t count = 0;
    int quality = 0;
    std::string last_text;
    // The machine may be shared: the two sides take turns going first, and the best round of
    // each is reported.
    CopyingEngine engine(rec::system_ocr_engine(), dir / "copies");
    for (int round = 0; round < ROUNDS; ++round) {
        auto run_entry = [&] {
            const rec::LocalRecognitionServices services{
                dir / "data", engine, [] { return false; },
                [](std::string_view, bool) { return std::optional<vornel::core::Json>(); },
                rec::image_codecs_work};
            engine.files.clear();
            engine.recognising = 0;
            const auto start = Clock::now();
            const rec::LocalRecognitionResult result = rec::mobile_ocr_data(uri, "auto", services);
            engine_best = std::min(engine_best, seconds_since(start));
            inside_best = std::min(inside_best, engine.recognising);
            count = engine.files.size();
            quality = result.quality;
            last_text = result.text;
        };
        // The peer: the same command on the same images, one after the other.
        auto run_peer = [&] {
            vornel::platform::ChildRequest loop;
            loop.argv = {"/bin/sh", "-c",
                         "for f in \"$@\"; do OMP_THREAD_LIMIT=1 " +
                             std::string(rec::TESSERACT_SYSTEM_PATH) +
                             " \"$f\" stdout -l chi_sim >/dev/null 2>&1; done",
                         "sh"};
            for (const fs::path& file : engine.files) loop.argv.push_back(file.string());
            loop.timeout = std::chrono::minutes(10);
            const auto start = Clock::now();
            vornel::platform::system_child_runner().run(loop);
            peer_best = std::min(peer_best, seconds_since(start));
        };
        // The recogniser alone on the same copies, in a plain loop of this program.
        auto run_direct = [&] {
            const auto start = Clock::now();
            for (const fs::path& file : engine.files)
                rec::system_ocr_engine()._windows_ocr_image(file);
            direct_best = std::min(direct_best, seconds_since(start));
        };
        if (round == 0) {
            run_entry();  // the images the peer reads come from this run
            run_peer();
            run_direct();
        } else if (round % 2 == 1) {
            run_direct();
            run_peer();
            run_entry();
        } else {
            run_entry();
            run_direct();
            run_peer();
        }
    }
    // The entry's own work alone: a recogniser that answers at once with the last reading.
    double own_best = 1e9;
    {
        class Instant final : public rec::OcrEngine {
          public:
            explicit Instant(std::string text) : text_(std::move(text)) {}
            std::string _windows_ocr_image(const fs::path&) override { return text_; }

          private:
            std::string text_;
        } instant(last_text);
        const rec::LocalRecognitionServices services{
            dir / "data", instant, [] { return false; },
            [](std::string_view, bool) { return std::optional<vornel::core::Json>(); },
            rec::image_codecs_work};
        for (int round = 0; round < ROUNDS; ++round) {
            const auto start = Clock::now();
            rec::mobile_ocr_data(uri, "auto", services);
            own_best = std::min(own_best, seconds_since(start));
        }
    }
    std::printf("local recognition entry, 1-page list of 30 (1240x1754), best of %d\n", ROUNDS);
    std::printf("  mobile_ocr_data:            %8.3f s  (%zu recognitions, quality %d)\n",
                engine_best, count, quality);
    std::printf("  tesseract alone, shell loop: %8.3f s  (%zu images)\n", peer_best, count);
    std::printf("  of which in the recogniser: %8.3f s\n", inside_best);
    std::printf("  the recogniser in a loop:    %8.3f s  (the same copies, through this program)\n",
                direct_best);
    std::printf("  the entry's own work:        %8.3f s  (a recogniser that answers at once)\n",
                own_best);
    std::printf("  ratio:                       %8.3f  (goal <= 1.10)\n", engine_best / peer_best);
    return 0;
}
