// Time to render one splash frame from nothing: the working canvas with its layers, blurs,
// fonts and texts, then the resampling to the default window. Nothing is kept between
// frames, so every iteration does the whole work. Target: a frame fits in the frame loop's
// 45 ms pause on one core.
#include "shell/splash_drawing.h"

#include <benchmark/benchmark.h>

namespace {

using namespace vornel::shell::splash;

constexpr double TARGET_MS = 45;

void BM_SplashFrame(benchmark::State& state) {
    int progress = 0;
    for (auto _ : state) {
        // A new percentage and time each frame, as the loop draws them.
        RgbaImage frame = render_frame(progress % 101, progress * 0.045, 780, 520);
        benchmark::DoNotOptimize(frame.pixels.data());
        ++progress;
    }
    state.counters["target_ms"] = TARGET_MS;
}
BENCHMARK(BM_SplashFrame)->Unit(benchmark::kMillisecond)->MinTime(2.0);

// The parts: the working canvas alone, and the two heavy steps on their own.
void BM_SplashCanvas(benchmark::State& state) {
    for (auto _ : state) {
        RgbaImage canvas = render_canvas(45.9, 0.3);
        benchmark::DoNotOptimize(canvas.pixels.data());
    }
}
BENCHMARK(BM_SplashCanvas)->Unit(benchmark::kMillisecond);

void BM_SplashCardGlowBlur(benchmark::State& state) {
    RgbaImage layer(CANVAS_WIDTH, CANVAS_HEIGHT);
    for (int y = 0; y < 500; ++y)
        for (int x = 1036; x < CANVAS_WIDTH; ++x) layer.set(x, y, {37, 99, 235, 40});
    for (int y = 548; y < CANVAS_HEIGHT; ++y)
        for (int x = 0; x < 484; ++x) layer.set(x, y, {6, 182, 212, 25});
    for (auto _ : state) {
        RgbaImage copy = layer;
        gaussian_blur(copy, 96);
        benchmark::DoNotOptimize(copy.pixels.data());
    }
}
BENCHMARK(BM_SplashCardGlowBlur)->Unit(benchmark::kMillisecond);

void BM_SplashResample(benchmark::State& state) {
    const RgbaImage canvas = render_canvas(45.9, 0.3);
    for (auto _ : state) {
        RgbaImage frame = resample_lanczos3(canvas, 780, 520);
        benchmark::DoNotOptimize(frame.pixels.data());
    }
}
BENCHMARK(BM_SplashResample)->Unit(benchmark::kMillisecond);

}  // namespace
