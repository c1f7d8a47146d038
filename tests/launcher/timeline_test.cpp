// The splash timeline on a fake clock and recording ports: when the splash closes for a
// main window that shows early, late or only briefly, for a child that ends at once; the
// progress targets; and the error box.
#include "launcher/state.h"
#include "launcher/timeline.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace vornel::launcher {
namespace {

constexpr std::uint64_t START = 100000;  // the clock's reading at the start
constexpr std::uint64_t TICK = 20;

class FakeClock : public MonotonicClock {
  public:
    std::uint64_t now = START;
    std::uint64_t now_ms() override { return now; }
};

// The world the timeline looks at, scripted in milliseconds since the start.
struct Script {
    std::uint64_t worker_takes = 0;              // the worker finishes this long after it starts
    std::string worker_error;                    // set by the worker when not empty
    std::string launch_error;                    // set by the launch when not empty
    std::optional<std::uint64_t> window_from;    // a qualifying window from then on ...
    std::optional<std::uint64_t> window_until;   // ... until then (open: to the end)
    std::optional<std::uint64_t> child_ends_at;  // the child ends then

    Script& window(std::uint64_t from, std::optional<std::uint64_t> until = std::nullopt) {
        window_from = from;
        window_until = until;
        return *this;
    }
    Script& child_ends(std::uint64_t at) {
        child_ends_at = at;
        return *this;
    }
    Script& worker(std::uint64_t takes, std::string error = "") {
        worker_takes = takes;
        worker_error = std::move(error);
        return *this;
    }
    Script& launch_fails(std::string error) {
        launch_error = std::move(error);
        return *this;
    }
};

class RecordingPorts : public TimelinePorts {
  public:
    RecordingPorts(LauncherState& state, FakeClock& clock, Script script)
        : state_(state), clock_(clock), script_(std::move(script)) {}

    void start_worker() override {
        ++workers_started;
        worker_started_at = elapsed();
    }
    void launch() override {
        ++launches;
        launched_at = elapsed();
        main_text_at_launch = state_.texts().main;
        if (!script_.launch_error.empty()) {
            state_.set_error(script_.launch_error);
            return;
        }
        state_.child = 4242;
    }
    bool find_child_window() override {
        const auto t = elapsed();
        return script_.window_from && t >= *script_.window_from &&
               (!script_.window_until || t < *script_.window_until);
    }
    bool child_ended() override {
        return script_.child_ends_at && elapsed() >= *script_.child_ends_at;
    }
    void paint(std::uint64_t elapsed_ms) override {
        EXPECT_EQ(elapsed_ms, elapsed());
        targets.push_back({elapsed_ms, state_.progress_target});
    }
    void stop_timer() override {
        timer_running = false;
        events.push_back("stop_timer");
    }
    void show_error(const std::string& message, const std::string& caption) override {
        events.push_back("error:" + caption + ":" + message);
    }
    void destroy_window() override {
        destroyed = true;
        events.push_back("destroy");
    }
    void finish() override {
        finished_at = elapsed();
        destroyed = true;
        events.push_back("finish");
    }

    // Runs the worker of the script: it finishes (with its error) once its time has passed.
    void advance_worker() {
        if (workers_started == 0 || state_.worker_finished()) return;
        if (elapsed() - worker_started_at >= script_.worker_takes) {
            if (!script_.worker_error.empty()) state_.set_error(script_.worker_error);
            state_.mark_worker_finished();
        }
    }

    std::uint64_t elapsed() const { return clock_.now - START; }

    int workers_started = 0;
    std::uint64_t worker_started_at = 0;
    int launches = 0;
    std::uint64_t launched_at = 0;
    std::string main_text_at_launch;
    std::vector<std::pair<std::uint64_t, int>> targets;
    std::vector<std::string> events;
    bool timer_running = true;
    bool destroyed = false;
    std::optional<std::uint64_t> finished_at;

  private:
    LauncherState& state_;
    FakeClock& clock_;
    Script script_;
};

struct TimelineRun {
    LauncherState state;
    FakeClock clock;
    RecordingPorts ports;
    Timeline timeline{state, clock, ports};

    explicit TimelineRun(Script script) : ports(state, clock, std::move(script)) {
        state.start_time = START;
    }

    // Ticks every 20 ms from the start, as the window's timer does, until the window goes,
    // the timer stops or `limit` ms have passed.
    void run_until(std::uint64_t limit) {
        while (!ports.destroyed && ports.timer_running && ports.elapsed() <= limit) {
            ports.advance_worker();
            timeline.tick();
            clock.now += TICK;
        }
    }

