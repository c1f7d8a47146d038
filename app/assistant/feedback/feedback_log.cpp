#include "assistant/feedback/feedback_log.h"

#include "core/clock.h"
#include "core/fs.h"
#include "core/pyvalue.h"
#include "core/text.h"

#include <algorithm>
#include <exception>

namespace vornel::assistant::feedback {

namespace {

using core::Json;

// The page's value as text, cut short; null, false, zero and empty values give "".
std::string cut_text(const Json& value) {
    return core::slice(core::text_or_empty(value), 0, static_cast<std::ptrdiff_t>(VALUE_CHARS));
}

Json failure(std::string_view error) {
    return Json{{"ok", false}, {"error", std::string(error)}};
}

}  // namespace

std::filesystem::path feedback_log_path(const std::filesystem::path& log_dir) {
    return log_dir / FEEDBACK_LOG_NAME;
}

Json assistant_feedback(const std::filesystem::path& log_dir, const core::Clock& clock,
                        const Json& kind, const Json& surface, const Json& action) {
    try {
        const std::string rating = core::strip(core::text_or_empty(kind));
        if (std::find(FEEDBACK_KINDS.begin(), FEEDBACK_KINDS.end(), rating) == FEEDBACK_KINDS.end())
            return failure(MESSAGE_INVALID_KIND);
        std::filesystem::create_directories(log_dir);
        Json record = Json::object();
        record["time"] = core::local_stamp(clock);
        record["kind"] = rating;
        record["surface"] = cut_text(surface);
        record["action"] = cut_text(action);
        // One write of the whole line to a file opened for appending: lines of concurrent
        // ratings never interleave.
        core::append_file(feedback_log_path(log_dir), core::dumps_line(record) + "\n");
        return Json{{"ok", true}};
    } catch (const std::exception& e) {
        // The text may name a path of any bytes; the page's reply must be UTF-8.
        return failure(
            core::slice(core::decode_lossy(e.what()), 0, static_cast<std::ptrdiff_t>(ERROR_CHARS)));
    }
}

}  // namespace vornel::assistant::feedback
