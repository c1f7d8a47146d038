/*
 * Implements the scriptable spooler: printer handles and device contexts hold a reference to the
 * spooler and forward every call to it, so all state lives in the spooler under one mutex, and
 * neither may outlive it. create_dc records a Document, start_doc creates a Job with the next
 * queued script, and end_doc stamps the job's start on the clock; each query then derives the
 * job's state from the seconds elapsed since that stamp. A context dropped after start_doc but
 * before end_doc marks its document cancelled and removes the job. Spooler calls first look up
 * scripted failures through check.
 */
#include "platform/testing/fake_spooler.h"

#include <algorithm>

namespace vornel::platform {

namespace {

// A job without a script prints at once.
const FakeSpooler::JobScript PRINTS_AT_ONCE = {
    {0.0, JOB_STATUS_PRINTED | JOB_STATUS_COMPLETE, 1, 1, true, false},
};

}  // namespace

// The destructor lowers the count that open_printer raised, so open_handles() returns to zero once
// every handle is destroyed.
class FakeSpooler::Handle final : public PrinterHandle {
  public:
    Handle(FakeSpooler& owner, std::string name) : owner_(owner), name_(std::move(name)) {}
    ~Handle() override {
        std::lock_guard lock(owner_.mutex_);
        --owner_.open_handles_;
    }
    // A printer removed after its handle was opened makes info() throw through find, while jobs()
    // and job() still answer from the job list.
    PrinterInfo info() override { return owner_.info_of(name_); }
    std::vector<JobInfo> jobs() override { return owner_.jobs_of(name_); }
    std::optional<JobInfo> job(std::int64_t id) override { return owner_.job_of(name_, id); }

  private:
    FakeSpooler& owner_;
    std::string name_;
};

// doc_ indexes documents_, which only ever grows, so the index stays valid for the context's life.
class FakeSpooler::Context final : public DeviceContext {
  public:
    Context(FakeSpooler& owner, std::string printer, std::size_t doc, DeviceCaps caps)
        : owner_(owner), printer_(std::move(printer)), doc_(doc), caps_(caps) {}
    ~Context() override {
        // Cancels only when start_doc succeeded and end_doc did not, so a context never started,
        // or one whose end_doc succeeded, leaves its job alone.
        if (started_ && !ended_) owner_.document_cancelled(doc_);
    }
    DeviceCaps caps() const override { return caps_; }
    std::int64_t start_doc(const std::string& name) override {
        // A scripted failure throws before started_ is set, so no job is created and the
        // destructor cancels nothing.
        owner_.check(Call::start_doc, printer_);
        started_ = true;
        return owner_.begin_job(printer_, name, doc_);
    }
    void start_page() override {
        owner_.check(Call::start_page, printer_);
        owner_.page_started(doc_);
    }
    void draw_image(std::shared_ptr<const OpaqueImage> image, const DeviceRect& dest) override {
        owner_.check(Call::draw_image, printer_);
        owner_.record_drawing(doc_, std::move(image), dest);
    }
    // Pages are counted by start_page; ending a page only gives a scripted failure its chance.
    void end_page() override { owner_.check(Call::end_page, printer_); }
    void end_doc() override {
        owner_.check(Call::end_doc, printer_);
        // A scripted end_doc failure is checked first and wins over this error; if either throws,
        // ended_ stays false.
        if (!started_) throw SpoolerError("EndDoc: no document was started");
        owner_.document_ended(doc_);
        ended_ = true;
    }

