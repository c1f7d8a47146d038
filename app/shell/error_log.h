// The error logs and the hooks for errors that nothing else catches.
//
// The error log (ERROR_LOG_PATH, "vornel_error.log" in the log folder) takes one block per
// error: a thread ended by an error ("线程异常"), an error that escaped the main thread while
// the first process-wide hook was in force ("未捕获异常"), and a window start that failed
// ("启动失败") and a kept file that could not be written ("文件未写入"). The page-error log
// ("vornel_error.log" in the program folder, or "vornel_page_errors.log" in the log folder
// when the program folder cannot be written) takes one line per script error the page
// reports. Both are UTF-8 with CR LF line breaks, appended to and
// never rotated; the on-site diagnosis reads the end of the error log, so the block layout
// is fixed:
//
//   CRLF "===== <time> <kind> =====" CRLF "版本: <version>" CRLF <report>
//
// where the report is one line saying where the error was caught (a C++ exception carries no
// call stack of its own) and a last line "<type name>: <message>", each ending in CR LF.
#pragma once

#include "core/clock.h"
#include "core/json.h"

#include <exception>
#include <filesystem>
#include <string>

namespace vornel::shell {

struct AppContext;

inline constexpr const char* KIND_UNCAUGHT = "未捕获异常";
inline constexpr const char* KIND_THREAD = "线程异常";
inline constexpr const char* KIND_STARTUP_FAILED = "启动失败";
inline constexpr const char* KIND_FILE_NOT_WRITTEN = "文件未写入";
inline constexpr std::size_t JS_ERROR_MAX_CHARS = 2000;

// The error's type name (demangled) and its message.
struct ErrorDescription {
    std::string type_name;
    std::string message;
};
ErrorDescription describe_error(std::exception_ptr error);

// The exception report: the "caught in" line and the "<type>: <message>" line, each ending
// in "\n" (the log writer turns line breaks into CR LF).
std::string format_error_report(std::exception_ptr error, const std::string& where);

// Appends one block to the error log. Never fails: a missing folder, no permission or an
// error that cannot be described leaves no block, and the caller goes on.
void _write_error_log(const std::filesystem::path& error_log_path, std::exception_ptr error,
                      const std::string& prefix = KIND_UNCAUGHT,
                      const std::string& where = "the main thread",
                      const core::Clock& clock = core::system_clock());

// A "文件未写入" block: a file the system keeps (a log line, a backup) could not be written;
// the block names the file and the error. Never fails.
void log_lost_write(const std::filesystem::path& error_log_path, const std::filesystem::path& file,
                    std::exception_ptr error, const core::Clock& clock = core::system_clock());

// The page-error log: vornel_error.log in exe_dir, or vornel_page_errors.log in log_dir when
// exe_dir cannot be written (the log folder's vornel_error.log is the error log itself).
std::filesystem::path page_error_log_path(const std::filesystem::path& exe_dir,
                                          const std::filesystem::path& log_dir);

// Appends "<time> [JS] <first 2000 characters of the message>" to the page-error log (a
// message that is not text is written in its text form). A line that cannot be written is
// named in the error log at error_log_path; returns true.
bool log_js_error(const std::filesystem::path& exe_dir, const std::filesystem::path& log_dir,
                  const std::filesystem::path& error_log_path, const core::Json& message,
                  const core::Clock& clock = core::system_clock());

// The first process-wide hook: a "未捕获异常" block, then a message box captioned with the
// product title naming the error and the log's path.
void _excepthook(AppContext& ctx, std::exception_ptr error);

// The process-wide hook for the rest of the run. Prints "【致命崩溃拦截】: " and the report
// on standard output and shows "系统报错" / "程序发生错误：\n<message>"; only when the box
// cannot be shown it prompts on standard output and waits for one line of input. Writes
// nothing to the error log.
//
// A console interrupt (SIGINT, the user's Ctrl+C) never reaches it: SIGINT keeps its default
// action, which ends the process with the system's report and no dialog or log, the outcome
// the hook would give an interrupt.
void global_exception_handler(AppContext& ctx, std::exception_ptr error);

// Routes errors that end any thread started through core::start_thread (timers included) to
// a "线程异常" block in error_log_path. Nothing is shown; other threads go on.
void install_thread_hook(const std::filesystem::path& error_log_path);

}  // namespace vornel::shell
