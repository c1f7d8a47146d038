/*
 * Implements the platform spooler on a CUPS server. Each spooler call opens a new Connection, asks
 * the queue for a fixed list of IPP attributes and turns the response into the spooler's types
 * through the functions of cups_tables. CupsSpooler keeps only the server string. open_printer
 * hands its connection to a CupsPrinterHandle, which keeps it for later info, jobs and job queries
 * on that one queue. create_dc hands its connection to the PDF device context. Paper lists are
 * rebuilt from "media-supported" on every call, so the ids stay the same only while the queue's
 * media list keeps its content and order.
 */
#include "platform/cups/cups_spooler.h"

#include "platform/cups/cups_connection.h"
#include "platform/cups/cups_device_context.h"
#include "platform/cups/cups_tables.h"

#include <fmt/format.h>
#include <strings.h>

namespace vornel::platform {

namespace {

using cups::Connection;
using cups::IppResponse;

const char* const PRINTER_LIST_ATTRS[] = {"printer-name", "printer-make-and-model", "device-uri"};
// Every attribute that printer_info_from reads; any attribute left out of this list is read as
// absent and takes the fallback given there.
const char* const PRINTER_STATE_ATTRS[] = {
    "printer-name", "printer-state",          "printer-state-reasons", "printer-is-accepting-jobs",
    "device-uri",   "printer-make-and-model", "media-supported",       "media-default"};
const char* const PRINTER_MEDIA_ATTRS[] = {"media-supported"};
// Requested by create_dc and passed whole to page_setup_from.
const char* const PRINTER_PAGE_ATTRS[] = {"media-supported", "media-default", "media-col-database",
                                          "media-col-default", "printer-resolution-default"};
// job-printer-uri lets job() turn away jobs of other queues; the two completed counts are
// alternatives in job_from.
const char* const JOB_ATTRS[] = {"job-id",
                                 "job-name",
                                 "job-state",
                                 "job-impressions",
                                 "job-impressions-completed",
                                 "job-media-sheets-completed",
                                 "job-printer-uri"};

// At most this many jobs are read from one queue.
constexpr int JOB_LIST_LIMIT = 999;

// Copies a fixed attribute list into the vector that Connection calls take; N comes from the
// array, so the lists can be edited without keeping a count.
template <std::size_t N>
std::vector<const char*> names(const char* const (&list)[N]) {
    return std::vector<const char*>(list, list + N);
}

// A missing state reads as idle and accepting, which sets no offline bit. The default paper is
// looked up inside the queue's supported list first, so it gets the same id that papers_for_media
// gives there; hashed ids depend on which ids the earlier media took.
PrinterInfo printer_info_from(const IppResponse& attrs) {
    PrinterInfo info;
    info.name = attrs.text("printer-name");
    info.driver = attrs.text("printer-make-and-model");
    info.port = cups::strip_uri_credentials(attrs.text("device-uri"));
    const auto bits = cups::printer_bits(attrs.integer("printer-state", cups::PRINTER_STATE_IDLE),
                                         attrs.boolean("printer-is-accepting-jobs", true),
                                         attrs.texts("printer-state-reasons"));
    info.status = bits.status;
    info.attributes = bits.attributes;
    const std::string media_default = attrs.text("media-default");
    if (!media_default.empty()) {
        for (const auto& paper : cups::papers_for_media(attrs.texts("media-supported"))) {
            if (paper.media == media_default) {
                info.default_paper = paper.id;
                break;
            }
        }
        // media-default is not among media-supported (or has no size): it is mapped on its own,
        // and if libcups cannot size it either, default_paper stays empty.
        if (!info.default_paper) {
            auto alone = cups::papers_for_media({media_default});
            if (!alone.empty()) info.default_paper = alone.front().id;
        }
    }
    return info;
}

// The last path segment of a printer or class address ("ipp://h/printers/X" -> "X").
std::string queue_name_of(const std::string& uri) {
    // With no slash, the whole address is returned undecoded; a trailing slash gives an empty
    // name.
    const auto slash = uri.rfind('/');
    return slash == std::string::npos ? uri : cups::decode_uri_component(uri.substr(slash + 1));
}

class CupsPrinterHandle final : public PrinterHandle {
  public:
    CupsPrinterHandle(std::unique_ptr<Connection> connection, std::string name)
        : connection_(std::move(connection)), name_(std::move(name)) {}

    PrinterInfo info() override {
        auto attrs =
            connection_->printer_attributes(name_, names(PRINTER_STATE_ATTRS), "GetPrinter");
        PrinterInfo info = printer_info_from(attrs);
        if (info.name.empty()) info.name = name_;
        return info;
    }

