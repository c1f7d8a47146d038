// Photo preparation beside Pillow: _cloud_optimize_data_uri on a 12-megapixel JPEG photo of a
// written list (EXIF orientation 6, so the turn, the reduction, the crop, the orientation test
// and the enhancement all run) and on a 4000 × 3000 PNG screenshot. Each side runs in a child
// process of its own (ours on all processors and on one thread; the peer is photo_peer.py on
// /usr/bin/python3); the parent prints wall time, peak RSS, stage times, output kind and size,
// and the ratios.
#include "core/base64.h"
#include "core/json.h"
#include "fixtures.h"
#include "image/image.h"
#include "recognition/photo_preparation.h"

#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <fstream>
#include <iostream>
#include <mutex>
#include <random>
#include <sstream>

namespace {

using vornel::image::Image;
using Clock = std::chrono::steady_clock;

double seconds(Clock::duration d) {
    return std::chrono::duration<double>(d).count();
}

// A photographed page of handwritten lines: shaded paper, ink strokes of varying darkness,
// sensor noise; written upright (3000 × 4000) and stored turned, as a camera held sideways does.
Image written_list() {
    const int w = 3000, h = 4000;
    Image page(w, h, 3);
    std::mt19937 rng(42);
    std::vector<int> stroke(w);
    for (int y = 0; y < h; ++y) {
        const int line = (y - 300) % 160;
        const bool in_line = y > 300 && y < h - 300 && line > 50 && line < 110;
        for (int x = 0; x < w; ++x) {
            int v = 228 - (x + 2 * y) * 50 / (w + 2 * h) + static_cast<int>(rng() % 7);
            if (in_line && x > 250 && x < w - 250) {
                const int cx = (x / 23) % 11, cy = (line * 7 + x) % 29;
                if (cx < 3 || cy < 3) v = 40 + static_cast<int>(rng() % 30);
            }
            page.at(x, y, 0) = static_cast<std::uint8_t>(v);
            page.at(x, y, 1) = static_cast<std::uint8_t>(std::max(0, v - 6));
            page.at(x, y, 2) = static_cast<std::uint8_t>(std::max(0, v - 18));
        }
    }
    return vornel::image::rotate_ccw(page);  // orientation 6 turns it back clockwise
}

// A desktop screenshot: flat panels, a title bar, rows of small dark glyphs.
Image screenshot() {
    const int w = 4000, h = 3000;
    Image shot(w, h, 3);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            std::uint8_t r = 246, g = 246, b = 248;
            if (y < 90)
                r = 40, g = 70, b = 120;
            else if (x < 600)
                r = 230, g = 233, b = 238;
            const int row = (y - 150) % 48;
            if (y > 150 && row > 12 && row < 30 && ((x / 9) % 7) < 5 &&
                (x * 31 + y * 17) % 13 < 7 && x % 900 < 820) {
                r = g = b = static_cast<std::uint8_t>(x < 600 ? 60 : 20);
            }
            shot.at(x, y, 0) = r;
            shot.at(x, y, 1) = g;
            shot.at(x, y, 2) = b;
        }
    return shot;
}

// ---- child: our side -------------------------------------------------------------------

int run_ours(const std::string& path, const std::string& kind, int threads) {
    vornel::image::set_worker_threads(threads);
    std::ifstream in(path, std::ios::binary);
    std::stringstream buffer;
    buffer << in.rdbuf();
    std::mutex mutex;
    Clock::time_point ladder_begin{}, ladder_end{};
    double png_time = 0;
    vornel::recognition::PhotoEncoders encoders;
    encoders.jpeg = [&](const Image& img, int q) {
        const auto t = Clock::now();
        {
            std::lock_guard lock(mutex);
            if (ladder_begin == Clock::time_point{}) ladder_begin = t;
        }
        std::string out = vornel::image::encode_jpeg(img, q);
        std::lock_guard lock(mutex);
        ladder_end = std::max(ladder_end, Clock::now());
        return out;
    };
    encoders.png = [&](const Image& img, std::optional<std::size_t> stop_at) {
        const auto t = Clock::now();
        auto out = vornel::image::encode_png(img, stop_at);
        png_time = seconds(Clock::now() - t);
        return out;
    };
    const auto start = Clock::now();
    const std::string data_uri =
        "data:image/" + kind + ";base64," + vornel::core::base64_encode(buffer.str());
    const std::string result = vornel::recognition::_cloud_optimize_data_uri(data_uri, encoders);
    const double total = seconds(Clock::now() - start);
    const std::string bytes = vornel::core::base64_decode(result.substr(result.find(',') + 1));
    const auto info = vornel::image::probe_image(bytes);
    vornel::core::Json out = {{"stages",
                               {{"prepare", seconds(ladder_begin - start)},
                                {"ladder", seconds(ladder_end - ladder_begin)},
                                {"png", png_time},
                                {"total", total}}},
                              {"kind", result.substr(11, result.find(';') - 11)},
                              {"bytes", bytes.size()},
                              {"width", info.width},
                              {"height", info.height}};
    std::cout << out.dump() << std::endl;
    return 0;
}

