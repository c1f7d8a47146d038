// The progress window program over the fake window, processes and clock: its arguments, what
// it records at the start, and what its ticks do to the window and the launcher.
#include "update/progress/progress_program.h"

#include "core/testing/fake_clock.h"
#include "platform/testing/fake_process.h"
#include "platform/testing/fake_progress_window.h"

#include <gtest/gtest.h>

#include <fstream>

namespace vornel::update::progress {
namespace {

namespace fs = std::filesystem;

TEST(ProgressArguments, TakesExactlyFourArgumentsAndAWholeLimit) {
    EXPECT_FALSE(parse_arguments({}).has_value());
    EXPECT_FALSE(parse_arguments({"/f", "", ""}).has_value());
    EXPECT_FALSE(parse_arguments({"/f", "", "", "300", "x"}).has_value());

    const auto parsed = parse_arguments({"/root/update_progress.flag", "it's \"setup\"", "", "45"});
    ASSERT_TRUE(parsed.has_value());
    EXPECT_EQ(parsed->flag, fs::path("/root/update_progress.flag"));
    EXPECT_EQ(parsed->installer_name, "it's \"setup\"");  // arguments carry any text
    EXPECT_EQ(parsed->launcher, fs::path());
    EXPECT_EQ(parsed->limit_seconds, 45);

    const std::pair<const char*, int> limits[] = {{"300", 300},
                                                  {"30", 30},
                                                  {"10", 30},
                                                  {"0", 30},
                                                  {"-5", 300},
                                                  {"1.5", 300},
                                                  {"", 300},
                                                  {"abc", 300},
                                                  {" 60", 300},
                                                  {"99999999999999999999", 300},
                                                  {"4000000000", 2147483647}};
    for (const auto& [text, limit] : limits)
        EXPECT_EQ(parse_arguments({"/f", "", "", text})->limit_seconds, limit) << text;
}

// Hands the program a window that forwards to one the fixture keeps, so that what it
// recorded outlives the program's own handle.
class ForwardingWindow final : public platform::ProgressWindow {
  public:
    explicit ForwardingWindow(platform::FakeProgressWindow& target) : target_(target) {}
    void run(std::chrono::milliseconds period, std::function<void()> tick) override {
        target_.run(period, std::move(tick));
    }
    void set_bar_value(int value) override { target_.set_bar_value(value); }
    void set_line_text(const std::string& text) override { target_.set_line_text(text); }
    void close() override { target_.close(); }

  private:
    platform::FakeProgressWindow& target_;
};

struct ProgramFixture : ::testing::Test {
    core::FakeClock clock;
    platform::FakeProcesses processes;
    std::vector<fs::path> launcher_starts;
    std::unique_ptr<platform::FakeProgressWindow> kept;  // the latest run's window
    platform::FakeProgressWindow* window = nullptr;
    // The flag disappears at this time (monotonic seconds); never when negative.
    double flag_gone_at = -1;
    std::function<void(double now)> on_tick;  // changes the processes as time goes
    ProgressServices services;

    ProgramFixture() {
        services.processes = &processes;
        services.clock = &clock;
        services.open_window = [this](const platform::ProgressWindowLayout& layout) {
            kept = std::make_unique<platform::FakeProgressWindow>(layout, clock, 5000);
            window = kept.get();
            return std::make_unique<ForwardingWindow>(*kept);
        };
        services.start_launcher = [this](const fs::path& path) { launcher_starts.push_back(path); };
        services.flag_exists = [this](const fs::path&) {
            const double now = clock.monotonic();
            if (on_tick) on_tick(now);
            return flag_gone_at < 0 || now < flag_gone_at - 1e-9;
        };
    }

    int run(const ProgressArguments& arguments) { return run_progress_window(arguments, services); }
};

TEST_F(ProgramFixture, ShowsTheWindowAndClosesItOnTheTickAfterTheFlagIsGone) {
    flag_gone_at = 1.0;
    EXPECT_EQ(run({"/root/update_progress.flag", "", "/root/VornelLauncher", 300}), 0);
    ASSERT_NE(window, nullptr);
    EXPECT_TRUE(window->shown());
    EXPECT_TRUE(window->closed());
    EXPECT_EQ(window->period(), std::chrono::milliseconds(100));
    EXPECT_EQ(window->ticks(), 10);  // the tick at 1.0 s sees it gone
    EXPECT_EQ(window->bar_values(), (std::vector<int>{6, 8, 10, 12, 14, 16, 18, 20, 22, 24}));
    EXPECT_TRUE(window->lines().empty());
    EXPECT_TRUE(launcher_starts.empty());
    const platform::ProgressWindowLayout& layout = window->layout();
    EXPECT_EQ(layout.title.text, "正在升级");
    EXPECT_EQ(layout.line.text, "正在安装新版本，请稍候……");
    EXPECT_EQ(layout.bar.value, 24);
}

TEST_F(ProgramFixture, TheLimitReopensAnExistingLauncherOnce) {
    const fs::path launcher = fs::temp_directory_path() / "vornel-progress-launcher-test";
    { std::ofstream(launcher) << "#!/bin/sh\n"; }
    struct Case {
        fs::path launcher;
        std::size_t starts;
    };
    const Case cases[] = {{launcher, 1}, {launcher.string() + "-missing", 0}, {{}, 0}};
    for (const Case& c : cases) {
        launcher_starts.clear();
        clock.advance(core::Seconds(1000));  // each run starts at its own time
        EXPECT_EQ(run({"/f", "", c.launcher, 30}), 0);
        // The first tick beyond 30 s (the clock's tenths add up to a hair above or below).
        EXPECT_GE(window->ticks(), 300);
        EXPECT_LE(window->ticks(), 301);
        EXPECT_EQ(window->lines(), std::vector<std::string>{TIMEOUT_LINE});
        EXPECT_EQ(launcher_starts.size(), c.starts) << c.launcher;
        if (c.starts) {
            EXPECT_EQ(launcher_starts.front(), c.launcher);
        }
    }
    fs::remove(launcher);
}

TEST_F(ProgramFixture, OnlyAMainProgramOfThisUserStartedAfterTheWindowCountsAsNew) {
    processes.add(100, "/opt/v/app/VornelPrinter");  // the old program, still ending
    const double start = clock.monotonic();
    on_tick = [&](double now) {
        const double t = now - start;
        if (t > 0.15 && t < 0.25) processes.add(200, "/tmp/VornelUpdate/vornel-setup-7.1.0.exe");
        if (t > 2.05) processes.remove(200);
        // Another user's main program does not count, whenever it appears.
        if (t > 3.05) processes.add(300, "/home/other/VornelPrinter", false);
        if (t > 4.05) processes.add(400, "/opt/v/app/VornelPrinter");
    };
    EXPECT_EQ(run({"/f", "vornel-setup-7.1.0", "", 300}), 0);
    // Closed on the first tick after 4.05 s: the new program of this user.
    EXPECT_NEAR(clock.monotonic() - start, 4.1, 1e-6);
    EXPECT_TRUE(window->closed());
    EXPECT_TRUE(window->lines().empty());
}

TEST_F(ProgramFixture, WithoutAWindowTheProgramEndsAtOnce) {
    services.open_window = [](const platform::ProgressWindowLayout&) {
        return std::unique_ptr<platform::ProgressWindow>();
    };
    EXPECT_EQ(run({"/f", "", "", 300}), EXIT_NO_WINDOW);
}

}  // namespace
}  // namespace vornel::update::progress
