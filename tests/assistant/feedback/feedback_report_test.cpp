// The feedback report as the developer runs it: the command started as a process, reading the
// log in the log folder of its installation, its output compared whole.
#include "assistant/feedback/feedback_log.h"
#include "core/testing/fake_clock.h"
#include "platform/child_process.h"
#include "support/files.h"
#include "support/temp_dir.h"

#include <gtest/gtest.h>

namespace vornel {
namespace {

namespace fs = std::filesystem;
using core::Json;

// With no records: total 0, then the three section headings with no rows under them.
constexpr const char* EMPTY_REPORT = "反馈总数： 0\n\nkind:\n\nsurface:\n\naction:\n";

// One log line in the form the bridge writes: a JSON record with time, kind, surface and action,
// ended by a newline.
std::string rating(const std::string& kind, const std::string& surface, const std::string& action) {
    return core::dumps(Json{{"time", "2026-12-01 09:00:00"},
                            {"kind", kind},
                            {"surface", surface},
                            {"action", action}}) +
           "\n";
}

// The command run with VORNEL_LOG_DIR naming a private log folder.
class ReportRun : public ::testing::Test {
  protected:
    test::TempDir dir{"feedback-report"};
    fs::path logs = dir / "logs";
    fs::path log = logs / "assistant_feedback.jsonl";

