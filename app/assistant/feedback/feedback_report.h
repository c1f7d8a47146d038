// The developer report over the feedback log: how many ratings it holds and the most
// frequent values of their kind, surface and action. It prints no names or addresses: the
// log holds none.
#pragma once

#include <array>
#include <cstddef>
#include <filesystem>
#include <iosfwd>

namespace vornel::assistant::feedback {

inline constexpr std::size_t REPORT_TOP_VALUES = 8;
inline constexpr std::array<const char*, 3> REPORT_MEMBERS = {"kind", "surface", "action"};
inline constexpr const char* REPORT_TOTAL = "反馈总数：";
inline constexpr const char* REPORT_EMPTY_VALUE = "(空)";

// Writes the report on the log at log_path to out and returns the exit status. A missing log
// has no ratings. Lines that do not parse, and lines that parse to something other than a
// JSON object, are skipped silently. A log that cannot be read (a folder in its place, no
// permission) or is not valid UTF-8 gives one error line on err, nothing on out, and 1.
int feedback_report(const std::filesystem::path& log_path, std::ostream& out, std::ostream& err);

}  // namespace vornel::assistant::feedback
