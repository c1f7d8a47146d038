// Counting values as a Counter's most_common does: the report commands print the most
// frequent values of a log's members.
#pragma once

#include <cstddef>
#include <string>
#include <utility>
#include <vector>

namespace vornel::core {

// (value, count) of the distinct values, the highest count first and values of equal count
// in the order of their first occurrence; at most `limit` pairs.
std::vector<std::pair<std::string, std::size_t>> most_common(const std::vector<std::string>& values,
                                                             std::size_t limit);

}  // namespace vornel::core
