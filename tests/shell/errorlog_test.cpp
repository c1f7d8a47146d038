// The two error logs, byte for byte, and the hooks for errors nothing else catches.
#include "core/text.h"
#include "core/thread.h"
#include "shell/api.h"
#include "shell/error_log.h"
#include "shell_fixture.h"
#include "support/files.h"

#include <gtest/gtest.h>

#include <stdexcept>

namespace vornel::shell {
namespace {

using core::Json;
using testing::ShellContext;
using vornel::test::read_file_or_empty;

// The log functions take an exception_ptr, so each test error is wrapped here.
std::exception_ptr runtime_error(const char* message) {
    return std::make_exception_ptr(std::runtime_error(message));
}

TEST(ErrorLog, BlockLayoutByteForByte) {
    ShellContext s;
    const auto log = s.ctx.paths.error_log_path;
    // Taken from the fake clock before writing; it matches because the clock is not moved during
    // the test.
    const std::string stamp = core::local_stamp(s.clock);
    // A block starts with CR LF, a header with the stamp and the kind, the version, where the
    // error was caught, and type: message, with CR LF line ends.
    _write_error_log(log, runtime_error("disk full"), KIND_THREAD, "thread \"worker\"", s.clock);
    const std::string first = "\r\n===== " + stamp +
                              " 线程异常 =====\r\n"
                              "版本: 7.0.0\r\n"
                              "Caught in thread \"worker\" (the call stack is not recorded)\r\n"
                              "std::runtime_error: disk full\r\n";
    EXPECT_EQ(read_file_or_empty(log), first);

    // The default kind; two blocks are separated by an empty line.
    _write_error_log(log, runtime_error("line one\nline two"), KIND_UNCAUGHT, "the main thread",
                     s.clock);
    // The second block is appended after the first, and the message's own newline is written as CR
    // LF.
    EXPECT_EQ(read_file_or_empty(log),
              first + "\r\n===== " + stamp +
                  " 未捕获异常 =====\r\n"
                  "版本: 7.0.0\r\n"
                  "Caught in the main thread (the call stack is not recorded)\r\n"
                  "std::runtime_error: line one\r\nline two\r\n");
}

TEST(ErrorLog, ErrorsOfAnyKindAreDescribed) {
    struct DiskFull : std::runtime_error {
        DiskFull() : std::runtime_error("no space") {}
    };
    // The message comes from what(); the type name must contain the class's name.
    EXPECT_EQ(describe_error(std::make_exception_ptr(DiskFull())).message, "no space");
    EXPECT_NE(describe_error(std::make_exception_ptr(DiskFull())).type_name.find("DiskFull"),
              std::string::npos);
    // A thrown value that is not an exception still gets its type name, with an empty message.
    const auto number = describe_error(std::make_exception_ptr(42));
    EXPECT_EQ(number.type_name, "int");
    EXPECT_EQ(number.message, "");
    // The invalid byte becomes U+FFFD, encoded in UTF-8 as EF BF BD, so the message stays valid
    // text.
    EXPECT_EQ(describe_error(runtime_error("bad \xff byte")).message, "bad \xEF\xBF\xBD byte");
}

TEST(ErrorLog, AMissingLogFolderLeavesNoFileAndNoError) {
    ShellContext s;
    std::filesystem::remove_all(s.ctx.paths.log_dir);
    // With the log folder gone, writing neither recreates it nor throws.
    _write_error_log(s.ctx.paths.error_log_path, runtime_error("x"), KIND_THREAD, "t", s.clock);
    EXPECT_FALSE(std::filesystem::exists(s.ctx.paths.log_dir));
}

TEST(ErrorLog, AFailingThreadLeavesAThreadBlockAndTheProgramGoesOn) {
    ShellContext s;
    install_thread_hook(s.ctx.paths.error_log_path);
    core::start_thread(
        "worker", [] { throw std::logic_error("worker broke"); }, core::ThreadKind::foreground);
    // Waits until the worker has finished and its hook has run before the log is read.
    core::wait_for_foreground_work();
    // The hook is cleared so later tests' threads do not write into this test's log.
    core::set_thread_hook(nullptr);
    const std::string text = read_file_or_empty(s.ctx.paths.error_log_path);
    EXPECT_EQ(text.rfind("\r\n===== ", 0), 0u) << text;
    EXPECT_NE(text.find(" 线程异常 =====\r\n版本: 7.0.0\r\n"), std::string::npos) << text;
    EXPECT_NE(text.find("thread \"worker\""), std::string::npos) << text;
    EXPECT_TRUE(text.ends_with("\r\nstd::logic_error: worker broke\r\n")) << text;
    // A failing thread is logged only: no message box is shown.
    EXPECT_TRUE(s.host.message_boxes().empty());
}

TEST(PageErrorLog, OneLinePerScriptError) {
    ShellContext s;
    // Page errors go to vornel_error.log beside the program, apart from the error log.
    const auto log = s.ctx.paths.exe_dir / "vornel_error.log";
    const std::string stamp = core::local_stamp(s.clock);
    Api api(s.ctx);
    auto window = s.open_window(&api.bridge());
    std::string long_message;
    // 2500 characters alternating ASCII and CJK, to check that the cut counts characters and not
    // bytes.
    for (int i = 0; i < 2500; ++i) long_message += (i % 2 ? "字" : "a");

    // Non-string messages are written as text: the number as 12, null as None.
    const Json messages[] = {"ReferenceError: x is not defined", 12, Json(long_message),
                             "first\nsecond", nullptr};
    for (const auto& m : messages) {
        const auto reply = window->call_from_page("log_js_error", {m});
        ASSERT_TRUE(reply.ok);
        EXPECT_EQ(reply.value, Json(true));
    }
    // Each line is the stamp, [JS] and the message; the long one keeps its first 2000 characters
    // as core::slice counts them.
    EXPECT_EQ(read_file_or_empty(log), stamp + " [JS] ReferenceError: x is not defined\r\n" +
                                           stamp + " [JS] 12\r\n" + stamp + " [JS] " +
                                           core::slice(long_message, 0, 2000) + "\r\n" + stamp +
                                           " [JS] first\r\nsecond\r\n" + stamp + " [JS] None\r\n");
}

TEST(PageErrorLog, TrueWhenTheLineCannotBeWritten) {
    ShellContext s;
    const auto& paths = s.ctx.paths;
    // The page still gets true when the folder does not exist, and the folder is not created for
    // it.
    EXPECT_TRUE(log_js_error(paths.exe_dir / "missing", paths.log_dir, paths.error_log_path, "x",
                             s.clock));
    EXPECT_FALSE(std::filesystem::exists(paths.exe_dir / "missing"));
    // The lost line is named in the error log.
    const std::string error_log = read_file_or_empty(paths.error_log_path);
    EXPECT_NE(error_log.find(" 文件未写入 =====\r\n"), std::string::npos) << error_log;
    EXPECT_NE(error_log.find((paths.exe_dir / "missing" / "vornel_error.log").string()),
              std::string::npos);
}

// A program folder that cannot be written (made here as a path below a regular file, which
// stops root too): the print log and the page-error log go to the log folder, through the
// page's own calls; a line the log folder cannot take either is named in the error log.
TEST(KeptLogs, AReadOnlyProgramFolderSendsTheLogsToTheLogFolder) {
    ShellContext s;
    vornel::test::write_file(s.dir / "plain", "a regular file");
    // A folder under a regular file can be neither created nor written, whoever runs the test.
    s.ctx.paths.exe_dir = s.dir / "plain" / "app";
    const auto& logs = s.ctx.paths.log_dir;
    const std::string stamp = core::local_stamp(s.clock);
    Api api(s.ctx);
    auto window = s.open_window(&api.bridge());
    ASSERT_TRUE(window->call_from_page("log_js_error", {"TypeError: a"}).ok);
    api.call("_print_log", {"打印成功"});
    EXPECT_EQ(read_file_or_empty(logs / "vornel_page_errors.log"), stamp + " [JS] TypeError: a\r\n");
    // The print log ends its lines with LF alone, the page-error log with CR LF.
    EXPECT_EQ(read_file_or_empty(logs / "vornel_print.log"), stamp + " 打印成功\n");
    // A successful move to the log folder writes nothing to the error log.
    EXPECT_EQ(read_file_or_empty(s.ctx.paths.error_log_path), "");

    std::filesystem::remove(logs / "vornel_print.log");
    // A folder at the log file's path makes the append fail in the log folder as well.
    std::filesystem::create_directories(logs / "vornel_print.log");  // cannot be appended to
    api.call("_print_log", {"第二行"});
    const std::string error_log = read_file_or_empty(s.ctx.paths.error_log_path);
    EXPECT_NE(error_log.find(" 文件未写入 =====\r\n"), std::string::npos) << error_log;
    EXPECT_NE(error_log.find((logs / "vornel_print.log").string()), std::string::npos);
}

TEST(Excepthook, LogsAndShowsTheProductTitleBox) {
    ShellContext s;
    // An uncaught error is logged as an uncaught-exception block and then shown in a single error
    // box.
    _excepthook(s.ctx, runtime_error("bad start"));
    const std::string text = read_file_or_empty(s.ctx.paths.error_log_path);
    EXPECT_NE(text.find(" 未捕获异常 =====\r\n"), std::string::npos);
    EXPECT_TRUE(text.ends_with("std::runtime_error: bad start\r\n"));
    const auto boxes = s.host.message_boxes();
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_EQ(boxes[0].caption, "Vornel Suite");
    EXPECT_EQ(boxes[0].text,
              "程序出现错误：bad start\n\n日志已保存到：\n" + s.ctx.paths.error_log_path.string());
    EXPECT_EQ(boxes[0].icon, platform::MessageIcon::error);
}

TEST(GlobalExceptionHandler, ReportsOnTheConsoleAndInABoxButNotInTheLog) {
    ShellContext s;
    // The handler prints the caught-in line and type: message after a fixed prefix, then a blank
    // line, shows a box with the bare message, and leaves no log file.
    global_exception_handler(s.ctx, runtime_error("unable to open database file"));
    EXPECT_EQ(s.console.out.str(),
              "【致命崩溃拦截】: Caught in the main thread (the call stack is not recorded)\n"
              "std::runtime_error: unable to open database file\n\n");
    const auto boxes = s.host.message_boxes();
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_EQ(boxes[0].caption, "系统报错");
    EXPECT_EQ(boxes[0].text, "程序发生错误：\nunable to open database file");
    EXPECT_FALSE(std::filesystem::exists(s.ctx.paths.error_log_path));
}

TEST(GlobalExceptionHandler, PromptsOnTheConsoleWhenNoBoxCanBeShown) {
    ShellContext s;
    // With no box shown, the handler falls back to a console prompt and waits for Enter.
    s.host.set_message_box_shown(false);
    s.console.in.str("\nnot read\n");
    global_exception_handler(s.ctx, runtime_error("x"));
    EXPECT_TRUE(s.console.out.str().ends_with("\n程序崩溃，按回车退出..."));
    std::string rest;
    std::getline(s.console.in, rest);
    // One getline is left for the test: the handler read only the first, empty line.
    EXPECT_EQ(rest, "not read");  // exactly one line was waited for
}

}  // namespace
}  // namespace vornel::shell
