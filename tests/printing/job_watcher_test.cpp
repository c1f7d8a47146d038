#include "print_fixture.h"

#include <gmock/gmock.h>

namespace vornel::printing::testing {
namespace {

using ::testing::ElementsAre;
using ::testing::IsEmpty;
using ::testing::StartsWith;
using Step = FakeSpooler::JobStep;
using namespace platform;  // the status bits

Step at(double after, std::uint32_t status, int total = 0, int printed = 0, bool finished = false) {
    return {after, status, total, printed, finished, false};
}
Step gone(double after) {
    return {after, 0, 0, 0, false, true};
}

class JobWatcher : public PrintFixture {
  protected:
    WaitResult wait(std::int64_t job_id, const Json& timeout = 60) {
        started = clock.monotonic();
        WaitResult result = wait_print_job(services(), "Office", job_id, timeout, log_sink());
        elapsed = clock.monotonic() - started;
        EXPECT_EQ(spooler.open_handles(), 0) << "the printer handle was not closed";
        return result;
    }
    std::int64_t job(FakeSpooler::JobScript script, const std::string& name = "Vornel Print") {
        return spooler.add_job("Office", name, std::move(script));
    }

    double started = 0;
    double elapsed = 0;
};

constexpr const char* DELETED = "打印任务已从队列删除，未完成打印";
constexpr const char* INTERRUPTED = "打印任务在完成前被删除或中断，未完成打印";
constexpr const char* NEVER_SEEN = "打印任务未出现在打印队列，无法确认打印成功";
constexpr const char* TIMED_OUT = "打印任务等待超时，请检查打印机是否缺纸、离线或卡纸";

// The job's own state decides, after the first pause of 0.05 s.
TEST_F(JobWatcher, AnswersFromTheJobsState) {
    struct Case {
        const char* what;
        FakeSpooler::JobScript script;
        bool ok;
        const char* message;
        double elapsed;  // seconds
    };
    const Case cases[] = {
        {"all pages printed", {at(0, 0, 1, 1)}, true, "", 0.05 + 0.25},
        {"printed bit without page counts", {at(0, JOB_STATUS_PRINTED)}, true, "", 0.30},
        {"complete bit", {at(0, JOB_STATUS_COMPLETE, 0, 0, true)}, true, "", 0.30},
        {"deleting before printing", {at(0, JOB_STATUS_DELETING)}, false, DELETED, 0.05},
        {"deleted after printing pages of unknown count",
         {at(0, JOB_STATUS_DELETING, 0, 2)},
         true,
         "",
         0.30},
        {"deleted with pages still to print",
         {at(0, JOB_STATUS_DELETED, 3, 2)},
         false,
         DELETED,
         0.05},
        {"gone 0.3 s after first seen, nothing printed",
         {at(0, JOB_STATUS_PRINTING), gone(0.35)},
         false,
         INTERRUPTED,
         0.41},
        {"gone 1.5 s after first seen", {at(0, JOB_STATUS_PRINTING), gone(1.55)}, true, "", 1.61},
        {"gone after printing a page",
         {at(0, JOB_STATUS_PRINTING, 0, 1), gone(0.2)},
         true,
         "",
         0.29},
    };
    for (const auto& c : cases) {
        FakeSpooler fresh(clock);
        fresh.add_printer(office_printer());
        const std::int64_t id = fresh.add_job("Office", "Vornel Print", c.script);
        const double t0 = clock.monotonic();
        const WaitResult result = wait_print_job({fresh, clock, true, {}}, "Office", id);
        EXPECT_EQ(result.ok, c.ok) << c.what;
        EXPECT_EQ(result.message, c.message) << c.what;
        EXPECT_NEAR(clock.monotonic() - t0, c.elapsed, 0.011) << c.what;
    }
}

TEST_F(JobWatcher, AnErrorIsFinalOnTheThirdSighting) {
    const auto id = job({at(0, JOB_STATUS_ERROR)});
    const WaitResult result = wait(id);
    EXPECT_FALSE(result.ok);
    EXPECT_EQ(result.message, "打印任务异常（Status=2），请检查打印机");
    EXPECT_NEAR(elapsed, 0.05 + 0.5 + 0.5, 1e-9);  // two 0.5 s pauses, no 0.12 s pause
    EXPECT_THAT(log,
                ElementsAre("打印队列异常 job=" + std::to_string(id) + " status=2 total=0 done=0"));
}

TEST_F(JobWatcher, ErrorSightingsAreNotForgottenWhenTheErrorClears) {
    // Error at the first poll (0.05), clear at the second (0.55), error again from 1.0 on:
    // two more sightings end it, the first of them let pass, the second final.
    const auto id =
        job({at(0, JOB_STATUS_PAPEROUT), at(0.5, JOB_STATUS_PRINTING), at(1.0, 0x100000)});
    const WaitResult result = wait(id);
    EXPECT_EQ(result.message, "打印任务异常（Status=1048576），请检查打印机");
    EXPECT_GT(elapsed, 1.0);
    EXPECT_LT(elapsed, 2.0);
}

TEST_F(JobWatcher, UserInterventionIsNoErrorBit) {
    const auto id = job({at(0, 0x400), at(0.6, JOB_STATUS_PRINTED)});
    EXPECT_TRUE(wait(id).ok);
}

TEST_F(JobWatcher, AJobThatNeverAppearsFailsAfterTwoSeconds) {
    const auto id = job({gone(0)});
    const WaitResult result = wait(id);
    EXPECT_EQ(result.message, NEVER_SEEN);
    EXPECT_GT(elapsed, 2.0);
    EXPECT_LT(elapsed, 2.2);
}

// The job is followed by id in every state: one that completed before the first look is
// still seen as printed.
TEST_F(JobWatcher, AJobFinishedBeforeTheFirstLookIsSeenPrinted) {
    const auto id = job({at(0, JOB_STATUS_COMPLETE | JOB_STATUS_PRINTED, 0, 1, true)});
    clock.advance(core::Seconds(0.5));
    EXPECT_TRUE(wait(id).ok);
}

TEST_F(JobWatcher, PrinterStatusEndsTheWaitAtTheNextPoll) {
    struct Case {
        std::uint32_t status;
        const char* message;
    };
    const Case cases[] = {
        {PRINTER_STATUS_PAPER_OUT | PRINTER_STATUS_OFFLINE, "打印机缺纸，请放入纸张后重试"},
        {PRINTER_STATUS_OFFLINE, "打印机离线，请检查连接后重试"},
        {PRINTER_STATUS_PAPER_PROBLEM, "打印机卡纸，请处理后重试"},
        {PRINTER_STATUS_MANUAL_FEED, "打印机需要人工处理，请检查后重试"},
    };
    for (const auto& c : cases) {
        FakeSpooler fresh(clock);
        fresh.add_printer(office_printer());
        const double t0 = clock.monotonic();
        const auto id = fresh.add_job("Office", "Vornel Print", {at(0, JOB_STATUS_PRINTING)});
        fresh.schedule_status("Office", t0 + 1.0, c.status);
        const WaitResult result = wait_print_job({fresh, clock, true, {}}, "Office", id);
        EXPECT_EQ(result.message, c.message);
        EXPECT_NEAR(clock.monotonic() - t0, 1.01, 0.125);
    }
}

TEST_F(JobWatcher, StatusBitsThatAreNotTestedDoNotEndTheWait) {
    spooler.schedule_status("Office", 0, PRINTER_STATUS_PAPER_JAM | 0x100000 | 0x1);
    EXPECT_TRUE(wait(job({at(0.3, JOB_STATUS_PRINTED)})).ok);
}

TEST_F(JobWatcher, WaitsAtLeastTenSeconds) {
    struct Case {
        Json timeout;
        double waited;
    };
    const Case cases[] = {{5, 10}, {20, 20}, {60, 60}, {"30", 30}, {12.9, 12}};
    for (const auto& c : cases) {
        FakeSpooler fresh(clock);
        fresh.add_printer(office_printer());
        const auto id = fresh.add_job("Office", "Vornel Print", {at(0, 0)});  // stays pending
        const double t0 = clock.monotonic();
        const WaitResult result = wait_print_job({fresh, clock, true, {}}, "Office", id, c.timeout);
        EXPECT_EQ(result.message, TIMED_OUT) << c.timeout.dump();
        EXPECT_GE(clock.monotonic() - t0, c.waited) << c.timeout.dump();
        EXPECT_LT(clock.monotonic() - t0, c.waited + 0.13) << c.timeout.dump();
    }
}

TEST_F(JobWatcher, AtTheDeadlineAnEmptyQueueCountsAsPrinted) {
    const auto id = job({at(0, 0), gone(10.0)});
    const WaitResult result = wait(id, 5);
    EXPECT_TRUE(result.ok);
    EXPECT_THAT(log, ElementsAre("等待超时，但打印队列已清空，按打印成功处理"));
}

TEST_F(JobWatcher, AtTheDeadlineAFinishedButUnprintedJobIsNoSuccess) {
    const auto id = job({at(0, 0), at(10.0, JOB_STATUS_DELETED, 0, 0, true)});
    EXPECT_EQ(wait(id, 5).message, TIMED_OUT);
}

// The fake's handles, except that looking at the queue fails from a given time on.
class FailingFromSpooler final : public Spooler {
  public:
    FailingFromSpooler(FakeSpooler& base, core::Clock& clock, double from)
        : base_(base), clock_(clock), from_(from) {}

