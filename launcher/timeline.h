// The splash timeline: one step every 20 ms of the window's timer, over an injected clock and
// the ports through which it acts. Tests drive it with a fake clock and recording ports.
//
// Phases: splash only (the first 180 ms), the worker running (the bar creeps to 20 % by
// 1.2 s), the launch (35 %, "正在加载主界面…"), waiting for the main program's window (100
// while one is seen, else 85), and then either the finish or the error box. The splash stays
// at least 5 s and closes once a window of the child was first seen 2.2 s earlier or the
// child has ended; there is no upper limit while the child runs without such a window.
#pragma once

#include "launcher/state.h"

#include <cstdint>
#include <string>

namespace vornel::launcher {

inline constexpr std::uint64_t SPLASH_ONLY_MS = 180;
inline constexpr std::uint64_t WORKER_PROGRESS_SPAN_MS = 1200;
inline constexpr int WORKER_PROGRESS_MAX = 20;
inline constexpr int LAUNCH_PROGRESS = 35;
inline constexpr int WINDOW_SEEN_PROGRESS = 100;
inline constexpr int WAITING_PROGRESS = 85;
inline constexpr std::uint64_t WINDOW_SETTLED_MS = 2200;
inline constexpr std::uint64_t SHORTEST_SPLASH_MS = 5000;

inline constexpr const char* LOADING_MAIN_TEXT = "正在加载主界面…";
inline constexpr const char* RUNTIME_ERROR_CAPTION = "Vornel Suite - 运行环境";
inline constexpr const char* LAUNCH_ERROR_CAPTION = "Vornel Suite - 启动失败";

class MonotonicClock {
  public:
    virtual ~MonotonicClock() = default;
    virtual std::uint64_t now_ms() = 0;
};

// CLOCK_MONOTONIC in milliseconds.
class SystemMonotonicClock : public MonotonicClock {
  public:
    std::uint64_t now_ms() override;
};

class TimelinePorts {
  public:
    virtual ~TimelinePorts() = default;
    virtual void start_worker() = 0;
    // Launches the main program; a failure sets the state's error message.
    virtual void launch() = 0;
    // True when a qualifying window of the child exists now.
    virtual bool find_child_window() = 0;
    virtual bool child_ended() = 0;
    virtual void paint(std::uint64_t elapsed_ms) = 0;
    virtual void stop_timer() = 0;
    // A modal error box over the splash; returns when the user closed it.
    virtual void show_error(const std::string& message, const std::string& caption) = 0;
    virtual void destroy_window() = 0;
    // Deletes the ready file, hides the splash, sets SplashClosed and destroys the window.
    virtual void finish() = 0;
};

class Timeline {
  public:
    Timeline(LauncherState& state, MonotonicClock& clock, TimelinePorts& ports)
        : state_(state), clock_(clock), ports_(ports) {}

    // One step; called at every tick of the timer.
    void tick();

  private:
    void error_step(const std::string& caption);

    LauncherState& state_;
    MonotonicClock& clock_;
    TimelinePorts& ports_;
};

}  // namespace vornel::launcher
