// The print spooler and the printer device context, in the terms the printing rules are
// written in (the Windows spooler's): printers with status and attribute bits, a queue of
// jobs with job status bits, paper names with 16-bit paper ids, and a device context with a
// printable area in device pixels into which a document of one page is drawn.
//
// What an implementation must do:
// - enum_printers / default_printer / open_printer: list the printers, name the user's
//   default (SpoolerError when there is none or the spooler cannot be reached; on CUPS the
//   first queue stands in for a default that was never set), and open one by name
//   (SpoolerError when it does not exist or the spooler cannot be reached). Every call asks
//   the spooler afresh.
// - PrinterHandle::info: the printer's state now, as the status bits and attribute bits of
//   the tables below. PrinterHandle::jobs: the jobs that have not finished, in queue order.
//   PrinterHandle::job: one job of this printer by id in any state, finished ones included,
//   or nothing once the spooler no longer knows it.
// - paper_names / paper_ids: the printer's paper sizes in the driver's order; the two lists
//   pair up by position. Ids are stable across runs (templates store them).
// - create_dc: a device context for one document on the printer, with the given paper or
//   (no paper) the printer's default paper; SpoolerError when the paper is not one of the
//   printer's. Its origin is the corner of the printable area.
// - DeviceContext: start_doc creates the job and returns its id; draw_image places an image
//   stretched into a rectangle of device pixels (anything outside the printable area is cut
//   off); end_doc hands the finished document to the spooler. A context destroyed after
//   start_doc and before a successful end_doc cancels its job, so no half-made job stays in
//   the queue.
// All operations may be called from several threads at once; each handle and device context
// is used by one thread.
//
// make_cups_spooler() (platform/cups/cups_spooler.h) is the real one; FakeSpooler
// (platform/testing/fake_spooler.h) the scriptable one for unit tests.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

namespace vornel::platform {

// A failed spooler call. The text names the call and the reason, e.g.
// "OpenPrinter: The printer or class does not exist."
struct SpoolerError : std::runtime_error {
    using std::runtime_error::runtime_error;
};

// Printer status bits (PRINTER_INFO_2 Status).
inline constexpr std::uint32_t PRINTER_STATUS_ERROR = 0x2;
inline constexpr std::uint32_t PRINTER_STATUS_PAPER_JAM = 0x8;
inline constexpr std::uint32_t PRINTER_STATUS_PAPER_OUT = 0x10;
inline constexpr std::uint32_t PRINTER_STATUS_MANUAL_FEED = 0x20;
inline constexpr std::uint32_t PRINTER_STATUS_PAPER_PROBLEM = 0x40;
inline constexpr std::uint32_t PRINTER_STATUS_OFFLINE = 0x80;
// Printer attribute bits (PRINTER_INFO_2 Attributes).
inline constexpr std::uint32_t PRINTER_ATTRIBUTE_WORK_OFFLINE = 0x400;

// Job status bits (JOB_INFO_1 Status).
inline constexpr std::uint32_t JOB_STATUS_PAUSED = 0x1;
inline constexpr std::uint32_t JOB_STATUS_ERROR = 0x2;
inline constexpr std::uint32_t JOB_STATUS_DELETING = 0x4;
inline constexpr std::uint32_t JOB_STATUS_SPOOLING = 0x8;
inline constexpr std::uint32_t JOB_STATUS_PRINTING = 0x10;
inline constexpr std::uint32_t JOB_STATUS_OFFLINE = 0x20;
inline constexpr std::uint32_t JOB_STATUS_PAPEROUT = 0x40;
inline constexpr std::uint32_t JOB_STATUS_PRINTED = 0x80;
inline constexpr std::uint32_t JOB_STATUS_DELETED = 0x100;
inline constexpr std::uint32_t JOB_STATUS_BLOCKED_DEVQ = 0x200;
inline constexpr std::uint32_t JOB_STATUS_COMPLETE = 0x1000;

// One printer of the enumeration.
struct PrinterEntry {
    std::string name;
    std::string driver;
    std::string port;  // the device address, without any user name or password
};

// A printer's state (PRINTER_INFO_2).
struct PrinterInfo {
    std::string name;
    std::string driver;
    std::string port;
    std::uint32_t status = 0;
    std::uint32_t attributes = 0;
    // The paper id of the printer's default settings (the device mode's paper size);
    // nothing when the printer has no default settings to report.
    std::optional<int> default_paper;
};

// One job of a queue (JOB_INFO_1).
struct JobInfo {
    std::int64_t id = 0;
    std::string document;
    std::uint32_t status = 0;
    int total_pages = 0;  // 0 when the spooler does not know the count
    int pages_printed = 0;
    bool finished = false;  // completed, cancelled or aborted: it will not print any more
};

class PrinterHandle {
  public:
    virtual ~PrinterHandle() = default;
    virtual PrinterInfo info() = 0;
    virtual std::vector<JobInfo> jobs() = 0;
    virtual std::optional<JobInfo> job(std::int64_t id) = 0;
};

// The device context's page geometry (GetDeviceCaps HORZRES, VERTRES, LOGPIXELSX/Y).
struct DeviceCaps {
    int printable_w = 0;
    int printable_h = 0;
    int dpi_x = 0;
    int dpi_y = 0;
};

// An opaque image: 8-bit RGB, three bytes per pixel in the order R, G, B, rows from the top,
// each row `stride` bytes after the one before (stride ≥ 3 × width; bytes after a row's
// pixels mean nothing). `storage` keeps the pixels alive, so a decoder can hand over its own
// buffer instead of copying it (a copy of a large image costs as much as decoding it).
struct OpaqueImage {
    int width = 0;
    int height = 0;
    std::size_t stride = 0;
    std::uint8_t* data = nullptr;
    std::shared_ptr<const void> storage;

