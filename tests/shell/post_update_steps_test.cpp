// Where the shell calls the post-update steps: the start-up's clean-up before the
// single-instance step, and the page's ready call, which removes the update markers.
#include "platform/process.h"
#include "platform/testing/fake_process.h"
#include "platform/testing/fake_process_env.h"
#include "shell/launcher_signal.h"
#include "shell/startup.h"
#include "shell_fixture.h"
#include "support/files.h"

#include <gtest/gtest.h>

#include <thread>

namespace vornel::shell {
namespace {

namespace fs = std::filesystem;
using platform::FakeProcessEnvironment;
using platform::FakeWindowHost;

// The start-up blocks in the window host's run loop, so it runs on a second thread. The test waits
// until that loop is entered, checks what the clean-up did up to then, and then closes the window
// so that run_startup returns.
TEST(PostUpdateSteps, TheStartUpEndsLeftoverInstancesBeforeItGoesOn) {
    vornel::test::TempDir dir("post-update-start");
    const fs::path root = dir.path();
    const fs::path exe = root / "app" / "VornelPrinter";
    // The post-update marker sits next to the executable, where this start-up looks for it before
    // it takes the clean-up path under test.
    vornel::test::write_file(root / "app" / "post_update.flag", "");
    vornel::test::write_file(root / "data" / "analytics_config.json", R"({"enabled": false})");
    FakeProcessEnvironment process{exe, root};
    platform::FakeProcesses processes;
    // The leftover gets the id after the test's own, so it is never this process. It runs the very
    // same file as exe, while leftover + 1 runs a file of the same name in another folder. The
    // expected kill list {leftover} shows that only the exact path is ended.
    const int leftover = platform::current_process_id() + 1;
    processes.add(leftover, exe);
    processes.add(leftover + 1, root / "elsewhere" / "VornelPrinter");

    core::FakeClock clock;
    testing::ManualTimers timers;
    testing::RecordingConsole console;
    testing::HookLog hook_log;
    FakeWindowHost* host = nullptr;
    AppContext ctx;
    SharedObjects objects;
    StartupEnvironment env;
    env.process = &process;
    env.processes = &processes;
    // The factory keeps a pointer to the host it hands over, so the test can later wait on its run
    // loop and close its main window. The pointer stays null until the start-up calls the factory.
    env.make_window_host = [&host] {
        auto fake = std::make_unique<FakeWindowHost>();
        host = fake.get();
        return fake;
    };
    env.clock = &clock;
    env.timers = &timers;
    env.console = &console.console;
    env.print_available = false;
    env.hooks = hook_log.hooks();

    int status = -1;
    // status is written only by the runner thread and read only after join.
    std::thread runner([&] { status = run_startup(env, ctx, objects); });
    ASSERT_TRUE(timers.wait_started("show-fallback"));
    ASSERT_TRUE(host->wait_run_entered());
    EXPECT_EQ(processes.killed(), std::vector<int>{leftover});
    // The clean-up's pause is slept on the fake clock, so it costs no real time. By the time the
    // window runs, at least 0.8 s of it must have been slept.
    EXPECT_GE(clock.total_slept(), 0.8);
    // This is set before the user close so that the closing handler lets the window go, the run
    // loop returns and join does not hang.
    ctx.allow_app_close = true;
    host->main_window()->user_close();
    runner.join();
    EXPECT_EQ(status, 0);
}

TEST(PostUpdateSteps, ThePagesReadyCallRemovesBothMarkersInEitherKindOfStart) {
    for (const bool launched : {false, true}) {
        SCOPED_TRACE(launched ? "started by the launcher" : "started directly");
        testing::ShellContext s;
        const fs::path root = s.dir.path();
        FakeProcessEnvironment process{root / "app" / "VornelPrinter", root};
        // The markers are placed under the folder named by VORNEL_INSTALL_ROOT, here the temporary
        // root.
        process.set_env("VORNEL_INSTALL_ROOT", root.string());
        if (launched) process.set_env(LAUNCHED_VAR, "1");
        s.ctx.process = &process;
        vornel::test::write_file(root / "post_update.flag", "");
        vornel::test::write_file(root / "update_progress.flag", "updating");

        EXPECT_TRUE(ui_ready(s.ctx));
        EXPECT_FALSE(fs::exists(root / "post_update.flag"));
        EXPECT_FALSE(fs::exists(root / "update_progress.flag"));
        // A second call with both markers already gone still reports success.
        EXPECT_TRUE(ui_ready(s.ctx));  // nothing left to remove

        s.ctx.process = nullptr;  // no environment: nothing to look at, nothing fails
        vornel::test::write_file(root / "post_update.flag", "");
        EXPECT_TRUE(ui_ready(s.ctx));
        // With no process environment the new marker stays in place, so the removal depends on the
        // environment being set.
        EXPECT_TRUE(fs::exists(root / "post_update.flag"));
    }
}

}  // namespace
}  // namespace vornel::shell