  private:
    FakeSpooler& owner_;
    std::string printer_;
    std::size_t doc_;
    DeviceCaps caps_;
    bool started_ = false;
    bool ended_ = false;
};

FakeSpooler::FakeSpooler(core::Clock& clock) : clock_(clock) {}

void FakeSpooler::add_printer(Printer printer) {
    std::lock_guard lock(mutex_);
    printers_.push_back(std::move(printer));
}

void FakeSpooler::remove_printer(const std::string& name) {
    std::lock_guard lock(mutex_);
    std::erase_if(printers_, [&](const Printer& p) { return p.name == name; });
}

void FakeSpooler::set_default(std::optional<std::string> name) {
    std::lock_guard lock(mutex_);
    default_ = std::move(name);
}

// Changes are appended, and info_of applies every change whose time has come in the order they
// were added, so the last one added wins: scheduling at 5 and then at 2 reports the bits from 2 at
// time 6.
void FakeSpooler::schedule_status(const std::string& printer, double at, std::uint32_t status,
                                  std::uint32_t attributes) {
    std::lock_guard lock(mutex_);
    status_changes_[printer].push_back({at, status, attributes});
}

// An empty printer means every printer; failing the same call and printer again replaces the
// message.
void FakeSpooler::fail(Call call, std::string message, std::string printer) {
    std::lock_guard lock(mutex_);
    failures_[{call, std::move(printer)}] = std::move(message);
}

void FakeSpooler::clear_failures() {
    std::lock_guard lock(mutex_);
    failures_.clear();
}

// Scripts are used first in, first out, one for each start_doc.
void FakeSpooler::script_next_job(JobScript script) {
    std::lock_guard lock(mutex_);
    next_scripts_.push_back(std::move(script));
}

void FakeSpooler::set_next_job_id(std::int64_t id) {
    std::lock_guard lock(mutex_);
    next_job_id_ = id;
}

// The job is stamped as started at the current time and takes its id from the same counter as the
// documents' jobs.
std::int64_t FakeSpooler::add_job(const std::string& printer, const std::string& document,
                                  JobScript script) {
    const double now = clock_.monotonic();
    std::lock_guard lock(mutex_);
    Job job{printer, document, next_job_id_++, now, std::move(script)};
    jobs_.push_back(job);
    return job.id;
}

std::vector<FakeSpooler::Document> FakeSpooler::documents() const {
    std::lock_guard lock(mutex_);
    return documents_;
}

// Leaves out finished and gone jobs but keeps jobs still being spooled and jobs before their first
// step; unlike jobs(), it does not count as a queue read.
std::vector<JobInfo> FakeSpooler::queued_jobs(const std::string& printer) const {
    const double now = clock_.monotonic();
    std::lock_guard lock(mutex_);
    std::vector<JobInfo> out;
    for (const auto& job : jobs_) {
        if (job.printer != printer) continue;
        auto state = state_of(job, now);
        if (state && !state->finished) out.push_back(*state);
    }
    return out;
}

int FakeSpooler::open_handles() const {
    std::lock_guard lock(mutex_);
    return open_handles_;
}

int FakeSpooler::handles_opened() const {
    std::lock_guard lock(mutex_);
    return handles_opened_;
}

int FakeSpooler::queue_reads() const {
    std::lock_guard lock(mutex_);
    return queue_reads_;
}

void FakeSpooler::check(Call call, const std::string& printer) const {
    std::lock_guard lock(mutex_);
    // The printer's own failure is looked up before the one for every printer, so its message
    // wins; with an empty printer both keys are the same.
    for (const auto& key : {std::make_pair(call, printer), std::make_pair(call, std::string())}) {
        auto it = failures_.find(key);
        if (it != failures_.end()) throw SpoolerError(it->second);
    }
}

// The caller must hold mutex_; the reference points into printers_, which add_printer and
// remove_printer can move.
const FakeSpooler::Printer& FakeSpooler::find(const std::string& name) const {
    for (const auto& p : printers_) {
        if (p.name == name) return p;
    }
    throw SpoolerError("OpenPrinter: the printer does not exist: " + name);
}

// Only the last step in vector order whose time has passed counts. With steps at 0 (printing) and
// 3 (printed, finished), a query 2 seconds after end_doc reports printing and one at 3 seconds
// reports finished.
std::optional<JobInfo> FakeSpooler::state_of(const Job& job, double now) const {
    JobInfo info;
    info.id = job.id;
    info.document = job.document;
    if (!job.started) {
        info.status = JOB_STATUS_SPOOLING;
        return info;
    }
    const JobStep* current = nullptr;
    for (const auto& step : job.script) {
        if (now - *job.started >= step.after) current = &step;
    }
    // Before the first step's time, the job reports status 0 with no pages.
    if (current == nullptr) return info;  // queued, no state yet
    // A gone job answers nothing, so job() returns empty and queued_jobs omits it.
    if (current->gone) return std::nullopt;
    info.status = current->status;
    info.total_pages = current->total_pages;
    info.pages_printed = current->pages_printed;
    info.finished = current->finished;
    return info;
}

std::vector<PrinterEntry> FakeSpooler::enum_printers() {
    // check takes mutex_ itself, so it runs before the lock here; std::mutex is not recursive.
    check(Call::enum_printers, {});
    std::lock_guard lock(mutex_);
    std::vector<PrinterEntry> out;
    for (const auto& p : printers_) out.push_back({p.name, p.driver, p.port});
    return out;
}

std::string FakeSpooler::default_printer() {
    check(Call::default_printer, {});
    std::lock_guard lock(mutex_);
    if (!default_) throw SpoolerError("GetDefaultPrinter: there is no default printer");
    return *default_;
}

std::unique_ptr<PrinterHandle> FakeSpooler::open_printer(const std::string& name) {
    check(Call::open_printer, name);
    std::lock_guard lock(mutex_);
    // The lookup is only there to throw for an unknown name, before either counter is raised.
    find(name);
    ++open_handles_;
    ++handles_opened_;
    return std::make_unique<Handle>(*this, name);
}

PrinterInfo FakeSpooler::info_of(const std::string& name) {
    check(Call::info, name);
    const double now = clock_.monotonic();
    std::lock_guard lock(mutex_);
    const Printer& p = find(name);
    // An empty info_port falls back to the enumeration's port.
    PrinterInfo info{p.name,   p.driver,     p.info_port.empty() ? p.port : p.info_port,
                     p.status, p.attributes, p.default_paper};
    auto it = status_changes_.find(name);
    if (it != status_changes_.end()) {
        for (const auto& change : it->second) {
            if (now >= change.at) {
                info.status = change.status;
                info.attributes = change.attributes;
            }
        }
    }
    return info;
}

std::vector<JobInfo> FakeSpooler::jobs_of(const std::string& printer) {
    check(Call::jobs, printer);
    {
        // The counter is raised in its own scope because queued_jobs takes the lock again.
        std::lock_guard lock(mutex_);
        ++queue_reads_;
    }
    return queued_jobs(printer);
}

std::optional<JobInfo> FakeSpooler::job_of(const std::string& printer, std::int64_t id) {
    check(Call::jobs, printer);
    const double now = clock_.monotonic();
    std::lock_guard lock(mutex_);
    ++queue_reads_;
    for (const auto& job : jobs_) {
        if (job.printer == printer && job.id == id) return state_of(job, now);
    }
    // An unknown id, or one on another printer, answers the same as a gone job and still counts as
    // a read.
    return std::nullopt;
}

// The port argument is ignored here and in paper_ids.
std::vector<std::string> FakeSpooler::paper_names(const std::string& printer, const std::string&) {
    check(Call::paper_names, printer);
    std::lock_guard lock(mutex_);
    return find(printer).paper_names;
}

std::vector<std::uint16_t> FakeSpooler::paper_ids(const std::string& printer, const std::string&) {
    check(Call::paper_ids, printer);
    std::lock_guard lock(mutex_);
    return find(printer).paper_ids;
}

std::unique_ptr<DeviceContext> FakeSpooler::create_dc(const std::string& printer,
                                                      std::optional<int> paper_id) {
    check(paper_id ? Call::create_dc_with_paper : Call::create_dc, printer);
    std::lock_guard lock(mutex_);
    const Printer& p = find(printer);
    DeviceCaps caps = p.caps;
    if (paper_id) {
        // The paper must be among the printer's paper ids. Paper 9 with ids {9} and no entry in
        // caps_by_paper keeps the printer's default caps.
        const bool known =
            std::find(p.paper_ids.begin(), p.paper_ids.end(), *paper_id) != p.paper_ids.end();
        if (!known)
            throw SpoolerError("CreateDC: the printer has no paper " + std::to_string(*paper_id));
        auto it = p.caps_by_paper.find(*paper_id);
        if (it != p.caps_by_paper.end()) caps = it->second;
    }
    Document doc;
    doc.printer = printer;
    doc.paper_id = paper_id;
    doc.caps = caps;
    // Every context is recorded, even one never started, which keeps an empty name and job id 0.
    documents_.push_back(doc);
    return std::make_unique<Context>(*this, printer, documents_.size() - 1, caps);
}

std::int64_t FakeSpooler::begin_job(const std::string& printer, const std::string& document,
                                    std::size_t doc) {
    std::lock_guard lock(mutex_);
    Job job;
    job.printer = printer;
    job.document = document;
    job.id = next_job_id_++;
    if (next_scripts_.empty()) {
        job.script = PRINTS_AT_ONCE;
    } else {
        job.script = next_scripts_.front();
        next_scripts_.erase(next_scripts_.begin());
    }
    jobs_.push_back(job);
    // Ties the document to its job so that end_doc and the destructor can find it by id.
    documents_[doc].name = document;
    documents_[doc].job_id = job.id;
    return job.id;
}

void FakeSpooler::page_started(std::size_t doc) {
    std::lock_guard lock(mutex_);
    ++documents_[doc].pages;
}

void FakeSpooler::record_drawing(std::size_t doc, std::shared_ptr<const OpaqueImage> image,
                                 const DeviceRect& dest) {
    std::lock_guard lock(mutex_);
    documents_[doc].drawings.push_back({std::move(image), dest});
}

void FakeSpooler::document_ended(std::size_t doc) {
    const double now = clock_.monotonic();
    std::lock_guard lock(mutex_);
    documents_[doc].ended = true;
    for (auto& job : jobs_) {
        // Stamping the start is what sets the job's script running.
        if (job.id == documents_[doc].job_id) job.started = now;
    }
}

void FakeSpooler::document_cancelled(std::size_t doc) {
    std::lock_guard lock(mutex_);
    documents_[doc].cancelled = true;
    const std::int64_t id = documents_[doc].job_id;
    // The job vanishes completely, so queries treat it as never queued, while its Document stays
    // with cancelled set.
    std::erase_if(jobs_, [&](const Job& job) { return job.id == id; });
}

}  // namespace vornel::platform
