// The number reader: digits of any script, Chinese numerals with and without 十, values of
// any JSON type, and long digit runs.
#include "assistant/data_entry/number.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstdint>
#include <limits>
#include <optional>
#include <string>
#include <thread>
#include <vector>

namespace vornel::assistant::data_entry {
namespace {

using core::Json;

struct NumberCase {
    Json value;
    std::optional<std::int64_t> expected;
};

// Built once as a function-local static and shared by both tests and all threads. The reader takes
// the first number in the text, so 共 5 行，第 2 行 gives 5. Chinese numerals read 十 as tens, so 二十五 is
// 25, while 二三 gives none and 一百 stops at 1. Values that are not text are read in their text form:
// 1.5 gives 1, and 0 and false give none.
const std::vector<NumberCase>& cases() {
    static const std::vector<NumberCase> table{
        {"12", 12},
        {"第3页", 3},
        {"abc", std::nullopt},
        {"", std::nullopt},
        {nullptr, std::nullopt},
        {"十", 10},
        {"十二", 12},
        {"二十", 20},
        {"二十五", 25},
        {"两", 2},
        {"零", 0},
        {"二三", std::nullopt},
        {"十十", 10},
        {"一百", 1},
        {"１２", 12},
        {"两3", 2},
        {"3十", 3},
        {"007", 7},
        {"三十五", 35},
        {"两十", 20},
        {"一二十", 10},
        {"十一二", 10},
        {"第٣行", 3},
        {"共 5 行，第 2 行", 5},
        // values that are not text read in their text form; false values as the empty text
        {12, 12},
        {0, std::nullopt},
        {false, std::nullopt},
        {true, std::nullopt},
        {1.5, 1},
        {Json::array({"第七"}), 7},
        {Json::object(), std::nullopt},
        {Json::array(), std::nullopt},
    };
    return table;
}

TEST(AssistantNumber, ReadsDigitsAndNumerals) {
    for (const NumberCase& c : cases()) {
        EXPECT_EQ(_assistant_number(c.value), c.expected) << c.value.dump();
    }
}

// Digit runs too long for 64 bits stop at the largest value rather than wrapping, even at 5000
// digits.
TEST(AssistantNumber, DigitRunsBeyondSixtyFourBitsReadAsTheBound) {
    constexpr auto max = std::numeric_limits<std::int64_t>::max();
    EXPECT_EQ(_assistant_number("第123456789012345678901234567890行"), max);
    EXPECT_EQ(_assistant_number("9223372036854775807"), max);
    EXPECT_EQ(_assistant_number("9223372036854775806"), max - 1);
    EXPECT_EQ(_assistant_number(std::string(5000, '9')), max);
}

TEST(AssistantNumber, BadBytesAreNoNumber) {
    EXPECT_EQ(_assistant_number(std::string("\xff\xfe")), std::nullopt);
    // Bytes that are not valid UTF-8 are passed over: alone they give nothing, and around 第4 the 4
    // is still read.
    EXPECT_EQ(_assistant_number(std::string("\xff第4\xc3")), 4);
}

// Sixteen threads each check every case 200 times and count mismatches, so any state shared
// between calls would show up as a wrong result.
TEST(AssistantNumber, SixteenThreadsAgree) {
    std::atomic<int> wrong{0};
    std::vector<std::thread> threads;
    for (int t = 0; t < 16; ++t) {
        threads.emplace_back([&] {
            for (int round = 0; round < 200; ++round) {
                for (const NumberCase& c : cases()) {
                    if (_assistant_number(c.value) != c.expected) ++wrong;
                }
            }
        });
    }
    for (auto& t : threads) t.join();
    EXPECT_EQ(wrong.load(), 0);
}

}  // namespace
}  // namespace vornel::assistant::data_entry
