// Printing: printers, papers and installed fonts, image file selection, and the silent print
// of a rendered tablet image at its size in millimetres and its offsets, followed in the
// spooler until it has printed.
//
// What other subsystems may call: silent_print_image and wait_print_job (the phone
// service prints through the bridge, which binds them to the print log), the printer check
// (check_printers, read by the phone service and the on-site diagnosis) and the print log.
// Everything reaches the spooler through platform::Spooler, so the tests run on the fake.
#pragma once

#include "core/clock.h"
#include "core/json.h"
#include "platform/fonts.h"
#include "platform/spooler.h"

#include <cstdint>
#include <filesystem>
#include <functional>
#include <string>
#include <utility>
#include <vector>

namespace vornel::platform {
class Window;
}

namespace vornel::printing {

using core::Json;

using LogFunc = std::function<void(const std::string& line)>;

// What printing works with: the spooler, the clock of its waits, the shell's flag
// PRINT_AVAILABLE (false when printing support could not be loaded at start-up), and the
// console for the few lines that go there (empty: standard output).
struct PrintServices {
    platform::Spooler& spooler;
    core::Clock& clock;
    bool print_available = true;
    LogFunc console = {};
};

// {status "success"} or {status "error", msg}.
struct PrintResult {
    bool ok = false;
    std::string msg;

    static PrintResult success() { return {true, {}}; }
    static PrintResult error(std::string msg) { return {false, std::move(msg)}; }
    Json to_json() const;
};

// The watcher's answer (ok, message); the message is empty on success.
struct WaitResult {
    bool ok = false;
    std::string message;
    Json to_json() const;  // [ok, message]
};

// Waits for a spooled job: (printer name, job id, time-out as given).
using WaitFunc =
    std::function<WaitResult(const std::string& printer, std::int64_t job_id, const Json& timeout)>;

// --- silent printing

inline constexpr const char* DOCUMENT_NAME = "Vornel Print";
inline constexpr double MM_PER_INCH = 25.4;
inline constexpr double EDITOR_PX_PER_MM = 3.0;
inline constexpr int FALLBACK_DPI = 300;

// The arguments of one print as the page sends them (numbers or numeric texts).
struct PrintRequest {
    Json base64_image;
    Json printer_name;
    Json w_mm;
    Json h_mm;
    Json offset_x;
    Json offset_y;
    Json paper_id = 0;
};

// Prints the image without a dialog and waits for the job; every failure is an error result.
// log: receives each progress line (none: no log). wait: none means wait_print_job.
PrintResult silent_print_image(const PrintServices& services, const PrintRequest& request,
                               const LogFunc& log = {}, const WaitFunc& wait = {},
                               const Json& timeout = 60);

// --- the job watcher

// Follows the job in the printer's queue until it has printed, failed, vanished, never
// appeared, or the time (at least 10 s) is up. A job id other than 0 is followed by id in
// every state; with id 0 the first unfinished job whose name contains "Vornel" is watched.
// Throws WaitError when the time-out is not a number.
struct WaitError : std::runtime_error {
    using std::runtime_error::runtime_error;
};
WaitResult wait_print_job(const PrintServices& services, const std::string& printer,
                          std::int64_t job_id, const Json& timeout = 60, const LogFunc& log = {});

// --- printers and papers

Json get_printers(const PrintServices& services);                          // PrinterList
Json check_printers(const PrintServices& services);                        // PrinterCheckReport
Json get_papers(const PrintServices& services, const Json& printer_name);  // [PaperOption]
// The (paper name, paper id) pairs of a printer in the driver's order; never fails.
std::vector<std::pair<std::string, std::uint16_t>> paper_pairs(platform::Spooler& spooler,
                                                               const std::string& printer,
                                                               const std::string& port);

// --- fonts and images

// The font family names of the machine's and the user's font lists plus the built-in
// Chinese names, those with Chinese characters first.
std::vector<std::string> get_system_fonts(platform::FontSource& fonts);

// The main window's file dialog: one file as a data URI ("" when cancelled), or several.
// A dialog that cannot be shown, or (for select_image) a file that cannot be read, throws.
std::string select_image(platform::Window& window);
std::vector<std::string> select_images(platform::Window& window);

// --- the print log and the start-up probe

// vornel_print.log in the program folder, or in the log folder when the program folder cannot
// be written.
std::filesystem::path print_log_path(const std::filesystem::path& exe_dir,
                                     const std::filesystem::path& log_dir);
// Appends "<time> <msg>\n" to the print log at print_log_path (the log folder is created when
// it is used and missing). Throws core::FileError (or a filesystem error) when the line cannot
// be written; the caller records that in the error log, and the print goes on.
void append_print_log(const std::filesystem::path& exe_dir, const std::filesystem::path& log_dir,
                      const std::string& msg, const core::Clock& clock = core::system_clock());

// Whether the image decoder can read the formats the page sends (PNG and JPEG); the shell
// sets PRINT_AVAILABLE from it at start-up.
bool print_support_available();

}  // namespace vornel::printing