    platform::ChildResult run(std::map<std::string, std::string> env = {}) {
        platform::ChildRequest request;
        request.argv = {VORNEL_FEEDBACK_REPORT_PROGRAM};
        // Both variables are set for every run so inherited values cannot redirect the program;
        // entries in env override them.
        request.extra_env = {{"VORNEL_LOG_DIR", logs.string()}, {"VORNEL_INSTALL_ROOT", ""}};
        for (auto& [name, value] : env) request.extra_env[name] = value;
        request.timeout = std::chrono::seconds(60);
        return platform::system_child_runner().run(request);
    }
    // A run must exit 0, print exactly the expected report and write nothing to stderr.
    void expect_report(const std::string& expected) {
        const platform::ChildResult result = run();
        EXPECT_EQ(result.exit_code, 0) << result.err;
        EXPECT_EQ(result.out, expected);
        EXPECT_EQ(result.err, "");
    }
};

// The report program must be built into the same folder as the printer program.
TEST(FeedbackReportProgram, LivesBesideTheMainProgram) {
    EXPECT_EQ(fs::path(VORNEL_FEEDBACK_REPORT_PROGRAM).parent_path(),
              fs::path(VORNEL_PRINTER_PROGRAM_DIR));
}

// A missing log folder and an empty log file both give the empty report.
TEST_F(ReportRun, NoLogCountsNothing) {
    expect_report(EMPTY_REPORT);
    fs::create_directories(logs);
    test::write_file(log, "");
    expect_report(EMPTY_REPORT);
}

TEST_F(ReportRun, CountsWholeLinesOnly) {
    // The blank line is skipped and the final unfinished record, with no newline, is not counted,
    // so the total is 3; each section lists values by count, highest first.
    test::write_file(log, rating("helpful", "batch", "print_current") +
                              rating("wrong", "batch", "fill_fields") + "\n" +
                              rating("helpful", "editor", "print_current") +
                              "{\"time\": \"2026-12-01 09:00:01\", \"kind\": \"wro");
    expect_report(
        "反馈总数： 3\n"
        "\nkind:\n  helpful  2\n  wrong  1\n"
        "\nsurface:\n  batch  2\n  editor  1\n"
        "\naction:\n  print_current  2\n  fill_fields  1\n");
}

TEST_F(ReportRun, EightMostFrequentSurfacesAndEmptyActions) {
    std::string text;
    // ten surfaces: s9 three times, s4 twice, the others once, in this order of first use
    for (int i = 0; i < 10; ++i) text += rating("helpful", "s" + std::to_string(i), "answer");
    text += rating("wrong", "s9", "answer") + rating("wrong", "s4", "") + rating("wrong", "s9", "");
    // ratings without action, with a null action, and with other values
    text += "{\"kind\": \"wrong\", \"surface\": \"s0\"}\n";
    text += "{\"kind\": \"wrong\", \"surface\": \"s1\", \"action\": null}\n";
    text += "{\"kind\": \"helpful\", \"surface\": 7, \"action\": false}\n";
    text += "{\"surface\": \"s2\", \"action\": [1, \"a\"]}\n";
    test::write_file(log, text);
    // kind: 10 helpful, then 3 wrong, 2 wrong and the number-surface line make helpful 11 and
    // wrong 5, with the kindless line as (空). Empty, missing, null and false actions all count
    // under (空), 5 in all, and the array prints as [1, 'a']. Only eight surfaces show: s9, the
    // four at 2, then s3, s5, s6, so s7, s8 and the numeric surface are dropped.
    expect_report(
        "反馈总数： 17\n"
        "\nkind:\n  helpful  11\n  wrong  5\n  (空)  1\n"
        "\nsurface:\n  s9  3\n  s0  2\n  s1  2\n  s2  2\n  s4  2\n  s3  1\n  s5  1\n  s6  1\n"
        "\naction:\n  answer  11\n  (空)  5\n  [1, 'a']  1\n");
}

TEST_F(ReportRun, LinesThatAreNotRecordsAreSkipped) {
    // a leading byte-order mark spoils only the first line; CR LF line ends are taken
    test::write_file(log, "\xEF\xBB\xBF" + rating("helpful", "a", "x") +
                              "[1, 2]\n\"text\"\nnull\n" + "not json\n" +
                              "{\"kind\": \"wrong\"}\r\n" + rating("wrong", "大殿", "牌位") +
                              "   \n");
    expect_report(
        "反馈总数： 2\n"
        "\nkind:\n  wrong  2\n"
        "\nsurface:\n  (空)  1\n  大殿  1\n"
        "\naction:\n  (空)  1\n  牌位  1\n");
}

TEST_F(ReportRun, UnreadableLogFailsBeforePrinting) {
    fs::create_directories(logs);
    // One line that is not valid UTF-8 fails the whole run with status 1 and nothing printed,
    // although the first line is fine.
    test::write_file(
        log, rating("helpful", "a", "x") + "{\"kind\": \"wrong\", \"surface\": \"\xff\"}\n");
    platform::ChildResult result = run();
    EXPECT_EQ(result.exit_code, 1);
    EXPECT_EQ(result.out, "");
    EXPECT_NE(result.err.find("feedback_report: "), std::string::npos);
    EXPECT_NE(result.err.find("UTF-8"), std::string::npos) << result.err;

    fs::remove(log);
    // A folder in place of the log makes it unreadable; the error must name the log's path.
    fs::create_directories(log);
    result = run();
    EXPECT_EQ(result.exit_code, 1);
    EXPECT_EQ(result.out, "");
    EXPECT_NE(result.err.find(log.string()), std::string::npos) << result.err;
}

TEST_F(ReportRun, ReadsWhatTheBridgeWrites) {
    const core::FakeClock clock;
    // The bridge's writes are read back: the report shows kind trimmed, the surface kept with its
    // spaces and cut from 45 to 40 characters, and a null action counted as (空).
    EXPECT_EQ(
        assistant::feedback::assistant_feedback(logs, clock, " helpful ", "  批量  ", nullptr),
        (Json{{"ok", true}}));
    EXPECT_EQ(assistant::feedback::assistant_feedback(logs, clock, "wrong", std::string(45, 'z'),
                                                      "set_theme"),
              (Json{{"ok", true}}));
    expect_report(
        "反馈总数： 2\n"
        "\nkind:\n  helpful  1\n  wrong  1\n"
        "\nsurface:\n    批量    1\n  " +
        std::string(40, 'z') +
        "  1\n"
        "\naction:\n  (空)  1\n  set_theme  1\n");
}

// Installed: <root>/app/feedback_report, <root>/data, the log in <root>/logs, no variables.
TEST(FeedbackReportInstalled, ReadsTheInstallRootsLogFolder) {
    // Mimics an installation: the program copied into app beside data, the log in the root's logs,
    // and both variables emptied so the program finds the root from its own location; the decoy
    // log under app/logs must not be counted.
    const test::TempDir root("feedback-installed");
    fs::create_directories(root / "app");
    fs::create_directories(root / "data");
    const fs::path program = root / "app" / "feedback_report";
    fs::copy_file(VORNEL_FEEDBACK_REPORT_PROGRAM, program);
    test::write_file(root / "logs" / "assistant_feedback.jsonl",
                     rating("helpful", "home", "answer"));
    // a log in the program folder's own logs is not the one the program writes
    test::write_file(root / "app" / "logs" / "assistant_feedback.jsonl",
                     rating("wrong", "elsewhere", "answer"));
    platform::ChildRequest request;
    request.argv = {program.string()};
    request.extra_env = {{"VORNEL_LOG_DIR", ""}, {"VORNEL_INSTALL_ROOT", ""}};
    request.timeout = std::chrono::seconds(60);
    const platform::ChildResult result = platform::system_child_runner().run(request);
    EXPECT_EQ(result.exit_code, 0) << result.err;
    EXPECT_EQ(
        result.out,
        "反馈总数： 1\n\nkind:\n  helpful  1\n\nsurface:\n  home  1\n\naction:\n  answer  1\n");
}

}  // namespace
}  // namespace vornel
