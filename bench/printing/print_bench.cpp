// Silent printing beside lp: time and peak memory from the data URI until the job watcher
// reports the print done, for a 125 × 360 mm tablet at 300 and 600 dpi, against `lp` of a
// PNG of the same image on the same CUPS-PDF queue until that job has left the queue.
//
// Both run on a private cupsd. Each silent print runs in a child process, so the peak
// memory is that print's alone (the child's largest resident set), set beside the size of
// the decoded image (3 bytes a pixel); for lp it is lp's own, the conversion happening in
// the server's filters for both. The silent print is also timed until its job left the
// queue, watched as lp's job is, since the watcher itself answers only after its fixed
// pauses (0.05 s first, 0.12 s between looks, 0.25 s before a success). Decoding alone is
// timed in a child of its own, to show its part. Times are medians of the runs.
//
//     print_bench [runs]      (default 5; needs a root cupsd for the CUPS-PDF backend)
#include "core/clock.h"
#include "core/fs.h"
#include "support/cups_server.h"
#include "platform/cups/cups_spooler.h"
#include "printing/image.h"
#include "printing/printing.h"
#include "test_images.h"

#include <cups/cups.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <optional>
#include <thread>

namespace {

namespace fs = std::filesystem;
using namespace vornel;
using test::CupsServer;

constexpr double TABLET_W_MM = 125;
constexpr double TABLET_H_MM = 360;
constexpr double LP_POLL_S = 0.02;
constexpr double JOB_TIMEOUT_S = 120;

struct Sample {
    double seconds = 0;
    long peak_kib = 0;
    bool ok = false;
};

double now_s() {
    return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

// A tablet-like image: a white ground with a dark frame and dark vertical bands.
std::string tablet_png(int dpi) {
    const auto w = static_cast<std::uint32_t>(TABLET_W_MM / 25.4 * dpi);
    const auto h = static_cast<std::uint32_t>(TABLET_H_MM / 25.4 * dpi);
    printing::testing::PngSpec spec{w, h, printing::testing::PngType::rgb, {}, {}, {}};
    spec.samples.resize(static_cast<std::size_t>(w) * h * 3, 255);
    const std::uint32_t frame = w / 30;
    for (std::uint32_t y = 0; y < h; ++y) {
        for (std::uint32_t x = 0; x < w; ++x) {
            const bool dark = x < frame || y < frame || x >= w - frame || y >= h - frame ||
                              ((x / (w / 7)) % 2 == 1 && y > h / 5 && y < h * 4 / 5 &&
                               (y / (dpi / 10 + 1)) % 3 != 0);
            if (dark) {
                auto* p = &spec.samples[(static_cast<std::size_t>(y) * w + x) * 3];
                p[0] = 120;
                p[1] = 10;
                p[2] = 10;
            }
        }
    }
    return printing::testing::png_bytes(spec);
}

// Runs commands from a small process forked before the benchmark allocates anything, so a
// command's peak memory is its own: a process started from this large one would count the
// large one's pages until it replaced itself with the command.
class Spawner {
  public:
    Spawner() {
        int fds[2];
        if (socketpair(AF_UNIX, SOCK_STREAM, 0, fds) != 0) std::abort();
        pid_ = fork();
        if (pid_ == 0) {
            close(fds[0]);
            serve(fds[1]);
            _exit(0);
        }
        close(fds[1]);
        fd_ = fds[0];
    }
    ~Spawner() {
        close(fd_);
        waitpid(pid_, nullptr, 0);
    }

    test::CommandResult run(const std::vector<std::string>& argv, const std::string& env) {
        std::string request = env + '\0';
        for (const auto& a : argv) request += a + '\0';
        send_text(fd_, request);
        test::CommandResult result;
        const std::string reply = receive_text(fd_);
        std::sscanf(reply.c_str(), "%d %ld", &result.status, &result.peak_kib);
        result.output = reply.substr(reply.find('\n') + 1);
        return result;
    }

  private:
    static void send_text(int fd, const std::string& text) {
        const std::uint64_t size = text.size();
        if (write(fd, &size, sizeof size) != sizeof size) return;
        for (std::size_t at = 0; at < text.size();) {
            const ssize_t n = write(fd, text.data() + at, text.size() - at);
            if (n <= 0) return;
            at += static_cast<std::size_t>(n);
        }
    }
    static std::string receive_text(int fd) {
        std::uint64_t size = 0;
        if (read(fd, &size, sizeof size) != sizeof size) return {};
        std::string text(size, '\0');
        for (std::size_t at = 0; at < size;) {
            const ssize_t n = read(fd, text.data() + at, size - at);
            if (n <= 0) return {};
            at += static_cast<std::size_t>(n);
        }
        return text;
    }
    static void serve(int fd) {
        for (std::string request = receive_text(fd); !request.empty(); request = receive_text(fd)) {
            std::vector<std::string> parts;
            for (std::size_t at = 0; at < request.size();) {
                const std::size_t end = request.find('\0', at);
                parts.push_back(request.substr(at, end - at));
                at = end + 1;
            }
            const std::string env = parts.front();
            parts.erase(parts.begin());
            const auto result = test::run_command(parts, {env});
            send_text(fd, std::to_string(result.status) + " " + std::to_string(result.peak_kib) +
                              "\n" + result.output);
        }
    }

    pid_t pid_ = -1;
    int fd_ = -1;
};

// The CUPS-PDF output of a job is of no further use.
void remove_pdf(int job_id, fs::file_time_type since) {
    if (auto pdf = CupsServer::wait_for_pdf(cupsUser(), job_id, since, 5)) fs::remove(*pdf);
}

// Polls the queue until the job has finished; the time it took from start.
std::optional<double> finished_after(platform::PrinterHandle& handle, int job_id, double start,
                                     bool* completed) {
    while (now_s() - start < JOB_TIMEOUT_S) {
        const auto job = handle.job(job_id);
        if (!job || job->finished) {
            *completed = job && (job->status & platform::JOB_STATUS_COMPLETE);
            return now_s() - start;
        }
        std::this_thread::sleep_for(std::chrono::duration<double>(LP_POLL_S));
    }
    return std::nullopt;
}

struct SilentSample {
    Sample answered;      // until the watcher's success
    double finished = 0;  // until the job had left the queue, seen as lp's job is
};

// Prints in a child process: the peak memory is then this print's alone. The child sends
// its job id through a pipe as soon as the job exists; meanwhile this process watches the
// queue for it as it does for lp's job.
SilentSample silent_print(const CupsServer& server, const std::string& queue,
                          const std::string& uri) {
    const auto since = fs::file_time_type::clock::now() - std::chrono::seconds(1);
    int fds[2];
    if (pipe(fds) != 0) return {};
    const double start = now_s();
    const pid_t pid = fork();
    if (pid == 0) {
        close(fds[0]);
        auto spooler = platform::make_cups_spooler(server.address());
        const printing::PrintServices services{*spooler, core::system_clock(), true, {}};
        const printing::PrintRequest request{uri, queue, TABLET_W_MM, TABLET_H_MM, 0, 0, 0};
        auto log = [&](const std::string& line) {
            if (line.rfind("StartDoc=", 0) == 0) {
                const std::string id = line.substr(9) + "\n";
                if (write(fds[1], id.data(), id.size()) < 0) _exit(2);
            }
        };
        const auto result = printing::silent_print_image(services, request, log, {}, JOB_TIMEOUT_S);
        if (!result.ok) std::fprintf(stderr, "print failed: %s\n", result.msg.c_str());
        _exit(result.ok ? 0 : 1);
    }
    close(fds[1]);
    std::string id_text;
    char c = 0;
    while (read(fds[0], &c, 1) == 1 && c != '\n') id_text += c;
    close(fds[0]);
    SilentSample out;
    const int job_id = std::atoi(id_text.c_str());
    if (job_id > 0) {
        auto spooler = platform::make_cups_spooler(server.address());
        auto handle = spooler->open_printer(queue);
        bool completed = false;
        out.finished = finished_after(*handle, job_id, start, &completed).value_or(0);
    }
    int status = 0;
    rusage usage{};
    wait4(pid, &status, 0, &usage);
    out.answered = {now_s() - start, usage.ru_maxrss,
                    WIFEXITED(status) && WEXITSTATUS(status) == 0};
    if (job_id > 0) remove_pdf(job_id, since);
    return out;
}

// Seconds that decoding the data URI takes, in a child process (as the print does it).
double decode_seconds(const std::string& uri) {
    int fds[2];
    if (pipe(fds) != 0) return 0;
    const pid_t pid = fork();
    if (pid == 0) {
        close(fds[0]);
        const double start = now_s();
        const auto image = printing::decode_image(printing::data_uri_payload(uri));
        const double seconds = now_s() - start;
        if (write(fds[1], &seconds, sizeof seconds) < 0 || !image) _exit(1);
        _exit(0);
    }
    close(fds[1]);
    double seconds = 0;
    if (read(fds[0], &seconds, sizeof seconds) != sizeof seconds) seconds = 0;
    close(fds[0]);
    waitpid(pid, nullptr, 0);
    return seconds;
}

Sample lp_print(Spawner& spawner, const CupsServer& server, const std::string& queue,
                const fs::path& png, int dpi) {
    const auto since = fs::file_time_type::clock::now() - std::chrono::seconds(1);
    auto spooler = platform::make_cups_spooler(server.address());
    const double start = now_s();
    const auto result =
        spawner.run({"lp", "-d", queue, "-o", "ppi=" + std::to_string(dpi), png.string()},
                    "CUPS_SERVER=" + server.address());
    // "request id is <queue>-<id> (1 file(s))"
    const auto dash = result.output.rfind('-', result.output.find(" ("));
    const int job_id = result.status == 0 && dash != std::string::npos
                           ? std::atoi(result.output.c_str() + dash + 1)
                           : 0;
    Sample s{0, result.peak_kib, false};
    if (job_id <= 0) {
        std::fprintf(stderr, "lp failed: %s\n", result.output.c_str());
        return s;
    }
    auto handle = spooler->open_printer(queue);
    s.seconds = finished_after(*handle, job_id, start, &s.ok).value_or(now_s() - start);
    remove_pdf(job_id, since);
    return s;
}

double median(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    return v.empty() ? 0 : v[v.size() / 2];
}

}  // namespace

int main(int argc, char** argv) {
    Spawner spawner;  // first, while this process is still small
    const int runs = argc > 1 ? std::max(1, std::atoi(argv[1])) : 5;
    if (auto reason = CupsServer::unavailable_reason()) {
        std::printf("print_bench: skipped: %s\n", reason->c_str());
        return 0;
    }
    CupsServer server;
    std::printf("print_bench: private cupsd at %s, CUPS-PDF queues, %d run(s) each, median times\n",
                server.address().c_str(), runs);
    std::printf("%-5s %-44s %9s %11s %4s\n", "dpi", "path", "seconds", "peak KiB", "ok");

    for (int dpi : {300, 600}) {
        const std::string queue = "Bench" + std::to_string(dpi);
        server.add_pdf_queue(queue, test::make_pdf_ppd(server.root(), 5, 5, 5, 5, dpi),
                             {"Label=2"});
        const fs::path png_file = server.root() / ("tablet-" + std::to_string(dpi) + ".png");
        std::string uri;
        {
            const std::string png = tablet_png(dpi);
            core::atomic_write_file(png_file, png);
            uri = printing::testing::data_uri(png);
        }

        std::vector<double> answered, finished, lp, decoding;
        long ours_peak = 0, lp_peak = 0;
        bool ours_ok = true, lp_ok = true;
        for (int i = 0; i < runs; ++i) {
            const SilentSample a = silent_print(server, queue, uri);
            const Sample b = lp_print(spawner, server, queue, png_file, dpi);
            decoding.push_back(decode_seconds(uri));
            answered.push_back(a.answered.seconds);
            finished.push_back(a.finished);
            lp.push_back(b.seconds);
            ours_peak = std::max(ours_peak, a.answered.peak_kib);
            lp_peak = std::max(lp_peak, b.peak_kib);
            ours_ok = ours_ok && a.answered.ok;
            lp_ok = lp_ok && b.ok;
        }
        const double ours_answered = median(answered), ours_finished = median(finished),
                     lp_finished = median(lp);
        std::printf("%-5d %-44s %9.3f %11ld %4s\n", dpi,
                    "silent_print_image until the watcher's success", ours_answered, ours_peak,
                    ours_ok ? "yes" : "NO");
        std::printf("%-5d %-44s %9.3f %11s %4s\n", dpi,
                    "silent_print_image until its job left the queue", ours_finished, "",
                    ours_ok ? "yes" : "NO");
        std::printf("%-5d %-44s %9.3f %11ld %4s\n", dpi,
                    "lp of the PNG until its job left the queue", lp_finished, lp_peak,
                    lp_ok ? "yes" : "NO");
        std::printf(
            "%-5d ratio to lp: %.2f until the watcher's success, %.2f until the job left the queue "
            "(below 1 is faster)\n",
            dpi, lp_finished > 0 ? ours_answered / lp_finished : 0.0,
            lp_finished > 0 ? ours_finished / lp_finished : 0.0);
        const int width = static_cast<int>(TABLET_W_MM / 25.4 * dpi);
        const int height = static_cast<int>(TABLET_H_MM / 25.4 * dpi);
        const double decoded_mib = 3.0 * width * height / 1048576.0;
        std::printf(
            "%-5d data URI %.1f MiB, image %dx%d px; decoding it takes %.3f s of the print\n", dpi,
            uri.size() / 1048576.0, width, height, median(decoding));
        std::printf(
            "%-5d peak memory of the printing process %.1f MiB = %.2f x the decoded image (%.1f "
            "MiB RGB); lp itself %.1f MiB (the conversion runs in the server's filters)\n",
            dpi, ours_peak / 1024.0, ours_peak / 1024.0 / decoded_mib, decoded_mib,
            lp_peak / 1024.0);
    }
    return 0;
}
