// The single-instance step and the Windows-version guard, over fake mutexes, a scripted
// desktop and the fake clock: the wait's passes run at once and the clock tells when each
// thing happened.
#include "core/clock.h"
#include "platform/testing/fake_named_mutex.h"
#include "platform/testing/fake_native_windows.h"
#include "platform/testing/fake_process.h"
#include "platform/testing/fake_process_env.h"
#include "platform/windows_version.h"
#include "shell/single_instance.h"
#include "shell/startup.h"
#include "shell_fixture.h"

#include <gtest/gtest.h>

namespace vornel::shell {
namespace {

namespace fs = std::filesystem;
using platform::FakeNamedMutexes;
using platform::FakeNativeWindows;
using platform::FakeProcesses;
using platform::TopLevelWindow;
using testing::ShellContext;

// The mutex is tried under the global name first. The local name is tried only when the global one
// cannot be made, as the first test shows.
const std::string GLOBAL_NAME = "Global\\TalvoreVornelPrinter_SingleInstance";
const std::string LOCAL_NAME = "TalvoreVornelPrinter_SingleInstance";
// These hook calls are expected in this order whenever the start ends because another instance
// exists.
const std::vector<std::string> RAISED_AND_ENDING = {"signal_launcher_ready", "close_splash"};
// GuardContext registers this id as running the program's own file, so its windows pass the image
// check in _activate_running_instance.
constexpr int RUNNING_PID = 4242;

// This builds a visible window that carries the main window's title text and is owned by pid.
// Setting minimized makes the step restore it before bringing it to the front.
TopLevelWindow main_window_of(int pid, unsigned long id = 7, bool minimized = false) {
    return TopLevelWindow{id, "某寺Vornel Suite v7.0.0", true, minimized, pid};
}

// A context whose guards run over fakes; the running instance (when a test adds one) is
// process RUNNING_PID of /opt/vornel/app/VornelPrinter.
struct GuardContext : ShellContext {
    FakeNamedMutexes mutexes;
    FakeProcesses processes;
    FakeNativeWindows desktop;
    // This holds the fake-clock time of each listing, so tests can read at which passes the
    // desktop was asked for windows.
    std::vector<double> listed_at;  // monotonic time of each window listing
    InstanceSystem system;