    // An image with packed rows (stride 3 × width) in storage of its own, not yet written.
    static std::shared_ptr<OpaqueImage> allocate(int width, int height) {
        auto image = std::make_shared<OpaqueImage>();
        if (width <= 0 || height <= 0) return image;
        image->width = width;
        image->height = height;
        image->stride = 3 * static_cast<std::size_t>(width);
        // Left unfilled: the caller writes every pixel.
        std::shared_ptr<std::uint8_t[]> pixels(new std::uint8_t[image->stride * height]);
        image->data = pixels.get();
        image->storage = std::move(pixels);
        return image;
    }

    // Positive sizes, a stride that holds a row, and pixels.
    bool valid() const {
        return width > 0 && height > 0 && data && stride >= 3 * static_cast<std::size_t>(width);
    }
    std::uint8_t* row(int y) const { return data + static_cast<std::size_t>(y) * stride; }
    // The pixel as 0xRRGGBB.
    std::uint32_t pixel(int x, int y) const {
        const std::uint8_t* p = row(y) + 3 * static_cast<std::size_t>(x);
        return (std::uint32_t(p[0]) << 16) | (std::uint32_t(p[1]) << 8) | p[2];
    }
};

// A rectangle in device pixels: left, top, right, bottom (right and bottom exclusive).
struct DeviceRect {
    long long left = 0;
    long long top = 0;
    long long right = 0;
    long long bottom = 0;
};

class DeviceContext {
  public:
    virtual ~DeviceContext() = default;
    virtual DeviceCaps caps() const = 0;
    virtual std::int64_t start_doc(const std::string& document_name) = 0;
    virtual void start_page() = 0;
    // The context may keep the image until end_doc (a document is made whole before it is
    // handed over), hence the shared ownership.
    virtual void draw_image(std::shared_ptr<const OpaqueImage> image, const DeviceRect& dest) = 0;
    virtual void end_page() = 0;
    virtual void end_doc() = 0;
};

class Spooler {
  public:
    virtual ~Spooler() = default;
    virtual std::vector<PrinterEntry> enum_printers() = 0;
    virtual std::string default_printer() = 0;
    virtual std::unique_ptr<PrinterHandle> open_printer(const std::string& name) = 0;
    virtual std::vector<std::string> paper_names(const std::string& printer,
                                                 const std::string& port) = 0;
    virtual std::vector<std::uint16_t> paper_ids(const std::string& printer,
                                                 const std::string& port) = 0;
    virtual std::unique_ptr<DeviceContext> create_dc(const std::string& printer,
                                                     std::optional<int> paper_id) = 0;
};

}  // namespace vornel::platform
