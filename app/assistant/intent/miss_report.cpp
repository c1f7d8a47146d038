#include "assistant/intent/miss_report.h"

#include "assistant/intent/intent_log.h"
#include "core/fs.h"
#include "core/pyvalue.h"
#include "core/text.h"

#include <algorithm>
#include <ostream>
#include <unordered_map>

namespace vornel::assistant::intent_miss_report {

std::vector<core::Json> read_miss_records(std::string_view log_bytes) {
    std::vector<core::Json> records;
    std::size_t start = 0;
    while (start < log_bytes.size()) {
        std::size_t end = log_bytes.find('\n', start);
        if (end == std::string_view::npos) end = log_bytes.size();
        std::string_view line = log_bytes.substr(start, end - start);
        start = end + 1;
        if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
        if (!core::is_valid_utf8(line)) continue;
        core::Json record;
        if (core::try_loads(line, record) && record.is_object())
            records.push_back(std::move(record));
    }
    return records;
}

std::vector<std::pair<std::string, std::size_t>> top_values(const std::vector<core::Json>& records,
                                                            const std::string& key) {
    std::vector<std::pair<std::string, std::size_t>> counts;
    std::unordered_map<std::string, std::size_t> position;
    for (const core::Json& record : records) {
        const std::string value = core::to_str(core::member(record, key));
        const auto [it, added] = position.try_emplace(value, counts.size());
        if (added) counts.emplace_back(value, 0);
        ++counts[it->second].second;
    }
    std::stable_sort(counts.begin(), counts.end(),
                     [](const auto& a, const auto& b) { return a.second > b.second; });
    if (counts.size() > TOP_LINES) counts.resize(TOP_LINES);
    return counts;
}

int run(const std::filesystem::path& program_folder, std::ostream& out, std::ostream& err) {
    const std::filesystem::path path = intent_log::miss_log_path(program_folder);
    if (!core::entry_exists(path)) {
        out << "暂无未命中记录： " << path.string() << "\n";
        return 0;
    }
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
