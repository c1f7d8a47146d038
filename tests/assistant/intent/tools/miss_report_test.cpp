// The miss report over the miss log: totals, the three groups, and the lines it skips.
#include "assistant/intent/intent_log.h"
#include "assistant/intent/miss_report.h"
#include "support/files.h"
#include "support/temp_dir.h"

#include <gtest/gtest.h>

#include <exception>
#include <sstream>
#include <vector>

namespace vornel {
namespace {

namespace report = assistant::intent_miss_report;
using assistant::intent_log::miss_log_path;

// One report run's exit status with everything it wrote to its output and error streams, so a test
// can check all three.
struct ReportRun {
    int status;
    std::string out;
    std::string err;
};

// Uses the one-folder form of report::run and gathers its streams in memory, so tests compare the
// exact text printed.
ReportRun run_report(const std::filesystem::path& folder) {
    std::ostringstream out, err;
    const int status = report::run(folder, out, err);
    return {status, out.str(), err.str()};
}

// Builds one miss-log record in which only page, top and ambiguous vary, the three fields the
// report groups by; the rest is fixed, with an empty surface and second and a null score.
std::string line(const std::string& page, const std::string& top, bool ambiguous) {
    return "{\"time\": \"2026-01-01 00:00:00\", \"hash\": \"h\", \"length\": 1, \"page\": \"" +
           page + "\", \"surface\": \"\", \"top\": \"" + top +
           "\", \"second\": \"\", \"score\": null, \"ambiguous\": " +
           (ambiguous ? "true" : "false") + ", \"source\": \"chat\"}";
}

// A program folder that cannot be written (a path below a regular file, which stops root
// too): the chat turn's miss line goes to the log folder, the report reads it from there,
// and a line that the log folder cannot take either reaches the caller's error log.
TEST(IntentMissReport, AReadOnlyProgramFolderKeepsTheLogInTheLogFolder) {
    const test::TempDir dir("miss-report");
    test::write_file(dir / "plain", "a regular file");
    const std::filesystem::path program = dir / "plain" / "app";
    const std::filesystem::path logs = dir / "logs";
    std::vector<std::filesystem::path> lost;
    // Gathers the log path of each line that could not be written; the exception itself is not
    // looked at.
    const auto record_lost = [&](const std::filesystem::path& log, std::exception_ptr) {
        lost.push_back(log);
    };
    // The hit is absent, so only the text and the query's page go into the line.
    assistant::intent_log::log_miss_in(program, logs, record_lost, "打印机不动了",
                                       core::Json{{"page", "打印"}}, std::nullopt);
    // With the program folder unusable, the two-folder form of miss_log_path resolves to the file
    // in the log folder.
    EXPECT_EQ(miss_log_path(program, logs), logs / "intent_misses.jsonl");
    EXPECT_TRUE(lost.empty());
    std::ostringstream out, err;
    // The report is given the same two folders, so it reads from the same fallback file the line
    // went to.
    EXPECT_EQ(report::run(program, logs, out, err), 0) << err.str();
    EXPECT_TRUE(out.str().starts_with("总计： 1\n")) << out.str();

    // Neither folder can be written: the line is reported lost.
    const std::filesystem::path no_logs = dir / "plain" / "logs";
    // The fallback folder also sits under the regular file, so both writes fail and exactly one
    // path reaches the callback: the log-folder path, not the program-folder one.
    assistant::intent_log::log_miss_in(program, no_logs, record_lost, "x", nullptr, std::nullopt);
    ASSERT_EQ(lost.size(), 1u);
    EXPECT_EQ(lost[0], no_logs / "intent_misses.jsonl");
}

// A missing log is not an error: status 0 and one line naming the path it looked for.
TEST(IntentMissReport, MissingLogSaysSoWithThePath) {
    const test::TempDir dir("miss-report");
    const ReportRun run = run_report(dir.path());
    EXPECT_EQ(run.status, 0);
    EXPECT_EQ(run.out, "暂无未命中记录： " + miss_log_path(dir.path()).string() + "\n");
}

// An empty file still prints the total and all three headings, with nothing listed under them.
TEST(IntentMissReport, EmptyLogPrintsZeroAndTheHeadings) {
    const test::TempDir dir("miss-report");
    test::write_file(miss_log_path(dir.path()), "");
    const ReportRun run = run_report(dir.path());
    EXPECT_EQ(run.status, 0);
    EXPECT_EQ(run.out, "总计： 0\n\npage Top:\n\ntop Top:\n\nambiguous Top:\n");
}

// Of the ten lines, six count: the not-JSON line, the blank line, the list and the non-UTF-8 line
// are skipped, while {"page": 5} counts because it is a record.
TEST(IntentMissReport, GroupsCountsAndSkippedLines) {
    const test::TempDir dir("miss-report");
    std::string log;
    log += line("打印", "打印失败", true) + "\n";
    log += "not json\n";
    log += "\n";
    log += "[1, 2]\n";                            // JSON, but not a record
    log += "{\"page\": \"\xff\xfe\"}\n";          // not UTF-8
    log += line("", "打印失败", false) + "\r\n";  // CR LF accepted
    log += line("历史记录", "", false) + "\n";
    log += "{\"page\": 5}\n";  // a record without top or ambiguous
    log += line("打印", "打印机脱机", false) + "\n";
    log += line("打印", "打印失败", false);  // no final line break
    test::write_file(miss_log_path(dir.path()), log);
    const ReportRun run = run_report(dir.path());
    EXPECT_EQ(run.status, 0);
    EXPECT_EQ(run.out,
              "总计： 6\n"
              "\npage Top:\n  打印  3\n  (空)  1\n  历史记录  1\n  5  1\n"
              "\ntop Top:\n  打印失败  3\n  (空)  1\n  None  1\n  打印机脱机  1\n"
              "\nambiguous Top:\n  False  4\n  True  1\n  None  1\n");
}

// Eleven lines over ten pages: p9 leads with 2, then ties go in first-seen order p0 to p6, and p7
// and p8 fall past the eight-value cut.
TEST(IntentMissReport, AtMostEightValuesTiesInFirstOrder) {
    const test::TempDir dir("miss-report");
    std::string log;
    for (int i = 0; i < 10; ++i) log += line("p" + std::to_string(i), "t", false) + "\n";
    log += line("p9", "t", false) + "\n";
    test::write_file(miss_log_path(dir.path()), log);
    const ReportRun run = run_report(dir.path());
    EXPECT_NE(run.out.find("\npage Top:\n  p9  2\n  p0  1\n  p1  1\n  p2  1\n  p3  1\n  p4  1\n"
                           "  p5  1\n  p6  1\n\ntop Top:"),
              std::string::npos)
        << run.out;
}

TEST(IntentMissReport, ReadsWhatTheLogWrites) {
    const test::TempDir dir("miss-report");
    // The page comes from the query and top and ambiguous from the hit's title and ambiguous
    // members, which is why the report shows 模板制作 and True.
    assistant::intent_log::log_miss_in(dir.path(), "a", core::Json{{"page", "模板管理"}},
                                       core::Json{{"title", "模板制作"}, {"ambiguous", true}});
    const ReportRun run = run_report(dir.path());
    EXPECT_NE(run.out.find("总计： 1\n\npage Top:\n  模板管理  1\n\ntop Top:\n  模板制作  1\n"
                           "\nambiguous Top:\n  True  1\n"),
              std::string::npos)
        << run.out;
}

// A folder where the log file should be makes the report fail with status 1, print nothing on the
// output and name the problem on the error stream.
TEST(IntentMissReport, FolderAtTheLogPathIsAnError) {
    const test::TempDir dir("miss-report");
    std::filesystem::create_directories(miss_log_path(dir.path()));
    const ReportRun run = run_report(dir.path());
    EXPECT_EQ(run.status, 1);
    EXPECT_TRUE(run.out.empty());
    EXPECT_NE(run.err.find("folder"), std::string::npos);
}

}  // namespace
}  // namespace vornel
