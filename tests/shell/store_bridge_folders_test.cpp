// The CSV export and open_path as the page calls them, and the xdg-open opener itself.
#include "store_bridge_fixture.h"

#include "core/fs.h"
#include "platform/opener.h"
#include "shell/store_folders.h"
#include "store/csv_export.h"

#include <chrono>
#include <optional>

#include <fcntl.h>
#include <poll.h>
#include <sys/stat.h>
#include <unistd.h>

namespace vornel::shell::test {
namespace {

// Fixture that adds the Downloads and Desktop folders under home and an outside folder to
// StoreBridgeTest. The constructor creates only Downloads and outside, so Desktop exists only in
// tests that make it.
class StoreBridgeFolders : public StoreBridgeTest {
  protected:
    fs::path downloads = home / "Downloads";
    fs::path desktop = home / "Desktop";
    // Lies under dir but under none of the roots open_path accepts. It serves as the refused
    // target and as one end of the symlinks.
    fs::path outside = dir / "outside";

    StoreBridgeFolders() {
        fs::create_directories(downloads);
        fs::create_directories(outside);
    }
    // The answer open_path gives when it refuses: status "error" plus the message, and no path
    // key.
    static Json refused(const char* message) {
        return Json{{"status", "error"}, {"message", message}};
    }
};

TEST_F(StoreBridgeFolders, ExportGoesToDownloadsAndItsFolderOpens) {
    // The first argument names the export and the second is the CSV text, written as given.
    const Json saved = call("save_batch_csv", {"清明/名单", "姓名\r\n张三\r\n"});
    ASSERT_EQ(saved["status"], "success");
    const fs::path file = saved["path"].get<std::string>();
    // The "/" in the name becomes "_" and ".csv" is appended, so the file lands directly in
    // Downloads rather than in a subfolder.
    EXPECT_EQ(file, downloads / "清明_名单.csv");
    // The UTF-8 byte-order mark is prefixed, and the CRLF line ends are kept unchanged.
    EXPECT_EQ(core::read_file(file), "\xEF\xBB\xBF姓名\r\n张三\r\n");

    // Given a file, open_path answers with the folder that holds it, spelled as passed. The opener
    // itself receives the canonical form.
    EXPECT_EQ(call("open_path", {file.string()}),
              (Json{{"status", "success"}, {"path", downloads.string()}}));
    ASSERT_EQ(opener.opened().size(), 1u);
    EXPECT_EQ(opener.opened()[0], fs::canonical(downloads));
}

TEST_F(StoreBridgeFolders, ExportWithoutAHomeFolderIsAnErrorRecord) {
    // With HOME unset no Downloads folder can be derived, so the export answers with an error
    // record instead of throwing.
    process.unset_env("HOME");
    const Json saved = call("save_batch_csv", {"a", "b"});
    EXPECT_EQ(saved["status"], "error");
    EXPECT_EQ(saved["message"], MSG_NO_HOME_FOLDER);
}

TEST_F(StoreBridgeFolders, OpensOnlyExistingFoldersUnderTheFourRoots) {
    fs::create_directories(desktop / "sub");
    fs::create_directories(home / "downloads");  // another folder: names compare with case
    fs::create_directories(dir / "data2");
    // link-out leads from inside Downloads to outside, and link-in leads from outside into the log
    // folder.
    fs::create_symlink(outside, downloads / "link-out");
    fs::create_symlink(ctx.paths.log_dir, outside / "link-in");
    struct Case {
        std::string path;
        Json answer;
    };
    // The four roots are Downloads, Desktop, the data folder and the log folder. Surrounding
    // spaces and double quotes are stripped first. A symlink is judged by where it resolves, so
    // link-in is accepted and link-out refused, yet a success repeats the path as given. A missing
    // folder counts as missing even outside the roots, so existence is checked before the roots.
    // The sub/../.. path fails because sub does not exist, so ".." is not collapsed as text. The
    // explicit length 15 keeps the NUL and the text after it in the string.
    const std::vector<Case> cases = {
        {downloads.string(), {{"status", "success"}, {"path", downloads.string()}}},
        {"  \"" + (desktop / "sub").string() + "\"  ",
         {{"status", "success"}, {"path", (desktop / "sub").string()}}},
        {ctx.paths.data_dir.string(),
         {{"status", "success"}, {"path", ctx.paths.data_dir.string()}}},
        {ctx.paths.log_dir.string(), {{"status", "success"}, {"path", ctx.paths.log_dir.string()}}},
        {(outside / "link-in").string(),
         {{"status", "success"}, {"path", (outside / "link-in").string()}}},
        {outside.string(), refused(MSG_FOLDER_NOT_ALLOWED)},
        {(home / "downloads").string(), refused(MSG_FOLDER_NOT_ALLOWED)},
        {(dir / "data2").string(), refused(MSG_FOLDER_NOT_ALLOWED)},
        {(downloads / "link-out").string(), refused(MSG_FOLDER_NOT_ALLOWED)},
        {(downloads / "sub" / ".." / ".." / ".." / "outside").string(),
         refused(MSG_NO_SUCH_FOLDER)},
        {(downloads / ".." / ".." / "outside").string(), refused(MSG_FOLDER_NOT_ALLOWED)},
        {(downloads / "missing").string(), refused(MSG_NO_SUCH_FOLDER)},
        {(outside / "missing").string(), refused(MSG_NO_SUCH_FOLDER)},
        {"   ", refused(MSG_EMPTY_PATH)},
        {"\"\"", refused(MSG_EMPTY_PATH)},
        {downloads.string() + std::string("\0/../../outside", 15), refused(MSG_NO_SUCH_FOLDER)},
    };
    // Each path is a separate call, and a failure prints the path involved.
    for (const Case& c : cases) EXPECT_EQ(call("open_path", {c.path}), c.answer) << c.path;
    // Five paths succeed, and only those reach the opener; no refusal calls it.
    EXPECT_EQ(opener.opened().size(), 5u);
    // The last success is outside/link-in, and the opener receives its canonical target, the log
    // folder.
    EXPECT_EQ(opener.opened().back(), fs::canonical(ctx.paths.log_dir))
        << "the resolved folder is opened";
}

// Without HOME the Downloads and Desktop roots drop out, while the data and log folders still
// open.
TEST_F(StoreBridgeFolders, WithoutHomeOnlyTheDataAndLogFoldersOpen) {
    process.unset_env("HOME");
    EXPECT_EQ(call("open_path", {downloads.string()}), refused(MSG_FOLDER_NOT_ALLOWED));
    EXPECT_EQ(call("open_path", {ctx.paths.data_dir.string()})["status"], "success");
}

TEST_F(StoreBridgeFolders, OpenerFailureIsAnErrorRecordWithItsReason) {
    // The fake opener's failure text becomes the message of the error record unchanged.
    opener.fail_with("no file manager");
    EXPECT_EQ(call("open_path", {downloads.string()}), refused("no file manager"));
}

// A stand-in xdg-open on a private search path writes its arguments into a FIFO, and
// whether a descriptor the program left inheritable reached it.
TEST(XdgOpener, StartsXdgOpenWithTheFolderAsItsOneArgumentAndNoOtherDescriptor) {
    vornel::test::TempDir bin{"xdg"};
    const fs::path fifo = bin / "args";
    // The script writes into this FIFO, which tells the test what the child saw.
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    // This descriptor is opened without O_CLOEXEC, so it passes to any child unless the opener
    // closes it.
    const int inheritable = ::open("/dev/null", O_RDONLY);
    ASSERT_GE(inheritable, 0);
    // Inside the script $$ is the script's own pid, so this path exists only if that descriptor
    // number is open in the child.
    const std::string probe = "/proc/$$/fd/" + std::to_string(inheritable);
    // The script prints three lines: its argument count, its first argument, and whether the probe
    // descriptor was open. owner_all makes the script executable.
    core::atomic_write_file(bin / platform::XDG_OPEN,
                            "#!/bin/sh\nif [ -e " + probe +
                                " ]; then fd=inherited; else fd=closed; fi\n"
                                "printf '%s\\n' \"$#\" \"$1\" \"$fd\" > '" +
                                fifo.string() + "'\n",
                            core::AtomicWriteOptions{false, false, fs::perms::owner_all});
    // The read end is opened non-blocking before the opener runs, so this open does not wait for a
    // writer.
    const int fd = ::open(fifo.c_str(), O_RDONLY | O_NONBLOCK);
    ASSERT_GE(fd, 0);

    // Spaces, a semicolon, quotes and a backtick would be split or run if the folder passed
    // through a shell. Here they must arrive as one literal argument.
    const std::string folder = "/tmp/a folder; rm -rf \"$HOME\" `x`";
    // The search path is bin alone, so the opener finds this script.
    platform::make_xdg_opener(bin.path().string())->open_folder(folder);

    std::string received;
    // poll gives up after 10 s. A read of 0 before any data means the script has not opened the
    // FIFO yet, so the loop sleeps 1 ms and retries. A read of 0 after data means the writer
    // closed, so the record is whole.
    for (;;) {
        pollfd p{fd, POLLIN, 0};
        ASSERT_GT(::poll(&p, 1, 10000), 0) << "xdg-open was not started";
        char buf[512];
        const ssize_t n = ::read(fd, buf, sizeof buf);
        if (n > 0) received.append(buf, static_cast<std::size_t>(n));
        if (n == 0 && !received.empty()) break;
        if (n == 0) ::usleep(1000);  // the writer has not opened its end yet
    }
    ::close(fd);
    ::close(inheritable);
    // The script must report exactly one argument, the folder byte for byte, and the extra
    // descriptor closed.
    EXPECT_EQ(received, "1\n" + folder + "\nclosed\n");
}

// A stand-in xdg-open on a private search path running `body`.
fs::path put_xdg_open(const vornel::test::TempDir& bin, const std::string& body) {
    // Writes the body after a shebang line as an owner-executable file, under the name the opener
    // searches for, and returns its path.
    const fs::path program = bin / platform::XDG_OPEN;
    core::atomic_write_file(program, "#!/bin/sh\n" + body + "\n",
                            core::AtomicWriteOptions{false, false, fs::perms::owner_all});
    return program;
}

// Exit 0 is success. Statuses 2, 3 and 4 get a message with an explanation, other statuses only
// the number, and death by a signal names the signal. A script still running when the wait bound
// ends also counts as success.
TEST(XdgOpener, ItsExitStatusIsTheAnswer) {
    using std::chrono::milliseconds;
    struct Case {
        const char* body;
        std::optional<std::string> failure;  // nothing: the open succeeded
        milliseconds wait;                   // the opener's bound on the wait
    };
    // A bound long enough for a loaded machine where the stand-in ends by itself.
    const milliseconds ample{20000};
    const Case cases[] = {
        {"exit 0", std::nullopt, ample},
        {"exit 4", "无法打开文件夹：xdg-open 退出状态 4（打开操作失败）", ample},
        {"exit 3", "无法打开文件夹：xdg-open 退出状态 3（缺少打开文件夹所需的程序）", ample},
        {"exit 2", "无法打开文件夹：xdg-open 退出状态 2（文件夹不存在）", ample},
        {"exit 9", "无法打开文件夹：xdg-open 退出状态 9", ample},
        {"kill -TERM $$", "无法打开文件夹：xdg-open 被信号 15 终止", ample},
        // A file manager that stays in the foreground: handed over once the wait ends.
        {"sleep 5; exit 4", std::nullopt, milliseconds(300)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.body);
        vornel::test::TempDir bin{"xdg-status"};
        put_xdg_open(bin, c.body);
        // Each case gets a fresh folder and an opener bounded by that case's wait.
        const auto opener = platform::make_xdg_opener(bin.path().string(), c.wait);
        const auto started = std::chrono::steady_clock::now();
        std::optional<std::string> failure;
        try {
            opener->open_folder("/tmp");
        } catch (const platform::OpenerError& e) {
            failure = e.what();
        }
        EXPECT_EQ(failure, c.failure);
        // Only the 300 ms case is timed. The call must return well before the script's 5 s sleep
        // ends, which shows the bound ends the wait.
        if (c.wait < ample) {
            EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::seconds(4));
        }
    }
}

TEST_F(StoreBridgeFolders, AnXdgOpenThatFailsIsAnErrorOfOpenPath) {
    vornel::test::TempDir bin{"xdg-bridge"};
    // The stderr line does not appear in the expected answer; only exit status 3 shapes the
    // message.
    put_xdg_open(bin, "echo 'xdg-open: no method available' >&2; exit 3");
    const auto xdg = platform::make_xdg_opener(bin.path().string(), std::chrono::seconds(20));
    // ctx keeps a raw pointer to xdg, so it is set back to the fixture's fake below, before xdg is
    // destroyed.
    ctx.folder_opener = xdg.get();
    EXPECT_EQ(call("open_path", {downloads.string()}),
              refused("无法打开文件夹：xdg-open 退出状态 3（缺少打开文件夹所需的程序）"));
    ctx.folder_opener = &opener;
}

TEST(XdgOpener, MissingProgramIsAnError) {
    vornel::test::TempDir empty{"xdg-empty"};
    // Finding the program and opening are one expression, so either step may throw OpenerError
    // when the search folder is empty.
    EXPECT_THROW(platform::make_xdg_opener(empty.path().string())->open_folder("/tmp"),
                 platform::OpenerError);
}

TEST(FindOnPath, TakesTheFirstExecutableFile) {
    vornel::test::TempDir a{"path-a"};
    vornel::test::TempDir b{"path-b"};
    // b/tool gets owner_all while a/tool keeps the default options. The search skips a/tool even
    // though a comes first in the list.
    core::atomic_write_file(a / "tool", "not executable");
    core::atomic_write_file(b / "tool", "#!/bin/sh\n",
                            core::AtomicWriteOptions{false, false, fs::perms::owner_all});
    // A directory named tool does not match, even when it is the only candidate.
    fs::create_directories(a / "dir-tool" / "tool");
    EXPECT_EQ(platform::find_on_path("tool", a.path().string() + ":" + b.path().string()),
              b / "tool");
    EXPECT_EQ(platform::find_on_path("tool", (a / "dir-tool").string()), std::nullopt);
    // An empty search path finds nothing.
    EXPECT_EQ(platform::find_on_path("tool", ""), std::nullopt);
}

}  // namespace
}  // namespace vornel::shell::test