    std::vector<PrinterEntry> enum_printers() override { return base_.enum_printers(); }
    std::string default_printer() override { return base_.default_printer(); }
    std::unique_ptr<PrinterHandle> open_printer(const std::string& name) override {
        return std::make_unique<Handle>(base_.open_printer(name), *this);
    }
    std::vector<std::string> paper_names(const std::string& p, const std::string& port) override {
        return base_.paper_names(p, port);
    }
    std::vector<std::uint16_t> paper_ids(const std::string& p, const std::string& port) override {
        return base_.paper_ids(p, port);
    }
    std::unique_ptr<DeviceContext> create_dc(const std::string& p,
                                             std::optional<int> paper) override {
        return base_.create_dc(p, paper);
    }

  private:
    struct Handle final : PrinterHandle {
        Handle(std::unique_ptr<PrinterHandle> inner, FailingFromSpooler& owner)
            : inner(std::move(inner)), owner(owner) {}
        PrinterInfo info() override { return inner->info(); }
        std::vector<JobInfo> jobs() override {
            owner.check();
            return inner->jobs();
        }
        std::optional<JobInfo> job(std::int64_t id) override {
            owner.check();
            return inner->job(id);
        }
        std::unique_ptr<PrinterHandle> inner;
        FailingFromSpooler& owner;
    };
    void check() const {
        if (clock_.monotonic() >= from_) throw SpoolerError("EnumJobs: the server went away");
    }