// ---- parent ----------------------------------------------------------------------------

struct Run {
    double wall = 0;
    long peak_kb = 0;
    vornel::core::Json report;
};

Run spawn(std::vector<std::string> args) {
    int fds[2];
    if (pipe(fds) != 0) throw std::runtime_error("pipe failed");
    const auto start = Clock::now();
    const pid_t pid = fork();
    if (pid == 0) {
        dup2(fds[1], 1);
        close(fds[0]);
        close(fds[1]);
        std::vector<char*> argv;
        for (auto& a : args) argv.push_back(a.data());
        argv.push_back(nullptr);
        execv(argv[0], argv.data());
        _exit(127);
    }
    close(fds[1]);
    std::string text;
    char chunk[4096];
    for (ssize_t n; (n = read(fds[0], chunk, sizeof chunk)) > 0;) text.append(chunk, n);
    close(fds[0]);
    int status = 0;
    rusage usage{};
    wait4(pid, &status, 0, &usage);
    Run run;
    run.wall = seconds(Clock::now() - start);
    run.peak_kb = usage.ru_maxrss;
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0 || text.empty()) {
        throw std::runtime_error("child failed: " + args[0] + " " + args[1]);
    }
    run.report = vornel::core::Json::parse(text.substr(0, text.find('\n')));
    return run;
}

void print(const char* side, const Run& r) {
    std::printf("  %-22s wall %6.2f s  peak %6.0f MB  %s %7zu bytes %dx%d  stages:", side, r.wall,
                r.peak_kb / 1024.0, r.report["kind"].get<std::string>().c_str(),
                r.report["bytes"].get<std::size_t>(), r.report["width"].get<int>(),
                r.report["height"].get<int>());
    for (const auto& [name, value] : r.report["stages"].items())
        std::printf(" %s %.2f", name.c_str(), value.get<double>());
    std::printf("\n");
}

}  // namespace

int main(int argc, char** argv) {
    if (argc == 5 && std::string(argv[1]) == "--run")
        return run_ours(argv[2], argv[3], std::atoi(argv[4]));
    const std::string self = "/proc/self/exe";
    char exe[4096];
    const ssize_t n = readlink(self.c_str(), exe, sizeof exe - 1);
    exe[n > 0 ? n : 0] = '\0';
    char dir_template[] = "/tmp/photo_bench.XXXXXX";
    const std::string dir = mkdtemp(dir_template);

    std::printf("Generating inputs in %s ...\n", dir.c_str());
    const std::string photo_path = dir + "/list.jpg", shot_path = dir + "/screenshot.png";
    {
        using namespace vornel::image::testing;
        std::ofstream(photo_path, std::ios::binary) << with_exif_app1(
            vornel::image::encode_jpeg(written_list(), 92), exif_orientation_block(6));
        std::ofstream(shot_path, std::ios::binary) << *vornel::image::encode_png(screenshot());
    }
    std::printf("Processors: %ld (shared machine: figures vary with the load of other work)\n\n",
                sysconf(_SC_NPROCESSORS_ONLN));
    struct Input {
        const char* name;
        std::string path;
        const char* kind;
    };
    const Input inputs[] = {{"12 MP photo of a written list (JPEG, EXIF 6)", photo_path, "jpeg"},
                            {"4000 x 3000 screenshot (PNG)", shot_path, "png"}};
    for (const auto& input : inputs) {
        std::printf("%s:\n", input.name);
        const Run pillow = spawn({"/usr/bin/python3", PHOTO_PEER_SCRIPT, input.path, input.kind});
        const Run ours = spawn({exe, "--run", input.path, input.kind, "0"});
        const Run single = spawn({exe, "--run", input.path, input.kind, "1"});
        print("Pillow", pillow);
        print("ours (all processors)", ours);
        print("ours (one thread)", single);
        std::printf("  speed-up %.2fx (one thread %.2fx), peak memory %.2f of Pillow's\n\n",
                    pillow.wall / ours.wall, pillow.wall / single.wall,
                    static_cast<double>(ours.peak_kb) / pillow.peak_kb);
    }
    std::remove(photo_path.c_str());
    std::remove(shot_path.c_str());
    rmdir(dir.c_str());
    return 0;
}
