/*
 * Finds the first small number in a value's text and reads it. One regex search finds either a
 * digit run or a run of Chinese numerals. A digit run gets a saturating integer parse. A numeral
 * run is read by a lookup in the numeral table, split around 十. The pattern is compiled once, on
 * the first call.
 */
#include "assistant/data_entry/number.h"

#include "core/pyvalue.h"
#include "core/regex.h"
#include "core/text.h"

#include <array>
#include <string>
#include <string_view>

namespace vornel::assistant::data_entry {

namespace {

constexpr std::string_view NUMBER_PATTERN = "(\\d+|[零一二三四五六七八九十两]+)";

struct Numeral {
    std::string_view text;
    int value;
};
// 二 and 两 both map to 2. 十 is not in the table, so any run holding it goes through the tens branch
// of read_numerals.
constexpr std::array<Numeral, 11> NUMERALS{{{"零", 0},
                                            {"一", 1},
                                            {"二", 2},
                                            {"两", 2},
                                            {"三", 3},
                                            {"四", 4},
                                            {"五", 5},
                                            {"六", 6},
                                            {"七", 7},
                                            {"八", 8},
                                            {"九", 9}}};
constexpr std::string_view TEN = "十";

// The table value of a part that is exactly one numeral.
std::optional<int> numeral_value(std::string_view part) {
    for (const Numeral& n : NUMERALS) {
        if (part == n.text) return n.value;
    }
    return std::nullopt;
}

std::optional<std::int64_t> read_numerals(std::string_view run) {
    if (run == TEN) return 10;
    const std::size_t ten = run.find(TEN);
    if (ten == std::string_view::npos) {
        const auto single = numeral_value(run);
        // A run of several numerals without 十, such as "三四", matches no single table entry and
        // gives nothing.
        if (!single) return std::nullopt;
        return *single;
    }
    // "十五": the tens part is empty, so it defaults to 1, and the units are 5, giving 15. "二十"
    // gives 2×10+0 = 20. "三四十" gives 10, because "三四" is not exactly one numeral.
    const int tens = numeral_value(run.substr(0, ten)).value_or(1);
    const int units = numeral_value(run.substr(ten + TEN.size())).value_or(0);
    return tens * 10 + units;
}

}  // namespace

std::optional<std::int64_t> _assistant_number(const core::Json& value) {
    static const core::Regex number(NUMBER_PATTERN);
    std::string text = core::text_or_empty(value);
    // A text with bad bytes is read with each bad part as U+FFFD (no digit, no numeral), so
    // the search cannot fail on it.
    if (!core::is_valid_utf8(text)) text = core::decode_lossy(text);
    std::optional<core::Match> found;
    try {
        found = number.search(text);
    } catch (const core::RegexError&) {
        return std::nullopt;  // a matching limit: no number read
    }
    if (!found) return std::nullopt;
    const std::string run = found->group(1);
    // The first decoded character chooses the branch. Digit runs and numeral runs never mix, so
    // one character is enough.
    if (core::is_decimal(core::decode_utf8(run).front())) return core::to_int_saturating(run);
    return read_numerals(run);
}

}  // namespace vornel::assistant::data_entry
