// How long an image store holds the cloud guard's lock with full sections (400 text entries,
// 100 image replies of about 20 KB), beside writing the same bytes through a plain temporary
// file and rename in the same folder (open, write, close, rename: the physical limit of a
// whole-file rewrite without sync). Meanwhile another thread asks allow_cloud without pause;
// its p99 wait is what a store costs every other guard user.
//
// The store's figure is the whole set_image call, an upper bound of the lock's hold (the entry
// is written as JSON before the lock is taken). Stores and plain writes take turns, so that
// both meet the same load on the machine. Argument: the number of rounds (200). With
// CLOUD_BENCH_NO_OTHER set, no allow_cloud thread runs.
#include "assistant/guards/cloud_guard.h"

#include "core/clock.h"
#include "core/digest.h"
#include "core/fs.h"
#include "core/json.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

namespace {

namespace cg = vornel::assistant::cloud_guard;
namespace core = vornel::core;
namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

double micros(Clock::duration d) {
    return std::chrono::duration<double, std::micro>(d).count();
}

double percentile(std::vector<double> v, double p) {
    if (v.empty()) return 0;
    std::sort(v.begin(), v.end());
    const auto at = static_cast<std::size_t>(p * static_cast<double>(v.size() - 1));
    return v[at];
}

// A recognition reply of about 20 KB: text, lines and a table of names and addresses.
core::Json image_reply(int n) {
    core::Json lines = core::Json::array();
    core::Json rows = core::Json::array();
    std::string text;
    for (int i = 0; i < 80; ++i) {
        const std::string line = "王" + std::to_string(n) + "明 浙江省杭州市西湖区文三路" +
                                 std::to_string(i) + "号 13800000000";
        lines.push_back(line);
        text += line + "\n";
        rows.push_back(core::Json{{"values", {"王明", "浙江省杭州市西湖区文三路", "13800000000"}},
                                  {"name", "王明"},
                                  {"warnings", core::Json::array()}});
    }
    return core::Json{{"ok", true},
                      {"text", text},
                      {"lines", lines},
                      {"table", {{"columns", {"姓名", "地址", "电话"}}, {"rows", rows}}},
                      {"message", "识别完成"}};
}

// The peer: the same bytes through "<target>.tmp" and rename(2).
void plain_write(const fs::path& target, const std::string& bytes) {
    const std::string tmp = target.string() + ".tmp";
    const int fd = ::open(tmp.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    if (fd < 0) throw std::runtime_error("open");
    std::size_t done = 0;
    while (done < bytes.size()) {
        const ssize_t n = ::write(fd, bytes.data() + done, bytes.size() - done);
        if (n <= 0) throw std::runtime_error("write");
        done += static_cast<std::size_t>(n);
    }
    ::close(fd);
    if (::rename(tmp.c_str(), target.c_str()) != 0) throw std::runtime_error("rename");
}

}  // namespace

int main(int argc, char** argv) {
    const int rounds = argc > 1 ? std::atoi(argv[1]) : 200;
    char pattern[] = "/tmp/vornel-cloud-cache-bench-XXXXXX";
    if (!::mkdtemp(pattern)) return 1;
    const fs::path dir = pattern;
    core::atomic_write_file(dir / cg::LIMITS_FILE_NAME,
                            R"({"text": {"minute": 10000, "hour": 10000, "day": 10000}})");

    cg::CloudGuard guard(core::system_clock());
    guard.configure(dir.string());
    for (int i = 0; i < 400; ++i)
        guard.set_text(core::sha256_hex("t" + std::to_string(i)),
                       core::Json{{"action", "answer"},
                                  {"message", "阿弥陀佛，打印前请先在设置里选好打印机和纸张，" +
                                                  std::to_string(i)}});
    for (int i = 0; i < 100; ++i)
        guard.set_image(core::sha256_hex("i" + std::to_string(i)), image_reply(i));
    std::vector<core::Json> replies;
    for (int i = 0; i < rounds; ++i) replies.push_back(image_reply(1000 + i));

    const fs::path cache = dir / cg::CACHE_FILE_NAME;
    const std::string bytes = core::read_file(cache);

    // allow_cloud asks all the while on another thread.
    std::atomic<bool> stop{false};
    std::vector<double> waits;
    waits.reserve(1 << 20);
    const bool quiet = std::getenv("CLOUD_BENCH_NO_OTHER") != nullptr;
    std::thread other([&] {
        while (!stop && !quiet) {
            const auto t0 = Clock::now();
            guard.allow_cloud("text");
            waits.push_back(micros(Clock::now() - t0));
        }
    });
    // Stores and peer writes take turns, so that both meet the same load on the machine.
    const fs::path peer = dir / "peer.json";
    std::vector<double> stores;
    std::vector<double> writes;
    for (int i = 0; i < rounds; ++i) {
        const std::string key = core::sha256_hex("n" + std::to_string(i));
        // Which of the two goes first alternates as well.
        if (i % 2 == 0) {
            const auto t0 = Clock::now();
            guard.set_image(key, replies[static_cast<std::size_t>(i)]);
            const auto t1 = Clock::now();
            plain_write(peer, bytes);
            stores.push_back(micros(t1 - t0));
            writes.push_back(micros(Clock::now() - t1));
        } else {
            const auto t0 = Clock::now();
            plain_write(peer, bytes);
            const auto t1 = Clock::now();
            guard.set_image(key, replies[static_cast<std::size_t>(i)]);
            writes.push_back(micros(t1 - t0));
            stores.push_back(micros(Clock::now() - t1));
        }
    }
    stop = true;
    other.join();

    const double store50 = percentile(stores, 0.5), store99 = percentile(stores, 0.99);
    const double write50 = percentile(writes, 0.5), write99 = percentile(writes, 0.99);
    std::printf("file: %zu bytes (400 text entries, 100 image replies of about %zu bytes)\n",
                bytes.size(), core::dumps(image_reply(0)).size());
    std::printf("set_image, lock held (upper bound): p50 %8.1f us  p99 %8.1f us  (%d stores)\n",
                store50, store99, rounds);
    std::printf("plain temporary file + rename:      p50 %8.1f us  p99 %8.1f us\n", write50,
                write99);
    std::printf("ratio store / plain write:          p50 %.2fx  p99 %.2fx  (goal: within 1.3x)\n",
                store50 / write50, store99 / write99);
    std::printf("allow_cloud on another thread meanwhile: p50 %.1f us  p99 %.1f us  (%zu calls)\n",
                percentile(waits, 0.5), percentile(waits, 0.99), waits.size());
    std::error_code ec;
    fs::remove_all(dir, ec);
    return 0;
}
