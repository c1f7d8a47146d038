/*
 * Turns a caught exception into a type name and a message, and appends either dated blocks to the
 * error log or single lines to the page-error log, with CR LF line ends. describe_error rethrows
 * the exception to read its real type, format_error_report builds the two-line report from it, and
 * _write_error_log wraps that report with a time stamp, a kind and the version. The writers
 * swallow their own failures. When a page line cannot be written, log_js_error names the file in
 * the error log. The two process hooks show a message box through the window host when there is
 * one and otherwise write to the console.
 */
#include "shell/error_log.h"

#include "core/fs.h"
#include "core/pyvalue.h"
#include "core/text.h"
#include "core/thread.h"
#include "platform/kept_files.h"
#include "platform/window_host.h"
#include "shell/context.h"

#include <cxxabi.h>

#include <cstdlib>
#include <memory>
#include <typeinfo>

namespace vornel::shell {

namespace {

// __cxa_demangle returns a buffer from malloc, which std::free releases here; on any nonzero
// status the mangled name is returned unchanged.
std::string demangle(const char* name) {
    int status = 0;
    std::unique_ptr<char, void (*)(void*)> text(
        abi::__cxa_demangle(name, nullptr, nullptr, &status), std::free);
    return status == 0 && text ? std::string(text.get()) : std::string(name);
}

// Both logs are written as text files with CR LF line ends (the format their readers know).
std::string crlf(std::string_view text) {
    return core::replace(text, "\n", "\r\n");
}

}  // namespace

// Rethrowing is how the exception's dynamic type is reached: a std::exception gives its what()
// text, while any other thrown value gets only a type name and an empty message.
ErrorDescription describe_error(std::exception_ptr error) {
    ErrorDescription d;
    try {
        std::rethrow_exception(error);
    } catch (const std::exception& e) {
        d.type_name = demangle(typeid(e).name());
        d.message = e.what();
    } catch (...) {
        // Inside catch (...) the type comes from the ABI's current-exception query; a null type is
        // reported as "unknown".
        const std::type_info* type = abi::__cxa_current_exception_type();
        d.type_name = type ? demangle(type->name()) : "unknown";
    }
    // what() may hold any bytes, so the message goes through decode_lossy before it reaches either
    // log.
    d.message = core::decode_lossy(d.message);
    return d;
}

std::string format_error_report(std::exception_ptr error, const std::string& where) {
    const ErrorDescription d = describe_error(error);
    return "Caught in " + where + " (the call stack is not recorded)\n" + d.type_name + ": " +
           d.message + "\n";
}

void _write_error_log(const std::filesystem::path& error_log_path, std::exception_ptr error,
                      const std::string& prefix, const std::string& where,
                      const core::Clock& clock) {
    try {
        // The leading "\n" becomes the CR LF that opens each block once crlf runs.
        std::string block = "\n===== " + core::local_stamp(clock) + " " + prefix + " =====\n";
        block += std::string("版本: ") + APP_VERSION + "\n";
        block += format_error_report(error, where);
        // Converting after the block is built also turns any "\n" inside the message into CR LF.
        core::append_file(error_log_path, crlf(block));
    } catch (...) {
        // Logging must never stop its caller.
    }
}

void log_lost_write(const std::filesystem::path& error_log_path, const std::filesystem::path& file,
                    std::exception_ptr error, const core::Clock& clock) {
    // The where text names the file, e.g. "Caught in writing /x/a.log".
    _write_error_log(error_log_path, error, KIND_FILE_NOT_WRITTEN, "writing " + file.string(),
                     clock);
}

std::filesystem::path page_error_log_path(const std::filesystem::path& exe_dir,
                                          const std::filesystem::path& log_dir) {
    return platform::kept_file_place(exe_dir / "vornel_error.log",
                                     log_dir / "vornel_page_errors.log");
}

bool log_js_error(const std::filesystem::path& exe_dir, const std::filesystem::path& log_dir,
                  const std::filesystem::path& error_log_path, const core::Json& message,
                  const core::Clock& clock) {
    const std::filesystem::path path = page_error_log_path(exe_dir, log_dir);
    try {
        // A JSON string is logged as is; any other value is logged in its core::to_str text form.
        const std::string text =
            message.is_string() ? message.get<std::string>() : core::to_str(message);
        const std::string line = core::local_stamp(clock) + " [JS] " +
                                 core::slice(core::decode_lossy(text), 0, JS_ERROR_MAX_CHARS) +
                                 "\n";
        // Only the log-folder fallback gets its folder created; the program folder is where the
        // executable already lies.
        if (path.parent_path() == log_dir) std::filesystem::create_directories(log_dir);
        core::append_file(path, crlf(line));
    } catch (...) {
        // The page is told true whether or not the line was written.
        log_lost_write(error_log_path, path, std::current_exception(), clock);
    }
    return true;
}

void _excepthook(AppContext& ctx, std::exception_ptr error) {
    // The block is written before the box, so it exists even when the box cannot be shown.
    _write_error_log(ctx.paths.error_log_path, error, KIND_UNCAUGHT, "the main thread",
                     ctx.clock_ref());
    try {
        const std::string text = "程序出现错误：" + describe_error(error).message +
                                 "\n\n日志已保存到：\n" + ctx.paths.error_log_path.string();
        if (ctx.window_host)
            ctx.window_host->message_box(DEFAULT_TITLE, text, platform::MessageIcon::error);
        else
            ctx.console_ref().err_text(std::string(DEFAULT_TITLE) + ": " + text + "\n");
    } catch (...) {
        // A box that cannot be shown is ignored.
    }
}

void global_exception_handler(AppContext& ctx, std::exception_ptr error) {
    Console& console = ctx.console_ref();
    const std::string report = format_error_report(error, "the main thread");
    console.out_line("【致命崩溃拦截】: " + report);
    bool shown = false;
    try {
        const std::string text = "程序发生错误：\n" + describe_error(error).message;
        if (ctx.window_host) {
            shown = ctx.window_host->message_box("系统报错", text, platform::MessageIcon::error);
        } else {
            console.err_text("系统报错: " + text + "\n");
        }
    } catch (...) {
        shown = false;
    }
    // With no window host, shown stays false, so a console run also gets the prompt.
    if (!shown) {
        // A user at a console acknowledges with Enter; without one, input ends at once.
        console.out_text("程序崩溃，按回车退出...");
        console.read_line();
    }
}

void install_thread_hook(const std::filesystem::path& error_log_path) {
    // The path is captured by value, so the hook does not depend on the caller's object; the clock
    // is the default system clock.
    core::set_thread_hook(
        [error_log_path](const std::string& thread_name, std::exception_ptr error) {
            _write_error_log(error_log_path, error, KIND_THREAD, "thread \"" + thread_name + "\"");
        });
}

}  // namespace vornel::shell
