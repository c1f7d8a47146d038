// The printing methods on the bridge object: arguments, the print log, and what the page
// may call.
#include "core/fs.h"
#include "core/text.h"
#include "platform/bridge.h"
#include "platform/testing/fake_fonts.h"
#include "platform/testing/fake_window_host.h"
#include "print_fixture.h"
#include "shell/api.h"
#include "shell/context.h"
#include "support/temp_dir.h"
#include "test_images.h"

#include <gmock/gmock.h>

namespace vornel::printing::testing {
namespace {

using platform::BridgeError;
using ::testing::Contains;
using ::testing::ElementsAre;
using ::testing::MatchesRegex;
using ::testing::Not;

// Builds the API over an AppContext that holds the fixture's fake clock, spooler and fonts. Tests
// later change context fields (print_available, the main window) and expect the API to follow.
class PrintingBridge : public PrintFixture {
  protected:
    PrintingBridge() {
        context.paths =
            shell::AppPaths::derive(dir / "app", dir.path(), dir / "data", dir / "logs");
        // The print log is written into exe_dir, so it must exist; one test removes it on purpose.
        std::filesystem::create_directories(context.paths.exe_dir);
        context.clock = &clock;
        context.print_available = true;
        context.spooler = &spooler;
        context.fonts = &fonts;
        api = std::make_unique<shell::Api>(context);
    }

    // The full list is image, printer, width, height, offset x, offset y, paper id and timeout.
    // count cuts the list or pads it with nulls, so the default 6 stops after the offsets.
    std::vector<Json> print_args(int count = 6) {
        std::vector<Json> args = {
            data_uri(solid_png(3, 3, 9, 9, 9)), "Office", 125, 360, 10, -10, 0, 60};
        args.resize(count);
        return args;
    }
    // A missing log means no lines; the empty piece after the final newline is dropped.
    std::vector<std::string> log_lines() {
        const auto path = context.paths.exe_dir / "vornel_print.log";
        if (!std::filesystem::exists(path)) return {};
        auto lines = core::split(core::read_text(path), "\n");
        if (!lines.empty() && lines.back().empty()) lines.pop_back();
        return lines;
    }

