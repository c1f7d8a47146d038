/*
 * Answers a pending name-layout question. A cancel phrase clears the slot, and read_choice turns
 * any other answer into a split, the count of names on each line. An answer with no layout also
 * clears the slot and yields nothing. A split lays out the display names in lines and fills the
 * name and address fields, with a message and fresh layout chips. The question stays in the slot
 * after a layout, so a later chip can change it again.
 */
#include "assistant/data_entry/name_layout.h"

#include "assistant/data_entry/number.h"
#include "assistant/data_entry/people.h"
#include "assistant/data_entry/text_work.h"
#include "core/regex.h"
#include "core/text.h"

#include <algorithm>
#include <array>
#include <utility>

namespace vornel::assistant::data_entry {

namespace {

// The layout options of the chips, in the order they are offered, with their names per line
// (0: all names on one line).
struct LayoutOption {
    std::string_view label;
    std::int64_t per_line;
};
// Compared by value in _assistant_layout_suggestions, which gives this chip the total line count
// in its label.
constexpr std::string_view ONE_PER_LINE_LABEL = "排列显示";
constexpr std::array<LayoutOption, 7> LAYOUT_OPTIONS{{{"一行显示", 0},
                                                      {ONE_PER_LINE_LABEL, 1},
                                                      {"每行2个", 2},
                                                      {"每行3个", 3},
                                                      {"每行4个", 4},
                                                      {"每行5个", 5},
                                                      {"每行10个", 10}}};
// Offered last, unless the answer already asked for the automatic layout.
constexpr std::string_view AUTO_CHIP = "自动平均";

// Whole answers that cancel the question.
constexpr std::array<std::string_view, 5> CANCEL_PHRASES = {"取消排列", "取消", "不排了", "算了",
                                                            "退出排列"};
// The phrase families of an answer, each present when the answer contains one of its words.
constexpr std::array<std::string_view, 5> ONE_LINE_WORDS = {"一行显示", "全部一行", "排成一行",
                                                            "显示一行", "一行排"};
// Either word alone sets the automatic layout, which replaces any line count read from the answer.
constexpr std::array<std::string_view, 2> AUTO_WORDS = {"自动", "平均"};
constexpr std::array<std::string_view, 2> ONE_PER_LINE_WORDS = {"每个名字一行", "排列显示"};
// Words of a vertical layout: one name per line, without choosing that chip.
constexpr std::array<std::string_view, 3> VERTICAL_WORDS = {"竖排", "一列", "纵向"};
// The automatic layout's number of lines.
constexpr std::int64_t AUTO_LINES = 3;

// The field labels used when the question carries an empty one.
constexpr std::string_view DEFAULT_NAME_LABEL = "名称";
constexpr std::string_view DEFAULT_ADDR_LABEL = "地址";

constexpr std::string_view CANCEL_MESSAGE = "已取消排列，姓名和地址没有填入。";
constexpr std::string_view DETAIL_ONE_LINE = "已按一行显示";
constexpr std::string_view DETAIL_EQUAL = "首尾行数量相等";
constexpr std::string_view DETAIL_NATURAL = "首尾行无法相等，按自然行排列";

// Each pattern is compiled once, on first use, into a function-local static.
const core::Regex& per_line_regex() {
    static const core::Regex re(PER_LINE_PATTERN);
    return re;
}
const core::Regex& count_one_line_regex() {
    static const core::Regex re(COUNT_ONE_LINE_PATTERN);
    return re;
}
const core::Regex& line_count_regex() {
    static const core::Regex re(LINE_COUNT_PATTERN);
    return re;
}

// Matches the whole answer only: a cancel word inside a longer answer does not cancel.
bool is_cancel(std::string_view answer) {
    return std::find(CANCEL_PHRASES.begin(), CANCEL_PHRASES.end(), answer) != CANCEL_PHRASES.end();
}

// The number of the pattern's first group in the answer: no match gives no value, a match
// whose number cannot be read gives a value of nothing.
std::optional<std::optional<std::int64_t>> read_count(const core::Regex& re,
                                                      std::string_view answer) {
    const std::optional<core::Match> found = detail::search(re, answer);
    if (!found) return std::nullopt;
    return _assistant_number(core::Json(found->group(1)));
}

// The layout the answer asks for: the row split, and the per-line count to report to the
// chips. No split when the answer gives no layout.
struct Choice {
    // Names per line, from top to bottom; whenever it is set, its counts add up to total.
    std::optional<std::vector<std::int64_t>> split;
    // Set only by an explicit per-line answer; vertical words leave it empty, so the one-per-line
    // chip stays on offer.
    std::optional<std::int64_t> chosen_per_line;
    bool automatic = false;
    bool one_line = false;
};

// Full lines of cap names, then one shorter line for the rest: total 7 with cap 3 gives {3, 3, 1}.
// cap must be at least 1.
std::vector<std::int64_t> natural_split(std::int64_t total, std::int64_t cap) {
    std::vector<std::int64_t> split(static_cast<std::size_t>(total / cap), cap);
    if (total % cap != 0) split.push_back(total % cap);
    return split;
}

// Reads the answer in a fixed priority. One-line words end the reading with a single line.
// Otherwise the one-per-line words, then the per-line pattern, then the count-on-one-line pattern
// give names per line. Only when none of these does the line-count pattern or a vertical word
// apply. Automatic words replace any line count with three.
Choice read_choice(std::string_view answer, std::int64_t total) {
    Choice choice;
    choice.one_line = detail::contains_any(answer, ONE_LINE_WORDS);
    choice.automatic = detail::contains_any(answer, AUTO_WORDS);
    std::optional<std::int64_t> per_line;
    if (detail::contains_any(answer, ONE_PER_LINE_WORDS)) {
        per_line = 1;
        choice.chosen_per_line = 1;
    }
    if (choice.one_line) {
        choice.split = std::vector<std::int64_t>{total};
        return choice;
    }
    std::optional<std::int64_t> wanted_lines;
    if (auto count = read_count(per_line_regex(), answer)) {
        // A match whose number cannot be read resets per_line to nothing, even after the
        // one-per-line words set it, so the next pattern is tried.
        per_line = *count;
        choice.chosen_per_line = *count;
    }
    if (!per_line) {
        if (auto count = read_count(count_one_line_regex(), answer)) {
            per_line = *count;
            choice.chosen_per_line = *count;
        }
    }
    if (!per_line) {
        if (auto count = read_count(line_count_regex(), answer)) wanted_lines = *count;
    }
    if (!per_line && detail::contains_any(answer, VERTICAL_WORDS)) per_line = 1;
    if (choice.automatic) wanted_lines = AUTO_LINES;

    std::int64_t cap = 0;
    // A line count wins over names per line. It is clamped to 1..total and turned into a cap by
    // rounding up: total 7 over 3 lines gives cap 3.
    if (wanted_lines && *wanted_lines != 0) {
        const std::int64_t lines = std::max<std::int64_t>(1, std::min(total, *wanted_lines));
        cap = std::max<std::int64_t>(1, (total + lines - 1) / lines);
    } else if (per_line && *per_line != 0) {
        // A per-line count above total shrinks to total, which gives one line.
        cap = std::max<std::int64_t>(1, std::min(total, *per_line));
    } else {
        // A zero count, or no count at all, gives no split, and the caller treats the answer as
        // not an answer.
        return choice;
    }
    std::vector<std::int64_t> split = natural_split(total, cap);
    // When the natural split has lines of equal length, a balanced split with the same number of
    // lines is tried, and the natural split stays when none exists. Example: total 7 with cap 3
    // gives {3, 3, 1}, which becomes {3, 1, 3}. Total 4 with cap 3 gives {3, 1}, which has no
    // equal lines and stays.
    if (_assistant_has_equal_rows(split)) {
        if (auto balanced =
                _assistant_balanced_rows(total, static_cast<std::int64_t>(split.size()), cap)) {
            split = std::move(*balanced);
        }
    }
    choice.split = std::move(split);
    return choice;
}

// The display names cut into lines by the split: names of a line joined by one space, lines
// by a line feed.
std::string laid_out(const std::vector<std::string>& names,
                     const std::vector<std::int64_t>& split) {
    std::string out;
    std::size_t next = 0;
    for (std::size_t line = 0; line < split.size(); ++line) {
        if (line > 0) out += '\n';
        // next stops at the last name, so later lines come out empty instead of reading past the
        // end of names.
        for (std::int64_t i = 0; i < split[line] && next < names.size(); ++i, ++next) {
            if (i > 0) out += ' ';
            out += _assistant_display_name(core::Json(names[next]));
        }
    }
    return out;
}

// Equal first and last lines give the equal-ends text even for a natural split such as {2, 2}.
std::string detail_text(const std::vector<std::int64_t>& split) {
    if (split.size() == 1) return std::string(DETAIL_ONE_LINE);
    if (split.front() == split.back()) return std::string(DETAIL_EQUAL);
    return std::string(DETAIL_NATURAL);
}

// Counts are listed from top to bottom, so {3, 1, 3} reads as 3 / 1 / 3 over 3 lines.
std::string layout_message(const std::vector<std::int64_t>& split) {
    std::vector<std::string> counts;
    counts.reserve(split.size());
    for (std::int64_t count : split) counts.push_back(std::to_string(count));
    return "已排列：每行 " + core::join(counts, " / ") + " 个，共 " + std::to_string(split.size()) +
           " 行；" + detail_text(split) + "。可点下面其他按钮继续调整。";
}

}  // namespace

core::Json NameLayoutQuestion::to_json() const {
    core::Json out = core::Json::object();
    out["names"] = names;
    out["address"] = address;
    out["name_label"] = name_label;
    out["addr_label"] = addr_label;
    return out;
}

// Returns a copy under the lock, which the caller can keep using after another thread replaces or
// clears the slot.
std::optional<NameLayoutQuestion> NameLayoutSlot::get() const {
    std::lock_guard lock(mutex_);
    return question_;
}

void NameLayoutSlot::set(NameLayoutQuestion question) {
    // The record is built before the lock is taken; only the swap happens under it, and the
    // old record is destroyed after it is released.
    std::optional<NameLayoutQuestion> incoming(std::move(question));
    {
        std::lock_guard lock(mutex_);
        question_.swap(incoming);
    }
}

void NameLayoutSlot::clear() {
    std::optional<NameLayoutQuestion> old;
    {
        std::lock_guard lock(mutex_);
        question_.swap(old);
    }
}

core::Json _assistant_layout_suggestions(std::optional<std::int64_t> current_per_line,
                                         bool automatic, bool one_line,
                                         std::optional<std::int64_t> total) {
    // A zero current count or total is treated as unknown, so no chip is skipped on its account.
    const bool has_current = current_per_line && *current_per_line != 0;
    const bool has_total = total && *total != 0;
    core::Json chips = core::Json::array();
    for (const LayoutOption& option : LAYOUT_OPTIONS) {
        // The one-line chip is never skipped for the current count or the total, only when the
        // answer already chose one line.
        if (option.per_line == 0) {
            if (!one_line) chips.push_back(detail::chip(option.label));
            continue;
        }
        // Drops the count already in use and any count that would put every name on one line.
        // Example: total 4 and current 2 keep the one-line chip, the one-per-line chip labelled
        // with 4 lines, the 3-per-line chip and then the automatic one.
        if (has_current && *current_per_line == option.per_line) continue;
        if (has_total && option.per_line >= *total) continue;
        if (option.label == ONE_PER_LINE_LABEL && has_total) {
            chips.push_back(detail::chip("排列显示（" + std::to_string(*total) + "行）"));
        } else {
            chips.push_back(detail::chip(option.label));
        }
    }
    if (!automatic) chips.push_back(detail::chip(AUTO_CHIP));
    return chips;
}

// True for two or more lines when the ends match or any two lines share a count: {3, 3, 1} is true
// and {3, 1} is false.
bool _assistant_has_equal_rows(const std::vector<std::int64_t>& counts) {
    if (counts.size() < 2) return false;
    if (counts.front() == counts.back()) return true;
    std::vector<std::int64_t> sorted = counts;
    std::sort(sorted.begin(), sorted.end());
    return std::adjacent_find(sorted.begin(), sorted.end()) != sorted.end();
}

std::optional<std::vector<std::int64_t>> _assistant_balanced_rows(std::int64_t total,
                                                                  std::int64_t rows,
                                                                  std::int64_t cap) {
    // Non-positive input has no balanced split.
    if (total <= 0 || rows <= 0 || cap <= 0) return std::nullopt;
    if (rows == 1) {
        if (total <= cap) return std::vector<std::int64_t>{total};
        return std::nullopt;
    }
    // Two lines balance only as two equal halves within the cap: total 8 gives {4, 4}, and total 7
    // gives nothing.
    if (rows == 2) {
        if (total % 2 != 0 || total / 2 > cap) return std::nullopt;
        return std::vector<std::int64_t>{total / 2, total / 2};
    }
    // The outer count x walks down from its highest value. Its first value already leaves
    // the inner lines at least one name each, and every lower x only adds names to them, so
    // the first x either fits the inner lines under the cap or no x does: testing that one
    // value gives the walk's result.
    const std::int64_t inner_lines = rows - 2;
    const std::int64_t x = std::min(cap, (total - inner_lines) / 2);
    if (total - inner_lines < 2 || x < 1) return std::nullopt;
    // Example: total 9 over 5 rows with cap 2 gives inner_lines 3, x = min(2, 3) = 2 and
    // inner_total 5.
    const std::int64_t inner_total = total - 2 * x;
    // Each inner line needs at least one name and at most cap names; the product is widened to 128
    // bits so a large cap cannot overflow it.
    if (inner_total < inner_lines ||
        static_cast<__int128>(inner_total) > static_cast<__int128>(inner_lines) * cap) {
        return std::nullopt;
    }
    // Spreads the inner names as evenly as possible, with the r longer lines split between both
    // inner ends and the shorter lines in the middle. 5 names over 3 inner lines gives q 1 and r
    // 2, so the full split is {2, 2, 1, 2, 2}.
    const std::int64_t q = inner_total / inner_lines;
    const std::int64_t r = inner_total % inner_lines;
    std::vector<std::int64_t> split;
    split.reserve(static_cast<std::size_t>(rows));
    split.push_back(x);
    split.insert(split.end(), static_cast<std::size_t>(r / 2), q + 1);
    split.insert(split.end(), static_cast<std::size_t>(inner_lines - r), q);
    split.insert(split.end(), static_cast<std::size_t>(r - r / 2), q + 1);
    split.push_back(x);
    return split;
}

namespace detail {
// When both fields share one label, that field gets both texts in one value: names first, then a
// line feed and the address.
core::Json name_address_values(const std::string& name_label, const std::string& names,
                               const std::string& addr_label, const std::string& address) {
    core::Json values = core::Json::object();
    if (name_label == addr_label) {
        values[name_label] = names + "\n" + address;
    } else {
        values[name_label] = names;
        values[addr_label] = address;
    }
    return values;
}
}  // namespace detail

std::optional<core::Json> _assistant_name_layout_step(const core::Json& text,
                                                      NameLayoutSlot* pending) {
    // Without a slot or a pending question there is nothing to answer, so the step yields nothing.
    if (pending == nullptr) return std::nullopt;
    const std::optional<NameLayoutQuestion> question = pending->get();
    if (!question) return std::nullopt;
    const std::string answer = core::strip(detail::text_arg(text));
    if (is_cancel(answer)) {
        pending->clear();
        core::Json out = detail::reply("get_current_state");
        out["message"] = CANCEL_MESSAGE;
        return out;
    }
    const std::int64_t total = static_cast<std::int64_t>(question->names.size());
    // A question with no names cannot be laid out, so it is dropped.
    if (total == 0) {
        pending->clear();
        return std::nullopt;
    }
    const Choice choice = read_choice(answer, total);
    // An answer that gives no layout drops the question instead of asking again.
    if (!choice.split) {
        pending->clear();
        return std::nullopt;
    }
    const std::string name_label =
        question->name_label.empty() ? std::string(DEFAULT_NAME_LABEL) : question->name_label;
    const std::string addr_label =
        question->addr_label.empty() ? std::string(DEFAULT_ADDR_LABEL) : question->addr_label;
    // The slot is left as it is, so the chips offered below can answer the same question again.
    core::Json out = detail::reply("fill_fields");
    core::Json args = core::Json::object();
    args["values"] = detail::name_address_values(
        name_label, laid_out(question->names, *choice.split), addr_label, question->address);
    out["args"] = std::move(args);
    out["message"] = layout_message(*choice.split);
    // chosen_per_line stays empty when only a line count or vertical words chose the layout, so no
    // chip is removed on its account.
    out["suggestions"] = _assistant_layout_suggestions(choice.chosen_per_line, choice.automatic,
                                                       choice.one_line, total);
    return out;
}

}  // namespace vornel::assistant::data_entry
