// The phone print-job queue on the fake page and a scripted desktop: the job table and its
// pruning, the printer choice and its check, one render and one print per copy, the record
// content, the record store's failure, and the worker's order.
#include "render_fixture.h"

#include <gtest/gtest.h>

namespace vornel::mobile::test {
namespace {

using namespace std::chrono_literals;

// Each test starts with renders answered and template t1 saved; its printer P1, offsets 6 and -3
// and paper 9 are what the print calls below must carry, and its one field "name" defaults to 无名.
class PrintJobs : public RenderTest {
  protected:
    void SetUp() override {
        answer_renders();
        save_template(Json{{"id", "t1"},
                           {"name", "牌位"},
                           {"printer", "P1"},
                           {"offset_x", 6},
                           {"offset_y", -3},
                           {"paper_id", 9},
                           {"fields", Json::array({Json{{"id", "name"}, {"default", "无名"}}})}});
    }

    // Runs one job on this thread, as the worker does; its final record.
    MobileJob run(const Json& template_id, const Json& data, int copies = 1,
                  const Json& preview_id = nullptr, const std::string& tag = "") {
        // The job is queued as usual, so it also lands in task_queue, but it is run directly here,
        // so no worker thread is needed.
        const std::string id = core->enqueue(template_id, data, preview_id, copies, tag);
        try {
            core->_run_job(id);
        } catch (const MobileError& e) {
            core->_update_job(id, "error", std::string(e.what()));
        } catch (const std::exception&) {
            core->_update_job(id, "error", std::string(INTERNAL_ERROR));
        }
        // Dereferenced without a check, so the job must still be held; the caller gets a copy of
        // the final record.
        return *core->job_info(id);
    }

