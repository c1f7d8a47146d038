// The on-site diagnosis over a scripted system, temporary folders, a real store and settings
// file: every line and both advice branches as whole texts, the guarded failures, a printer
// check that outlives the wait, printer reports of every shape, and the end of the error
// log read from the end of the file.
#include "assistant/commands/call.h"
#include "assistant/commands/commands.h"
#include "core/random.h"
#include "core/text.h"
#include "platform/testing/fake_system_info.h"
#include "record_store.h"
#include "support/files.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <fstream>
#include <mutex>
#include <random>
#include <string>
#include <thread>

namespace vornel::assistant::commands::testing {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

// The first advice item a print request gets when the report names a default printer;
// PRINT_ADVICE_NO_DEFAULT replaces it when the default is missing, empty or not a usable value,
// and both are followed by PRINT_ADVICE_REST.
const std::string PRINT_ADVICE_DEFAULT = "1. 先检查打印机是否在线、纸张是否放好、驱动是否正常。";
const std::string PRINT_ADVICE_NO_DEFAULT = "1. 系统没有默认打印机，请到“系统设置”选择打印机。";
// The second and third advice items are shared by both branches; with no error log the message
// ends exactly here, which the keyword loop checks with ends_with.
const std::string PRINT_ADVICE_REST =
    "2. 在预览图里确认模板位置和纸张大小；偏位时用“整体位置微调”。\n"
    "3. 如果预览正常但打不出来，优先检查打印机队列和驱动。";

// Builds a well-formed report of a default, a list of printer records and an empty error; tests
// pass nullptr or a number as the default to reach the branches that handle odd defaults.
Json report_of(const Json& default_printer, const Json& printers) {
    return Json{{"default", default_printer}, {"printers", printers}, {"error", ""}};
}

// One printer record shaped like a spooler entry; a non-empty error both changes the status text
// and puts the printer into the problem line as "name：error".
Json printer(const std::string& name, const std::string& error = "") {
    return Json{{"name", name},
                {"driver", "CUPS-PDF"},
                {"port", "cups"},
                {"status", 0},
                {"status_text", error.empty() ? "就绪" : "无法连接"},
                {"offline", false},
                {"papers", Json::array()},
                {"error", error}};
}

// The whole-file reading the tail stands for: decode everything, keep the last characters.
std::string whole_file_tail(const fs::path& path) {
    // A missing or unreadable file gives an empty string here, so the reference tail of a missing
    // log is empty too.
    const std::string bytes = test::read_file_or_empty(path);
    // Decoding before slicing counts characters, not bytes: the negative start keeps the last
    // LOG_TAIL_CHARACTERS characters, or the whole text when it is shorter.
    return core::slice(core::decode_dropping_invalid(bytes),
                       -static_cast<std::ptrdiff_t>(detail::LOG_TAIL_CHARACTERS));
}

// The check closure returns the member report as it stands at call time, so a test changes what
// the diagnosis sees by assigning report before it calls diagnose.
class DiagnosisTest : public ::testing::Test {
  protected:
    // s must stay the first member: data_dir, exe_dir, log_path and services are all initialised
    // from it in declaration order.
    RecordStore s;
    platform::FakeSystemInfo system;
    fs::path data_dir = s.dir / "data";
    fs::path exe_dir = s.dir / "app";
    fs::path log_path = s.dir / "logs" / "vornel_error.log";
    Json report = report_of("VornelPDF", Json::array({printer("VornelPDF")}));
    // Takes the store, settings and clock from s; the constructor then replaces the system,
    // program paths, wait and printer check.
    CommandServices services = s.services();

    DiagnosisTest() {
        fs::create_directories(data_dir);
        fs::create_directories(exe_dir);
        fs::create_directories(log_path.parent_path());
        // PrintRequestWithEverythingPresent expects "12.5 GB" from this value, so the free-space
        // line divides by 1024³ and keeps one decimal; dividing by 1000³ would give 13.4.
        system.set_free_bytes(13421772800);  // 12.5 GiB
        services.system_info = &system;
        services.program = {"7.0.0", data_dir, exe_dir, log_path};
        // A short wait keeps the tests that hang the check quick; the tests that need a different
        // wait set their own.
        services.printer_wait = 300ms;
        // The closure captures this, so the fixture must outlive every diagnosis that calls it.
        services.check_printers = [this] { return report; };
    }

