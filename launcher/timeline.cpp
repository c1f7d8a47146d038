/*
 * Advances the splash by one step per timer tick. The clock is read once, then the phases are
 * walked in order: the state's flags let each tick pass the finished phases until it reaches one
 * that paints and returns, finishes, or hands off to error_step. error_step stops the timer and
 * shows the box only once, then destroys the window.
 */
#include "launcher/timeline.h"

#include <algorithm>
#include <ctime>

namespace vornel::launcher {

std::uint64_t SystemMonotonicClock::now_ms() {
    timespec ts{};
    ::clock_gettime(CLOCK_MONOTONIC, &ts);
    return static_cast<std::uint64_t>(ts.tv_sec) * 1000u +
           static_cast<std::uint64_t>(ts.tv_nsec) / 1000000u;
}

void Timeline::tick() {
    // After the error box the window goes; a tick that still arrives does nothing more.
    if (state_.error_shown) return;
    const std::uint64_t now = clock_.now_ms();
    // A reading earlier than start_time counts as 0 rather than wrapping the unsigned subtraction.
    const std::uint64_t elapsed = now >= state_.start_time ? now - state_.start_time : 0;

    if (!state_.worker_started) {
        if (elapsed < SPLASH_ONLY_MS) {
            ports_.paint(elapsed);
            return;
        }
        state_.worker_started = true;
        ports_.start_worker();
    }

    if (!state_.worker_finished()) {
        // At 600 ms: 600 × 20 / 1200 = 10. From 1200 ms on, the product reaches 20 and the min
        // holds it there.
        const std::uint64_t creep = elapsed * WORKER_PROGRESS_MAX / WORKER_PROGRESS_SPAN_MS;
        state_.progress_target =
            static_cast<int>(std::min<std::uint64_t>(creep, WORKER_PROGRESS_MAX));
        ports_.paint(elapsed);
        return;
    }

    if (!state_.launched) {
        // A worker that ended with an error: the main program is not started.
        if (!state_.error().empty()) {
            error_step(RUNTIME_ERROR_CAPTION);
            return;
        }
        state_.launched = true;
        state_.progress_target = LAUNCH_PROGRESS;
        state_.set_main_text(LOADING_MAIN_TEXT);
        ports_.launch();
        // launch() reports failure only through the error message. launched is already true, so
        // later ticks skip this block, and the check has to happen right here.
        if (!state_.error().empty()) {
            error_step(LAUNCH_ERROR_CAPTION);
            return;
        }
    }

    const bool seen = state_.child.has_value() && ports_.find_child_window();
    if (state_.child && !state_.child_ended) state_.child_ended = ports_.child_ended();
    if (seen && !state_.first_seen) state_.first_seen = now;
    // Settled once first seen long enough ago, whether or not it is still visible.
    const bool settled = state_.first_seen && now - *state_.first_seen >= WINDOW_SETTLED_MS;

    // At 3 s with a window seen, the target is 100 and the splash stays. From 5 s on, it finishes
    // once first_seen is 2.2 s old or the child has ended.
    if (elapsed < SHORTEST_SPLASH_MS || (!settled && !state_.child_ended)) {
        state_.progress_target = seen ? WINDOW_SEEN_PROGRESS : WAITING_PROGRESS;
        ports_.paint(elapsed);
        return;
    }
    ports_.finish();
}

void Timeline::error_step(const std::string& caption) {
    if (!state_.error_shown) {
        state_.error_shown = true;
        ports_.stop_timer();
        ports_.show_error(state_.error(), caption);
    }
    ports_.destroy_window();
}

}  // namespace vornel::launcher
