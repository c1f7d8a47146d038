// get_clipboard_image for a 4000 × 3000 screenshot that xclip offers as "image/png" on a
// private Xvfb, through the real GTK clipboard with the window loop running, to the data URI;
// beside the same steps as a user could script them, timed together in one shell pipeline:
// xclip -o into Pillow (convert("RGB"), PNG with optimize=True) and base64 -w0. Median of
// several runs each, after one warm-up. Pillow comes from bash scripts/setup.sh --bench.
#include "bench_support.h"
#include "image/image.h"
#include "platform/bridge.h"
#include "platform/window_host.h"
#include "shell/api.h"
#include "shell/context.h"
#include "support/temp_dir.h"
#include "support/xvfb_server.h"

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <fstream>
#include <future>
#include <iostream>
#include <random>
#include <thread>

// The process environment handed to posix_spawnp, so xclip inherits the DISPLAY that main sets to
// the private Xvfb before any Owner exists.
extern char** environ;

namespace {

using vornel::core::Json;
using namespace std::chrono_literals;

constexpr int WIDTH = 4000;
constexpr int HEIGHT = 3000;
// Each side makes RUNS + 1 reads and drops the first as a warm-up, so a median is taken over five.
constexpr int RUNS = 5;

// Something like a desktop screenshot: a gradient wallpaper, flat windows with title bars,
// and lines of small two-colour "glyphs" in them.
vornel::image::Image screenshot() {
    vornel::image::Image img(WIDTH, HEIGHT, 3);
    for (int y = 0; y < HEIGHT; ++y) {
        for (int x = 0; x < WIDTH; ++x) {
            // Integer gradients stay below 256, so the casts never wrap: at y = 2999, red is 30 +
            // 2999 * 60 / 3000 = 89; blue peaks at 120 + 6998 * 50 / 7000 = 169.
            img.at(x, y, 0) = static_cast<std::uint8_t>(30 + y * 60 / HEIGHT);
            img.at(x, y, 1) = static_cast<std::uint8_t>(60 + x * 80 / WIDTH);
            img.at(x, y, 2) = static_cast<std::uint8_t>(120 + (x + y) * 50 / (WIDTH + HEIGHT));
        }
    }
    // A fixed seed gives the same glyphs, and so the same PNG size, on every run.
    std::mt19937 random(47);
    for (int w = 0; w < 6; ++w) {
        // Later windows reach past the image (w = 5: right 5000, bottom 3350), so the loops below
        // also stop at WIDTH and HEIGHT.
        const int left = 100 + w * 600, top = 150 + w * 380, right = left + 1900,
                  bottom = top + 1300;
        for (int y = top; y < bottom && y < HEIGHT; ++y) {
            for (int x = left; x < right && x < WIDTH; ++x) {
                // The first 60 rows of each window are its title bar.
                const bool bar = y < top + 60;
                img.at(x, y, 0) = bar ? 50 : 248;
                img.at(x, y, 1) = bar ? 90 : 248;
                img.at(x, y, 2) = bar ? 160 : 246;
            }
        }
        // Text lines are 28 px apart and 16 px tall, starting 100 px below the window top, and
        // only while the whole glyph row fits.
        for (int line = top + 100; line + 16 < bottom && line + 16 < HEIGHT; line += 28) {
            // Cells are 11 px apart with 9 px glyphs, kept 30 px in from the window's right edge.
            for (int cell = left + 30; cell + 10 < right - 30 && cell + 10 < WIDTH; cell += 11) {
                if (random() % 9 == 0) continue;  // a space
                for (int dy = 0; dy < 16; ++dy) {
                    for (int dx = 0; dx < 9; ++dx) {
                        // About one pixel in three of a glyph turns dark, which gives noisy detail
                        // that PNG cannot squeeze flat.
                        if (random() % 3 != 0) continue;
                        for (int c = 0; c < 3; ++c) img.at(cell + dx, line + dy, c) = 30;
                    }
                }
            }
        }
    }
    return img;
}

// Spawns xclip serving the file as image/png on the clipboard and returns its pid, or -1 if the
// spawn fails.
pid_t start_xclip(const std::string& path) {
    std::vector<std::string> argv = {"xclip", "-quiet",    "-selection", "clipboard",
                                     "-t",    "image/png", "-i",         path};
    std::vector<char*> args;
    // The pointers refer into argv's strings, which live until posix_spawnp has copied them.
    for (auto& a : argv) args.push_back(a.data());
    args.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    // xclip's stdout and stderr go to /dev/null so they stay out of the bench's own output.
    posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
    pid_t pid = -1;
    const int rc = posix_spawnp(&pid, "xclip", &actions, nullptr, args.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    return rc == 0 ? pid : -1;
}

// xclip owning the clipboard for one timed read. A fresh owner for every read, on both
// sides: xclip serves one large (INCR) transfer reliably, and a second one from the same
// process may fail or come back cut short.
class Owner {
  public:
    explicit Owner(const std::string& path) : pid_(start_xclip(path)) {
        if (pid_ <= 0)
            throw std::runtime_error("xclip cannot start (scripts/setup.sh installs it)");
        // The wait falls inside the constructor, before time_once starts, so it is not counted in
        // either side's figure.
        std::this_thread::sleep_for(400ms);  // until it has taken the selection
    }
    // Terminating and reaping the owner frees the selection for the next Owner and leaves no
    // zombie.
    ~Owner() {
        kill(pid_, SIGTERM);
        waitpid(pid_, nullptr, 0);
    }
    // Not copyable, so each pid is killed and waited for exactly once.
    Owner(const Owner&) = delete;
    Owner& operator=(const Owner&) = delete;

  private:
    pid_t pid_;
};

}  // namespace

int main() {
    std::unique_ptr<vornel::test::XvfbServer> xvfb;
    try {
        xvfb = std::make_unique<vornel::test::XvfbServer>();
    } catch (const std::exception& e) {
        std::cerr << "Xvfb cannot start: " << e.what() << std::endl;
        return 1;
    }
    // The GTK host and every xclip use this display; the memory GSettings backend keeps GTK from
    // reading the desktop's settings.
    setenv("DISPLAY", xvfb->display().c_str(), 1);
    setenv("GSETTINGS_BACKEND", "memory", 1);

    vornel::test::TempDir dir("clipboard-bench");
    const std::string png_path = (dir / "screenshot.png").string();
    {
        // The encoded PNG is dropped at the end of this block once it is on disk.
        const std::string png = vornel::image::encode_png_fast(screenshot());
        std::ofstream(png_path, std::ios::binary)
            .write(png.data(), static_cast<std::streamsize>(png.size()));
        std::cout << "offered PNG: " << WIDTH << " x " << HEIGHT << ", " << png.size()
                  << " bytes\n";
    }
    vornel::shell::AppContext ctx;
    const auto root = dir.path();
    ctx.paths = vornel::shell::AppPaths::derive(root / "app", root, root / "data", root / "logs");
    auto host = vornel::platform::make_gtk_window_host();
    ctx.window_host = host.get();
    vornel::shell::Api api(ctx);
    vornel::platform::Bridge page_bridge;

    vornel::platform::WindowOptions options;
    options.title = "clipboard bench";
    options.url = VORNEL_TEST_PAGE;
    options.bridge = &page_bridge;
    auto window = host->create_window(options);
    auto loaded = std::make_shared<std::promise<void>>();
    auto once = std::make_shared<std::once_flag>();
    // The loaded handler may fire more than once; call_once keeps a second set_value from
    // throwing, and the shared pointers keep the promise alive in every copy of the handler.
    window->add_loaded_handler(
        [loaded, once] { std::call_once(*once, [&] { loaded->set_value(); }); });

    int status = 0;
    // The measuring runs on its own thread because get_clipboard_image needs the GTK loop, which
    // host->run() drives on the main thread.
    std::thread driver([&] {
        try {
            if (loaded->get_future().wait_for(30s) != std::future_status::ready) {
                std::cerr << "the window did not load" << std::endl;
                status = 1;
                window->destroy();
                return;
            }
            std::vector<double> ours;
            std::size_t uri_size = 0;
            for (int i = 0; i <= RUNS; ++i) {
                // A fresh owner for every read, the warm-up included.
                const Owner owner(png_path);
                Json result;
                const double ms = vornel::bench::time_once(
                    [&] { result = api.bridge().call_from_page("get_clipboard_image", {}); });
                // A failed or empty read stops our loop and marks the bench failed.
                if (result.value("ok", false) != true ||
                    result["image"].get<std::string>().empty()) {
                    std::cerr << "get_clipboard_image failed: " << result.dump().substr(0, 200)
                              << std::endl;
                    status = 1;
                    break;
                }
                // The size reported is that of the last successful read's URI.
                uri_size = result["image"].get_ref<const std::string&>().size();
                if (i > 0) ours.push_back(ms);  // the first run is a warm-up
            }
            // The peer re-encodes the same clipboard image; wc -c counts its Base64 bytes.
            const std::string pipeline =
                "xclip -selection clipboard -t image/png -o | /usr/bin/python3 -c "
                "'import sys, io; from PIL import Image; "
                "im = Image.open(io.BytesIO(sys.stdin.buffer.read())).convert(\"RGB\"); "
                "im.save(sys.stdout.buffer, \"PNG\", optimize=True)' | base64 -w0 | wc -c";
            // Emptied with reset on the first failure, which also ends the loop through its
            // condition.
            std::optional<std::vector<double>> peer = std::vector<double>{};
            std::string peer_size;
            for (int i = 0; i <= RUNS && peer; ++i) {
                const Owner owner(png_path);
                int exit_status = 0;
                const double ms = vornel::bench::time_once([&] {
                    exit_status =
                        vornel::bench::run_program({"sh", "-c", pipeline + " > /dev/null"});
                });
                if (exit_status != 0) {
                    std::cerr << "the peer pipeline failed (python3-pil comes from "
                                 "bash scripts/setup.sh --bench)"
                              << std::endl;
                    peer.reset();
                } else if (i > 0) {
                    peer->push_back(ms);
                }
            }
            // One more, untimed run with its own owner captures the Base64 size.
            if (peer) {
                const Owner owner(png_path);
                peer_size = vornel::bench::command_output(pipeline, true);
            }
            if (status == 0 && peer) {
                const double our_ms = vornel::bench::median(ours);
                const double peer_ms = vornel::bench::median(*peer);
                std::printf(
                    "get_clipboard_image (GTK clipboard, PNG level 9, data URI): median %.1f ms, "
                    "URI %zu bytes\n",
                    our_ms, uri_size);
                std::printf(
                    "peer xclip -o | Pillow convert(\"RGB\") PNG optimize=True | base64 -w0: "
                    "median %.1f ms, Base64 %s bytes\n",
                    peer_ms,
                    peer_size.empty() ? "?" : peer_size.substr(0, peer_size.find('\n')).c_str());
                // A median of 300 ms beside a peer median of 800 ms gives 0.38, within the goal.
                std::printf("ratio ours / peer: %.2f (goal: at most 0.5)\n", our_ms / peer_ms);
            } else if (!peer) {
                // A failed peer makes the bench fail; a failure of our reads has already set
                // status.
                status = 1;
            }
        } catch (const std::exception& e) {
            std::cerr << e.what() << std::endl;
            status = 1;
        }
        // Reached after a normal end and after an exception; the load timeout path destroys the
        // window before returning.
        window->destroy();
    });
    host->run();
    // The driver is joined only after host->run() returns, so status is final when main returns
    // it.
    driver.join();
    return status;
}
