/*
 * Produces the miss report. run asks intent_log::miss_log_path where the miss log lives and reads
 * that file whole. read_miss_records turns its lines into JSON objects, and top_values tallies one
 * member across all the records. The output is the record total, then a block for each of the
 * REPORT_KEYS with at most TOP_LINES value/count lines. The three-argument run passes
 * program_folder/"logs" as the fallback log folder.
 */
#include "assistant/intent/miss_report.h"

#include "assistant/intent/intent_log.h"
#include "core/counter.h"
#include "core/fs.h"
#include "core/json_lines.h"
#include "core/pyvalue.h"

#include <ostream>

namespace vornel::assistant::intent_miss_report {

std::vector<core::Json> read_miss_records(std::string_view log_bytes) {
    return core::json_line_objects(log_bytes);
}

std::vector<std::pair<std::string, std::size_t>> top_values(const std::vector<core::Json>& records,
                                                            const std::string& key) {
    std::vector<std::string> values;
    values.reserve(records.size());
    // Each record contributes exactly one value for the key, so a key's counts over all its
    // distinct values add up to the record total.
    for (const core::Json& record : records)
        values.push_back(core::to_str(core::member(record, key)));
    return core::most_common(values, TOP_LINES);
}

int run(const std::filesystem::path& program_folder, std::ostream& out, std::ostream& err) {
    return run(program_folder, program_folder / "logs", out, err);
}

int run(const std::filesystem::path& program_folder, const std::filesystem::path& log_folder,
        std::ostream& out, std::ostream& err) {
    const std::filesystem::path path = intent_log::miss_log_path(program_folder, log_folder);
    // A missing log is not an error: the report prints a notice and exits with 0.
    if (!core::entry_exists(path)) {
        out << "暂无未命中记录： " << path.string() << "\n";
        return 0;
    }
    // This check comes before the read so that a folder gets its own message and does not fail
    // inside read_file.
    if (core::is_folder(path)) {
        err << "intent_miss_report: " << path.string() << " is a folder, not the miss log\n";
        return 1;
    }
    std::string bytes;
    try {
        bytes = core::read_file(path);
    } catch (const std::exception& e) {
        err << "intent_miss_report: " << e.what() << "\n";
        return 1;
    }
    const std::vector<core::Json> records = read_miss_records(bytes);
    out << "总计： " << records.size() << "\n";
    for (const char* key : REPORT_KEYS) {
        out << "\n" << key << " Top:\n";
        for (const auto& [value, count] : top_values(records, key))
            out << "  " << (value.empty() ? "(空)" : value) << "  " << count << "\n";
    }
    return 0;
}

}  // namespace vornel::assistant::intent_miss_report
