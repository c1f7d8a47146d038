// The on-site diagnosis: a plain-text report of the installation's state gathered on the
// spot (version, system, data folder, free space, printers, the latest failed print, the
// printer and phone settings, the template, the end of the error log) and advice that
// depends on whether the request speaks of printing. It changes nothing and asks no cloud.
//
// The printer check can hang on an unreachable network printer, so it runs on a background
// thread of its own and is waited for at most services.printer_wait; one such probe runs at
// a time, and a diagnosis during it waits for its report. The box it reports into is owned by
// every side: a late report lands in a box nobody reads any more and goes with the worker.
#include "assistant/commands/call.h"
#include "core/pyvalue.h"
#include "core/text.h"
#include "core/thread.h"
#include "platform/system_info.h"
#include "store/database.h"
#include "store/settings.h"

#include <algorithm>
#include <condition_variable>
#include <cstdio>
#include <exception>
#include <fstream>
#include <memory>
#include <mutex>
#include <optional>
#include <stdexcept>
#include <vector>

namespace vornel::assistant::commands {

namespace {

using core::Json;

// A request about printing gets the printing advice.
constexpr Words<5> PRINT_PROBLEM_WORDS{"打印"sv, "偏"sv, "重影"sv, "模糊"sv, "打印机"sv};
constexpr std::size_t MAX_PRINTERS = 6, MAX_PRINTER_PROBLEMS = 3;
constexpr std::ptrdiff_t PRINT_ADVICE_LOG = 900, OTHER_ADVICE_LOG = 1200;
constexpr std::string_view FAILED_STATUS = "打印出错";
constexpr std::string_view NOT_SET = "未设置";
constexpr std::string_view NO_DEFAULT_PRINTER_LINE = "默认打印机：未设置";
constexpr Words<3> MOBILE_ON_TEXTS{"1"sv, "true"sv, "True"sv};
constexpr double GIB = 1073741824.0;

// What the worker hands over: one report, or nothing yet.
struct PrinterBox {
    std::mutex mutex;
    std::condition_variable filled;
    std::optional<Json> report;
};

// The worker's body: the check's report, or a record with neither default nor printers
// when it fails.
void _read_printers(const std::function<Json()>& check, PrinterBox& box) {
    Json report;
    try {
        if (!check) throw std::runtime_error("printer check not available");
        report = check();
    } catch (const std::exception&) {
        report = Json::object();
    }
    {
        std::lock_guard lock(box.mutex);
        box.report = std::move(report);
    }
    box.filled.notify_all();
}

// At most this many printer probes run at once. A check hung on an unreachable print server
// would otherwise leave one more thread behind on every diagnosis; a diagnosis that comes
// while the probe runs waits for that probe's report instead, within its own wait.
constexpr int MAX_PRINTER_PROBES = 1;
static_assert(MAX_PRINTER_PROBES == 1, "the running probe is kept as one box");

// The box of the probe that has not ended yet, process-wide.
struct PrinterProbe {
    std::mutex mutex;
    std::shared_ptr<PrinterBox> running;
};

PrinterProbe& printer_probe() {
    static PrinterProbe* const probe = new PrinterProbe;  // outlives detached workers
    return *probe;
}

// The running probe's box, or the box of a probe started now.
std::shared_ptr<PrinterBox> join_or_start_probe(const CommandServices& services) {
    PrinterProbe& probe = printer_probe();
    std::lock_guard lock(probe.mutex);
    if (probe.running) {
        // A probe that has reported is over, though its thread may not have ended yet: its
        // report is not reused, a diagnosis reads the printers as they are now.
        std::lock_guard box_lock(probe.running->mutex);
        if (!probe.running->report) return probe.running;
    }
    auto printer_box = std::make_shared<PrinterBox>();
    probe.running = printer_box;
    try {
        core::start_thread("printer_thread", [printer_box, check = services.check_printers] {
            struct Ended {
                std::shared_ptr<PrinterBox> box;
                ~Ended() {
                    PrinterProbe& ended_probe = printer_probe();
                    std::lock_guard lock(ended_probe.mutex);
                    if (ended_probe.running == box) ended_probe.running.reset();
                }
            } ended{printer_box};
            _read_printers(check, *printer_box);
        });
    } catch (...) {
        probe.running.reset();
        throw;
    }
    return printer_box;
}

// The report if the probe gave one within the wait, else an empty record.
Json wait_for_printers(const CommandServices& services) {
    const std::shared_ptr<PrinterBox> printer_box = join_or_start_probe(services);
    std::unique_lock lock(printer_box->mutex);
    printer_box->filled.wait_for(lock, services.printer_wait,
                                 [&] { return printer_box->report.has_value(); });
    return printer_box->report ? *printer_box->report : Json::object();
}

void add_printer_lines(const CommandServices& services, std::vector<std::string>& lines) {
    const Json report = wait_for_printers(services);
    const std::string default_printer = core::text_or_empty(core::member(report, "default"));
    lines.push_back("默认打印机：" +
                    (default_printer.empty() ? std::string(NOT_SET) : default_printer));
    const Json& printers = core::member(report, "printers");
    if (!printers.is_array() || printers.empty()) {
        lines.emplace_back("可用打印机：未检测到");
        return;
    }
    std::vector<std::string> names, problems;
    const std::size_t count = std::min(printers.size(), MAX_PRINTERS);
    for (std::size_t i = 0; i < count; ++i) {
        const Json& entry = printers[i];
        if (!entry.is_object()) {
            names.push_back(core::to_str(entry));
            continue;
        }
        std::string name = core::text_or_empty(core::member(entry, "name"));
        const Json& error = core::member(entry, "error");
        if (core::truthy(error)) problems.push_back(name + "：" + core::text_or_empty(error));
        names.push_back(std::move(name));
    }
    names.erase(std::remove(names.begin(), names.end(), std::string()), names.end());
    lines.push_back("可用打印机：" + core::join(names, "、"));
    if (!problems.empty()) {
        problems.resize(std::min(problems.size(), MAX_PRINTER_PROBLEMS));
        lines.push_back("打印机异常：" + core::join(problems, "；"));
    }
}

void add_failure_line(const CommandServices& services, std::vector<std::string>& lines) {
    if (services.db == nullptr) throw std::runtime_error("数据库尚未打开");
    std::size_t failed = 0;
    Json newest;  // records come newest first
    services.db->for_each_record([&](Json&& record) {
        const Json& status = core::member(record, "status");
        if (!status.is_string() || status.get_ref<const std::string&>() != FAILED_STATUS) return;
        if (failed++ == 0) newest = std::move(record);
    });
    if (failed == 0) {
        lines.emplace_back("最近失败记录：无");
        return;
    }
    const std::string time = core::text_or_empty(core::member(newest, "create_time"));
    std::string tag = core::text_or_empty(core::member(newest, "tag"));
    if (tag.empty()) tag = "无标签";
    lines.push_back("最近失败记录：" + std::to_string(failed) + " 条，最后一条 " + time + "（" +
                    tag + "）");
}

void add_settings_lines(const CommandServices& services, std::vector<std::string>& lines) {
    if (services.settings == nullptr) throw std::runtime_error("settings not available");
    const Json settings = services.settings->read_all();
    const std::string printer = core::text_or_empty(core::member(settings, "talvore_printer"));
    lines.push_back("当前打印机设置：" + (printer.empty() ? std::string(NOT_SET) : printer));
    const std::string mobile =
        core::text_or_empty(core::member(settings, "talvore_mobile_enabled"));
    const bool on =
        std::find(MOBILE_ON_TEXTS.begin(), MOBILE_ON_TEXTS.end(), mobile) != MOBILE_ON_TEXTS.end();
    lines.push_back(std::string("手机扫码：") + (on ? "开启" : "关闭"));
}

bool is_continuation(char byte) {
    return (static_cast<unsigned char>(byte) & 0xC0) == 0x80;
}

}  // namespace

namespace detail {

std::string log_tail(const std::filesystem::path& path) {
    std::error_code ec;
    if (path.empty() || !std::filesystem::is_regular_file(path, ec)) return {};
    std::ifstream in(path, std::ios::binary);
    if (!in) throw std::runtime_error("cannot open the error log");
    in.seekg(0, std::ios::end);
    const std::streamoff size = in.tellg();
    if (size < 0) throw std::runtime_error("cannot read the error log");
    // Four bytes a character, and more while bad bytes leave too few characters. A byte that
    // is not a continuation byte starts a character in the whole file's decoding too, so
    // decoding from there gives the file's own characters; the ones cut before it lie
    // further back than the tail reaches.
    std::streamoff want = static_cast<std::streamoff>(LOG_TAIL_CHARACTERS) * 4 + 16;
    while (true) {
        const std::streamoff start = std::max<std::streamoff>(0, size - want);
        std::string bytes(static_cast<std::size_t>(size - start), '\0');
        in.seekg(start);
        if (!in.read(bytes.data(), static_cast<std::streamsize>(bytes.size()))) {
            throw std::runtime_error("cannot read the error log");
        }
        std::size_t from = 0;
        if (start > 0) {
            while (from < bytes.size() && is_continuation(bytes[from])) ++from;
        }
        std::string text = core::decode_dropping_invalid(std::string_view(bytes).substr(from));
        if (start == 0 || core::length(text) >= LOG_TAIL_CHARACTERS) {
            return core::slice(text, -static_cast<std::ptrdiff_t>(LOG_TAIL_CHARACTERS));
        }
        want *= 2;
    }
}

}  // namespace detail

Json _assistant_diagnose(const CommandServices& services, const Json& text, const Json& context) {
    const std::string request = core::text_or_empty(text);
    const platform::SystemInfo& system =
        services.system_info != nullptr ? *services.system_info : platform::system_info();
    std::vector<std::string> lines;

    lines.push_back("AI助手现场诊断（" +
                    core::format_local(services.clock.get().now(), "%Y-%m-%d %H:%M") + "）");
    lines.push_back("程序版本：" + services.program.app_version);
    try {
        const platform::SystemRelease release = system.release();
        lines.push_back("系统：" + release.name + "（内核 " + release.kernel + "）");
    } catch (const std::exception&) {
    }
    lines.push_back("数据目录：" + services.program.data_dir.string());
    lines.push_back(std::string("数据目录可写：") +
                    (system.can_write(services.program.data_dir) ? "是" : "否"));
    try {
        const double free_gib =
            static_cast<double>(system.available_bytes(services.program.exe_dir)) / GIB;
        char number[64];
        std::snprintf(number, sizeof number, "%.1f", free_gib);
        lines.push_back(std::string("磁盘剩余：") + number + " GB");
    } catch (const std::exception&) {
    }
    try {
        add_printer_lines(services, lines);
    } catch (const std::exception& e) {
        lines.push_back(std::string("打印机检查失败：") + e.what());
    }
    try {
        add_failure_line(services, lines);
    } catch (const std::exception&) {
    }
    try {
        add_settings_lines(services, lines);
    } catch (const std::exception&) {
    }
    if (context.is_object()) {
        const Json& template_name = core::member(context, "template");
        if (core::truthy(template_name))
            lines.push_back("当前模板：" + core::to_str(template_name));
    }
    std::string tail;
    try {
        tail = detail::log_tail(services.program.error_log_path);
    } catch (const std::exception&) {
        tail.clear();
    }
    lines.emplace_back();

    const bool print_issue =
        std::any_of(PRINT_PROBLEM_WORDS.begin(), PRINT_PROBLEM_WORDS.end(),
                    [&](std::string_view word) { return core::contains(request, word); });
    if (print_issue) {
        const bool no_default = core::contains(core::join(lines, "\n"), NO_DEFAULT_PRINTER_LINE);
        lines.emplace_back("可能原因与建议：");
        lines.emplace_back(no_default ? "1. 系统没有默认打印机，请到“系统设置”选择打印机。"
                                      : "1. 先检查打印机是否在线、纸张是否放好、驱动是否正常。");
        lines.emplace_back("2. 在预览图里确认模板位置和纸张大小；偏位时用“整体位置微调”。");
        lines.emplace_back("3. 如果预览正常但打不出来，优先检查打印机队列和驱动。");
        if (!tail.empty()) {
            lines.emplace_back("4. 最近错误日志末尾：");
            lines.push_back(core::slice(tail, -PRINT_ADVICE_LOG));
        }
    } else {
        lines.emplace_back("如果问题与启动或崩溃有关，建议先查看下方日志末尾。");
        if (!tail.empty()) {
            lines.emplace_back("最近错误日志：");
            lines.push_back(core::slice(tail, -OTHER_ADVICE_LOG));
        } else {
            lines.emplace_back("未发现错误日志。");
        }
    }

    Json reply = Json::object();
    reply["ok"] = true;
    reply["action"] = "diagnose";
    reply["message"] = core::join(lines, "\n");
    return reply;
}

Json CommandResolver::_assistant_diagnose(const Json& text, const Json& context) const {
    return commands::_assistant_diagnose(services_, text, context);
}

}  // namespace vornel::assistant::commands
