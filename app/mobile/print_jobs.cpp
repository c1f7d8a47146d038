// The phone print-job queue: a phone's print is stored as a job and answered at once; the
// one worker prints the jobs strictly in turn, and the phone polls the job's record.
//
// The table never drops a job that is not finished: a phone was told its job is queued, so
// pruning takes only finished jobs, and a new job is refused while too many unfinished ones
// are held. A job's record content is built before anything prints, so a job whose copies
// all printed is never marked "error" and never loses its record.
#include "core/clock.h"
#include "core/json.h"
#include "core/pyvalue.h"
#include "core/random.h"
#include "core/text.h"
#include "core/thread.h"
#include "mobile/mobile_server.h"

#include <fmt/format.h>

#include <algorithm>

namespace vornel::mobile {

namespace {

using core::member;

int clamp_copies(std::int64_t n) {
    return static_cast<int>(std::clamp<std::int64_t>(n, 1, MAX_COPIES));
}

// A record content key: field ids are texts; another id is keyed by its JSON form, as a map
// written to JSON would key it.
std::string content_key(const Json& fid) {
    return fid.is_string() ? fid.get<std::string>() : core::dumps_line(fid);
}

// The record content: field id → the phone's value or the field's default.
Json record_content(const Json& template_fields, const Json& data) {
    Json content = Json::object();
    for (const Json& item : template_fields) {
        if (!item.is_object()) continue;
        const Json fid = member(item, "id");
        const Json type = member(item, "type");
        if (type == "image") continue;
        const Json given_default = member(item, "default");
        const Json default_value = core::truthy(given_default) ? given_default : Json("");
        if (core::starts_with(core::to_str(default_value), "data:image")) continue;
        const Json editable = member(item, "editable");
        if (type == "paragraph" && editable.is_boolean() && !editable.get<bool>()) {
            content[content_key(fid)] = default_value;
            continue;
        }
        Json incoming;
        if (fid.is_string() && data.is_object()) {
            const auto it = data.find(fid.get<std::string>());
            if (it != data.end()) incoming = *it;
        }
        content[content_key(fid)] = incoming.is_null() ? default_value : incoming;
    }
    return content;
}

double millimetres(const Json& value) {
    if (!core::truthy(value)) return 0.0;
    const auto number = core::to_float(value);
    if (!number) throw std::invalid_argument("render size is not a number: " + core::to_str(value));
    return *number;
}

Json or_zero(const Json& value) {
    return core::truthy(value) ? value : Json(0);
}

}  // namespace

// ---- the job table ----

std::string MobileServerCore::enqueue(const Json& template_id, const Json& data,
                                      const Json& preview_id, const Json& copies, const Json& tag) {
    int count = 1;
    if (core::truthy(copies)) {
        const auto n = core::to_int_saturating(copies);
        if (!n) throw MobileValueError("打印份数无效");
        count = clamp_copies(*n);
    }
    MobileJob job;
    job.id = core::uuid4_hex().substr(0, 12);
    job.template_id = template_id;
    job.data = data;
    job.preview_id = core::truthy(preview_id) ? core::to_str(preview_id) : "";
    job.copies = count;
    job.tag = core::truthy(tag) ? core::to_str(tag) : "";
    job.status = "queued";
    job.created = core::format_local(clock().now(), "%H:%M:%S");
    const std::string id = job.id;
    {
        std::lock_guard lock(jobs_lock);
        if (jobs.size() > JOBS_HELD) {
            std::size_t pruned = 0;
            for (auto it = job_order.begin(); it != job_order.end() && pruned < JOBS_PRUNED;) {
                const auto found = jobs.find(*it);
                if (found == jobs.end() || found->second.finished()) {
                    if (found != jobs.end()) jobs.erase(found);
                    it = job_order.erase(it);
                    ++pruned;
                } else {
                    ++it;
                }
            }
        }
        const auto unfinished = static_cast<std::size_t>(std::count_if(
            jobs.begin(), jobs.end(), [](const auto& entry) { return !entry.second.finished(); }));
        if (unfinished > JOBS_HELD) throw MobileError(TOO_MANY_JOBS);
        jobs[id] = std::move(job);
        job_order.push_back(id);
    }
    task_queue.put(id);
    return id;
}

std::optional<MobileJob> MobileServerCore::job_info(const std::string& job_id) {
    std::lock_guard lock(jobs_lock);
    const auto it = jobs.find(job_id);
    if (it == jobs.end()) return std::nullopt;
    return it->second;
}

void MobileServerCore::_update_job(const std::string& job_id, const std::string& status,
                                   const std::optional<std::string>& message) {
    std::lock_guard lock(jobs_lock);
    const auto it = jobs.find(job_id);
    if (it == jobs.end()) return;
    it->second.status = status;
    if (message) it->second.message = *message;
}

std::size_t MobileServerCore::job_count() {
    std::lock_guard lock(jobs_lock);
    return jobs.size();
}

// ---- the worker ----

void MobileServerCore::_worker_loop() {
    while (const auto job_id = task_queue.get()) {
        try {
            _run_job(*job_id);
        } catch (const MobileError& e) {
            _update_job(*job_id, "error", std::string(e.what()));
        } catch (...) {
            // Not a text for the phone: the detail goes to the error log.
            core::report_thread_error("mobile-print-job", std::current_exception());
            _update_job(*job_id, "error", std::string(INTERNAL_ERROR));
        }
    }
}

void MobileServerCore::_run_job(const std::string& job_id) {
    const auto job = job_info(job_id);
    if (!job) return;  // pruned before its turn
    _update_job(job_id, "printing");

    Json template_id = job->template_id;
    Json data = core::truthy(job->data) ? job->data : Json::object();
    if (!job->preview_id.empty()) {
        if (const auto preview = find_preview(job->preview_id)) {
            if (core::truthy(preview->template_id)) template_id = preview->template_id;
            if (core::truthy(preview->data)) data = preview->data;
        }
    }

    const Json t = find_template(template_id);
    if (t.is_null()) throw MobileError(TEMPLATE_MISSING);
    const auto array_cfg = get_print_array_config(member(t, "id"));

    // The printer: the template's own, the desktop's choice, the system default.
    std::string printer = core::strip(core::text_or_empty(member(t, "printer")));
    if (printer.empty()) {
        const Json chosen = api.get_setting("talvore_printer");
        if (core::truthy(chosen)) printer = core::to_str(chosen);
    }
    if (printer.empty() && print_available && api.default_printer) {
        try {
            printer = api.default_printer();
        } catch (...) {
            printer.clear();  // a failing look-up counts as no printer
        }
    }
    if (printer.empty()) throw MobileError(NO_PRINTER);

    // A printer showing a fault is refused before anything renders; any other trouble with
    // the check is ignored and printing decides.
    std::optional<std::string> refusal;
    try {
        const Json check = api.check_printers();
        const Json listed = member(check, "printers");
        const Json* target = nullptr;
        if (listed.is_array())
            for (const Json& p : listed)
                if (member(p, "name") == Json(printer)) {
                    target = &p;
                    break;
                }
        if (target != nullptr) {
            const Json status = member(*target, "status_text");
            const std::string status_text =
                target->contains("status_text") ? core::to_str(status) : "";
            for (const char* word : PRINTER_FAULT_WORDS)
                if (status_text.find(word) != std::string::npos) {
                    refusal = fmt::format(PRINTER_FAULT_FORMAT, status_text);
                    break;
                }
        } else if (const Json error = member(check, "error"); core::truthy(error)) {
            refusal = fmt::format(PRINTER_CHECK_FAILED_FORMAT, core::to_str(error));
        }
    } catch (...) {
        // The check itself failed: go on without it.
    }
    if (refusal) throw MobileError(*refusal);

    Json template_fields = core::truthy(member(t, "fields")) ? member(t, "fields") : Json::array();
    if (array_cfg) {
        Json copy = t;
        copy["array_settings"] = core::dumps_line(array_cfg->to_json());
        template_fields = expand_template_fields(copy);
    }
    if (!template_fields.is_array()) template_fields = Json::array();
    const Json content = record_content(template_fields, data);

    const RenderResult rendered = render(member(t, "id"), data, array_cfg);
    if (!rendered.answer.contains("dataUrl")) throw MobileError(RENDER_FAILED);
    const double width = millimetres(rendered.width);
    const double height = millimetres(rendered.height);
    const int copies = clamp_copies(job->copies);
    for (int copy = 0; copy < copies; ++copy) {
        const Json result =
            api.silent_print_image(rendered.dataUrl, printer, width, height,
                                   or_zero(member(t, "offset_x")), or_zero(member(t, "offset_y")),
                                   or_zero(member(t, "paper_id")), COPY_PRINT_TIMEOUT_SECONDS);
        if (member(result, "status") != "success") {
            const Json msg = member(result, "msg");
            throw MobileError(core::truthy(msg) ? core::to_str(msg) : PRINT_FAILED);
        }
    }

    _update_job(job_id, "success",
                copies > 1 ? fmt::format(PRINT_DONE_COPIES_FORMAT, copies) : PRINT_DONE);

    try {
        api.save_print_record(Json{{"template_id", member(t, "id")},
                                   {"content_data", content},
                                   {"style_data", Json::object()},
                                   {"status", "打印成功"},
                                   {"create_time", nullptr},
                                   {"source", "mobile"},
                                   {"tag", job->tag}});
    } catch (const std::exception& e) {
        try {
            api._print_log(RECORD_SAVE_FAILED_PREFIX + std::string(e.what()));
        } catch (...) {
            // The log line is all there is to say; its failure is ignored.
        }
    } catch (...) {
        try {
            api._print_log(RECORD_SAVE_FAILED_PREFIX + std::string("unknown error"));
        } catch (...) {
        }
    }
}

}  // namespace vornel::mobile
