// Exit statuses of the real program's failure paths, run as a child process without a
// display (so every message box goes to standard error instead of waiting for a click).
#include "core/fs.h"
#include "platform/process_env.h"
#include "program_runner.h"
#include "support/files.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <vector>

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

// A starter that hands over no standard streams (or only some): the missing ones become
// the null device before the program opens anything, so no file of its own can take their
// descriptors and receive console lines. Checked in a forked child, whose descriptors the
// test may close.
TEST(ProgramEntry, MissingStandardStreamsBecomeTheNullDevice) {
    struct stat null_device {};
    ASSERT_EQ(::stat("/dev/null", &null_device), 0);
    const std::vector<std::vector<int>> closed_sets = {{0, 1, 2}, {1}, {0, 2}};
    for (const auto& closed : closed_sets) {
        const pid_t pid = ::fork();
        ASSERT_GE(pid, 0);
        if (pid == 0) {
            const int kept = ::open("/dev/zero", O_RDONLY);  // an open stream stays as it is
            for (int fd = 0; fd <= 2; ++fd)
                if (std::find(closed.begin(), closed.end(), fd) == closed.end()) ::dup2(kept, fd);
            for (int fd : closed) ::close(fd);
            ::close(kept);
            platform::bind_missing_standard_streams();
            struct stat zero {};
            ::stat("/dev/zero", &zero);
            for (int fd = 0; fd <= 2; ++fd) {
                struct stat st {};
                if (::fstat(fd, &st) != 0) ::_exit(10 + fd);
                const bool was_closed = std::find(closed.begin(), closed.end(), fd) != closed.end();
                const dev_t expected = was_closed ? null_device.st_rdev : zero.st_rdev;
                if (!S_ISCHR(st.st_mode) || st.st_rdev != expected) ::_exit(20 + fd);
            }
            if (::open("/dev/null", O_RDONLY) <= 2) ::_exit(30);  // the next file gets fd 3 or up
            ::_exit(0);
        }
        int raw = 0;
        ASSERT_EQ(::waitpid(pid, &raw, 0), pid);
        ASSERT_TRUE(WIFEXITED(raw));
        EXPECT_EQ(WEXITSTATUS(raw), 0) << "closed: " << closed.size() << " first " << closed[0];
    }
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
