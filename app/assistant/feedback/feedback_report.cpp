/*
 * Builds the developer report from the feedback log. read_log returns the log's bytes, or nothing
 * for a log that is not there, and throws for a folder in its place, a failed status query or
 * bytes that are not UTF-8. feedback_report turns such a throw into one line on err and exit
 * status 1. Otherwise the lines parsed as JSON objects go to report_text, which writes the total
 * and, for each member, its most common values with their counts.
 */
#include "assistant/feedback/feedback_report.h"

#include "core/counter.h"
#include "core/fs.h"
#include "core/json_lines.h"
#include "core/pyvalue.h"
#include "core/text.h"

#include <exception>
#include <optional>
#include <stdexcept>
#include <ostream>
#include <string>
#include <system_error>
#include <vector>

namespace vornel::assistant::feedback {

namespace {

// The log's bytes; nothing for a log that is not there.
std::optional<std::string> read_log(const std::filesystem::path& log_path) {
    std::error_code ec;
    const auto status = std::filesystem::status(log_path, ec);
    // Tested before the error code, so a missing log counts as an empty log even when the query
    // also reports an error.
    if (status.type() == std::filesystem::file_type::not_found) return std::nullopt;
    if (ec) throw std::runtime_error(log_path.string() + ": " + ec.message());
    if (status.type() == std::filesystem::file_type::directory)
        throw std::runtime_error(log_path.string() + ": is a folder, not the feedback log");
    std::string bytes = core::read_file(log_path);
    // The whole file is checked at once: a single bad byte anywhere fails the report instead of
    // skipping just one line.
    if (!core::is_valid_utf8(bytes))
        throw std::runtime_error(log_path.string() + ": not UTF-8 text");
    return bytes;
}

std::string report_text(const std::vector<core::Json>& records) {
    // The total counts only the lines that parsed to objects, not the lines in the file.
    std::string text = std::string(REPORT_TOTAL) + " " + std::to_string(records.size()) + "\n";
    for (const char* name : REPORT_MEMBERS) {
        text += std::string("\n") + name + ":\n";
        std::vector<std::string> values;
        values.reserve(records.size());
        for (const core::Json& record : records)
            values.push_back(core::text_or_empty(core::member(record, name)));
        for (const auto& [value, count] : core::most_common(values, REPORT_TOP_VALUES))
            text += "  " + (value.empty() ? std::string(REPORT_EMPTY_VALUE) : value) + "  " +
                    std::to_string(count) + "\n";
    }
    return text;
}

}  // namespace

int feedback_report(const std::filesystem::path& log_path, std::ostream& out, std::ostream& err) {
    std::optional<std::string> bytes;
    try {
        bytes = read_log(log_path);
    } catch (const std::exception& e) {
        err << "feedback_report: " << e.what() << "\n";
        return 1;
    }
    const std::vector<core::Json> records =
        bytes ? core::json_line_objects(*bytes) : std::vector<core::Json>();
    out << report_text(records);
    out.flush();
    // A failed write to out, seen after the flush, gives exit status 1 even though the log was
    // read.
    return out ? 0 : 1;
}

}  // namespace vornel::assistant::feedback
