// Query strings: splitting, dropped pairs, "+" and percent-decoding as UTF-8.
#include "core/query.h"

#include <gtest/gtest.h>

namespace vornel::core {
namespace {

// Each case pairs a raw query with the map it must give. A repeated key keeps its values in order.
// A pair with no "=" or with an empty value is dropped, but an empty key is kept. Empty segments
// between "&" are skipped, and only the first "=" splits a pair. ";" is not a separator, and
// malformed percent escapes stay literal.
TEST(ParseQuery, Table) {
    const std::pair<const char*, QueryMap> cases[] = {
        {"", {}},
        {"a=1&b=2&a=3", {{"a", {"1", "3"}}, {"b", {"2"}}}},
        {"a&b=&=c&d=4", {{"", {"c"}}, {"d", {"4"}}}},
        {"&&a=1&", {{"a", {"1"}}}},
        {"t=a+b%20c", {{"t", {"a b c"}}}},
        {"t=%2B%3D%26", {{"t", {"+=&"}}}},
        {"t=%E6%B3%95%E4%BC%9A", {{"t", {"法会"}}}},
        {"t=%e6%b3%95", {{"t", {"法"}}}},
        {"t=%FF%41",
         {{"t",
           {"\xEF\xBF\xBD"
            "A"}}}},
        {"t=%E6%B3", {{"t", {"\xEF\xBF\xBD"}}}},
        {"t=%zz%4", {{"t", {"%zz%4"}}}},
        {"t=1;u=2", {{"t", {"1;u=2"}}}},
        {"k%20ey=v=w", {{"k ey", {"v=w"}}}},
        {"t=%00", {{"t", {std::string(1, '\0')}}}},
    };
    // The query goes into the failure message, so a failing row names its own input.
    for (const auto& [query, expected] : cases) EXPECT_EQ(parse_query(query), expected) << query;
}

}  // namespace
}  // namespace vornel::core

#include "core/digest.h"

namespace vornel::core {
namespace {

TEST(ConstantTimeEquals, ComparesWholeTexts) {
    const std::tuple<const char*, const char*, bool> cases[] = {
        {"abc", "abc", true}, {"abc", "abd", false}, {"abc", "ab", false},
        {"ab", "abc", false}, {"", "", true},        {"\xE4\xBD\xA0", "abc", false},
    };
    // Texts of unequal length must compare unequal either way round. So must a three-byte
    // non-ASCII text against "abc", which has the same byte length.
    for (const auto& [a, b, equal] : cases) EXPECT_EQ(constant_time_equals(a, b), equal) << a;
}

}  // namespace
}  // namespace vornel::core
