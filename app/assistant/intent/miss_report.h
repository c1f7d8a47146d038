// The miss report: the number of lines of the intent miss log and the most frequent values
// of its `page`, `top` and `ambiguous` members.
#pragma once

#include "core/json.h"

#include <filesystem>
#include <iosfwd>
#include <string>
#include <utility>
#include <vector>

namespace vornel::assistant::intent_miss_report {

inline constexpr std::size_t TOP_LINES = 8;
inline constexpr const char* REPORT_KEYS[] = {"page", "top", "ambiguous"};

// The log's records in file order. A line ends at LF (a CR before it is dropped); a line
// that is not UTF-8, not JSON or not a JSON object is skipped.
std::vector<core::Json> read_miss_records(std::string_view log_bytes);

// (value in text form, count), highest count first, ties in order of first occurrence.
std::vector<std::pair<std::string, std::size_t>> top_values(const std::vector<core::Json>& records,
                                                            const std::string& key);

// Prints the report on the log under program_folder and returns the exit status: 0 after a
// report or for a missing log; 1 with an error report on err when the log's path is a
// folder or the log cannot be read.
int run(const std::filesystem::path& program_folder, std::ostream& out, std::ostream& err);
// The same on the log where the program writes it: beside the program when its folder can be
// written, else in log_folder (intent_log::miss_log_path).
int run(const std::filesystem::path& program_folder, const std::filesystem::path& log_folder,
        std::ostream& out, std::ostream& err);

}  // namespace vornel::assistant::intent_miss_report