    int target_at(std::uint64_t elapsed) const {
        for (const auto& [t, target] : ports.targets)
            if (t == elapsed) return target;
        ADD_FAILURE() << "no paint at " << elapsed;
        return -1;
    }
};

struct CloseCase {
    const char* name;
    Script script;
    std::optional<std::uint64_t> closes_at;  // nothing: still open at the end of the run
};

TEST(LauncherTimeline, ClosesAtFiveSecondsAndTwoPointTwoAfterTheWindowWasFirstSeen) {
    const CloseCase cases[] = {
        {"window at 1 s", Script().window(1000), 5000},
        {"window at 4 s", Script().window(4000), 6200},
        {"window at 6 s", Script().window(6000), 8200},
        {"window seen for one tick at 1 s", Script().window(1000, 1020), 5000},
        {"window seen briefly at 4 s", Script().window(4000, 4100), 6200},
        {"child ends at once", Script().child_ends(0), 5000},
        {"child ends at 7 s without a window", Script().child_ends(7000), 7000},
        {"window at 4 s, child ends at 5.5 s", Script().window(4000).child_ends(5500), 5500},
        {"child runs without a window", Script(), std::nullopt},
        {"slow worker, window at once", Script().worker(6000).window(0), 8380},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        TimelineRun run(c.script);
        run.run_until(20000);
        EXPECT_EQ(run.ports.finished_at, c.closes_at);
        EXPECT_EQ(run.ports.launches, 1);
        EXPECT_EQ(run.ports.workers_started, 1);
        if (c.closes_at) {
            EXPECT_EQ(run.ports.events, std::vector<std::string>{"finish"});
        }
    }
}

TEST(LauncherTimeline, WorkerStartsAfter180MsAndTheBarCreepsToTwentyByOnePointTwoSeconds) {
    TimelineRun run(Script().worker(3000).window(4000));
    run.run_until(7000);
    EXPECT_EQ(run.ports.worker_started_at, 180u);
    EXPECT_EQ(run.target_at(0), 0);
    EXPECT_EQ(run.target_at(160), 0);  // splash only: the target is untouched
    EXPECT_EQ(run.target_at(180), 3);  // 180 × 20 / 1200
    EXPECT_EQ(run.target_at(600), 10);
    EXPECT_EQ(run.target_at(1180), 19);
    EXPECT_EQ(run.target_at(1200), 20);
    EXPECT_EQ(run.target_at(2980), 20);  // held while the worker runs
    // The launch follows the worker at once; it sets the loading text before it starts.
    EXPECT_EQ(run.ports.launched_at, 3180u);
    EXPECT_EQ(run.ports.main_text_at_launch, LOADING_MAIN_TEXT);
    EXPECT_EQ(run.state.texts().main, LOADING_MAIN_TEXT);
    EXPECT_EQ(run.target_at(3180), 85);  // no window yet
    EXPECT_EQ(run.target_at(3980), 85);
    EXPECT_EQ(run.target_at(4000), 100);  // seen at this tick
    EXPECT_EQ(run.ports.finished_at, std::optional<std::uint64_t>(6200));
}

TEST(LauncherTimeline, TargetIs100OnlyWhileTheWindowIsSeen) {
    TimelineRun run(Script().window(1000, 1500));
    run.run_until(6000);
    EXPECT_EQ(run.target_at(980), 85);
    EXPECT_EQ(run.target_at(1000), 100);
    EXPECT_EQ(run.target_at(1480), 100);
    EXPECT_EQ(run.target_at(1500), 85);  // gone again: 85, though it stays settled
    EXPECT_EQ(run.target_at(4980), 85);
    EXPECT_EQ(run.ports.finished_at, std::optional<std::uint64_t>(5000));
}

TEST(LauncherTimeline, AWorkerErrorShowsOneBoxAndLaunchesNothing) {
    TimelineRun run(Script().worker(500, "缺少运行库"));
    run.run_until(1000);
    // The timer is stopped before the box, the window goes after it.
    EXPECT_EQ(run.ports.events,
              (std::vector<std::string>{"stop_timer", "error:Vornel Suite - 运行环境:缺少运行库",
                                        "destroy"}));
    EXPECT_EQ(run.ports.launches, 0);
    EXPECT_FALSE(run.ports.finished_at);
    // A tick that still arrives shows nothing more.
    run.timeline.tick();
    EXPECT_EQ(run.ports.events.size(), 3u);
    EXPECT_EQ(run.ports.launches, 0);
}

TEST(LauncherTimeline, ALaunchErrorShowsTheStartFailureBoxOnce) {
    TimelineRun run(
        Script().launch_fails("Main program not found. Please reinstall the application."));
    run.run_until(1000);
    EXPECT_EQ(run.ports.events,
              (std::vector<std::string>{
                  "stop_timer",
                  "error:Vornel Suite - 启动失败:Main program not found. Please reinstall the "
                  "application.",
                  "destroy"}));
    EXPECT_EQ(run.ports.launches, 1);
    run.timeline.tick();
    EXPECT_EQ(run.ports.launches, 1);
    EXPECT_EQ(run.ports.events.size(), 3u);
}

}  // namespace
}  // namespace vornel::launcher
