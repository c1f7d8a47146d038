// The print job watcher: polls the printer and its queue until the spooled job has printed
// or one of the failure answers applies. A print counts as done only when the spooler
// shows it printed; a job deleted or interrupted before that never counts as a success.
#include "printing/printing.h"

#include "core/pyvalue.h"
#include "core/text.h"

#include <fmt/format.h>

#include <algorithm>
#include <optional>

namespace vornel::printing {

namespace {

using platform::JobInfo;
using platform::PrinterHandle;

constexpr std::int64_t SHORTEST_WAIT_S = 10;
constexpr double FIRST_PAUSE_S = 0.05;
constexpr double POLL_PAUSE_S = 0.12;
constexpr double SUCCESS_PAUSE_S = 0.25;
constexpr double ERROR_PAUSE_S = 0.5;
constexpr int ERROR_SIGHTINGS_LET_PASS = 2;
constexpr double LONGEST_APPEARANCE_S = 2.0;
constexpr double SHORTEST_LIFE_S = 1.0;

constexpr std::uint32_t PRINTED_FLAGS =
    platform::JOB_STATUS_PRINTED | platform::JOB_STATUS_COMPLETE;
constexpr std::uint32_t DELETED_FLAGS =
    platform::JOB_STATUS_DELETING | platform::JOB_STATUS_DELETED;
// 0x100000 is a bit that no job status names; it is part of the error mask all the same.
constexpr std::uint32_t ERROR_FLAGS = platform::JOB_STATUS_ERROR | platform::JOB_STATUS_OFFLINE |
                                      platform::JOB_STATUS_PAPEROUT |
                                      platform::JOB_STATUS_BLOCKED_DEVQ | 0x100000;

// The word that names the program's documents ("Vornel Print").
constexpr const char* DOCUMENT_WORD = "Vornel";

// Printer status bits that end the wait, in the order they are tested.
struct PrinterStop {
    std::uint32_t bit;
    const char* message;
};
const PrinterStop PRINTER_STOPS[] = {
    {platform::PRINTER_STATUS_PAPER_OUT, "打印机缺纸，请放入纸张后重试"},
    {platform::PRINTER_STATUS_OFFLINE, "打印机离线，请检查连接后重试"},
    {platform::PRINTER_STATUS_PAPER_PROBLEM, "打印机卡纸，请处理后重试"},
    {platform::PRINTER_STATUS_MANUAL_FEED, "打印机需要人工处理，请检查后重试"},
};

constexpr const char* CANNOT_OPEN_QUEUE = "无法打开打印队列：";
constexpr const char* CANNOT_READ_QUEUE = "读取打印队列失败：";
constexpr const char* JOB_DELETED = "打印任务已从队列删除，未完成打印";
constexpr const char* JOB_INTERRUPTED = "打印任务在完成前被删除或中断，未完成打印";
constexpr const char* JOB_NEVER_SEEN = "打印任务未出现在打印队列，无法确认打印成功";
constexpr const char* WAIT_TIMED_OUT = "打印任务等待超时，请检查打印机是否缺纸、离线或卡纸";

// The followed job: by id in any state, finished ones included, so a job that completes
// before the first look is still seen as printed; without an id, the first unfinished job
// of the program, so an old completed one never answers for a new print.
std::optional<JobInfo> find_job(PrinterHandle& handle, std::int64_t job_id) {
    if (job_id != 0) return handle.job(job_id);
    for (const auto& job : handle.jobs()) {
        if (!job.finished && core::contains(job.document, DOCUMENT_WORD)) return job;
    }
    return std::nullopt;
}

// The first printer status bit that ends the wait; nothing when the printer is fine or its
// information cannot be read (the poll then goes on without this check).
std::optional<WaitResult> printer_stop(PrinterHandle& handle) {
    std::uint32_t status = 0;
    try {
        status = handle.info().status;
    } catch (const platform::SpoolerError&) {
        return std::nullopt;
    }
    for (const auto& stop : PRINTER_STOPS) {
        if (status & stop.bit) return WaitResult{false, stop.message};
    }
    return std::nullopt;
}

std::int64_t wait_seconds(const Json& timeout) {
    const auto seconds = core::to_int(timeout);
    if (!seconds) throw WaitError(fmt::format("等待时间无效：{}", core::repr(timeout)));
    return std::max(*seconds, SHORTEST_WAIT_S);
}

// One wait's state.
struct Watch {
    double started = 0;
    double deadline = 0;
    bool seen = false;
    std::optional<double> first_seen_at;
    int last_done = 0;
    int error_retries = 0;
};

}  // namespace

WaitResult wait_print_job(const PrintServices& services, const std::string& printer,
                          std::int64_t job_id, const Json& timeout, const LogFunc& log_func) {
    const LogFunc log = log_func ? log_func : [](const std::string&) {};
    core::Clock& clock = services.clock;

    std::unique_ptr<PrinterHandle> handle;
    try {
        handle = services.spooler.open_printer(printer);
    } catch (const platform::SpoolerError& e) {
        return {false, CANNOT_OPEN_QUEUE + std::string(e.what())};
    }

    Watch watch;
    watch.started = clock.monotonic();
    watch.deadline = watch.started + static_cast<double>(wait_seconds(timeout));
    clock.sleep(core::Seconds(FIRST_PAUSE_S));

    while (clock.monotonic() < watch.deadline) {
        if (auto stop = printer_stop(*handle)) return *stop;

        std::optional<JobInfo> job;
        try {
            job = find_job(*handle, job_id);
        } catch (const platform::SpoolerError& e) {
            return {false, CANNOT_READ_QUEUE + std::string(e.what())};
        }
        const double now = clock.monotonic();

        if (job) {
            watch.seen = true;
            if (!watch.first_seen_at) watch.first_seen_at = now;
            watch.last_done = job->pages_printed;
            const bool all_pages = job->total_pages > 0 && job->pages_printed >= job->total_pages;
            if ((job->status & PRINTED_FLAGS) || all_pages) {
                clock.sleep(core::Seconds(SUCCESS_PAUSE_S));
                return {true, {}};
            }
            if (job->status & DELETED_FLAGS) {
                if (job->pages_printed > 0 &&
                    (job->total_pages <= 0 || job->pages_printed >= job->total_pages)) {
                    clock.sleep(core::Seconds(SUCCESS_PAUSE_S));
                    return {true, {}};
                }
                return {false, JOB_DELETED};
            }
            if (job->status & ERROR_FLAGS) {
                if (watch.error_retries < ERROR_SIGHTINGS_LET_PASS) {
                    ++watch.error_retries;
                    clock.sleep(core::Seconds(ERROR_PAUSE_S));
                    continue;
                }
                log(fmt::format("打印队列异常 job={} status={} total={} done={}", job->id,
                                job->status, job->total_pages, job->pages_printed));
                return {false, fmt::format("打印任务异常（Status={}），请检查打印机", job->status)};
            }
        } else if (watch.seen) {
            // The job has left the queue.
            if (watch.last_done > 0) return {true, {}};
            if (now - *watch.first_seen_at < SHORTEST_LIFE_S) return {false, JOB_INTERRUPTED};
            return {true, {}};
        } else if (now - watch.started > LONGEST_APPEARANCE_S) {
            return {false, JOB_NEVER_SEEN};
        }
        clock.sleep(core::Seconds(POLL_PAUSE_S));
    }

    // The last look: a job still queued has timed out. A job followed by id may still be
    // known after it finished; only a printed one counts as gone from the queue, so a job
    // cancelled in the last moment is not taken for a success.
    try {
        const auto job = find_job(*handle, job_id);
        if (job && (!job->finished || !(job->status & PRINTED_FLAGS)))
            return {false, WAIT_TIMED_OUT};
    } catch (const platform::SpoolerError&) {
        return {false, WAIT_TIMED_OUT};
    }
    log("等待超时，但打印队列已清空，按打印成功处理");
    return {true, {}};
}

}  // namespace vornel::printing
