// Exit statuses of the real program's failure paths, run as a child process without a
// display (so every message box goes to standard error instead of waiting for a click).
#include "core/fs.h"
#include "program_runner.h"
#include "support/files.h"

#include <gtest/gtest.h>

namespace vornel::shell {
namespace {

using testing::ChildProgram;
using testing::InstalledTree;
using vornel::test::read_file_or_empty;

TEST(ProgramExit, NoDisplayTakesTheFailurePathWithStatusZero) {
    InstalledTree tree;
    ChildProgram child(tree, {{"VORNEL_READY_FILE", (tree.root / "ready.txt").string()}});
    ASSERT_TRUE(child.started());
    const auto result = child.wait(60);
    ASSERT_TRUE(result) << "the program did not end";
    EXPECT_TRUE(result->exited);
    EXPECT_EQ(result->status, 0) << result->err;
    // The failure path gave the launcher its ready signal.
    EXPECT_EQ(read_file_or_empty(tree.root / "ready.txt"), "ready");

    const std::string log = read_file_or_empty(tree.logs / "vornel_error.log");
    EXPECT_EQ(log.rfind("\r\n===== ", 0), 0u) << log;
    EXPECT_NE(log.find(" 启动失败 =====\r\n版本: 7.0.0\r\n"), std::string::npos) << log;
    EXPECT_NE(log.find("WindowStartError: "), std::string::npos) << log;
    // The failure message, written to standard error for want of a display.
    EXPECT_NE(result->err.find("Vornel Suite\n启动失败："), std::string::npos) << result->err;
    EXPECT_NE(result->err.find("\n\n如果系统缺少 WebKitGTK 运行库，请安装：\n"
                               "sudo apt-get install libwebkit2gtk-4.1-0\n\n日志已保存到：\n" +
                               (tree.logs / "vornel_error.log").string()),
              std::string::npos)
        << result->err;
}

TEST(ProgramExit, ADatabaseThatCannotBeOpenedEndsWithStatusOne) {
    InstalledTree tree;
    // A folder in the database file's place: every open attempt fails (six of them, 0.5 s
    // apart, before the start gives up).
    std::filesystem::create_directory(tree.data / "vornel_data.db");
    ChildProgram child(tree, {{"DISPLAY", ":999999"}});
    ASSERT_TRUE(child.started());
    const auto result = child.wait(60);
    ASSERT_TRUE(result) << "the program did not end";
    EXPECT_TRUE(result->exited);
    EXPECT_EQ(result->status, 1) << result->err;
    EXPECT_NE(result->err.find("系统报错\n程序发生错误：\nunable to open database file"),
              std::string::npos)
        << result->err;
    EXPECT_NE(result->out.find("【致命崩溃拦截】: "), std::string::npos) << result->out;
    // No box could be shown, so the console prompt ran and read the end of input at once.
    EXPECT_NE(result->out.find("程序崩溃，按回车退出..."), std::string::npos) << result->out;
    EXPECT_FALSE(std::filesystem::exists(tree.logs / "vornel_error.log"));
}

TEST(ProgramExit, AFileWhereTheDataFolderBelongsEndsWithStatusOneSilently) {
    InstalledTree tree;
    std::filesystem::remove(tree.data);
    core::atomic_write_file(tree.root / "VornelLauncher", "");
    core::atomic_write_file(tree.data, "not a folder");
    ChildProgram child(tree, {});
    ASSERT_TRUE(child.started());
    const auto result = child.wait(60);
    ASSERT_TRUE(result);
    EXPECT_TRUE(result->exited);
    EXPECT_EQ(result->status, 1);
    EXPECT_EQ(result->out, "");
    EXPECT_FALSE(std::filesystem::exists(tree.logs / "vornel_error.log"));
}

}  // namespace
}  // namespace vornel::shell
