// Time to put one splash frame on the window, as the frame loop does it, under a private
// Xvfb: the renderer's frame for the next whole percentage, premultiplied and handed to the
// X11 splash surface, and the pump that follows. Printed beside its floor in the same
// process: a frame of the same size, finished beforehand, put on the same window (the
// surface's part of every frame). Also printed: a frame built from nothing (faces opened,
// every layer drawn, the whole canvas resampled), as every frame was drawn before the
// renderer kept its unchanging layers, and a renderer's first frame, which builds them.
//
// Target: ours under 15 ms a frame on one core (run it under `taskset -c 0`; Xvfb, started
// from here, inherits the core).
#include "platform/splash_surface.h"
#include "shell/splash.h"
#include "shell/splash_drawing.h"
#include "splash_reference.h"
#include "support/xvfb_server.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <functional>
#include <memory>
#include <vector>

namespace {

using namespace vornel;
using namespace vornel::shell::splash;
namespace splash = vornel::shell::splash;
using Clock = std::chrono::steady_clock;

constexpr int WIDTH = 780, HEIGHT = 520;
constexpr double TARGET_MS = 15;

struct Step {
    double progress, elapsed;
};

// The frame loop's frames: a new whole percentage every 45 ms, from 0 to 95.
std::vector<Step> loop_steps() {
    std::vector<Step> steps;
    int last = -1;
    for (int tick = 0; tick < 60; ++tick) {
        const double elapsed = tick * 0.045;
        const int progress = shell::splash_loop_progress(elapsed);
        if (progress != last) steps.push_back({double(progress), elapsed});
        last = progress;
    }
    return steps;
}

// Milliseconds a call takes: the median over `rounds` rounds of `per_round` calls each.
double median_ms(int rounds, int per_round, const std::function<void(int)>& call) {
    std::vector<double> times;
    int n = 0;
    for (int r = 0; r < rounds; ++r) {
        const auto start = Clock::now();
        for (int i = 0; i < per_round; ++i) call(n++);
        times.push_back(std::chrono::duration<double, std::milli>(Clock::now() - start).count() /
                        per_round);
    }
    std::sort(times.begin(), times.end());
    return times[times.size() / 2];
}

}  // namespace

int main() {
    vornel::test::XvfbServer xvfb;
    std::unique_ptr<platform::SplashSurface> surface =
        platform::open_x11_splash_surface(xvfb.display());
    if (!surface || !surface->create_window({0, 0, WIDTH, HEIGHT, shell::SPLASH_WINDOW_CLASS,
                                             shell::SPLASH_WINDOW_TITLE})) {
        std::fprintf(stderr, "the splash window cannot be made on %s\n", xvfb.display().c_str());
        return 1;
    }
    surface->set_region(shell::splash_region(WIDTH, HEIGHT));
    surface->show();
    const std::vector<Step> steps = loop_steps();
    const int per_round = int(steps.size());

    // Ours: the renderer of one showing, its first frame already drawn.
    SplashRenderer renderer(WIDTH, HEIGHT);
    const auto first_start = Clock::now();
    shell::paint_splash_frame(*surface, renderer, 0, 0);
    const double first_ms =
        std::chrono::duration<double, std::milli>(Clock::now() - first_start).count();
    const double ours = median_ms(7, per_round, [&](int n) {
        const Step& step = steps[std::size_t(n) % steps.size()];
        shell::paint_splash_frame(*surface, renderer, step.progress, step.elapsed);
        surface->poll_close_request();
    });

    // Floor: finished frames of the same size, put on the same window.
    std::vector<std::vector<std::uint8_t>> finished;
    for (const Step& step : {steps[10], steps[50]})
        finished.push_back(premultiplied_bgra(renderer.render(step.progress, step.elapsed)));
    const double floor = median_ms(7, per_round, [&](int n) {
        surface->put_frame(finished[std::size_t(n) % 2], WIDTH, HEIGHT, 0, 0);
        surface->poll_close_request();
    });

    // Before: every frame from nothing.
    const double from_nothing = median_ms(3, 8, [&](int n) {
        const Step& step = steps[std::size_t(n * 11) % steps.size()];
        const RgbaImage frame =
            splash::test::reference_frame(step.progress, step.elapsed, WIDTH, HEIGHT);
        surface->put_frame(premultiplied_bgra(frame), WIDTH, HEIGHT, 0, 0);
        surface->poll_close_request();
    });
    surface->hide();
    surface->destroy();

    std::printf("splash frame %dx%d, median ms a frame (frame loop order, %d frames a round)\n",
                WIDTH, HEIGHT, per_round);
    std::printf("  ours (kept layers, moving parts redrawn)  %8.2f ms   target < %.0f ms\n", ours,
                TARGET_MS);
    std::printf("  floor (finished frame put on the window)  %8.2f ms\n", floor);
    std::printf("  ratio ours / floor                        %8.2f\n", ours / floor);
    std::printf("  before: every frame from nothing          %8.2f ms   (%.1f x ours)\n",
                from_nothing, from_nothing / ours);
    std::printf("  a renderer's first frame (builds layers)  %8.2f ms\n", first_ms);
    return 0;
}
