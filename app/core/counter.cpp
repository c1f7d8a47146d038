/*
 * Counts each distinct value once in first-seen order, then sorts by falling count and cuts the
 * result to limit.
 */
#include "core/counter.h"

#include <algorithm>
#include <unordered_map>

namespace vornel::core {

std::vector<std::pair<std::string, std::size_t>> most_common(const std::vector<std::string>& values,
                                                             std::size_t limit) {
    std::vector<std::pair<std::string, std::size_t>> counts;
    std::unordered_map<std::string, std::size_t> position;
    for (const std::string& value : values) {
        // The map keeps each value's index in counts, set only when the value is first seen;
        // values a, b, a give (a,2),(b,1).
        const auto [it, added] = position.try_emplace(value, counts.size());
        if (added) counts.emplace_back(value, 0);
        ++counts[it->second].second;
    }
    // counts are in first-occurrence order, which the stable sort keeps among equal counts.
    std::stable_sort(counts.begin(), counts.end(),
                     [](const auto& a, const auto& b) { return a.second > b.second; });
    // A limit of 0 leaves an empty result.
    if (counts.size() > limit) counts.resize(limit);
    return counts;
}

}  // namespace vornel::core
