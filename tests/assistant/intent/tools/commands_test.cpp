// The intent developer commands as processes: each is copied with fixture files into a
// temporary program folder (they find their files beside their own executable) and run
// there; its output and exit status are checked.
#include "core/json.h"
#include "platform/child_process.h"
#include "support/files.h"
#include "support/temp_dir.h"

#include <gtest/gtest.h>

namespace vornel {
namespace {

namespace fs = std::filesystem;

// Copies a command's executable into a fresh temporary folder together with an empty assistant
// subfolder. The commands find their files beside their own executable, so each test controls
// every input file and log the child sees, and this lasts as long as the object does.
class ProgramFolder {
  public:
    explicit ProgramFolder(const char* program) : dir_("intent-command") {
        exe_ = dir_ / fs::path(program).filename();
        fs::copy_file(program, exe_);
        // Made up front so that tests can write case files into assistant before the first run.
        fs::create_directories(dir_ / "assistant");
    }
    // Copies the built model file in. Only the commands that classify (the blind evaluation and
    // the regression suite) call this; the miss report and the builder run without it.
    void with_model() {
        fs::copy_file(fs::path(VORNEL_PROGRAM_DIR) / "assistant" / "local_intent_model.json",
                      dir_ / "assistant" / "local_intent_model.json");
    }
    fs::path operator/(const fs::path& name) const { return dir_ / name; }
    const fs::path& path() const { return dir_.path(); }

    // argv[0] is the copied executable's path, so the child resolves its files inside the
    // temporary folder. Extra arguments follow it, and a 120-second limit stops a hung child.
    platform::ChildResult run(std::vector<std::string> args = {}) const {
        platform::ChildRequest request;
        request.argv = {exe_.string()};
        request.argv.insert(request.argv.end(), args.begin(), args.end());
        request.timeout = std::chrono::seconds(120);
        return platform::system_child_runner().run(request);
    }

  private:
    test::TempDir dir_;
    fs::path exe_;
};

TEST(IntentCommands, MissReport) {
    ProgramFolder folder(VORNEL_MISS_REPORT_PROGRAM);
    // With no log file the command exits 0 and names the expected log path.
    auto result = folder.run();
    EXPECT_EQ(result.exit_code, 0);
    EXPECT_EQ(result.out,
              "暂无未命中记录： " + (folder / "logs" / "intent_misses.jsonl").string() + "\n");
    // The log holds one whole record and a cut-off last line. Only the whole line is counted
    // (total 1); the empty top shows as (空) and false shows as False.
    test::write_file(folder / "logs" / "intent_misses.jsonl",
                     "{\"page\": \"打印\", \"top\": \"\", \"ambiguous\": false}\ncut li");
    result = folder.run();
    EXPECT_EQ(result.exit_code, 0);
    EXPECT_EQ(result.out,
              "总计： 1\n\npage Top:\n  打印  1\n\ntop Top:\n  (空)  1\n\nambiguous Top:\n"
              "  False  1\n");
}

TEST(IntentCommands, RegressionBuilder) {
    ProgramFolder folder(VORNEL_BUILD_REGRESSION_PROGRAM);
    const fs::path file = folder / "assistant" / "intent_regression_cases.json";
    test::write_file(file, R"([{"text": "我的手写问题", "label": "打印失败"}])");
    // Unknown arguments are ignored. The output line reports the case count and the file path.
    auto result = folder.run({"--ignored", "extra"});
    ASSERT_EQ(result.exit_code, 0) << result.err;
    const core::Json cases = core::loads(test::read_file_or_empty(file));
    EXPECT_EQ(result.out, "cases " + std::to_string(cases.size()) + " to " + file.string() + "\n");
    // The hand-written record comes first, its single label turned into a labels list and marked
    // generated false. More than 100 further records follow, ending with a fixed sentence.
    EXPECT_EQ(cases[0],
              core::Json::parse(
                  R"({"text": "我的手写问题", "labels": ["打印失败"], "generated": false})"));
    EXPECT_EQ(cases.back()["text"], "明天会下雨吗");
    EXPECT_GT(cases.size(), 100u);

    test::write_file(file, "\xEF\xBB\xBF[]");
    // A rejected case file gives a nonzero exit, output only on the error stream, and the file
    // bytes left unchanged.
    result = folder.run();
    EXPECT_NE(result.exit_code, 0);
    EXPECT_TRUE(result.out.empty());
    EXPECT_FALSE(result.err.empty());
    EXPECT_EQ(test::read_file_or_empty(file), "\xEF\xBB\xBF[]");
}

TEST(IntentCommands, BlindEvaluation) {
    ProgramFolder folder(VORNEL_EVAL_BLIND_PROGRAM);
    folder.with_model();
    const fs::path file = folder / "assistant" / "intent_blind_cases.json";
    // Hand-rule sentences: their hits do not depend on the model's numbers.
    test::write_file(file, R"([{"text": "打印机脱机了", "label": "打印机脱机"},
                              {"text": "怎么卸载", "label": "打印失败"}])");
    // The extra argument is ignored. Of the two rule-hit sentences one matches its label, so both
    // rates are 1/2. The miss shows the rule's title with an empty second and score 1.0.
    auto result = folder.run({"extra"});
    ASSERT_EQ(result.exit_code, 0) << result.err;
    EXPECT_EQ(result.out,
              "BLIND_METRICS top1=0.500 top2=0.500 n=2\n"
              "MISS ('怎么卸载', '打印失败', '卸载软件', '', 1.0)\n");