    // Every reply has exactly three keys, with ok true and action "diagnose"; checking them here
    // lets each test look only at the message.
    std::string diagnose(const Json& text, const Json& context = Json::object()) {
        const Json reply = _assistant_diagnose(services, text, context);
        EXPECT_EQ(reply.size(), 3u);
        EXPECT_EQ(reply.value("ok", false), true);
        EXPECT_EQ(reply.value("action", ""), "diagnose");
        return reply.value("message", "");
    }
    // The fixed first four lines: the time comes from the fake clock that RecordStore pins, and
    // the system line comes from the fake system's default release and kernel.
    std::string head() const {
        return "AI助手现场诊断（2026-12-16 10:00）\n程序版本：7.0.0\n"
               "系统：Debian GNU/Linux 12 (bookworm)（内核 6.1.0-18-amd64）\n"
               "数据目录：" +
               data_dir.string() + "\n";
    }
    // Splitting on "\n" keeps the blank separator line as an empty string, so has_line matches
    // whole lines only.
    std::vector<std::string> lines(const Json& text, const Json& context = Json::object()) {
        return core::split(diagnose(text, context), "\n");
    }
    static bool has_line(const std::vector<std::string>& all, const std::string& line) {
        return std::find(all.begin(), all.end(), line) != all.end();
    }
    static bool has_prefix(const std::vector<std::string>& all, const std::string& prefix) {
        return std::any_of(all.begin(), all.end(),
                           [&](const std::string& l) { return core::starts_with(l, prefix); });
    }
};

// One printer reports an error, so the problem line appears, and a template in the context adds
// the template line.
TEST_F(DiagnosisTest, PrintRequestWithEverythingPresent) {
    report =
        report_of("VornelPDF", Json::array({printer("VornelPDF"), printer("Office", "连接超时")}));
    // Two of the three records failed; the newer failed one has an empty tag, which the summary
    // shows as "（无标签）", and the successful record is not counted.
    s.save(Json{{"姓名", "甲"}}, "2026-12-14 08:00:00", "清明法会", "打印出错");
    s.save(Json{{"姓名", "乙"}}, "2026-12-15 09:00:00", "", "打印出错");
    s.save(Json{{"姓名", "丙"}}, "2026-12-16 09:30:00", "", "打印成功");
    s.settings.save("talvore_printer", "VornelPDF");
    s.settings.save("talvore_mobile_enabled", true);
    // The log is shorter than the tail limit, so it is shown whole after item 4.
    test::write_file(log_path, "启动失败\nTraceback: 中文\n");
    system.set_writable(true);

    EXPECT_EQ(diagnose("打印机打不出来", Json{{"template", "往生牌位"}}),
              head() +
                  "数据目录可写：是\n磁盘剩余：12.5 GB\n默认打印机：VornelPDF\n"
                  "可用打印机：VornelPDF、Office\n打印机异常：Office：连接超时\n"
                  "最近失败记录：2 条，最后一条 2026-12-15 09:00:00（无标签）\n"
                  "当前打印机设置：VornelPDF\n手机扫码：开启\n当前模板：往生牌位\n\n"
                  "可能原因与建议：\n" +
                  PRINT_ADVICE_DEFAULT + "\n" + PRINT_ADVICE_REST +
                  "\n4. 最近错误日志末尾：\n启动失败\nTraceback: 中文\n");
    // Free space is asked of the program folder but writability of the data folder; the two must
    // not be swapped.
    EXPECT_EQ(system.asked_free(), exe_dir);
    EXPECT_EQ(system.asked_write(), data_dir);
}

// With no printers, no records and no settings, every line still appears with its "none" wording;
// a non-print request gets the crash hint instead of numbered advice.
TEST_F(DiagnosisTest, OtherRequestWithNothingFound) {
    report = report_of("", Json::array());
    system.set_writable(false);
    system.set_free_bytes(0);
    EXPECT_EQ(diagnose("程序闪退了"),
              head() +
                  "数据目录可写：否\n磁盘剩余：0.0 GB\n默认打印机：未设置\n可用打印机：未检测到\n"
                  "最近失败记录：无\n当前打印机设置：未设置\n手机扫码：关闭\n\n"
                  "如果问题与启动或崩溃有关，建议先查看下方日志末尾。\n未发现错误日志。");
}

TEST_F(DiagnosisTest, AdviceBranchesAndLogCuts) {
    std::string log;
    // 400 numbered lines run well past 2500 characters, so the tail starts mid-line; the assert
    // guards that precondition for the slices below.
    for (int i = 0; i < 400; ++i) log += "第" + std::to_string(i) + "行错误\n";
    test::write_file(log_path, log);
    const std::string tail = whole_file_tail(log_path);
    ASSERT_EQ(core::length(tail), 2500u);

    // Without a default printer a print request is told to choose one; the log's last 900
    // characters close it.
    report = report_of(nullptr, Json::array({printer("A")}));
    // A null default counts as no default even though a printer is listed.
    const std::string print = diagnose("打印偏了");
    EXPECT_TRUE(core::ends_with(print, "\n\n可能原因与建议：\n" + PRINT_ADVICE_NO_DEFAULT + "\n" +
                                           PRINT_ADVICE_REST + "\n4. 最近错误日志末尾：\n" +
                                           core::slice(tail, -900)))
        << print;
    // Any other request gets the last 1200.
    const std::string other = diagnose("打不开软件");
    EXPECT_TRUE(core::ends_with(other,
                                "\n\n如果问题与启动或崩溃有关，建议先查看下方日志末尾。\n"
                                "最近错误日志：\n" +
                                    core::slice(tail, -1200)))
        << other;

    // Each of the five words makes a print request; without a log there is no item 4.
    fs::remove(log_path);
    // Each text carries a print keyword, some inside a longer sentence, and each must still choose
    // the print branch.
    for (const char* text : {"打印", "有点偏", "重影", "字很模糊", "打印机", "这台打印机坏了"}) {
        const std::string message = diagnose(text);
        EXPECT_TRUE(core::ends_with(message, PRINT_ADVICE_REST)) << text;
        EXPECT_TRUE(core::contains(message, "\n可能原因与建议：\n")) << text;
    }
    // Inputs that are not text (null, a number, an object) fall into the other branch instead of
    // failing the reply.
    for (const Json& text : {Json("崩溃"), Json(nullptr), Json(42), Json::object()}) {
        EXPECT_TRUE(core::ends_with(diagnose(text), "\n未发现错误日志。")) << text;
    }
}

TEST_F(DiagnosisTest, GuardedStepsLeaveTheirLinesOut) {
    // Each failure removes only its own line: the release, the free space, the records, and the
    // printer-setting and mobile lines; a throwing check reads as no printers.
    system.fail_release("no os-release");
    system.fail_free_bytes("statvfs failed");
    s.raw("DROP TABLE print_records");
    services.settings = nullptr;
    services.check_printers = []() -> Json { throw std::runtime_error("cups down"); };
    // Writing, removing and then creating a folder at the log path leaves a folder where the log
    // should be, which reads as no log.
    test::write_file(log_path, "x");
    fs::remove(log_path);
    fs::create_directories(log_path);  // a folder where the log should be
    EXPECT_EQ(diagnose("启动报错"),
              "AI助手现场诊断（2026-12-16 10:00）\n程序版本：7.0.0\n数据目录：" +
                  data_dir.string() +
                  "\n数据目录可写：是\n默认打印机：未设置\n可用打印机：未检测到\n\n"
                  "如果问题与启动或崩溃有关，建议先查看下方日志末尾。\n未发现错误日志。");
    // An unbound check and a missing store count the same way.
    services.check_printers = nullptr;
    // With no store, the failed-record line disappears instead of reading "无".
    services.db = nullptr;
    const auto all = lines("打印");
    EXPECT_TRUE(has_line(all, "默认打印机：未设置"));
    EXPECT_TRUE(has_line(all, PRINT_ADVICE_NO_DEFAULT));
    EXPECT_FALSE(has_prefix(all, "最近失败记录"));
}

// Each case gives a report and the exact printer lines that must sit between the free-space line
// and the failed-record line.
TEST_F(DiagnosisTest, PrinterReportsOfEveryShape) {
    const struct {
        Json report;
        std::vector<std::string> expected;  // the lines of the printer group
    } cases[] = {
        // eight printers: six named, problems from those six only, three shown
        {report_of("P1", Json::array({printer("P1"), printer("P2", "e2"), printer("P3", "e3"),
                                      printer("P4", "e4"), printer("P5", "e5"), printer("P6"),
                                      printer("P7", "e7"), printer("P8")})),
         {"默认打印机：P1", "可用打印机：P1、P2、P3、P4、P5、P6",
          "打印机异常：P2：e2；P3：e3；P4：e4"}},
        // empty names are left out of the list, even all of them
        {report_of("X", Json::array({Json{{"name", ""}}, Json{{"name", nullptr}}, Json::object()})),
         {"默认打印机：X", "可用打印机："}},
        {report_of("X", Json::array({Json{{"name", ""}, {"error", "无法打开"}}})),
         {"默认打印机：X", "可用打印机：", "打印机异常：：无法打开"}},
        // entries that are not records are named by their text form, never a problem
        {report_of("X", Json::array({"Zebra", 5, nullptr, true, Json::array({"a"}),
                                     Json{{"name", "A"}, {"error", 0}}})),
         {"默认打印机：X", "可用打印机：Zebra、5、None、True、['a']、A"}},
        // names and errors that are not texts
        {report_of(7, Json::array({Json{{"name", 3}, {"error", Json{{"code", 1}}}}})),
         {"默认打印机：7", "可用打印机：3", "打印机异常：3：{'code': 1}"}},
        // reports that are not reports: no default, no printers
        {Json::array({1, 2}), {"默认打印机：未设置", "可用打印机：未检测到"}},
        {"text", {"默认打印机：未设置", "可用打印机：未检测到"}},
        {nullptr, {"默认打印机：未设置", "可用打印机：未检测到"}},
        {Json{{"default", false}, {"printers", "P1"}},
         {"默认打印机：未设置", "可用打印机：未检测到"}},
        {Json{{"default", ""}, {"printers", Json{{"name", "P"}}}},
         {"默认打印机：未设置", "可用打印机：未检测到"}},
        {Json{{"error", "读取失败"}}, {"默认打印机：未设置", "可用打印机：未检测到"}},
    };
    // A non-print request keeps the advice fixed, so only the printer group differs from case to
    // case.
    for (const auto& c : cases) {
        report = c.report;
        const auto all = lines("崩溃");
        // the group sits between the free-space line and the failed-record line
        const auto from = std::find_if(all.begin(), all.end(), [](const std::string& l) {
            return core::starts_with(l, "磁盘剩余：");
        });
        const auto to = std::find_if(all.begin(), all.end(), [](const std::string& l) {
            return core::starts_with(l, "最近失败记录：");
        });
        // ASSERT stops at the first case whose bounding lines are missing, since slicing from a
        // missing line would run off the vector.
        ASSERT_TRUE(from != all.end() && to != all.end()) << c.report;
        EXPECT_EQ(std::vector<std::string>(from + 1, to), c.expected) << c.report;
    }
}

// Only true, 1, "1", "true" and "True" count as on; another case, surrounding spaces, 1.0, arrays
// and null all count as off.
TEST_F(DiagnosisTest, SettingsAndTemplateLines) {
    const struct {
        Json mobile;
        const char* line;
    } mobile_cases[] = {
        {true, "手机扫码：开启"},    {"1", "手机扫码：开启"},
        {"true", "手机扫码：开启"},  {"True", "手机扫码：开启"},
        {1, "手机扫码：开启"},       {"TRUE", "手机扫码：关闭"},
        {"yes", "手机扫码：关闭"},   {false, "手机扫码：关闭"},
        {0, "手机扫码：关闭"},       {1.0, "手机扫码：关闭"},
        {" 1", "手机扫码：关闭"},    {Json::array({1}), "手机扫码：关闭"},
        {nullptr, "手机扫码：关闭"},
    };
    for (const auto& c : mobile_cases) {
        s.settings.save("talvore_mobile_enabled", c.mobile);
        EXPECT_TRUE(has_line(lines("x"), c.line)) << c.mobile;
    }
    // A missing key reads as off, the same as false.
    s.settings.remove("talvore_mobile_enabled");
    EXPECT_TRUE(has_line(lines("x"), "手机扫码：关闭"));

    // Empty text and false read as unset, while a number prints as its text.
    for (const auto& [value, line] :
         std::vector<std::pair<Json, std::string>>{{"Office", "当前打印机设置：Office"},
                                                   {"", "当前打印机设置：未设置"},
                                                   {12, "当前打印机设置：12"},
                                                   {false, "当前打印机设置：未设置"}}) {
        s.settings.save("talvore_printer", value);
        EXPECT_TRUE(has_line(lines("x"), line)) << value;
    }
    // A damaged settings file reads as no settings.
    test::write_file(s.settings.path(), "{not json");
    EXPECT_TRUE(has_line(lines("x"), "当前打印机设置：未设置"));

    // Only an object context with a "template" value other than null, empty text or 0 adds the
    // line; a number such as 3 is printed.
    for (const Json& context :
         {Json(nullptr), Json::array({"template"}), Json("往生牌位"), Json::object(),
          Json{{"template", ""}}, Json{{"template", nullptr}}, Json{{"template", 0}}}) {
        EXPECT_FALSE(has_prefix(lines("x", context), "当前模板：")) << context;
    }
    EXPECT_TRUE(has_line(lines("x", Json{{"template", 3}}), "当前模板：3"));
    EXPECT_TRUE(has_line(lines("x", Json{{"template", "延生禄位"}}), "当前模板：延生禄位"));
}

// A record counts as failed only when its status matches exactly, so the status with a leading
// space does not count.
TEST_F(DiagnosisTest, LatestFailureIsTheNewestFailedRecord) {
    EXPECT_TRUE(has_line(lines("x"), "最近失败记录：无"));
    s.save(Json::object(), "2026-12-01 08:00:00", "秋季法会", "打印成功");
    s.save(Json::object(), "2026-12-02 08:00:00", "秋季法会", " 打印出错");
    EXPECT_TRUE(has_line(lines("x"), "最近失败记录：无"));
    s.save(Json::object(), "2026-12-03 08:00:00", "水陆法会", "打印出错");
    // Saved last but dated earlier, this record raises the count to 2 yet is not the latest: the
    // newest is chosen by time, not by insertion order.
    s.save(Json::object(), "2026-11-30 08:00:00", "", "打印出错");
    EXPECT_TRUE(
        has_line(lines("x"), "最近失败记录：2 条，最后一条 2026-12-03 08:00:00（水陆法会）"));
}

// A check that blocks until the test releases it: the reply comes after the wait with no
// printers, and the worker, released afterwards, ends without touching anything.
TEST_F(DiagnosisTest, PrinterCheckThatOutlivesTheWait) {
    // The gate is shared only with the check closure; the weak_ptr expires once every copy of the
    // closure, the worker's included, has been dropped.
    struct Gate {
        std::mutex mutex;
        std::condition_variable cv;
        bool open = false;
        std::atomic<bool> returned{false};
    };
    auto gate = std::make_shared<Gate>();
    std::weak_ptr<Gate> watch = gate;
    services.printer_wait = 200ms;
    services.check_printers = [gate]() -> Json {
        std::unique_lock lock(gate->mutex);
        gate->cv.wait(lock, [&] { return gate->open; });
        gate->returned = true;
        return report_of("Late", Json::array({printer("Late")}));
    };
    const auto started = std::chrono::steady_clock::now();
    const auto all = lines("打印不出来");
    const auto took = std::chrono::steady_clock::now() - started;
    // The reply waits the whole 200 ms, yet returns long before the blocked check ever does.
    EXPECT_GE(took, 200ms);
    EXPECT_LT(took, 2s);
    EXPECT_TRUE(has_line(all, "默认打印机：未设置"));
    EXPECT_TRUE(has_line(all, "可用打印机：未检测到"));
    EXPECT_TRUE(has_line(all, PRINT_ADVICE_NO_DEFAULT));

    // Only the worker holds the check now; releasing it lets the worker end and drop it.
    services.check_printers = nullptr;
    {
        // The fixture's copy of the closure is cleared first, then the gate opens and the local
        // pointer is dropped, so only the worker still holds the gate.
        std::lock_guard lock(gate->mutex);
        gate->open = true;
    }
    gate->cv.notify_all();
    gate.reset();
    const auto deadline = std::chrono::steady_clock::now() + 5s;
    while (!watch.expired() && std::chrono::steady_clock::now() < deadline) {
        std::this_thread::sleep_for(5ms);
    }
    EXPECT_TRUE(watch.expired());
    // A check within the wait is used.
    services.check_printers = [] { return report_of("Soon", Json::array({printer("Soon")})); };
    // Once the old worker has ended, a new diagnosis probes again and uses a report that comes
    // within the wait.
    EXPECT_TRUE(has_line(lines("x"), "默认打印机：Soon"));
}

// Diagnoses against a check that hangs: one probe runs, however many diagnoses come; each
// answers after its own wait with no printers, and one that waits long enough gets the
// running probe's report once it comes. After the probe ended, the next diagnosis probes anew.
TEST_F(DiagnosisTest, OneProbeAtATimeAgainstAHungCheck) {
    // calls counts how many probes have started, to show that hung diagnoses share one probe.
    struct Gate {
        std::mutex mutex;
        std::condition_variable cv;
        bool open = false;
        std::atomic<int> calls{0};
    };
    auto gate = std::make_shared<Gate>();
    std::weak_ptr<Gate> watch = gate;
    services.printer_wait = 100ms;
    services.check_printers = [gate]() -> Json {
        ++gate->calls;
        std::unique_lock lock(gate->mutex);
        gate->cv.wait(lock, [&] { return gate->open; });
        return report_of("Late", Json::array({printer("Late")}));
    };
    // Five diagnoses in a row while the probe hangs: each waits its own 100 ms and none starts a
    // second probe.
    for (int i = 0; i < 5; ++i) {
        const auto started = std::chrono::steady_clock::now();
        const auto all = lines("打印机没反应");
        EXPECT_GE(std::chrono::steady_clock::now() - started, 100ms);
        EXPECT_TRUE(has_line(all, "默认打印机：未设置"));
        EXPECT_TRUE(has_line(all, "可用打印机：未检测到"));
    }
    EXPECT_EQ(gate->calls.load(), 1);

    // A diagnosis with a longer wait joins the running probe and gets its late report.
    services.printer_wait = 5s;
    std::vector<std::string> joined;
    std::thread waiter([&] { joined = lines("x"); });
    // The sleep lets the waiter reach the running probe before the gate opens, so its reply shows
    // it joined instead of starting anew.
    std::this_thread::sleep_for(200ms);
    {
        std::lock_guard lock(gate->mutex);
        gate->open = true;
    }
    gate->cv.notify_all();
    waiter.join();
    EXPECT_TRUE(has_line(joined, "默认打印机：Late"));
    // Still one call: the joined diagnosis got the first probe's late report.
    EXPECT_EQ(gate->calls.load(), 1);

    services.check_printers = nullptr;
    gate.reset();
    const auto deadline = std::chrono::steady_clock::now() + 5s;
    while (!watch.expired() && std::chrono::steady_clock::now() < deadline) {
        std::this_thread::sleep_for(5ms);
    }
    // ASSERT, because the last check relies on no probe still running.
    ASSERT_TRUE(watch.expired());
    services.check_printers = [] { return report_of("Soon", Json::array({printer("Soon")})); };
    EXPECT_TRUE(has_line(lines("x"), "默认打印机：Soon"));
}

// --- the end of the error log

TEST(LogTail, EqualsDecodingTheWholeFile) {
    test::TempDir dir("log_tail");
    const fs::path path = dir / "vornel_error.log";
    // A missing file, an empty path and a folder all give an empty tail instead of an error.
    EXPECT_EQ(detail::log_tail(path), "");  // missing
    EXPECT_EQ(detail::log_tail(""), "");
    EXPECT_EQ(detail::log_tail(dir.path()), "");  // a folder

    // A fixed seed makes the random cases the same on every run.
    std::mt19937 random(37);
    auto random_bytes = [&](std::size_t n) {
        std::string bytes(n, '\0');
        for (char& b : bytes) b = static_cast<char>(random() & 0xFF);
        return bytes;
    };
    std::string chinese;
    for (int i = 0; i < 3000; ++i) chinese += "中";
    const std::vector<std::pair<std::string, std::string>> cases = {
        {"empty", ""},
        {"short", "错误\n"},
        {"invalid bytes",
         "a\xff\xfe"
         "b\xc3"
         "c\xe4\xb8"
         "d\xed\xa0\x80"
         "e\xf4\x90\x80\x80"},
        {"exactly 2500", std::string(2500, 'x')},
        {"2501", "y" + std::string(2500, 'x')},
        {"multi-byte at the cut", "a" + chinese},
        {"four-byte characters",
         [] {
             std::string s;
             for (int i = 0; i < 2600; ++i) s += "\xf0\x9f\x98\x80";
             return s;
         }()},
        {"continuations before the cut", std::string(20000, '\x80') + "尾"},
        {"invalid bytes at the cut", "\xe4\xb8\xad\xe4\xb8" + std::string(2499, 'x')},
        {"random 1 KiB", random_bytes(1024)},
        {"random 64 KiB", random_bytes(64 * 1024)},
        {"random 1 MiB", random_bytes(1 << 20)},
    };
    for (const auto& [name, bytes] : cases) {
        test::write_file(path, bytes);
        EXPECT_EQ(detail::log_tail(path), whole_file_tail(path)) << name;
    }
    // Every cut position of a mixed text.
    std::string mixed;
    // The cycle mixes characters of three, two and four bytes.
    for (int i = 0; i < 1500; ++i)
        mixed += i % 3 == 0 ? "中" : (i % 3 == 1 ? "é" : "\xf0\x9f\x98\x80");
    // Dropping 0 to 7 leading bytes makes the file start partway through characters of each width,
    // and the kept tail must match the whole-file decoding every time.
    for (std::size_t drop = 0; drop < 8; ++drop) {
        test::write_file(path, mixed.substr(drop) + std::string(1000, 'z'));
        EXPECT_EQ(detail::log_tail(path), whole_file_tail(path)) << drop;
    }
}

// A 50 MiB log must still yield exactly 2500 characters, matching the whole-file decoding.
TEST(LogTail, FiftyMegabyteLog) {
    test::TempDir dir("log_tail_big");
    const fs::path path = dir / "vornel_error.log";
    {
        std::ofstream out(path, std::ios::binary);
        const std::string line = "2026-12-16 10:00:00 启动失败 Traceback (most recent call last)\n";
        // Whole lines are written until at least 50 MiB; the trailing invalid byte must be dropped
        // so the tail ends with the last line's text.
        for (std::size_t written = 0; written < 50u << 20; written += line.size()) out << line;
        out << "最后一行\xff";
    }
    const std::string tail = detail::log_tail(path);
    EXPECT_EQ(core::length(tail), 2500u);
    EXPECT_TRUE(core::ends_with(tail, "最后一行"));
    EXPECT_EQ(tail, whole_file_tail(path));
}

}  // namespace
}  // namespace vornel::assistant::commands::testing