    GuardContext() {
        processes.add(RUNNING_PID, "/opt/vornel/app/VornelPrinter");
        // This recorder is replaced by any later on_list. A test that sets its own hook therefore
        // pushes the time itself, as the later-window test does.
        desktop.on_list([this](FakeNativeWindows&) { listed_at.push_back(clock.monotonic()); });
        system.mutexes = &mutexes;
        system.processes = &processes;
        // A view of the same scripted desktop for each opening.
        system.open_windows = [this] { return desktop.view(); };
        // A context without an instance_system takes no lock and finds no other instance, as the
        // guard-less test below shows.
        ctx.instance_system = &system;
    }
};

TEST(AcquireSingleInstance, TakesTheGlobalNameOrTheLocalOneWhenTheGlobalCannotBeMade) {
    {
        FakeNamedMutexes mutexes;
        InstanceSystem system;
        system.mutexes = &mutexes;
        EXPECT_TRUE(_acquire_single_instance(system));
        // The handle is kept only when this process holds the mutex.
        EXPECT_TRUE(system.handle);
        EXPECT_TRUE(mutexes.held_here(GLOBAL_NAME));
        EXPECT_EQ(mutexes.attempts(), std::vector<std::string>{GLOBAL_NAME});
    }
    {
        FakeNamedMutexes mutexes;
        mutexes.fail(GLOBAL_NAME);
        InstanceSystem system;
        system.mutexes = &mutexes;
        EXPECT_TRUE(_acquire_single_instance(system));
        EXPECT_TRUE(mutexes.held_here(LOCAL_NAME));
        EXPECT_EQ(mutexes.attempts(), (std::vector<std::string>{GLOBAL_NAME, LOCAL_NAME}));
    }
    {
        // Held elsewhere under the global name: the local name is not tried.
        FakeNamedMutexes mutexes;
        mutexes.hold_elsewhere(GLOBAL_NAME);
        InstanceSystem system;
        system.mutexes = &mutexes;
        // The global name is held elsewhere, so false means another instance is running.
        EXPECT_FALSE(_acquire_single_instance(system));
        EXPECT_FALSE(system.handle);
        EXPECT_EQ(mutexes.attempts(), std::vector<std::string>{GLOBAL_NAME});
    }
    {
        // Global fails, local is held elsewhere.
        FakeNamedMutexes mutexes;
        mutexes.fail(GLOBAL_NAME);
        mutexes.hold_elsewhere(LOCAL_NAME);
        InstanceSystem system;
        system.mutexes = &mutexes;
        EXPECT_FALSE(_acquire_single_instance(system));
    }
    {
        // Neither name can be made: counted as the only instance, without a handle.
        FakeNamedMutexes mutexes;
        mutexes.fail(GLOBAL_NAME);
        mutexes.fail(LOCAL_NAME);
        InstanceSystem system;
        system.mutexes = &mutexes;
        EXPECT_TRUE(_acquire_single_instance(system));
        // This counts as the only instance, so the start goes on, but it holds no handle.
        EXPECT_FALSE(system.handle);
    }
}

TEST(SingleInstanceStep, AFreeMutexLetsTheStartGoOnAtOnceHoldingIt) {
    GuardContext g;
    EXPECT_TRUE(_single_instance_step(g.ctx));
    EXPECT_TRUE(g.mutexes.held_here(GLOBAL_NAME));
    EXPECT_EQ(g.clock.total_slept(), 0.0);
    EXPECT_EQ(g.desktop.listings(), 0);
    EXPECT_TRUE(g.hook_log.get().empty());
    EXPECT_EQ(g.console.out.str(), "");
}

// The mutex is tried once, then again on each pass. Passes begin 0.25 s apart, at 0, 0.25 and so
// on. The desktop is listed only on passes at or after 1.2 s, so the window is found on the first
// listing and no sleep follows it: 5 sleeps of 0.25 s make 1.25 s.
TEST(SingleInstanceStep, ARunningInstancesWindowIsRaisedFromTheFirstPassAfterOnePointTwoSeconds) {
    GuardContext g;
    g.mutexes.hold_elsewhere(GLOBAL_NAME);
    g.desktop.set_windows({main_window_of(RUNNING_PID, 7)});

    EXPECT_FALSE(_single_instance_step(g.ctx));
    EXPECT_EQ(g.hook_log.get(), RAISED_AND_ENDING);
    EXPECT_EQ(g.desktop.actions(), std::vector<std::string>{"bring_to_front 7"});
    // Passes begin 0.25 s apart; the one at 1.25 s is the first at or past 1.2 s.
    EXPECT_EQ(g.listed_at, std::vector<double>{1.25});
    EXPECT_DOUBLE_EQ(g.clock.total_slept(), 1.25);
    EXPECT_EQ(g.mutexes.attempts().size(), 7u);  // the first try and six passes
    EXPECT_EQ(g.console.out.str(), "");
}

// The window is restored before it is brought to the front. The start still ends even though
// bringing it to the foreground is refused.
TEST(SingleInstanceStep, AMinimisedWindowIsRestoredFirstAndARefusedForegroundStillEndsTheStart) {
    GuardContext g;
    g.mutexes.hold_elsewhere(GLOBAL_NAME);
    g.desktop.set_windows({main_window_of(RUNNING_PID, 9, true)});
    g.desktop.refuse_foreground(true);

    EXPECT_FALSE(_single_instance_step(g.ctx));
    EXPECT_EQ(g.desktop.actions(), (std::vector<std::string>{"restore 9", "bring_to_front 9"}));
    EXPECT_EQ(g.hook_log.get(), RAISED_AND_ENDING);
}

TEST(SingleInstanceStep, WithoutAWindowForSixSecondsTheStartGoesOnWithoutTheMutex) {
    GuardContext g;
    g.mutexes.hold_elsewhere(GLOBAL_NAME);

    // With no window found, the passes run at 0, 0.25 and so on up to 5.75, and each is followed
    // by a 0.25 s sleep. That gives 24 × 0.25 = 6.0 s and 1 + 24 = 25 mutex attempts. Listings
    // happen at 1.25 through 5.75, which is 19 of them.
    EXPECT_TRUE(_single_instance_step(g.ctx));
    EXPECT_EQ(g.console.out.str(), "检测到无窗口的残留实例，继续启动当前实例\n");
    EXPECT_EQ(g.hook_log.get(), RAISED_AND_ENDING);
    // The start goes on without holding the mutex, yet it still signals the launcher and closes
    // the splash first.
    EXPECT_FALSE(g.system.handle);
    // 24 passes of 0.25 s; the window was looked for on every pass from 1.25 s on.
    EXPECT_DOUBLE_EQ(g.clock.total_slept(), 6.0);
    EXPECT_EQ(g.mutexes.attempts().size(), 25u);
    ASSERT_EQ(g.listed_at.size(), 19u);
    EXPECT_DOUBLE_EQ(g.listed_at.front(), 1.25);
    EXPECT_DOUBLE_EQ(g.listed_at.back(), 5.75);
}

TEST(SingleInstanceStep, WhenTheHolderEndsDuringTheWaitTheMutexIsTakenAfterAPause) {
    GuardContext g;
    g.mutexes.hold_elsewhere(GLOBAL_NAME);
    // The other holder lets go from the attempt at 2.0 s on. That attempt takes the mutex, and a
    // further 1.0 s pause follows, which gives 2.0 + 1.0 slept in all.
    g.mutexes.on_create([&g](const std::string&) {
        if (g.clock.monotonic() >= 2.0) g.mutexes.release_elsewhere(GLOBAL_NAME);
    });

    EXPECT_TRUE(_single_instance_step(g.ctx));
    EXPECT_TRUE(g.mutexes.held_here(GLOBAL_NAME));
    EXPECT_TRUE(g.system.handle);
    EXPECT_DOUBLE_EQ(g.clock.total_slept(), 2.0 + 1.0);
    // Taking the mutex counts as a normal start, so no ending hooks are called.
    EXPECT_TRUE(g.hook_log.get().empty());
    EXPECT_EQ(g.console.out.str(), "");
}

TEST(SingleInstanceStep, AWindowThatAppearsLaterIsRaisedOnTheNextPass) {
    GuardContext g;
    g.mutexes.hold_elsewhere(GLOBAL_NAME);
    // The window appears in the listing at 3.0 s and is raised on that same pass, so the start
    // ends with false.
    g.desktop.on_list([&g](FakeNativeWindows& d) {
        g.listed_at.push_back(g.clock.monotonic());
        if (g.clock.monotonic() >= 3.0) d.set_windows({main_window_of(RUNNING_PID)});
    });

    EXPECT_FALSE(_single_instance_step(g.ctx));
    EXPECT_DOUBLE_EQ(g.listed_at.back(), 3.0);
    EXPECT_EQ(g.hook_log.get(), RAISED_AND_ENDING);
}

// Both a listing that fails and a desktop that cannot be opened count as "no window": the full 6 s
// wait runs and the start goes on.
TEST(SingleInstanceStep, ADesktopThatCannotBeAskedCountsAsNoWindow) {
    GuardContext g;
    g.mutexes.hold_elsewhere(GLOBAL_NAME);
    g.desktop.fail_listing(true);
    EXPECT_TRUE(_single_instance_step(g.ctx));
    EXPECT_EQ(g.console.out.str(), "检测到无窗口的残留实例，继续启动当前实例\n");

    GuardContext no_display;
    no_display.mutexes.hold_elsewhere(GLOBAL_NAME);
    no_display.system.open_windows = []() -> std::unique_ptr<platform::NativeWindows> {
        throw platform::NativeWindowsError("cannot open the X display");
    };
    EXPECT_TRUE(_single_instance_step(no_display.ctx));
    EXPECT_DOUBLE_EQ(no_display.clock.total_slept(), 6.0);
}

TEST(SingleInstanceStep, AContextWithoutGuardsTakesNoLockAndFindsNoOtherInstance) {
    ShellContext s;
    EXPECT_TRUE(_single_instance_step(s.ctx));
    EXPECT_TRUE(_require_supported_windows(s.ctx));
    EXPECT_TRUE(s.hook_log.get().empty());
}

// A window is raised only if it is visible, its title contains the expected text with the same
// letter case, it has a nonzero pid, and that pid's image can be read and has the program's file
// name. The file name is compared without regard to letter case, with or without .exe, or may be
// the earlier edition's name. A longer name that begins the same way fails.
TEST(ActivateRunningInstance, OnlyAVisibleTitledWindowOfTheProgramsOwnFileIsRaised) {
    struct Case {
        const char* what;
        TopLevelWindow window;
        const char* image;  // of the window's process; null: the image cannot be read
        bool raised;
    };
    const std::vector<Case> cases = {
        {"the main window",
         {1, "Vornel Suite v7.0.0", true, false, 10},
         "/opt/v/app/VornelPrinter",
         true},
        {"the Windows file name",
         {1, "Vornel Suite", true, false, 10},
         "/opt/v/app/VornelPrinter.exe",
         true},
        {"letter case differs",
         {1, "Vornel Suite", true, false, 10},
         "/opt/v/app/VORNELPRINTER.EXE",
         true},
        {"the earlier edition", {1, "Vornel Suite", true, false, 10}, "/opt/v/VornelClassic", true},
        {"a browser tab with the title",
         {1, "Vornel Suite - 浏览器", true, false, 10},
         "/usr/lib/firefox/firefox",
         false},
        {"hidden", {1, "Vornel Suite v7.0.0", false, false, 10}, "/opt/v/app/VornelPrinter", false},
        {"a title the page set",
         {1, "打印记录", true, false, 10},
         "/opt/v/app/VornelPrinter",
         false},
        {"title case differs",
         {1, "vornel suite", true, false, 10},
         "/opt/v/app/VornelPrinter",
         false},
        {"no process id", {1, "Vornel Suite", true, false, 0}, "/opt/v/app/VornelPrinter", false},
        {"the image cannot be read", {1, "Vornel Suite", true, false, 10}, nullptr, false},
        {"a similar file name",
         {1, "Vornel Suite", true, false, 10},
         "/opt/v/app/VornelPrinter2",
         false},
    };
    for (const auto& c : cases) {
        FakeNativeWindows desktop;
        FakeProcesses processes;
        // The image is registered only when the case gives one, so a null image makes the lookup
        // for pid 10 fail.
        if (c.image) processes.add(10, c.image);
        desktop.set_windows({c.window});
        EXPECT_EQ(_activate_running_instance(desktop, processes), c.raised) << c.what;
        // A raised window leaves exactly one action and a refused one leaves none.
        EXPECT_EQ(desktop.actions().size(), c.raised ? 1u : 0u) << c.what;
    }
}

// Window 1 fails the image check. Windows 2 and 3 both match, even from different install folders,
// and only the first in listing order, id 2, is raised.
TEST(ActivateRunningInstance, TheFirstMatchInEnumerationOrderIsRaised) {
    FakeNativeWindows desktop;
    FakeProcesses processes;
    processes.add(10, "/usr/bin/firefox");
    processes.add(11, "/opt/v/app/VornelPrinter");
    processes.add(12, "/opt/v2/app/VornelPrinter");
    desktop.set_windows({{1, "Vornel Suite", true, false, 10},
                         {2, "Vornel Suite v7.0.0", true, false, 11},
                         {3, "Vornel Suite v7.0.0", true, false, 12}});
    EXPECT_TRUE(_activate_running_instance(desktop, processes));
    EXPECT_EQ(desktop.actions(), std::vector<std::string>{"bring_to_front 2"});
}

// Any major version below 10 fails: the step shows one information box and signals the launcher. A
// version that cannot be read (nullopt) passes.
TEST(RequireSupportedWindows, OlderThanTenShowsTheMessageSignalsAndEnds) {
    struct Case {
        std::optional<int> major;
        bool passes;
    };
    for (const Case& c :
         std::vector<Case>{{6, false}, {9, false}, {10, true}, {11, true}, {std::nullopt, true}}) {
        ShellContext s;
        platform::FixedWindowsVersion version(c.major);
        InstanceSystem system;
        system.version = &version;
        s.ctx.instance_system = &system;
        // An unknown major version is printed as -1 in the failure message.
        EXPECT_EQ(_require_supported_windows(s.ctx), c.passes) << c.major.value_or(-1);
        if (c.passes) {
            EXPECT_TRUE(s.host.message_boxes().empty());
            EXPECT_TRUE(s.hook_log.get().empty());
            continue;
        }
        const auto boxes = s.host.message_boxes();
        ASSERT_EQ(boxes.size(), 1u);
        EXPECT_EQ(boxes[0].caption, "Vornel Suite");
        EXPECT_EQ(boxes[0].text,
                  "6.8.1 起仅支持 Windows 10 / 11。\n\nWindows 7 最终可用版本为 6.8.0。\n"
                  "请继续使用 6.8.0，或在 Windows 10/11 上安装 6.8.1。");
        EXPECT_EQ(boxes[0].icon, platform::MessageIcon::info);
        // The splash is not closed on this path.
        EXPECT_EQ(s.hook_log.get(), std::vector<std::string>{"signal_launcher_ready"});
    }
    // The real provider reports 10.
    EXPECT_EQ(platform::make_windows_version()->major(), 10);
}

// A message box that cannot be shown changes neither the result nor the launcher signal.
TEST(RequireSupportedWindows, ABoxThatCannotBeShownStillEndsTheStart) {
    ShellContext s;
    s.host.set_message_box_shown(false);
    platform::FixedWindowsVersion version(6);
    InstanceSystem system;
    system.version = &version;
    s.ctx.instance_system = &system;
    EXPECT_FALSE(_require_supported_windows(s.ctx));
    EXPECT_EQ(s.hook_log.get(), std::vector<std::string>{"signal_launcher_ready"});
}

// The whole start-up with another instance's window on the desktop: it ends with status 0
// before any folder is made.
TEST(StartupWithRunningInstance, EndsWithStatusZeroAfterRaisingItsWindow) {
    GuardContext g;
    g.mutexes.hold_elsewhere(GLOBAL_NAME);
    g.desktop.set_windows({main_window_of(RUNNING_PID)});
    const fs::path root = g.dir.path() / "tree";
    fs::create_directories(root / "app");
    platform::FakeProcessEnvironment process(root / "app" / "VornelPrinter", root);

    StartupEnvironment env;
    env.process = &process;
    env.make_window_host = [] { return std::make_unique<platform::FakeWindowHost>(); };
    env.clock = &g.clock;
    env.timers = &g.timers;
    env.console = &g.console.console;
    env.print_available = false;
    env.hooks = g.hook_log.hooks();
    SharedObjects objects;
    AppContext ctx;
    // The system goes on the fresh ctx passed to run_startup, not on g.ctx, so that the start-up's
    // guards see the fakes.
    ctx.instance_system = &g.system;

    EXPECT_EQ(run_startup(env, ctx, objects), 0);
    EXPECT_EQ(g.hook_log.get(), RAISED_AND_ENDING);
    EXPECT_EQ(g.desktop.actions(), std::vector<std::string>{"bring_to_front 7"});
    // The single-instance step ends the start before the data and logs folders are made or a main
    // window is created.
    EXPECT_FALSE(fs::exists(root / "data"));
    EXPECT_FALSE(fs::exists(root / "logs"));
    EXPECT_FALSE(ctx.main_window());
}

}  // namespace
}  // namespace vornel::shell