    // The scripted desktop reads this report under the same mutex; a printer missing from the
    // list, together with a non-empty error, is what the printer check turns into a failure.
    void listed(const Json& printers, const std::string& error = "") {
        std::lock_guard lock(mutex);
        printers_report = Json{{"default", ""}, {"printers", printers}, {"error", error}};
    }
};

TEST_F(PrintJobs, EnqueueStoresTheJobRecord) {
    const std::string id = core->enqueue("t1", Json{{"name", "张三"}}, nullptr, 2, "祈福");
    // Ids are 12 lowercase hex characters.
    EXPECT_EQ(id.size(), 12u);
    EXPECT_EQ(id.find_first_not_of("0123456789abcdef"), std::string::npos);
    const Json job = core->job_info(id)->to_json();
    // created is copied from the job itself because it is set at enqueue time; a null preview id
    // is stored as an empty string.
    EXPECT_EQ(job.dump(), Json({{"id", id},
                                {"template_id", "t1"},
                                {"data", {{"name", "张三"}}},
                                {"preview_id", ""},
                                {"copies", 2},
                                {"tag", "祈福"},
                                {"status", "queued"},
                                {"message", ""},
                                {"created", job["created"]}})
                              .dump());
    EXPECT_EQ(core->task_queue.size(), 1u);
    // Copies are normalized at enqueue: null, 0, false, true and -5 give 1; 150 is capped at 99;
    // 2.9 is truncated to 2; the text "7" is parsed to 7.
    const std::pair<Json, int> copies[] = {{nullptr, 1}, {0, 1},  {false, 1}, {150, 99},
                                           {2.9, 2},     {-5, 1}, {"7", 7},   {true, 1}};
    for (const auto& [given, stored] : copies)
        EXPECT_EQ(core->job_info(core->enqueue("t1", {}, nullptr, given, ""))->copies, stored)
            << given.dump();
    // A text that is no number is refused at enqueue, while the print route reads the same "abc"
    // as 1.
    EXPECT_THROW(core->enqueue("t1", {}, nullptr, "abc", ""), MobileValueError);
    EXPECT_FALSE(core->job_info("nope"));
    core->_update_job("nope", "error", std::string("x"));  // nothing happens
}

// Worked through the cases: pruning starts only when more than 300 jobs would be held, removes up
// to the 100 oldest finished jobs, and never removes a waiting one; with 301 waiting and nothing
// finished the new job is refused.
TEST_F(PrintJobs, PruningTakesOnlyFinishedJobsAndRefusesWhenTooManyWait) {
    struct Case {
        const char* name;
        int finished, unfinished;  // held before the new job, oldest first in this order
        bool refused;
        std::size_t held_after;
    };
    const Case cases[] = {
        {"300 held: no pruning", 300, 0, false, 301},
        {"301 finished: the 100 oldest go", 301, 0, false, 202},
        {"50 finished among 301: those go", 50, 251, false, 252},
        {"301 waiting: refused", 0, 301, true, 301},
        {"1 finished and 300 waiting", 1, 300, false, 301},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // A fresh core per case, so jobs from the previous case do not count.
        core = make_phone_core();
        std::vector<std::string> finished;
        for (int i = 0; i < c.finished; ++i) {
            finished.push_back(core->enqueue("t1", {}, nullptr, 1, ""));
            // Marking a job success is what makes it finished and therefore prunable.
            core->_update_job(finished.back(), "success", std::string("打印完成"));
        }
        std::vector<std::string> waiting;
        for (int i = 0; i < c.unfinished; ++i)
            waiting.push_back(core->enqueue("t1", {}, nullptr, 1, ""));
        if (c.refused) {
            try {
                core->enqueue("t1", {}, nullptr, 1, "");
                ADD_FAILURE() << "not refused";
            } catch (const MobileError& e) {
                EXPECT_STREQ(e.what(), "打印任务过多，请稍后再试");
            }
        } else {
            // For example, 301 finished plus the new job drops the 100 oldest: 301 - 100 + 1 = 202
            // held; 50 finished among 301 drops only those 50: 251 + 1 = 252.
            EXPECT_TRUE(core->job_info(core->enqueue("t1", {}, nullptr, 1, "")));
        }
        EXPECT_EQ(core->job_count(), c.held_after);
        // Every waiting job survives in every case.
        for (const auto& id : waiting) EXPECT_TRUE(core->job_info(id));
    }
}

TEST_F(PrintJobs, PrintsOneRenderedImagePerCopyAndStoresOneRecord) {
    const MobileJob one = run("t1", Json{{"name", "张三"}}, 1, nullptr, "超度");
    EXPECT_EQ(one.status, "success");
    EXPECT_EQ(one.message, "打印完成");
    const MobileJob five = run("t1", Json{{"name", "李四"}}, 5);
    EXPECT_EQ(five.message, "打印完成（5份）");
    // Two renders for six prints: each job renders once and sends the same image for every copy.
    EXPECT_EQ(window->function_calls().size(), 2u);  // one render per job
    const auto calls = printed();
    ASSERT_EQ(calls.size(), 6u);
    const PrintCall& c = calls[0];
    // Image and size come from the fixture's render answer; printer, offsets and paper id come
    // from template t1; 20 is the per-print timeout.
    EXPECT_EQ(c.image, "data:image/png;base64,AAAA");
    EXPECT_EQ(c.printer, "P1");
    EXPECT_EQ(c.w_mm, 100.0);
    EXPECT_EQ(c.h_mm, 200.0);
    EXPECT_EQ(c.offset_x, 6);
    EXPECT_EQ(c.offset_y, -3);
    EXPECT_EQ(c.paper_id, 9);
    EXPECT_EQ(c.timeout, 20.0);
    const auto stored = stored_records();
    // One record per job, not per copy: six prints, two records.
    ASSERT_EQ(stored.size(), 2u);
    // create_time is left null for the store to fill, and status is the store's success text
    // rather than the job's status.
    EXPECT_EQ(stored[0].dump(), Json({{"template_id", "t1"},
                                      {"content_data", {{"name", "张三"}}},
                                      {"style_data", Json::object()},
                                      {"status", "打印成功"},
                                      {"create_time", nullptr},
                                      {"source", "mobile"},
                                      {"tag", "超度"}})
                                    .dump());
    EXPECT_FALSE(stored[1].contains("print_count"));  // the store's 1, also for 5 copies
}

// Order checked: the template's printer, trimmed of ASCII and ideographic spaces; else the
// talvore_printer setting, used as is; else the system default, and only when print support is
// available.
TEST_F(PrintJobs, ThePrinterComesFromTheTemplateTheSettingOrTheSystemDefault) {
    struct Case {
        const char* name;
        Json template_printer;
        Json setting;
        bool print_available;
        std::string system_default;
        std::string printer;  // empty: no printer
    };
    const Case cases[] = {
        {"template's, trimmed", " 打印机 A \u3000", "B", true, "D", "打印机 A"},
        {"setting's, untrimmed", "", " B ", true, "D", " B "},
        {"blank template falls through", "  ", "B", false, "", "B"},
        {"system default", "", "", true, "D", "D"},
        {"no default printer", nullptr, nullptr, true, "", ""},
        {"no print support", "", "", false, "D", ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Print support is fixed when the core is built, hence a new core per case.
        core = make_phone_core(c.print_available);
        save_template(Json{{"id", "tp"}, {"name", "x"}, {"printer", c.template_printer}});
        set("talvore_printer", c.setting);
        {
            std::lock_guard lock(mutex);
            default_printer = c.system_default;
            // Earlier cases' prints are cleared so printed() counts only this case.
            prints.clear();
        }
        const MobileJob job = run("tp", Json::object());
        if (c.printer.empty()) {
            EXPECT_EQ(job.status, "error");
            EXPECT_EQ(job.message, "电脑端未设置打印机");
            EXPECT_TRUE(printed().empty());
        } else {
            EXPECT_EQ(job.status, "success") << job.message;
            ASSERT_EQ(printed().size(), 1u);
            EXPECT_EQ(printed()[0].printer, c.printer);
        }
    }
}

// Faults are read from the printer's status_text: 就绪 and a missing text pass, while texts such as
// 离线, 缺纸, 卡纸, 错误, 无法连接, 工作离线 and 需要干预 fail the job.
TEST_F(PrintJobs, APrinterShowingAFaultIsRefusedBeforeTheRender) {
    const std::string missing_support = "打印依赖加载失败，可能缺少 VC++ 运行库";
    struct Case {
        const char* name;
        Json printers;
        std::string error;
        std::string message;  // empty: printed
    };
    // A null status leaves status_text out of the entry altogether.
    const auto p = [](const char* name, Json status) {
        Json entry{{"name", name}};
        if (!status.is_null()) entry["status_text"] = status;
        return entry;
    };
    const Case cases[] = {
        {"ready", Json::array({p("P1", "就绪")}), "", ""},
        {"work offline", Json::array({p("P1", "工作离线")}), "",
         "打印机状态：工作离线，请处理后再打印"},
        {"joined faults", Json::array({p("P1", "离线、缺纸")}), "",
         "打印机状态：离线、缺纸，请处理后再打印"},
        {"unreachable", Json::array({p("P1", "无法连接")}), "",
         "打印机状态：无法连接，请处理后再打印"},
        {"jammed", Json::array({p("P1", "卡纸")}), "", "打印机状态：卡纸，请处理后再打印"},
        {"needs attention", Json::array({p("P1", "需要干预")}), "",
         "打印机状态：需要干预，请处理后再打印"},
        {"error word", Json::array({p("P1", "错误")}), "", "打印机状态：错误，请处理后再打印"},
        {"name compared exactly", Json::array({p("p1", "离线"), p("P1", "就绪")}), "", ""},
        {"no status text", Json::array({p("P1", nullptr)}), "", ""},
        {"not listed, report error", Json::array(), missing_support,
         "打印机检查失败：" + missing_support},
        {"not listed, no error", Json::array({p("P2", "离线")}), "", ""},
        {"healthy despite an error", Json::array({p("P1", "就绪")}), "部分打印机无法读取", ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        listed(c.printers, c.error);
        // Renders are counted before the job to prove a refused job never reaches the page.
        const auto renders = window->function_calls().size();
        const MobileJob job = run("t1", Json::object());
        if (c.message.empty()) {
            EXPECT_EQ(job.status, "success") << job.message;
        } else {
            EXPECT_EQ(job.status, "error");
            EXPECT_EQ(job.message, c.message);
            EXPECT_EQ(window->function_calls().size(), renders);  // nothing rendered
        }
    }
    // A check that fails in itself is passed over.
    {
        std::lock_guard lock(mutex);
        // With the check itself failing, the job prints rather than being refused.
        check_fails = true;
    }
    EXPECT_EQ(run("t1", Json::object()).status, "success");
}

TEST_F(PrintJobs, ACopyThatFailsEndsTheJobWithoutARecord) {
    {
        std::lock_guard lock(mutex);
        // Scripted answers per print: the first copy succeeds and the second fails.
        print_results = {Json{{"status", "success"}},
                         Json{{"status", "error"}, {"msg", "打印机忙"}}};
    }
    const MobileJob job = run("t1", Json::object(), 3);
    EXPECT_EQ(job.status, "error");
    EXPECT_EQ(job.message, "打印机忙");
    // The job stops at the first failed copy, and no record is stored for a job that did not
    // finish.
    EXPECT_EQ(printed().size(), 2u);  // the third copy was not sent
    EXPECT_TRUE(stored_records().empty());
    {
        std::lock_guard lock(mutex);
        print_results = {Json{{"status", "error"}, {"msg", ""}}};
    }
    // A failure with an empty msg falls back to 打印失败.
    EXPECT_EQ(run("t1", Json::object()).message, "打印失败");
}

// In every case the job fails before any print call is made.
TEST_F(PrintJobs, RenderFailuresEndTheJobBeforeAnythingPrints) {
    struct Case {
        const char* name;
        Reply reply;
        std::string message;
    };
    const Case cases[] = {
        {"page error", Reply::fulfilled(Json{{"ok", false}, {"error", "模板字段异常"}}),
         "模板字段异常"},
        {"no dataUrl", Reply::fulfilled(Json{{"ok", true}, {"width", 10}}), "渲染失败"},
        {"a size that is no number",
         Reply::fulfilled(Json{{"ok", true}, {"dataUrl", "data:,"}, {"width", "宽"}}),
         "服务器内部错误"},
        {"huge answer that is not a map",
         Reply::fulfilled(Json::array({std::string(1 << 20, 'x')})),
         "['" + std::string(1 << 20, 'x') + "']"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        answer_all(c.reply);
        const MobileJob job = run("t1", Json::object());
        EXPECT_EQ(job.status, "error");
        EXPECT_EQ(job.message, c.message);
        EXPECT_TRUE(printed().empty());
    }
}

// Content rules shown by the expected record: image-type fields and fields whose default is an
// image data URL are left out; a paragraph with editable exactly false keeps its default over the
// data, while editable 0 takes the data.
TEST_F(PrintJobs, RecordContentFollowsTheFieldRules) {
    const Json fields = Json::array({
        Json{{"id", "photo"}, {"type", "image"}, {"default", "x"}},
        Json{{"id", "seal"}, {"default", "data:image/png;base64,AA"}},
        Json{{"id", "fixed"},
             {"type", "paragraph"},
             {"editable", false},
             {"default", "南无阿弥陀佛"}},
        Json{{"id", "open"}, {"type", "paragraph"}, {"editable", 0}, {"default", "d"}},
        Json{{"id", "name"}, {"default", "无名"}},
        Json{{"id", "date"}},
        Json{{"id", "empty"}, {"default", "e"}},
        Json{{"id", "zero"}, {"default", "z"}},
        Json{{"id", "null"}, {"default", "n"}},
        "not a field",
    });
    save_template(Json{{"id", "tc"}, {"name", "x"}, {"printer", "P1"}, {"fields", fields}});
    const Json data = {{"photo", "p"}, {"seal", "s"}, {"fixed", "改"},   {"open", "开"},
                       {"empty", ""},  {"zero", 0},   {"null", nullptr}, {"extra", "多"}};
    ASSERT_EQ(run("tc", data).status, "success");
    // Missing and null values take the default, a field with no default gets an empty string, and
    // an empty string or 0 is kept as given; keys not among the fields and entries that are not
    // fields are dropped, and the record follows the fields' order.
    EXPECT_EQ(stored_records().back()["content_data"].dump(), Json({{"fixed", "南无阿弥陀佛"},
                                                                    {"open", "开"},
                                                                    {"name", "无名"},
                                                                    {"date", ""},
                                                                    {"empty", ""},
                                                                    {"zero", 0},
                                                                    {"null", "n"}})
                                                                  .dump());

    // With a print array the record is keyed by the expanded ids.
    save_template(Json{{"id", "ta"},
                       {"name", "x"},
                       {"printer", "P1"},
                       {"fields", Json::array({Json{{"id", "name"}, {"default", "无名"}}})}});
    // Two by one expands "name" into "name" and "name__c1", and the record is keyed by both.
    ASSERT_TRUE(core->set_print_array_config("ta", 2, 1));
    ASSERT_EQ(run("ta", Json{{"name", "张三"}, {"name__c1", "李四"}}).status, "success");
    EXPECT_EQ(stored_records().back()["content_data"].dump(),
              Json({{"name", "张三"}, {"name__c1", "李四"}}).dump());
    // The render got the array setting of print time.
    EXPECT_EQ(window->function_calls().back().args[2],
              core->get_print_array_config("ta")->to_json());
}

TEST_F(PrintJobs, AnExpansionFailureEndsTheJobBeforeAnythingPrints) {
    save_template(Json{{"id", "tx"},
                       {"name", "x"},
                       {"printer", "P1"},
                       {"width_cm", 100.0},
                       {"fields", Json::array({Json{{"id", "name"}}})}});
    ASSERT_TRUE(core->set_print_array_config("tx", 2, 1));
    // A template size that is no number makes the expansion fail.
    core->expand_template_fields = [](const Json&) -> Json {
        throw std::invalid_argument("template size is not a number");
    };
    const MobileJob job = run("tx", Json::object());
    EXPECT_EQ(job.status, "error");
    // A plain exception reaches the job as the internal-error message, and nothing is printed or
    // stored.
    EXPECT_EQ(job.message, "服务器内部错误");
    EXPECT_TRUE(printed().empty());
    EXPECT_TRUE(stored_records().empty());
}

TEST_F(PrintJobs, ARecordThatCannotBeStoredLeavesTheJobSuccessfulWithOneLogLine) {
    {
        std::lock_guard lock(mutex);
        record_fails = true;
    }
    // A failed record store does not undo the prints: the job keeps its success status and
    // message.
    const MobileJob job = run("t1", Json::object(), 2);
    EXPECT_EQ(job.status, "success");
    EXPECT_EQ(job.message, "打印完成（2份）");
    std::lock_guard lock(mutex);
    // Exactly one log line, carrying the store's error text.
    EXPECT_EQ(log_lines, std::vector<std::string>{"手机打印记录保存失败: database is locked"});
}

TEST_F(PrintJobs, APreviewIdPrintsTheKeptValuesWhileHeldAndTheJobsOwnAfterwards) {
    save_template(Json{{"id", "t2"}, {"name", "二"}, {"printer", "P1"}});
    // The preview is made on t2 while the job names t1, so the render shows which template was
    // used.
    const std::string preview = core->create_preview("t2", Json{{"name", "预览值"}})["preview_id"];
    ASSERT_EQ(run("t1", Json{{"name", "请求值"}}, 1, preview).status, "success");
    const auto calls = window->function_calls();
    EXPECT_EQ(calls.back().name, "remoteRender");
    // While the preview is held, its template and values replace the job's own.
    EXPECT_EQ(calls.back().args[0], "t2");
    EXPECT_EQ(calls.back().args[1], Json({{"name", "预览值"}}));
    // Once the preview is gone the same preview id falls back to the job's t1 and data.
    core->previews.clear();
    ASSERT_EQ(run("t1", Json{{"name", "请求值"}}, 1, preview).status, "success");
    EXPECT_EQ(window->function_calls().back().args[0], "t1");
    EXPECT_EQ(window->function_calls().back().args[1], Json({{"name", "请求值"}}));
}

TEST_F(PrintJobs, AJobPrunedBeforeItsTurnIsSkipped) {
    // An id that is no longer held is skipped: no render and no print.
    core->_run_job("gone");
    EXPECT_TRUE(window->function_calls().empty());
    EXPECT_TRUE(printed().empty());
    // An unknown template fails the job with 模板不存在.
    EXPECT_EQ(run("nope", Json::object()).message, "模板不存在");
}

TEST_F(PrintJobs, TheWorkerPrintsJobsOneAfterTheOtherInTheirOrder) {
    // Each render answers after 300 ms, so the first job stays visibly in progress.
    answer([](const std::string&, const Json&) {
        return Reply::late_with(
            Json{{"ok", true}, {"dataUrl", "data:image/png;base64,AAAA"}, {"width", 1}}, 300ms);
    });
    start();
    const std::string first = core->enqueue("t1", Json{{"name", "一"}}, nullptr, 1, "");
    const std::string second = core->enqueue("t1", Json{{"name", "二"}}, nullptr, 1, "");
    // While the first renders, the second waits.
    for (int i = 0; i < 200 && core->job_info(first)->status == "queued"; ++i)
        std::this_thread::sleep_for(5ms);
    EXPECT_EQ(core->job_info(first)->status, "printing");
    // The second job waits until the first is done: the worker runs one job at a time.
    EXPECT_EQ(core->job_info(second)->status, "queued");
    EXPECT_EQ(wait_finished(first).status, "success");
    EXPECT_EQ(wait_finished(second).status, "success");
    const auto records = stored_records();
    ASSERT_EQ(records.size(), 2u);
    // Records come out in enqueue order.
    EXPECT_EQ(records[0]["content_data"]["name"], "一");
    EXPECT_EQ(records[1]["content_data"]["name"], "二");
    // A job the worker cannot print ends with the message.
    answer_all(Reply::fulfilled(Json{{"ok", false}, {"error", "页面忙"}}));
    const MobileJob failed = wait_finished(core->enqueue("t1", {}, nullptr, 1, ""));
    EXPECT_EQ(failed.status, "error");
    EXPECT_EQ(failed.message, "页面忙");
}

}  // namespace
}  // namespace vornel::mobile::test