    test::TempDir dir{"printing-bridge"};
    platform::FakeFonts fonts;
    shell::AppContext context;
    std::unique_ptr<shell::Api> api;
};

TEST_F(PrintingBridge, SilentPrintWritesEveryLineToThePrintLog) {
    const Json result = api->call("silent_print_image", print_args());
    EXPECT_EQ(result.dump(), R"J({"status":"success"})J");
    const auto lines = log_lines();
    // Four lines for a plain success; with 6 arguments the paper id is logged as 0.
    ASSERT_EQ(lines.size(), 4u);
    EXPECT_THAT(
        lines[0],
        MatchesRegex(
            "[0-9]{4}-[0-9]{2}-[0-9]{2} [0-9]{2}:[0-9]{2}:[0-9]{2} 打印开始 printer='Office' "
            "paper_id=0 w=125 h=360 offset=\\(10,-10\\)"));
    EXPECT_THAT(lines[3], MatchesRegex(".* 打印完成（队列已确认）"));
}

TEST_F(PrintingBridge, TheWatchersLinesGoToThePrintLogToo) {
    // The first job reports an error status at once; its raw value, 2, shows in both the returned
    // message and the log line.
    spooler.script_next_job({{0.0, platform::JOB_STATUS_ERROR}});
    const Json result = api->call("silent_print_image", print_args(8));
    EXPECT_EQ(result["msg"], "打印任务异常（Status=2），请检查打印机");
    const auto lines = log_lines();
    ASSERT_GE(lines.size(), 2u);
    EXPECT_THAT(lines[lines.size() - 2],
                MatchesRegex(".* 打印队列异常 job=1 status=2 total=0 done=0"));
    EXPECT_THAT(lines.back(),
                MatchesRegex(".* 打印队列等待失败: 打印任务异常（Status=2），请检查打印机"));
}

TEST_F(PrintingBridge, ThePhoneServicesTimeOutIsPassedOn) {
    // Status 0 never finishes the job, so the wait runs for the full timeout; the fake clock
    // advances by the 20 passed in args[7].
    spooler.script_next_job({{0.0, 0}});  // stays queued
    const double t0 = clock.monotonic();
    auto args = print_args(8);
    args[7] = 20;
    EXPECT_EQ(api->call("silent_print_image", args)["msg"],
              "打印任务等待超时，请检查打印机是否缺纸、离线或卡纸");
    EXPECT_NEAR(clock.monotonic() - t0, 20.0, 0.2);
}

TEST_F(PrintingBridge, OffsetsHaveNoDefault) {
    // 5 arguments lack offset y and 9 is one too many; both raise TypeError.
    for (int count : {5, 9}) {
        try {
            api->call("silent_print_image", print_args(count));
            ADD_FAILURE() << count << " arguments were accepted";
        } catch (const BridgeError& e) {
            EXPECT_EQ(e.name, "TypeError");
        }
    }
}

TEST_F(PrintingBridge, APrintWhoseLogCannotBeWrittenStillPrints) {
    // The print still succeeds, and neither it nor _print_log recreates the removed directory.
    std::filesystem::remove_all(context.paths.exe_dir);
    EXPECT_EQ(api->call("silent_print_image", print_args()).dump(), R"J({"status":"success"})J");
    api->call("_print_log", {"a line"});
    EXPECT_FALSE(std::filesystem::exists(context.paths.exe_dir));
}

TEST_F(PrintingBridge, PrintLogLinesAndTheWaitOnTheirOwn) {
    // _print_log returns null, and a null argument is logged as "None".
    EXPECT_TRUE(api->call("_print_log", {"手机打印 job=3"}).is_null());
    api->call("_print_log", {nullptr});
    const auto id =
        spooler.add_job("Office", "Vornel Print", {{0.0, platform::JOB_STATUS_PRINTED}});
    // The job is already printed, so the wait answers [true, ""] at once. The third argument, 10,
    // is a timeout, and the open failure comes back as the second element.
    EXPECT_EQ(api->call("_wait_print_job", {"Office", id}).dump(), R"J([true,""])J");
    EXPECT_EQ(api->call("_wait_print_job", {"Gone", 1, 10})[1],
              "无法打开打印队列：OpenPrinter: the printer does not exist: Gone");
    const auto lines = log_lines();
    // Only the two _print_log lines exist: calling _wait_print_job directly wrote nothing to the
    // log here.
    ASSERT_EQ(lines.size(), 2u);
    EXPECT_THAT(lines[0], MatchesRegex(".* 手机打印 job=3"));
    EXPECT_THAT(lines[1], MatchesRegex(".* None"));
}

TEST_F(PrintingBridge, InternalMethodsAreNotThePagesToCall) {
    // Underscore-prefixed methods are left out of the page's names, and calling them from the page
    // throws.
    const auto names = api->bridge().public_names();
    for (const char* name : {"silent_print_image", "get_printers", "check_printers", "get_papers",
                             "get_system_fonts", "select_image", "select_images"}) {
        EXPECT_THAT(names, Contains(name));
    }
    for (const char* name : {"_print_log", "_wait_print_job", "_paper_pairs"}) {
        EXPECT_THAT(names, Not(Contains(name)));
        EXPECT_THROW(api->bridge().call_from_page(name, {}), BridgeError);
    }
}

TEST_F(PrintingBridge, PrintersPapersAndFonts) {
    EXPECT_EQ(api->call("get_printers").dump(), R"J({"printers":["Office"],"default":"Office"})J");
    EXPECT_EQ(api->call("check_printers")["printers"][0]["status_text"], "就绪");
    EXPECT_EQ(api->call("get_papers", {nullptr}).dump(),
              R"J([{"name":"默认纸张 (未选择打印机)","id":0}])J");
    EXPECT_EQ(api->call("get_papers", {"Office"}).size(), 4u);
    // A null port still gives the pairs, each as a [name, id] array.
    EXPECT_EQ(api->call("_paper_pairs", {"Office", nullptr}).dump(),
              R"J([["Letter",1],["A4",9],["A3",8]])J");
    fonts.machine.names = {"Arial (TrueType)"};
    // The machine font comes last, with its parenthesised suffix removed.
    EXPECT_EQ(api->call("get_system_fonts").back(), "Arial");
}

TEST_F(PrintingBridge, WithoutPrintingSupport) {
    // Set after the API was built, and it still takes effect; nothing reaches the print log.
    context.print_available = false;
    EXPECT_EQ(api->call("silent_print_image", print_args())["status"], "error");
    EXPECT_EQ(api->call("get_papers", {"Office"}).dump(), R"J([{"name":"默认纸张","id":0}])J");
    EXPECT_EQ(api->call("_paper_pairs", {"Office", nullptr}).dump(), "[]");
    EXPECT_TRUE(log_lines().empty());
}

// A context without a spooler gets none made for it: printing answers as without its
// support, the watcher cannot open a queue, and the fonts are the built-in names.
TEST_F(PrintingBridge, WithoutASpoolerPrintingIsUnavailable) {
    // No spooler or fonts are set here, and the results are compared with the fixture's API with
    // printing switched off.
    shell::AppContext bare;
    bare.paths = context.paths;
    bare.clock = &clock;
    bare.print_available = true;
    shell::Api without(bare);
    context.print_available = false;  // the fixture's bridge, as without printing support
    for (const char* method : {"get_printers", "check_printers", "get_system_fonts"})
        EXPECT_EQ(without.call(method), api->call(method)) << method;
    EXPECT_EQ(without.call("get_papers", {"Office"}), api->call("get_papers", {"Office"}));
    EXPECT_EQ(without.call("_paper_pairs", {"Office", nullptr}).dump(), "[]");
    EXPECT_EQ(without.call("silent_print_image", print_args()),
              api->call("silent_print_image", print_args()));
    // Only the watcher differs: it fails to open a queue with the no-spooler message.
    EXPECT_EQ(without.call("_wait_print_job", {"Office", 1, 10}).dump(),
              R"J([false,"无法打开打印队列：OpenPrinter: no print spooler is available"])J");
}

TEST_F(PrintingBridge, ImageSelectionUsesTheMainWindow) {
    // Without a main window, the file dialog has no owner and the call throws.
    EXPECT_THROW(api->call("select_image"), BridgeError);
    platform::FakeWindowHost host;
    host.create_window(platform::WindowOptions{});
    context.set_main_window(host.main_window());
    host.main_window()->push_file_dialog_answer(std::nullopt);
    // A cancelled dialog gives an empty string.
    EXPECT_EQ(api->call("select_image"), "");
    const auto path = dir / "x.gif";
    core::atomic_write_file(path, "GIF");
    host.main_window()->push_file_dialog_answer(std::vector<std::string>{path.string()});
    // The MIME type follows the .gif extension, and the file's three bytes are base64-encoded
    // after it.
    EXPECT_EQ(api->call("select_images").dump(), R"J(["data:image/gif;base64,R0lG"])J");
}

}  // namespace
}  // namespace vornel::printing::testing
