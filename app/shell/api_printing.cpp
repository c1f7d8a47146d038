// The bridge methods of printing: silent printing and its log, the job watcher, printers,
// papers, fonts and image selection, over the spooler and font source of the context.
//
// The context's spooler and font source are the start-up's shared objects (or a test's),
// read on every call. Without a spooler printing reports itself unavailable, as when its
// support could not be loaded, and the job watcher cannot open a queue; no spooler is made
// in its place, so no context reaches the real print server by accident. Without a font
// source the font list holds only the built-in names.
#include "core/clock.h"
#include "core/pyvalue.h"
#include "platform/fonts.h"
#include "platform/spooler.h"
#include "platform/window_host.h"
#include "printing/printing.h"
#include "shell/api.h"
#include "shell/error_log.h"

#include <stdexcept>

namespace vornel::shell {

namespace {

using core::Json;
using platform::opt;
using platform::req;

// Stands in for a missing spooler. Printing counts as unavailable then, so only the job
// watcher still asks it for something: every call fails with this text.
class NoSpooler final : public platform::Spooler {
  public:
    std::vector<platform::PrinterEntry> enum_printers() override { fail("EnumPrinters"); }
    std::string default_printer() override { fail("GetDefaultPrinter"); }
    std::unique_ptr<platform::PrinterHandle> open_printer(const std::string&) override {
        fail("OpenPrinter");
    }
    std::vector<std::string> paper_names(const std::string&, const std::string&) override {
        fail("DeviceCapabilities");
    }
    std::vector<std::uint16_t> paper_ids(const std::string&, const std::string&) override {
        fail("DeviceCapabilities");
    }
    std::unique_ptr<platform::DeviceContext> create_dc(const std::string&,
                                                       std::optional<int>) override {
        fail("CreateDC");
    }

  private:
    [[noreturn]] static void fail(const char* call) {
        throw platform::SpoolerError(std::string(call) + ": no print spooler is available");
    }
};

// Stands in for a missing font source: both lists are empty.
class NoFonts final : public platform::FontSource {
  public:
    void read(platform::FontScope, const std::function<void(const std::string&)>&) override {}
};

class PrintingMethods {
  public:
    explicit PrintingMethods(Api& api) : api_(api) {}

    // PRINT_AVAILABLE and the spooler are read from the context on every call.
    printing::PrintServices services() const {
        AppContext& context = api_.context();
        Console& console = context.console_ref();
        platform::Spooler* spooler = context.spooler;
        return {spooler ? *spooler : no_spooler_, context.clock_ref(),
                context.print_available && spooler != nullptr,
                [&console](const std::string& line) { console.out_line(line); }};
    }

    // The print log never stops a print; a line it cannot take is named in the error log.
    void print_log(const Json& msg) const {
        const AppPaths& paths = api_.context().paths;
        try {
            printing::append_print_log(paths.exe_dir, paths.log_dir, core::to_str(msg),
                                       api_.context().clock_ref());
        } catch (...) {
            log_lost_write(paths.error_log_path, printing::print_log_path(paths.exe_dir, paths.log_dir),
                           std::current_exception(), api_.context().clock_ref());
        }
    }

    printing::WaitResult wait_print_job(const Json& printer, const Json& job_id,
                                        const Json& timeout) const {
        if (!printer.is_string())
            return {false, "无法打开打印队列：OpenPrinter: the printer name is not text"};
        const auto id = core::to_int(job_id);
        if (!id)
            throw platform::BridgeError("TypeError",
                                        "job_id must be an integer, not " + core::repr(job_id));
        return printing::wait_print_job(services(), printer.get<std::string>(), *id, timeout,
                                        [this](const std::string& line) { print_log(line); });
    }

    Json silent_print_image(const std::vector<Json>& a) const {
        const printing::PrintRequest request{a[0], a[1], a[2], a[3], a[4], a[5], a[6]};
        auto log = [this](const std::string& line) { print_log(line); };
        auto wait = [this](const std::string& printer, std::int64_t job_id, const Json& timeout) {
            return wait_print_job(Json(printer), Json(job_id), timeout);
        };
        return printing::silent_print_image(services(), request, log, wait, a[7]).to_json();
    }

    // Without printing support no spooler call is made: no pairs, as for any failure.
    Json paper_pairs(const Json& printer, const Json& port) const {
        Json out = Json::array();
        const printing::PrintServices current = services();
        if (!current.print_available || !printer.is_string()) return out;
        const std::string port_text = port.is_string() ? port.get<std::string>() : std::string();
        for (const auto& [name, id] :
             printing::paper_pairs(current.spooler, printer.get<std::string>(), port_text)) {
            out.push_back(Json::array({name, id}));
        }
        return out;
    }

    Json fonts() const {
        Json out = Json::array();
        platform::FontSource* fonts = api_.context().fonts;
        for (auto& name : printing::get_system_fonts(fonts ? *fonts : no_fonts_))
            out.push_back(std::move(name));
        return out;
    }

    // The main window that the shell created; without one the dialog cannot be shown.
    std::shared_ptr<platform::Window> main_window() const {
        auto window = api_.context().main_window();
        if (!window)
            throw platform::BridgeError("RuntimeError", "主窗口尚未创建，无法打开文件对话框");
        return window;
    }

  private:
    Api& api_;
    // Stateless; mutable because the interfaces' calls are not const.
    mutable NoSpooler no_spooler_;
    mutable NoFonts no_fonts_;
};

}  // namespace

void register_printing_methods(Api& api) {
    auto m = std::make_shared<PrintingMethods>(api);
    auto& bridge = api.bridge();

    bridge.add("silent_print_image",
               {req("base64_image"), req("printer_name"), req("w_mm"), req("h_mm"), req("offset_x"),
                req("offset_y"), opt("paper_id", 0), opt("timeout", 60)},
               [m](const std::vector<Json>& a) { return m->silent_print_image(a); });
    bridge.add("_print_log", {req("msg")}, [m](const std::vector<Json>& a) {
        m->print_log(a[0]);
        return Json();
    });
    bridge.add(
        "_wait_print_job", {req("printer_name"), req("job_id"), opt("timeout", 60)},
        [m](const std::vector<Json>& a) { return m->wait_print_job(a[0], a[1], a[2]).to_json(); });

    bridge.add("get_printers", {},
               [m](const std::vector<Json>&) { return printing::get_printers(m->services()); });
    bridge.add("check_printers", {},
               [m](const std::vector<Json>&) { return printing::check_printers(m->services()); });
    bridge.add("get_papers", {req("printer_name")}, [m](const std::vector<Json>& a) {
        return printing::get_papers(m->services(), a[0]);
    });
    bridge.add("_paper_pairs", {req("printer_name"), req("port_name")},
               [m](const std::vector<Json>& a) { return m->paper_pairs(a[0], a[1]); });

    bridge.add("get_system_fonts", {}, [m](const std::vector<Json>&) { return m->fonts(); });
    bridge.add("select_image", {}, [m](const std::vector<Json>&) {
        return Json(printing::select_image(*m->main_window()));
    });
    bridge.add("select_images", {}, [m](const std::vector<Json>&) {
        Json out = Json::array();
        for (auto& uri : printing::select_images(*m->main_window())) out.push_back(std::move(uri));
        return out;
    });
}

}  // namespace vornel::shell