    std::vector<JobInfo> jobs() override {
        // Only jobs not yet completed, at most JOB_LIST_LIMIT of them; each attribute group of the
        // response becomes one job.
        auto response = connection_->jobs(name_, "not-completed", JOB_LIST_LIMIT, names(JOB_ATTRS));
        std::vector<JobInfo> out;
        for (const auto& group : response.groups()) out.push_back(job_from(group));
        return out;
    }

    std::optional<JobInfo> job(std::int64_t id) override {
        auto response = connection_->job_attributes(name_, id, names(JOB_ATTRS));
        if (!response) return std::nullopt;
        // A job id is server-wide, so a job whose printer address names another queue (compared
        // without regard to case) counts as absent. A job that reports no address is accepted.
        const std::string printer_uri = response->text("job-printer-uri");
        if (!printer_uri.empty() &&
            strcasecmp(queue_name_of(printer_uri).c_str(), name_.c_str()) != 0) {
            return std::nullopt;
        }
        return job_from(*response);
    }

  private:
    // A missing state reads as pending. Pages printed take impressions completed, else sheets
    // completed, else 0; a total of 0 may also mean not reported.
    static JobInfo job_from(const IppResponse& attrs) {
        JobInfo job;
        job.id = attrs.integer("job-id", 0);
        job.document = attrs.text("job-name");
        const int state = attrs.integer("job-state", cups::JOB_STATE_PENDING);
        job.status = cups::job_status_bits(state);
        job.finished = cups::job_finished(state);
        job.total_pages = attrs.integer("job-impressions", 0);
        job.pages_printed = attrs.integer("job-impressions-completed",
                                          attrs.integer("job-media-sheets-completed", 0));
        return job;
    }

    std::unique_ptr<Connection> connection_;
    std::string name_;
};

class CupsSpooler final : public Spooler {
  public:
    explicit CupsSpooler(std::string server) : server_(std::move(server)) {}

    std::vector<PrinterEntry> enum_printers() override {
        auto connection = connect("EnumPrinters");
        auto response = connection->printers(names(PRINTER_LIST_ATTRS), "EnumPrinters");
        std::vector<PrinterEntry> out;
        for (const auto& group : response.groups()) {
            out.push_back({group.text("printer-name"), group.text("printer-make-and-model"),
                           cups::strip_uri_credentials(group.text("device-uri"))});
        }
        return out;
    }

    std::string default_printer() override {
        auto connection = connect("GetDefaultPrinter");
        return connection->default_destination("GetDefaultPrinter");
    }

    std::unique_ptr<PrinterHandle> open_printer(const std::string& name) override {
        auto connection = connect("OpenPrinter");
        // The answer is not used; the query reaches the queue before the handle takes over the
        // connection.
        connection->printer_attributes(name, {"printer-name"}, "OpenPrinter");
        return std::make_unique<CupsPrinterHandle>(std::move(connection), name);
    }

    // The second argument is ignored. Names and ids both come from papers() in the driver's order,
    // so the two lists match index for index while the queue's media do not change between calls.
    std::vector<std::string> paper_names(const std::string& printer, const std::string&) override {
        std::vector<std::string> out;
        for (const auto& paper : papers(printer, "DeviceCapabilities")) out.push_back(paper.name);
        return out;
    }

    std::vector<std::uint16_t> paper_ids(const std::string& printer, const std::string&) override {
        std::vector<std::uint16_t> out;
        for (const auto& paper : papers(printer, "DeviceCapabilities")) out.push_back(paper.id);
        return out;
    }

    std::unique_ptr<DeviceContext> create_dc(const std::string& printer,
                                             std::optional<int> paper_id) override {
        auto connection = connect("CreateDC");
        auto attrs = connection->printer_attributes(printer, names(PRINTER_PAGE_ATTRS), "CreateDC");
        // The paper id is resolved against this queue's media; an unknown id raises SpoolerError
        // here, before any device context exists.
        auto page = cups::page_setup_from(attrs, paper_id);
        return cups::make_pdf_device_context(std::move(connection), printer, std::move(page));
    }

  private:
    std::unique_ptr<Connection> connect(const char* call) const {
        return std::make_unique<Connection>(server_, call);
    }

    std::vector<cups::Paper> papers(const std::string& printer, const char* call) {
        auto connection = connect(call);
        auto attrs = connection->printer_attributes(printer, names(PRINTER_MEDIA_ATTRS), call);
        return cups::papers_for_media(attrs.texts("media-supported"));
    }

    std::string server_;
};

}  // namespace

// Opens no connection; the first spooler call opens one.
std::unique_ptr<Spooler> make_cups_spooler(std::string server) {
    return std::make_unique<CupsSpooler>(std::move(server));
}

}  // namespace vornel::platform