    FakeSpooler& base_;
    core::Clock& clock_;
    double from_;
};

TEST_F(JobWatcher, TheLastListingFailingIsATimeOut) {
    const auto id = job({at(0, 0)});
    FailingFromSpooler failing(spooler, clock, clock.monotonic() + 10);
    const WaitResult result =
        wait_print_job({failing, clock, true, {}}, "Office", id, 10, log_sink());
    EXPECT_EQ(result.message, TIMED_OUT);
    EXPECT_THAT(log, IsEmpty());
    EXPECT_EQ(spooler.open_handles(), 0);
}

TEST_F(JobWatcher, WithoutAnIdTheFirstUnfinishedVornelJobIsWatched) {
    // An old print that completed long ago must not answer for this one; another
    // program's job is not ours.
    job({at(0, JOB_STATUS_COMPLETE | JOB_STATUS_PRINTED, 1, 1, true)});
    job({at(0, JOB_STATUS_PRINTED)}, "Report.pdf");
    job({at(0, JOB_STATUS_PRINTING), at(0.5, JOB_STATUS_DELETING)}, "Vornel Print");
    EXPECT_EQ(wait(0).message, DELETED);
}

TEST_F(JobWatcher, WithoutAnIdAJobOfAnotherProgramIsNeverSeen) {
    job({at(0, JOB_STATUS_PRINTING)}, "Invoice from another program");
    job({at(0, JOB_STATUS_COMPLETE, 1, 1, true)}, "Vornel Print");
    EXPECT_EQ(wait(0).message, NEVER_SEEN);
}

TEST_F(JobWatcher, TheNameIsMatchedByContainment) {
    job({at(0, JOB_STATUS_PRINTED)}, "Copy of Vornel Print (2)");
    EXPECT_TRUE(wait(0).ok);
}

TEST_F(JobWatcher, SpoolerFailures) {
    spooler.fail(FakeSpooler::Call::open_printer, "OpenPrinter: no such printer");
    WaitResult result = wait(1);
    EXPECT_EQ(result.message, "无法打开打印队列：OpenPrinter: no such printer");
    EXPECT_EQ(elapsed, 0);

    spooler.clear_failures();
    spooler.fail(FakeSpooler::Call::jobs, "EnumJobs: connection reset");
    result = wait(job({at(0, 0)}));
    EXPECT_EQ(result.message, "读取打印队列失败：EnumJobs: connection reset");

    // Printer information that cannot be read only skips the printer check.
    spooler.clear_failures();
    spooler.fail(FakeSpooler::Call::info, "GetPrinter: busy");
    EXPECT_TRUE(wait(job({at(0.2, JOB_STATUS_PRINTED)})).ok);
}

TEST_F(JobWatcher, ATimeOutThatIsNoNumberFailsTheCall) {
    EXPECT_THROW(wait_print_job(services(), "Office", job({at(0, 0)}), nullptr), WaitError);
    EXPECT_EQ(spooler.open_handles(), 0);
}

TEST_F(JobWatcher, PollsEveryTwelfthOfASecondOrSo) {
    const auto id = job({at(0, JOB_STATUS_PRINTING), at(1.0, JOB_STATUS_PRINTED)});
    const int reads_before = spooler.queue_reads();
    EXPECT_TRUE(wait(id).ok);
    // Polls at 0.05, 0.17, ... 0.89, 1.01: nine looks at the queue.
    EXPECT_EQ(spooler.queue_reads() - reads_before, 9);
}

}  // namespace
}  // namespace vornel::printing::testing
