// The start-up sequence driven in-process over a temporary installed tree, with the fake
// window host, hand-fired timers and a fake process environment.
#include "core/thread.h"
#include "platform/testing/fake_fonts.h"
#include "platform/testing/fake_process_env.h"
#include "platform/testing/fake_spooler.h"
#include "printing/printing.h"
#include "shell/api.h"
#include "shell/error_log.h"
#include "shell/main_window.h"
#include "shell/mobile.h"
#include "shell/startup.h"
#include "shell_fixture.h"
#include "support/raw_http.h"
#include "store/database.h"
#include "support/fake_http_service.h"
#include "support/files.h"

#include <gtest/gtest.h>

#include <future>
#include <mutex>
#include <thread>

namespace vornel::shell {
namespace {

namespace fs = std::filesystem;
using core::Json;
using platform::FakeProcessEnvironment;
using platform::FakeWindow;
using platform::FakeWindowHost;
using testing::HookLog;
using testing::ManualTimers;
using testing::RecordingConsole;
using testing::write_settings;
using vornel::test::read_file_or_empty;

// Hook order when the main window is shown normally; the failure path calls the same three with
// the launcher signal first.
const std::vector<std::string> SPLASH_ENDED = {"stop_smooth_splash", "close_splash",
                                               "signal_launcher_ready"};

// Drives run_startup over root/app and root/data with every outside service faked, either on this
// thread or on runner.
class StartupTest : public ::testing::Test {
  protected:
    vornel::test::TempDir dir{"startup"};
    fs::path root = dir.path();
    FakeProcessEnvironment process{root / "app" / "VornelPrinter", root};
    core::FakeClock clock;
    ManualTimers timers;
    RecordingConsole console;
    HookLog hook_log;
    // Written by make_window_host on whichever thread runs the start-up; read only after start()
    // has waited for the fallback timer, or after run_to_end returned.
    FakeWindowHost* host = nullptr;  // owned by objects once the start-up made it
    // Runs on each new host before it is handed over, so a test can make run() or create fail.
    std::function<void(FakeWindowHost&)> prepare_host = [](FakeWindowHost&) {};
    AppContext ctx;
    SharedObjects objects;
    std::thread runner;
    // Stays -1 until run_startup returns on runner.
    std::atomic<int> status{-1};

    void SetUp() override {
        fs::create_directories(root / "app");
        fs::create_directories(root / "data");
        // The loaded hook starts the day's report: here it stays off unless a test turns it
        // on, so that no start reaches for the built-in endpoint.
        vornel::test::write_file(root / "data" / "analytics_config.json", R"({"enabled": false})");
    }
    // The runner must be joined before members it uses are destroyed; a still-joinable std::thread
    // would end the process when destroyed.
    void TearDown() override {
        if (runner.joinable()) runner.join();
        // Clears the thread hook so no later test inherits one.
        core::set_thread_hook(nullptr);
    }

    StartupEnvironment environment() {
        StartupEnvironment env;
        env.process = &process;
        env.make_window_host = [this] {
            auto fake = std::make_unique<FakeWindowHost>();
            host = fake.get();
            prepare_host(*fake);
            return fake;
        };
        env.clock = &clock;
        env.timers = &timers;
        env.console = &console.console;
        // Printing is off unless a test sets it, so no print service is made.
        env.print_available = false;
        env.hooks = hook_log.hooks();
        return env;
    }

    // Runs the sequence to its end on this thread (for starts that never reach the loop, or
    // whose loop the fake ends at once).
    int run_to_end() {
        StartupEnvironment env = environment();
        return run_startup(env, ctx, objects);
    }

