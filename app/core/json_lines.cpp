/*
 * Splits a log's bytes into LF-ended lines, keeping each line that is valid UTF-8 and parses
 * strictly to a JSON object, in file order.
 */
#include "core/json_lines.h"

#include "core/text.h"

namespace vornel::core {

std::vector<Json> json_line_objects(std::string_view log_bytes) {
    std::vector<Json> records;
    std::size_t start = 0;
    while (start < log_bytes.size()) {
        std::size_t end = log_bytes.find('\n', start);
        if (end == std::string_view::npos) end = log_bytes.size();
        std::string_view line = log_bytes.substr(start, end - start);
        // Advanced before any skip; for a last line without LF, start becomes size + 1 and the
        // loop ends.
        start = end + 1;
        if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
        if (!is_valid_utf8(line)) continue;
        Json record;
        if (try_loads(line, record) && record.is_object()) records.push_back(std::move(record));
    }
    return records;
}

}  // namespace vornel::core
