// A scriptable spooler for unit tests: printers, papers and device contexts are set up by
// the test, and every job follows a script of states on the injected clock, so that each
// branch of a queue watch (printed, deleted, error, vanished, never seen, time-out) runs
// without real waiting. Any call can be made to fail, and every document drawn is kept for
// the test to read back.
#pragma once

#include "core/clock.h"
#include "platform/spooler.h"

#include <map>
#include <mutex>

namespace vornel::platform {

class FakeSpooler final : public Spooler {
  public:
    struct Printer {
        std::string name;
        std::string driver = "Fake Driver";
        std::string port = "fake:/";  // the enumeration's port
        std::string info_port;        // the port of the printer's own information; empty: port
        std::uint32_t status = 0;
        std::uint32_t attributes = 0;
        std::optional<int> default_paper;
        std::vector<std::string> paper_names;
        std::vector<std::uint16_t> paper_ids;
        DeviceCaps caps{4960, 7014, 600, 600};    // with the default paper
        std::map<int, DeviceCaps> caps_by_paper;  // with a chosen paper (else caps)
    };

    // One state of a job, from `after` seconds on. `gone`: the spooler no longer knows it.
    struct JobStep {
        double after = 0.0;
        std::uint32_t status = 0;
        int total_pages = 0;
        int pages_printed = 0;
        bool finished = false;
        bool gone = false;
    };
    using JobScript = std::vector<JobStep>;

    // The calls that can be made to fail.
    enum class Call {
        enum_printers,
        default_printer,
        open_printer,
        info,
        jobs,
        paper_names,
        paper_ids,
        create_dc_with_paper,
        create_dc,
        start_doc,
        start_page,
        draw_image,
        end_page,
        end_doc
    };

    // What a device context was asked to do.
    struct Drawing {
        std::shared_ptr<const OpaqueImage> image;
        DeviceRect dest;
    };
    struct Document {
        std::string printer;
        std::optional<int> paper_id;  // the paper the context was made with
        DeviceCaps caps;
        std::string name;  // the document name given to start_doc
        std::int64_t job_id = 0;
        int pages = 0;
        std::vector<Drawing> drawings;
        bool ended = false;      // end_doc succeeded
        bool cancelled = false;  // the context went before end_doc: its job was cancelled
    };

    explicit FakeSpooler(core::Clock& clock);

    // --- the test's side: set-up
    void add_printer(Printer printer);
    void remove_printer(const std::string& name);
    void set_default(std::optional<std::string> name);  // nothing: no default printer
    // From the clock's monotonic time `at` on, the printer reports these bits.
    void schedule_status(const std::string& printer, double at, std::uint32_t status,
                         std::uint32_t attributes = 0);
    // The named call fails with this text (for one printer, or for every printer).
    void fail(Call call, std::string message, std::string printer = {});
    void clear_failures();

    // The job of the next document follows this script, its times counted from the moment
    // the document was handed over (end_doc). Without one, a job prints at once.
    void script_next_job(JobScript script);
    void set_next_job_id(std::int64_t id);
    // A job of another program (or an earlier print), its times counted from now.
    std::int64_t add_job(const std::string& printer, const std::string& document, JobScript script);

    // --- the test's side: what happened
    std::vector<Document> documents() const;
    // Jobs of the printer that are in the queue now and have not finished.
    std::vector<JobInfo> queued_jobs(const std::string& printer) const;
    int open_handles() const;    // printer handles not yet closed
    int handles_opened() const;  // printer handles opened so far
    int queue_reads() const;     // calls of jobs() and job() so far

    // --- Spooler
    std::vector<PrinterEntry> enum_printers() override;
    std::string default_printer() override;
    std::unique_ptr<PrinterHandle> open_printer(const std::string& name) override;
    std::vector<std::string> paper_names(const std::string& printer,
                                         const std::string& port) override;
    std::vector<std::uint16_t> paper_ids(const std::string& printer,
                                         const std::string& port) override;
    std::unique_ptr<DeviceContext> create_dc(const std::string& printer,
                                             std::optional<int> paper_id) override;

  private:
    class Handle;
    class Context;
    struct Job {
        std::string printer;
        std::string document;
        std::int64_t id = 0;
        std::optional<double> started;  // nothing while the document is being made
        JobScript script;
    };
    struct StatusChange {
        double at;
        std::uint32_t status;
        std::uint32_t attributes;
    };

    void check(Call call, const std::string& printer) const;  // throws a scripted failure
    const Printer& find(const std::string& name) const;       // throws SpoolerError
    std::optional<JobInfo> state_of(const Job& job, double now) const;
    PrinterInfo info_of(const std::string& name);
    std::vector<JobInfo> jobs_of(const std::string& printer);
    std::optional<JobInfo> job_of(const std::string& printer, std::int64_t id);
    std::int64_t begin_job(const std::string& printer, const std::string& document,
                           std::size_t doc);
    void document_ended(std::size_t doc);
    void document_cancelled(std::size_t doc);
    void record_drawing(std::size_t doc, std::shared_ptr<const OpaqueImage> image,
                        const DeviceRect& dest);
    void page_started(std::size_t doc);

    core::Clock& clock_;
    mutable std::mutex mutex_;
    std::vector<Printer> printers_;
    std::optional<std::string> default_;
    std::map<std::string, std::vector<StatusChange>> status_changes_;
    std::map<std::pair<Call, std::string>, std::string> failures_;
    std::vector<JobScript> next_scripts_;
    std::int64_t next_job_id_ = 1;
    std::vector<Job> jobs_;
    std::vector<Document> documents_;
    int open_handles_ = 0;
    int handles_opened_ = 0;
    int queue_reads_ = 0;
};

}  // namespace vornel::platform