    // Starts the sequence on its own thread and returns the main window once the loop
    // runs: the window host exists once the fallback timer was started, and everything
    // before the loop (the phone service among it) is done once the host's run() began.
    std::shared_ptr<FakeWindow> start() {
        runner = std::thread([this] {
            StartupEnvironment env = environment();
            status = run_startup(env, ctx, objects);
        });
        // The host pointer is set before the fallback timer starts, so waiting for that timer
        // makes the dereference on the next line valid.
        EXPECT_TRUE(timers.wait_started("show-fallback"));
        EXPECT_TRUE(host->wait_run_entered());
        return host->main_window();
    }
    int finish() {
        runner.join();
        return status;
    }
};

TEST_F(StartupTest, OpensTheWindowOnThePageAndEndsWithStatusZero) {
    auto window = start();
    ASSERT_TRUE(window);
    const auto& o = window->options();
    // No temple name is saved, so the title is the product name and version alone; the page URL
    // has no theme fragment and the background is the dark colour.
    EXPECT_EQ(o.title, "Vornel Suite v7.0.0");
    EXPECT_EQ(o.url, (root / "app" / "app65.html").string());
    EXPECT_EQ(o.width, 1200);
    EXPECT_EQ(o.height, 800);
    EXPECT_TRUE(o.resizable);
    EXPECT_TRUE(o.maximized);
    EXPECT_EQ(o.background_color, "#060b1d");
    EXPECT_TRUE(o.private_mode);
    EXPECT_EQ(o.bridge, &ctx.api->bridge());

    // The shared objects and the module-wide values.
    EXPECT_EQ(ctx.paths.exe_dir, root / "app");
    EXPECT_EQ(ctx.paths.install_root, root);
    EXPECT_EQ(ctx.paths.db_path, root / "data" / "vornel_data.db");
    EXPECT_EQ(ctx.paths.error_log_path, root / "logs" / "vornel_error.log");
    EXPECT_TRUE(fs::is_directory(root / "logs"));
    EXPECT_TRUE(fs::exists(ctx.paths.db_path));
    ASSERT_NE(ctx.db, nullptr);
    EXPECT_EQ(ctx.db->db_path(), ctx.paths.db_path.string());
    ASSERT_NE(ctx.mobile, nullptr);
    EXPECT_FALSE(ctx.mobile->running);
    EXPECT_EQ(ctx.mobile->port, 8765);
    EXPECT_EQ(ctx.mobile->host, "0.0.0.0");
    EXPECT_EQ(ctx.main_window(), window);
    EXPECT_FALSE(ctx.print_available);
    EXPECT_EQ(ctx.spooler, nullptr);  // none given: none is made
    EXPECT_EQ(ctx.fonts, nullptr);
    EXPECT_EQ(ctx.online_asset_base, BUILTIN_ASSET_BASE);
    EXPECT_EQ(ctx.update_manifest_url, std::string(BUILTIN_ASSET_BASE) + "/updates/latest.json");
    EXPECT_EQ(ctx.folder_update_url,
              std::string(BUILTIN_ASSET_BASE) + "/updates/releases/latest.json");
    EXPECT_EQ(process.app_user_model_id(), "VornelPrinter.VornelPrinter");
    EXPECT_TRUE(process.dpi_aware());
    // Not a remote session, so the browser-arguments variable stays unset.
    EXPECT_FALSE(process.get_env("WEBVIEW2_ADDITIONAL_BROWSER_ARGUMENTS"));
    // With the phone service off no console line is written.
    EXPECT_EQ(console.out.str(), "");

    // The page's bridge answers; the loaded handlers run without effect here.
    EXPECT_EQ(window->call_from_page("get_app_version", {}).value["version"], "7.0.0");
    window->fire_loaded();

    // The user's close is refused and the page asked; the page agrees.
    window->set_script_answer([&](const std::string& script) -> Json {
        if (script == HOOK_TYPEOF_SCRIPT) return true;
        if (script == HOOK_CALL_SCRIPT) window->call_from_page("force_close_app", {});
        return nullptr;
    });
    // The close is refused; the ask-frontend timer then runs the hook script, and close-window
    // closes the window.
    EXPECT_FALSE(window->user_close());
    EXPECT_EQ(timers.fire("ask-frontend"), 1);
    EXPECT_EQ(timers.fire("close-window"), 1);
    EXPECT_FALSE(window->is_open());

    // The loop has returned, but the process ends only after the fallback timer has run and
    // given the launcher its signal.
    EXPECT_EQ(finish(), 0);
    EXPECT_TRUE(timers.waited());
    EXPECT_EQ(hook_log.get(), SPLASH_ENDED);
    const auto started = timers.started();
    ASSERT_FALSE(started.empty());
    // The fallback timer is always the first started, with an 8.0 s delay.
    EXPECT_EQ(started.front().name, "show-fallback");
    EXPECT_DOUBLE_EQ(started.front().delay, 8.0);
}

TEST_F(StartupTest, TheLoadedEventStartsTheDaysReport) {
    vornel::test::FakeHttpService stats_service;
    std::promise<std::string> received;
    auto body = received.get_future();
    std::once_flag once;
    // call_once because more than one report may arrive and a promise's value can be set only
    // once.
    stats_service.handle("POST", "/track", [&](const vornel::test::RecordedRequest& request) {
        std::call_once(once, [&] { received.set_value(request.body); });
        vornel::test::FakeReply reply;
        reply.status = 204;
        return reply;
    });
    write_settings(
        root / "data" / "settings.json",
        {{"talvore_stats_enabled", true}, {"talvore_stats_endpoint", stats_service.url("/track")}});
    auto window = start();
    window->fire_loaded();
    ASSERT_EQ(body.wait_for(std::chrono::seconds(10)), std::future_status::ready);
    const Json report = core::loads(body.get());
    EXPECT_EQ(report["event"], "start");
    EXPECT_EQ(report["platform"], "linux");
    EXPECT_EQ(report["version"], "7.0.0");
    // The thread marks the day once the report was accepted (and is done with the folder).
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    // Polls every 20 ms for at most 10 s, since the day is written by another thread after the
    // reply.
    while (read_file_or_empty(root / "data" / "settings.json").find("talvore_stats_last_day") ==
               std::string::npos &&
           std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    EXPECT_NE(read_file_or_empty(root / "data" / "settings.json").find("talvore_stats_last_day"),
              std::string::npos);
    // With closing allowed the user's close goes through without asking the page.
    ctx.allow_app_close = true;
    window->user_close();
    EXPECT_EQ(finish(), 0);
}

TEST_F(StartupTest, LightThemeFromTheSavedSetting) {
    write_settings(root / "data" / "settings.json",
                   {{"talvore_theme_mode", "light"}, {"talvore_temple_name", " 净慈寺 "}});
    auto window = start();
    // The light setting adds "#theme-light" to the URL and switches the background, and the
    // trimmed temple name is put before the title.
    EXPECT_EQ(window->options().url, (root / "app" / "app65.html").string() + "#theme-light");
    EXPECT_EQ(window->options().background_color, "#eff4fa");
    EXPECT_EQ(window->options().title, "净慈寺Vornel Suite v7.0.0");
    EXPECT_TRUE(ctx.initial_light_theme);
    ctx.allow_app_close = true;
    window->user_close();
    EXPECT_EQ(finish(), 0);
}

TEST_F(StartupTest, ThePageReadyCallbackShowsAfterThreeTenths) {
    auto window = start();
    auto callback = ctx.show_window_callback();
    ASSERT_TRUE(callback);
    callback();
    ASSERT_EQ(timers.pending("show-window"), 1);
    // The show is delayed by 0.3 s from the page's ready call.
    EXPECT_DOUBLE_EQ(timers.started().back().delay, 0.3);
    timers.fire("show-window");
    EXPECT_EQ(hook_log.get(), SPLASH_ENDED);
    window->call_from_page("force_close_app", {});
    timers.fire("close-window");
    EXPECT_EQ(finish(), 0);
    // Three hooks from show-window plus three from the fallback timer make 6.
    EXPECT_EQ(hook_log.get().size(), 6u);  // the fallback timer ran as well
}

TEST_F(StartupTest, PhoneServiceThatCannotListenIsOneLineAndTheWindowOpens) {
    // Port 8765 held here (or by another program already): the service cannot listen.
    vornel::test::PortHolder holder(MOBILE_PORT);
    write_settings(root / "data" / "settings.json", {{"talvore_mobile_enabled", 1}});
    auto window = start();
    ASSERT_TRUE(window);
    const std::string out = console.out.str();
    EXPECT_EQ(out.rfind("手机网页版启动失败: 端口 8765 无法监听：", 0), 0u) << out;
    // The failure is a single console line, and the start-up still reaches the window.
    EXPECT_EQ(std::count(out.begin(), out.end(), '\n'), 1) << out;
    EXPECT_FALSE(ctx.mobile->running);
    window->call_from_page("force_close_app", {});
    timers.fire("close-window");
    EXPECT_EQ(finish(), 0);
}

TEST_F(StartupTest, PhoneServiceStaysOffForFalseValues) {
    // An empty string counts as off, so the service is not started and nothing is printed.
    write_settings(root / "data" / "settings.json", {{"talvore_mobile_enabled", ""}});
    // run() fails at once, so the sequence ends without a loop.
    prepare_host = [](FakeWindowHost& h) { h.fail_run("end"); };  // leave at once
    EXPECT_EQ(run_to_end(), 0);
    EXPECT_EQ(console.out.str(), "");
}

TEST_F(StartupTest, RemoteDesktopTurnsTheGpuOffUnlessTheUserChose) {
    struct Case {
        bool remote;
        std::optional<std::string> before;
        std::optional<std::string> after;
    };
    // A remote session sets "--disable-gpu" when the variable is missing or empty but keeps a
    // user's non-empty value; a local session leaves an unset variable unset.
    const Case cases[] = {
        {true, std::nullopt, "--disable-gpu"},
        {true, "", "--disable-gpu"},
        {true, "--foo", "--foo"},
        {false, std::nullopt, std::nullopt},
    };
    for (const auto& c : cases) {
        vornel::test::TempDir d("startup");
        fs::create_directories(d / "app");
        FakeProcessEnvironment env(d / "app" / "VornelPrinter", d.path());
        env.set_remote_session(c.remote);
        if (c.before) env.set_env("WEBVIEW2_ADDITIONAL_BROWSER_ARGUMENTS", *c.before);
        StartupEnvironment startup = environment();
        startup.process = &env;
        // Each case ends through the failure path at run(), which still returns 0.
        startup.make_window_host = [&] {
            auto fake = std::make_unique<FakeWindowHost>();
            fake->fail_run("checked");
            return fake;
        };
        AppContext c_ctx;
        SharedObjects c_objects;
        EXPECT_EQ(run_startup(startup, c_ctx, c_objects), 0);
        EXPECT_EQ(env.get_env("WEBVIEW2_ADDITIONAL_BROWSER_ARGUMENTS"), c.after);
    }
}

TEST_F(StartupTest, AWindowThatCannotStartTakesTheFailurePath) {
    // Covers a window that fails when made and one that fails when run; both end with status 0.
    for (const bool fail_at_create : {true, false}) {
        vornel::test::TempDir d("startup");
        fs::create_directories(d / "app");
        fs::create_directories(d / "data");
        FakeProcessEnvironment env(d / "app" / "VornelPrinter", d.path());
        StartupEnvironment startup = environment();
        startup.process = &env;
        FakeWindowHost* fake_host = nullptr;
        startup.make_window_host = [&] {
            auto fake = std::make_unique<FakeWindowHost>();
            if (fail_at_create)
                fake->fail_create("cannot open the display (DISPLAY is not set)");
            else
                fake->fail_run("cannot open the display (DISPLAY is not set)");
            fake_host = fake.get();
            return fake;
        };
        HookLog calls;
        startup.hooks = calls.hooks();
        RecordingConsole out;
        startup.console = &out.console;
        AppContext c_ctx;
        SharedObjects c_objects;

        // Fresh timers per case, so a fallback timer from the first case cannot show up in the
        // second.
        ManualTimers own_timers;
        startup.timers = &own_timers;

        EXPECT_EQ(run_startup(startup, c_ctx, c_objects), 0);
        // The failure path's own calls come first (a created window also left the fallback
        // timer, which runs before the end).
        auto seen = calls.get();
        // The failure path's three calls come first; a window that was created adds the fallback
        // timer's calls after them, hence the cut to three.
        ASSERT_GE(seen.size(), 3u);
        seen.resize(3);
        EXPECT_EQ(seen, (std::vector<std::string>{"signal_launcher_ready", "stop_smooth_splash",
                                                  "close_splash"}));
        const fs::path log = d / "logs" / "vornel_error.log";
        const std::string text = read_file_or_empty(log);
        EXPECT_EQ(text.rfind("\r\n===== ", 0), 0u);
        EXPECT_NE(text.find(" 启动失败 =====\r\n版本: 7.0.0\r\n"), std::string::npos);
        // The log entry ends with the error type and message, each line ending in CRLF.
        EXPECT_TRUE(text.ends_with(
            "platform::WindowStartError: cannot open the display (DISPLAY is not set)\r\n"))
            << text;
        EXPECT_NE(out.err.str().find("cannot open the display"), std::string::npos);
        const auto boxes = fake_host->message_boxes();
        ASSERT_EQ(boxes.size(), 1u);
        EXPECT_EQ(boxes[0].caption, "Vornel Suite");
        EXPECT_EQ(boxes[0].text,
                  "启动失败：cannot open the display (DISPLAY is not set)\n"
                  "\n"
                  "如果系统缺少 WebKitGTK 运行库，请安装：\n"
                  "sudo apt-get install libwebkit2gtk-4.1-0\n"
                  "\n"
                  "日志已保存到：\n" +
                      log.string());
        EXPECT_NE(c_ctx.mobile, nullptr);  // made before the window
    }
}

TEST_F(StartupTest, ADatabaseThatCannotBeOpenedEndsWithStatusOneAndNoWindow) {
    // Every open of the database fails, so the start ends with status 1 before a window is made.
    fs::create_directories(root / "data" / "vornel_data.db");  // a folder in the file's place
    EXPECT_EQ(run_to_end(), 1);
    ASSERT_NE(host, nullptr);
    EXPECT_TRUE(host->created().empty());
    const auto boxes = host->message_boxes();
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_EQ(boxes[0].caption, "系统报错");
    EXPECT_TRUE(boxes[0].text.starts_with("程序发生错误：\n")) << boxes[0].text;
    EXPECT_GT(boxes[0].text.size(), std::string("程序发生错误：\n").size());
    // This failure writes no error log; it shows one box, prints a console line and never signals
    // the launcher.
    EXPECT_FALSE(fs::exists(root / "logs" / "vornel_error.log"));
    EXPECT_TRUE(console.out.str().starts_with("【致命崩溃拦截】: "));
    EXPECT_TRUE(hook_log.get().empty());  // the launcher is not signalled
}

TEST_F(StartupTest, FoldersThatCannotBeMadeEndWithStatusOneAndNothingShown) {
    vornel::test::write_file(root / "VornelLauncher", "");
    fs::remove_all(root / "data");
    vornel::test::write_file(root / "data", "");  // a file where the data folder should be
    // The data folder cannot be made, so the start ends with status 1 and shows, logs and prints
    // nothing.
    EXPECT_EQ(run_to_end(), 1);
    EXPECT_TRUE(host->message_boxes().empty());
    EXPECT_TRUE(host->created().empty());
    EXPECT_FALSE(fs::exists(root / "logs"));
    EXPECT_EQ(console.out.str(), "");
}

TEST_F(StartupTest, PrintingAvailableWhenTheFacilitiesAreThere) {
    prepare_host = [](FakeWindowHost& h) { h.fail_run("end"); };
    StartupEnvironment env = environment();
    env.print_available = true;
    platform::FakeSpooler spooler(clock);
    platform::FakeFonts fonts;
    env.spooler = &spooler;
    env.fonts = &fonts;
    EXPECT_EQ(run_startup(env, ctx, objects), 0);
    EXPECT_TRUE(ctx.print_available);
    // The bridge object prints over the services it was given.
    EXPECT_EQ(ctx.spooler, &spooler);
    EXPECT_EQ(ctx.fonts, &fonts);
}

// The machines that build and test the program have the image decoders' PNG and JPEG
// loaders (setup.sh installs them with GTK), so the printing library reports it can print.
TEST_F(StartupTest, WithoutAnInjectedValuePrintingIsWhatThePrintingLibraryReports) {
    prepare_host = [](FakeWindowHost& h) { h.fail_run("end"); };
    StartupEnvironment env = environment();
    // Without an injected value run_startup asks the printing library.
    env.print_available.reset();
    EXPECT_EQ(run_startup(env, ctx, objects), 0);
    EXPECT_TRUE(ctx.print_available);
}

TEST(OnlineAssetBase, VariableWheneverItExists) {
    // A missing variable gives the built-in base; an existing one wins even when empty, and
    // trailing slashes are cut, so "///" leaves "".
    EXPECT_EQ(online_asset_base(std::nullopt), BUILTIN_ASSET_BASE);
    EXPECT_EQ(online_asset_base(""), "");
    EXPECT_EQ(online_asset_base("https://cdn.test/base//"), "https://cdn.test/base");
    EXPECT_EQ(online_asset_base("///"), "");
}

TEST(ShowMainWindow, WaitsOutTheMinimumSplashTime) {
    testing::ShellContext s;
    const double now = std::chrono::duration<double>(s.clock.now().time_since_epoch()).count();
    // The splash started 2.0 s before now, so 3.0 s are left to sleep before the window shows.
    s.ctx.hooks.smooth_splash_started_at = [now] { return now - 2.0; };
    _show_main_window(s.ctx);
    EXPECT_NEAR(s.clock.total_slept(), 3.0, 1e-6);
    EXPECT_EQ(s.hook_log.get(), SPLASH_ENDED);

    // A start time of 0.0 means no splash was shown, so the total sleep stays at 3.0.
    s.ctx.hooks.smooth_splash_started_at = [] { return 0.0; };  // never shown: no wait
    _show_main_window(s.ctx);
    EXPECT_NEAR(s.clock.total_slept(), 3.0, 1e-6);
}

// The clock read throws right after stop_smooth_splash, so close_splash and the launcher signal
// are never reached and the error propagates.
TEST(ShowMainWindow, AFailingStepSkipsTheRest) {
    testing::ShellContext s;
    s.ctx.hooks.smooth_splash_started_at = []() -> double { throw std::runtime_error("clock"); };
    s.ctx.hooks.close_splash = [] { throw std::runtime_error("splash"); };
    EXPECT_THROW(_show_main_window(s.ctx), std::runtime_error);
    EXPECT_EQ(s.hook_log.get(), (std::vector<std::string>{"stop_smooth_splash"}));
}

}  // namespace
}  // namespace vornel::shell
