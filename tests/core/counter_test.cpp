// most_common: counts, order of equal counts, the limit.
#include "core/counter.h"

#include <gtest/gtest.h>

namespace vornel::core {
namespace {

using Counts = std::vector<std::pair<std::string, std::size_t>>;

// The counts are a 3 and b 2, then "", c and d with 1 each, in the order first seen. A limit of 3
// keeps the first three; a limit of 0 or an empty input gives nothing.
TEST(MostCommon, HighestFirstTiesInFirstOccurrenceOrder) {
    const std::vector<std::string> values = {"b", "a", "", "c", "a", "b", "d", "a"};
    EXPECT_EQ(most_common(values, 10), (Counts{{"a", 3}, {"b", 2}, {"", 1}, {"c", 1}, {"d", 1}}));
    EXPECT_EQ(most_common(values, 3), (Counts{{"a", 3}, {"b", 2}, {"", 1}}));
    EXPECT_EQ(most_common(values, 0), Counts{});
    EXPECT_EQ(most_common({}, 8), Counts{});
}

}  // namespace
}  // namespace vornel::core