    // Each malformed file, and afterwards a missing file, ends in a nonzero exit with nothing on
    // standard output.
    for (const char* bad : {"[{\"text\": \"a\"}]", "{}", "\xEF\xBB\xBF[]"}) {
        test::write_file(file, bad);
        result = folder.run();
        EXPECT_NE(result.exit_code, 0) << bad;
        EXPECT_TRUE(result.out.empty()) << bad;
    }
    fs::remove(file);
    result = folder.run();
    EXPECT_NE(result.exit_code, 0);
    EXPECT_TRUE(result.out.empty());
}

TEST(IntentCommands, RegressionSuite) {
    ProgramFolder folder(VORNEL_REGRESSION_SUITE_PROGRAM);
    folder.with_model();
    test::write_file(folder / "assistant" / "intent_regression_cases.json",
                     R"([{"text": "打印机脱机了", "labels": ["打印机脱机"]},
                         {"text": "怎么卸载", "labels": ["打印失败"]},
                         {"text": "天气怎么样", "expect_none": true}])");
    // Only one of the two labelled cases is right, so the accuracy test fails. Its metrics line
    // must still be printed, followed later by the text 0.85 and the failure line.
    auto result = folder.run({"--gtest_filter=*test_intent_accuracy"});
    EXPECT_NE(result.exit_code, 0);
    EXPECT_TRUE(result.out.starts_with("本地意图回归集：防止重新训练后明显退化。\n")) << result.out;
    // The metrics line comes before the first missed bound.
    const auto metrics =
        result.out.find("\nINTENT_METRICS top1=0.50 top2=0.50 ambiguous=0.00 negative=");
    ASSERT_NE(metrics, std::string::npos) << result.out;
    EXPECT_NE(result.out.find(" n=3\n", metrics), std::string::npos);
    EXPECT_NE(result.out.find("0.85", metrics), std::string::npos);
    EXPECT_NE(result.out.find("[  FAILED  ] IntentRegressionTest.test_intent_accuracy"),
              std::string::npos);

    // Without a case file only the accuracy check ends in error.
    fs::remove(folder / "assistant" / "intent_regression_cases.json");
    // With the case file removed the full run fails without printing metrics, yet the entity
    // extraction test passes, and run alone it exits 0.
    result = folder.run();
    EXPECT_NE(result.exit_code, 0);
    EXPECT_EQ(result.out.find("INTENT_METRICS"), std::string::npos);
    EXPECT_NE(result.out.find("[       OK ] IntentRegressionTest.test_entity_extraction"),
              std::string::npos)
        << result.out;
    result = folder.run({"--gtest_filter=IntentRegressionTest.test_entity_extraction"});
    EXPECT_EQ(result.exit_code, 0) << result.out;
}

}  // namespace
}  // namespace vornel
