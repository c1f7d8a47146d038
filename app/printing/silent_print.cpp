// Silent printing of one rendered tablet image: decode, check the printer, make the device
// context with the chosen paper, place the image at its physical size and offsets, spool it
// and wait for the job.
#include "printing/printing.h"

#include "core/pyvalue.h"
#include "printing/failure.h"
#include "printing/geometry.h"
#include "printing/image.h"

#include <fmt/format.h>

#include <cmath>
#include <limits>

namespace vornel::printing {

namespace {

// The install command shown when printing support is missing.
constexpr const char* MISSING_LIBRARIES =
    "缺少库，请运行：sudo apt-get install libcups2 zlib1g libjpeg62-turbo libpng16-16 libwebp7";
constexpr const char* PRINTER_OFFLINE = "打印机当前离线，请检查电源和 USB/网络连接";
constexpr const char* CANNOT_CONNECT = "无法连接打印机：";
constexpr const char* SIZE_FAILED = "打印尺寸计算失败（驱动 DPI 异常）";
constexpr std::uint32_t OFFLINE_STATUS = platform::PRINTER_STATUS_OFFLINE;
constexpr std::uint32_t WORK_OFFLINE_ATTRIBUTE = platform::PRINTER_ATTRIBUTE_WORK_OFFLINE;
// Paper ids are 16-bit numbers; a larger one cannot be given to the device.
constexpr std::int64_t LARGEST_PAPER_ID = 0xFFFF;

// The printer in use (the asked one or the default) and the handle that checks it.
struct OpenedPrinter {
    std::string name;
    std::unique_ptr<platform::PrinterHandle> handle;
};

// Opens the requested printer; when that fails for any reason, the default printer (when
// there is one and it is another printer) takes its place.
OpenedPrinter open_printer_or_default(platform::Spooler& spooler, const Json& requested,
                                      const LogFunc& log) {
    std::exception_ptr first_failure;
    try {
        if (!requested.is_string())
            throw platform::SpoolerError("OpenPrinter: the printer name is not text");
        const auto& name = requested.get_ref<const std::string&>();
        return {name, spooler.open_printer(name)};
    } catch (const platform::SpoolerError&) {
        first_failure = std::current_exception();
    }
    std::string default_name;
    try {
        default_name = spooler.default_printer();
    } catch (const platform::SpoolerError&) {
        default_name.clear();
    }
    const bool is_other =
        !requested.is_string() || requested.get_ref<const std::string&>() != default_name;
    if (default_name.empty() || !is_other) std::rethrow_exception(first_failure);
    log(fmt::format("打印机名无效，改用系统默认打印机: {} -> {}", core::repr(requested),
                    core::repr(default_name)));
    return {default_name, spooler.open_printer(default_name)};
}

// A size argument as float() reads it; finite only.
double size_mm(const Json& value, const char* name) {
    const auto number = core::to_float(value);
    if (!number || !std::isfinite(*number)) {
        throw Failure("ValueError", fmt::format("打印尺寸无效：{}={}", name, core::repr(value)));
    }
    return *number;
}

// An offset multiplies a float: numbers only (booleans count as 0 and 1), finite only.
double offset_px(const Json& value, const char* name) {
    if (value.is_boolean()) return value.get<bool>() ? 1.0 : 0.0;
    if (!core::is_number(value) || !std::isfinite(value.get<double>())) {
        throw Failure("TypeError", fmt::format("打印偏移无效：{}={}", name, core::repr(value)));
    }
    return value.get<double>();
}

// The paper when it can be applied, else the printer's own default settings.
std::unique_ptr<platform::DeviceContext> device_context(platform::Spooler& spooler,
                                                        const std::string& printer,
                                                        const Json& paper_id) {
    const auto paper = core::to_int(paper_id);
    if (paper && *paper > 0 && *paper <= LARGEST_PAPER_ID) {
        try {
            return spooler.create_dc(printer, static_cast<int>(*paper));
        } catch (const platform::SpoolerError&) {
            // The paper cannot be applied: the print goes on with the default paper.
        }
    }
    return spooler.create_dc(printer, std::nullopt);
}

}  // namespace

PrintResult silent_print_image(const PrintServices& services, const PrintRequest& request,
                               const LogFunc& log_func, const WaitFunc& wait_func,
                               const Json& timeout) {
    const LogFunc log = log_func ? log_func : [](const std::string&) {};
    const WaitFunc wait =
        wait_func
            ? wait_func
            : WaitFunc([&services](const std::string& printer, std::int64_t job_id, const Json& t) {
                  return wait_print_job(services, printer, job_id, t);
              });
    if (!services.print_available) return PrintResult::error(MISSING_LIBRARIES);

    try {
        log(fmt::format("打印开始 printer={} paper_id={} w={} h={} offset=({},{})",
                        core::repr(request.printer_name), core::repr(request.paper_id),
                        core::to_str(request.w_mm), core::to_str(request.h_mm),
                        core::to_str(request.offset_x), core::to_str(request.offset_y)));
        const std::shared_ptr<const platform::OpaqueImage> image =
            decode_image(data_uri_payload(request.base64_image));

        // The printer in use and its offline test; the handle is closed before the device
        // context is made.
        std::string printer;
        try {
            OpenedPrinter opened =
                open_printer_or_default(services.spooler, request.printer_name, log);
            printer = opened.name;
            const platform::PrinterInfo info = opened.handle->info();
            opened.handle.reset();
            if ((info.status & OFFLINE_STATUS) || (info.attributes & WORK_OFFLINE_ATTRIBUTE)) {
                log(fmt::format("打印机离线: {} status={} attrs={}", printer, info.status,
                                info.attributes));
                return PrintResult::error(PRINTER_OFFLINE);
            }
        } catch (const platform::SpoolerError& e) {
            log("连接打印机失败: " + failure_repr(e));
            return PrintResult::error(CANNOT_CONNECT + std::string(e.what()));
        }

        auto dc = device_context(services.spooler, printer, request.paper_id);
        const double w_mm = size_mm(request.w_mm, "w_mm");
        const double h_mm = size_mm(request.h_mm, "h_mm");
        PrintTarget target;
        try {
            target = print_target(dc->caps(), w_mm, h_mm);
        } catch (const std::domain_error& e) {
            throw Failure("OverflowError", e.what());
        }
        log(fmt::format("DC printable={}x{} dpi={}x{} target={}x{}", target.printable_w,
                        target.printable_h, target.dpi_x, target.dpi_y, target.target_w,
                        target.target_h));
        if (target.target_w <= 0 || target.target_h <= 0)
            throw Failure("RuntimeError", SIZE_FAILED);

        Placement placement;
        try {
            placement = place(target, offset_px(request.offset_x, "offset_x"),
                              offset_px(request.offset_y, "offset_y"));
        } catch (const std::domain_error& e) {
            throw Failure("OverflowError", e.what());
        }

        // A failure between StartDoc and EndDoc leaves with the device context, which cancels
        // the job it started.
        const std::int64_t job_id = dc->start_doc(DOCUMENT_NAME);
        log("StartDoc=" + std::to_string(job_id));
        dc->start_page();
        dc->draw_image(image, placement.dest);
        dc->end_page();
        dc->end_doc();
        dc.reset();

        const WaitResult waited = wait(printer, job_id > 0 ? job_id : 0, timeout);
        if (!waited.ok) {
            log("打印队列等待失败: " + waited.message);
            return PrintResult::error(waited.message);
        }
        log("打印完成（队列已确认）");
        return PrintResult::success();
    } catch (...) {
        const Failure failure = Failure::from_current();
        log("打印失败: " + failure.repr());
        return PrintResult::error(failure.text());
    }
}

Json PrintResult::to_json() const {
    Json out = Json::object();
    out["status"] = ok ? "success" : "error";
    if (!ok) out["msg"] = msg;
    return out;
}

Json WaitResult::to_json() const {
    return Json::array({ok, message});
}

}  // namespace vornel::printing
