// Photo preparation beside Pillow: _cloud_optimize_data_uri on a 12-megapixel JPEG photo of a
// written list (EXIF orientation 6, so the turn, the reduction, the crop, the orientation test
// and the enhancement all run), on a 4000 × 3000 PNG screenshot, and on a 48-megapixel photo
// of the same list (the work before the reduction grows with the photo; everything after it
// does not). Each side runs in a child process of its own (ours on all processors and on one
// thread; the peer is photo_peer.py on /usr/bin/python3); the parent prints wall time, peak
// RSS, processor time, stage times, output kind, size and digest, and the ratios.
//
//   photo_bench [--rounds N] [--only photo|screenshot|photo48] [--compare OTHER_PHOTO_BENCH]
//   photo_bench --inputs DIR
//   photo_bench --run FILE jpeg|png THREADS
//
// --rounds runs every side N times, interleaved, and gives the median ratio with its range.
// --compare runs another build of this program beside ours in the same rounds (a build
// before a change): its figures, its speed-up over Pillow, and whether its output digest is
// ours. --inputs only writes the inputs into DIR and keeps them; --run is one preparation of
// our side (the child), which a profiler can be pointed at.
#include "core/base64.h"
#include "core/digest.h"
#include "core/json.h"
#include "fixtures.h"
#include "image/image.h"
#include "recognition/photo_preparation.h"

#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <iostream>
#include <mutex>
#include <optional>
#include <random>
#include <sstream>
#include <string>
#include <vector>

