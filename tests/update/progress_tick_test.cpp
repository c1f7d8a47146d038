// The progress window's tick over scripted flag states, process lists and times.
#include "update/progress/progress_tick.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace vornel::update::progress {
namespace {

using Procs = std::vector<RunningProcess>;

const RunningProcess OLD_MAIN{100, "VornelPrinter"};
const RunningProcess NEW_MAIN{300, "VornelPrinter"};
const RunningProcess SETUP{200, "vornel-setup-7."};  // vornel-setup-7.1.0, cut by the kernel
const RunningProcess LAUNCHER{400, "VornelLauncher"};
const RunningProcess CLASSIC{500, "VornelClassic.exe"};
const RunningProcess OTHER{600, "bash"};
constexpr const char* INSTALLER = "vornel-setup-7.1.0";

struct Step {
    double now;
    Procs processes;
    bool flag = true;
};

// Runs the ticks from a start at time 0 with the given processes; the actions of each.
std::vector<TickActions> run(const std::string& installer, int limit, const Procs& at_start,
                             const std::vector<Step>& steps) {
    TickState state = initial_state(0.0, at_start);
    std::vector<TickActions> out;
    for (const Step& step : steps) {
        TickOutcome outcome =
            progress_tick(state, installer, limit, {step.flag, step.processes, step.now});
        state = outcome.state;
        out.push_back(outcome.actions);
        if (outcome.actions.close) break;
    }
    return out;
}

TickActions closing(std::optional<std::string> line = std::nullopt, bool reopen = false) {
    TickActions a;
    a.line = std::move(line);
    a.reopen_launcher = reopen;
    a.close = true;
    return a;
}

// Only the last step closes; the earlier ones did nothing but move the bar.
void expect_closes_last(const std::vector<TickActions>& actions, std::size_t steps,
                        const TickActions& last) {
    ASSERT_EQ(actions.size(), steps);
    for (std::size_t i = 0; i + 1 < actions.size(); ++i) {
        EXPECT_FALSE(actions[i].close) << "step " << i;
        EXPECT_FALSE(actions[i].line.has_value()) << "step " << i;
        EXPECT_FALSE(actions[i].reopen_launcher) << "step " << i;
    }
    TickActions expected = last;
    expected.bar = actions.back().bar;
    EXPECT_EQ(actions.back(), expected);
}

TEST(ProgressTick, TheBarMovesByTwoAndStartsAgainAtFourAbove96) {
    TickState state = initial_state(0.0, {});
    std::vector<int> bars;
    for (int i = 0; i < 49; ++i) {
        const TickOutcome outcome = progress_tick(state, "", 300, {true, {}, 0.1 * (i + 1)});
        state = outcome.state;
        bars.push_back(outcome.actions.bar);
        EXPECT_FALSE(outcome.actions.close);
    }
    EXPECT_EQ(bars.front(), 6);
    EXPECT_EQ(bars[45], 96);
    EXPECT_EQ(bars[46], 4);  // 98 is above 96
    EXPECT_EQ(bars[47], 6);
}

TEST(ProgressTick, ClosesWhenTheFlagIsGoneBeforeAnyOtherRule) {
    // Gone flag and time limit on the same tick: no launcher, no line.
    auto actions = run("", 30, {}, {{1.0, {}}, {31.0, {}, false}});
    expect_closes_last(actions, 2, closing());
    // The flag is still gone with a new main program about: the same.
    actions = run(INSTALLER, 300, {}, {{0.1, {SETUP}}, {0.2, {NEW_MAIN}, false}});
    expect_closes_last(actions, 2, closing());
}

TEST(ProgressTick, TheTimeLimitReopensTheLauncherOnlyWhenNoWatchedProgramRuns) {
    struct Case {
        const char* what;
        Procs processes;
        TickActions last;
    };
    const Case cases[] = {
        {"nothing runs", {OTHER}, closing(TIMEOUT_LINE, true)},
        {"the launcher runs", {LAUNCHER}, closing()},
        {"a main program runs, the old one included", {OLD_MAIN}, closing()},
        {"the earlier edition runs", {CLASSIC}, closing()},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Exactly the limit is not more than it.
        const auto actions = run("", 30, {OLD_MAIN},
                                 {{10.0, c.processes}, {30.0, c.processes}, {30.05, c.processes}});
        expect_closes_last(actions, 3, c.last);
    }
}

TEST(ProgressTick, TheInstallerRulesFollowTheInstallerFromSeenToGone) {
    struct Case {
        const char* what;
        std::vector<Step> steps;
        std::size_t closes_at;  // number of steps run
        TickActions last;
    };
    const Case cases[] = {
        {"a new main program after the installer closes the window",
         {{0.1, {OLD_MAIN}},
          {0.2, {OLD_MAIN, SETUP}},
          {5.0, {OLD_MAIN, SETUP}},
          {5.1, {OLD_MAIN, NEW_MAIN}}},
         4,
         closing()},
        {"the old main program is no new one: the wait runs, watched programs restart it",
         {{0.1, {SETUP}},
          {1.0, {OLD_MAIN}},   // gone: the wait starts
          {13.1, {OLD_MAIN}},  // over 12 s, but a watched program runs: starts again
          {13.25, {}},         // the wait starts anew here
          {25.25, {}},         // exactly 12 s: not more
          {25.5, {}}},
         6,
         closing(UNFINISHED_LINE, true)},
        {"an installer that comes back cancels the wait",
         {{0.1, {SETUP}}, {1.0, {}}, {12.0, {SETUP}}, {12.5, {}}, {24.0, {}}, {24.6, {}}},
         6,
         closing(UNFINISHED_LINE, true)},
        {"the launcher coming back keeps the window until the limit",
         {{0.1, {SETUP}}, {1.0, {}}, {13.5, {LAUNCHER}}, {14.0, {LAUNCHER}}, {30.5, {LAUNCHER}}},
         5,
         closing()},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const auto actions = run(INSTALLER, 30, {OLD_MAIN}, c.steps);
        expect_closes_last(actions, c.closes_at, c.last);
    }
}

TEST(ProgressTick, NothingHappensUntilTheInstallerHasBeenSeen) {
    // Not seen: a new main program, a long absence, nothing closes before the limit.
    auto actions =
        run(INSTALLER, 30, {}, {{0.1, {NEW_MAIN}}, {13.0, {}}, {29.9, {NEW_MAIN}}, {30.1, {}}});
    expect_closes_last(actions, 4, closing(TIMEOUT_LINE, true));

    // The tick that first sees the installer does nothing else, even with a new main program.
    TickState state = initial_state(0.0, {});
    TickOutcome first = progress_tick(state, INSTALLER, 300, {true, {SETUP, NEW_MAIN}, 0.1});
    EXPECT_TRUE(first.state.installer_seen);
    EXPECT_FALSE(first.actions.close);
    TickOutcome next = progress_tick(first.state, INSTALLER, 300, {true, {NEW_MAIN}, 0.2});
    EXPECT_TRUE(next.actions.close);

    // Without an installer name the installer rules never apply.
    actions = run("", 300, {}, {{0.1, {SETUP}}, {1.0, {NEW_MAIN}}, {20.0, {}}});
    ASSERT_EQ(actions.size(), 3u);
    EXPECT_FALSE(actions.back().close);
}

TEST(ProgressTick, RecordsTheMainProgramsRunningAtTheStart) {
    const TickState state = initial_state(
        4.5, {OLD_MAIN, {700, "vornelprinter.exe"}, LAUNCHER, {800, "VornelPrinterX"}});
    EXPECT_EQ(state.started_at, 4.5);
    EXPECT_EQ(state.recorded_main, (std::vector<int>{100, 700}));
    EXPECT_EQ(state.bar, BAR_START);
}

}  // namespace
}  // namespace vornel::update::progress