namespace {

using vornel::image::Image;
using Clock = std::chrono::steady_clock;

double seconds(Clock::duration d) {
    return std::chrono::duration<double>(d).count();
}

// A photographed page of handwritten lines: shaded paper, ink strokes of varying darkness,
// sensor noise; written upright (3000 × 4000) and stored turned, as a camera held sideways does.
Image written_list(int scale = 1) {
    const int w = 3000 * scale, h = 4000 * scale;
    Image page(w, h, 3);
    std::mt19937 rng(42);
    std::vector<int> stroke(w);
    for (int y = 0; y < h; ++y) {
        const int line = (y / scale - 300) % 160;
        const bool in_line = y > 300 * scale && y < h - 300 * scale && line > 50 && line < 110;
        for (int x = 0; x < w; ++x) {
            int v = 228 - (x + 2 * y) * 50 / (w + 2 * h) + static_cast<int>(rng() % 7);
            if (in_line && x > 250 * scale && x < w - 250 * scale) {
                const int cx = (x / scale / 23) % 11, cy = (line * 7 + x / scale) % 29;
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
                              {"digest", vornel::core::sha256_hex(result).substr(0, 16)},
                              {"bytes", bytes.size()},
                              {"width", info.width},
                              {"height", info.height}};
    std::cout << out.dump() << std::endl;
    return 0;
}

// ---- parent ----------------------------------------------------------------------------

struct Run {
    double wall = 0;
    double cpu = 0;  // user and system time of the child, all its threads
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
    run.cpu = static_cast<double>(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) +
              static_cast<double>(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0 || text.empty()) {
        throw std::runtime_error("child failed: " + args[0] + " " + args[1]);
    }
    run.report = vornel::core::Json::parse(text.substr(0, text.find('\n')));
    return run;
}

void print(const char* side, const Run& r) {
    const auto& report = r.report;
    std::printf("  %-22s wall %6.2f s  cpu %6.2f s  peak %6.0f MB  %s %7zu bytes %dx%d", side,
                r.wall, r.cpu, r.peak_kb / 1024.0, report["kind"].get<std::string>().c_str(),
                report["bytes"].get<std::size_t>(), report["width"].get<int>(),
                report["height"].get<int>());
    if (report.contains("digest"))
        std::printf("  digest %s", report["digest"].get<std::string>().c_str());
    std::printf("  stages:");
    for (const auto& [name, value] : report["stages"].items())
        std::printf(" %s %.2f", name.c_str(), value.get<double>());
    std::printf("\n");
}

// The median of the values (the mean of the middle two for an even count), and the range.
struct Spread {
    double median = 0, low = 0, high = 0;
};

Spread spread(std::vector<double> values) {
    std::sort(values.begin(), values.end());
    const std::size_t n = values.size();
    return {n % 2 ? values[n / 2] : (values[n / 2 - 1] + values[n / 2]) / 2, values.front(),
            values.back()};
}

// The median of the rounds, and their range when there were several; unit follows each number.
std::string spread_text(const std::vector<double>& values, const char* unit) {
    const Spread s = spread(values);
    char text[96];
    if (values.size() == 1)
        std::snprintf(text, sizeof text, "%.2f%s", s.median, unit);
    else
        std::snprintf(text, sizeof text, "%.2f%s (%.2f-%.2f)", s.median, unit, s.low, s.high);
    return text;
}

std::string ratio_text(const std::vector<double>& values) { return spread_text(values, "x"); }

std::string memory_text(const std::vector<double>& values) { return spread_text(values, ""); }

// Wall time and peak memory of a side over the rounds, against Pillow's of the same round.
struct Ratios {
    std::vector<double> speed, cpu, memory;
    void add(const Run& pillow, const Run& side) {
        speed.push_back(pillow.wall / side.wall);
        cpu.push_back(pillow.cpu / side.cpu);
        memory.push_back(static_cast<double>(side.peak_kb) / static_cast<double>(pillow.peak_kb));
    }
};

}  // namespace

int main(int argc, char** argv) {
    if (argc == 5 && std::string(argv[1]) == "--run")
        return run_ours(argv[2], argv[3], std::atoi(argv[4]));
    int rounds = 1;
    std::string only, other, keep;
    for (int i = 1; i + 1 < argc; i += 2) {
        const std::string flag = argv[i];
        if (flag == "--rounds") {
            rounds = std::max(1, std::atoi(argv[i + 1]));
        } else if (flag == "--only") {
            only = argv[i + 1];
        } else if (flag == "--compare") {
            other = argv[i + 1];
        } else if (flag == "--inputs") {
            keep = argv[i + 1];
        } else {
            std::fprintf(stderr, "unknown option %s\n", argv[i]);
            return 2;
        }
    }
    if (argc % 2 == 0) {
        std::fprintf(stderr,
                     "usage: photo_bench [--rounds N] [--only photo|screenshot|photo48] "
                     "[--compare OTHER_PHOTO_BENCH] | --inputs DIR\n");
        return 2;
    }
    const std::string self = "/proc/self/exe";
    char exe[4096];
    const ssize_t n = readlink(self.c_str(), exe, sizeof exe - 1);
    exe[n > 0 ? n : 0] = '\0';
    char dir_template[] = "/tmp/photo_bench.XXXXXX";
    const std::string dir = keep.empty() ? std::string(mkdtemp(dir_template)) : keep;

    struct Input {
        const char* key;
        const char* name;
        std::string path;
        const char* kind;
    };
    const std::vector<Input> all = {
        {"photo", "12 MP photo of a written list (JPEG, EXIF 6)", dir + "/list.jpg", "jpeg"},
        {"screenshot", "4000 x 3000 screenshot (PNG)", dir + "/screenshot.png", "png"},
        {"photo48", "48 MP photo of a written list (JPEG, EXIF 6)", dir + "/list48.jpg", "jpeg"}};
    std::vector<Input> inputs;
    for (const auto& input : all)
        if (only.empty() || only == input.key) inputs.push_back(input);
    if (inputs.empty()) {
        std::fprintf(stderr, "no input called %s\n", only.c_str());
        return 2;
    }

    std::printf("Generating inputs in %s ...\n", dir.c_str());
    for (const auto& input : inputs) {
        using namespace vornel::image::testing;
        const std::string key = input.key;
        std::ofstream file(input.path, std::ios::binary);
        if (key == "screenshot")
            file << *vornel::image::encode_png(screenshot());
        else
            file << with_exif_app1(
                vornel::image::encode_jpeg(written_list(key == "photo48" ? 2 : 1), 92),
                exif_orientation_block(6));
    }
    if (!keep.empty()) return 0;
    std::printf("Processors: %ld (shared machine: figures vary with the load of other work)\n",
                sysconf(_SC_NPROCESSORS_ONLN));
    std::printf("Rounds: %d%s\n\n", rounds,
                other.empty() ? "" : ("; compared with " + other).c_str());
    for (const auto& input : inputs) {
        std::printf("%s:\n", input.name);
        Ratios ours_ratios, single_ratios, other_ratios;
        bool same_output = true;
        for (int round = 0; round < rounds; ++round) {
            if (rounds > 1) std::printf(" round %d\n", round + 1);
            const Run pillow =
                spawn({"/usr/bin/python3", PHOTO_PEER_SCRIPT, input.path, input.kind});
            std::optional<Run> before;
            if (!other.empty()) before = spawn({other, "--run", input.path, input.kind, "0"});
            const Run ours = spawn({exe, "--run", input.path, input.kind, "0"});
            const Run single = spawn({exe, "--run", input.path, input.kind, "1"});
            print("Pillow", pillow);
            if (before) print("compared (all proc.)", *before);
            print("ours (all processors)", ours);
            print("ours (one thread)", single);
            ours_ratios.add(pillow, ours);
            single_ratios.add(pillow, single);
            if (before) {
                other_ratios.add(pillow, *before);
                // Without a digest (an older build) the kind and the size are compared.
                const auto& a = before->report;
                const auto& b = ours.report;
                same_output = same_output && a["kind"] == b["kind"] && a["bytes"] == b["bytes"] &&
                              (!a.contains("digest") || a["digest"] == b["digest"]);
            }
        }
        std::printf("  speed-up %s (one thread %s), peak memory %s of Pillow's\n",
                    ratio_text(ours_ratios.speed).c_str(), ratio_text(single_ratios.speed).c_str(),
                    memory_text(ours_ratios.memory).c_str());
        std::printf("  processor time: Pillow's over ours %s (one thread %s)\n",
                    ratio_text(ours_ratios.cpu).c_str(), ratio_text(single_ratios.cpu).c_str());
        if (!other.empty())
            std::printf("  compared build: speed-up %s, processor time %s, peak memory %s of "
                        "Pillow's; output %s\n",
                        ratio_text(other_ratios.speed).c_str(), ratio_text(other_ratios.cpu).c_str(),
                        memory_text(other_ratios.memory).c_str(),
                        same_output ? "the same as ours" : "DIFFERENT from ours");
        std::printf("\n");
    }
    for (const auto& input : inputs) std::remove(input.path.c_str());
    rmdir(dir.c_str());
    return 0;
}
