// The name-layout question: a list of names waiting for the user to say how many go on one
// line of the template's name field, the answer chips that offer the layouts, the row
// arithmetic, and the dialogue step that answers the question on the user's next message.
//
// The pending question lives in one NameLayoutSlot that the conversation memory owns; the
// people parser and the recognition-table reader replace it, the dialogue reads and clears it.
// Everything else here is pure and may run on any thread.
#pragma once

#include "core/json.h"

#include <cstdint>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace vornel::assistant::data_entry {

// The pending question. `names` are the names as the writer read them, not yet in display
// form: the dialogue formats each one when it lays them out.
struct NameLayoutQuestion {
    std::vector<std::string> names;
    std::string address;
    std::string name_label;
    std::string addr_label;

    // {"names", "address", "name_label", "addr_label"}, in this order.
    core::Json to_json() const;
};

// The one place a pending question is kept. Chat turns and phone requests use it from several
// threads: each read takes a copy and each write replaces the record whole, so a reader never
// sees a half-written question; the later write wins.
class NameLayoutSlot {
  public:
    std::optional<NameLayoutQuestion> get() const;
    void set(NameLayoutQuestion question);
    void clear();

  private:
    mutable std::mutex mutex_;
    std::optional<NameLayoutQuestion> question_;
};

// The per-line count phrases of an answer, tried in this order; the numbers are read with
// _assistant_number.
inline constexpr std::string_view PER_LINE_PATTERN =
    "(?:每行|一行|上|前)\\s*([零一二三四五六七八九十两\\d]+)\\s*个";
inline constexpr std::string_view COUNT_ONE_LINE_PATTERN =
    "([零一二三四五六七八九十两\\d]+)\\s*个\\s*一行";
inline constexpr std::string_view LINE_COUNT_PATTERN = "([零一二三四五六七八九十两\\d]+)\\s*行";

// The answer chips: "一行显示", the one-name-per-line chip ("排列显示（N行）" with N = total
// when total is given and not 0), "每行2个" to "每行10个", then "自动平均". The one-line chip
// goes only when one_line is set; a per-line chip goes when current_per_line (given, not 0)
// equals its count or when total (given, not 0) is at most its count; "自动平均" goes when
// automatic is set.
core::Json _assistant_layout_suggestions(
    std::optional<std::int64_t> current_per_line = std::nullopt, bool automatic = false,
    bool one_line = false, std::optional<std::int64_t> total = std::nullopt);

// Whether a row split of at least two lines has equal first and last counts, or a count
// that occurs on two or more lines.
bool _assistant_has_equal_rows(const std::vector<std::int64_t>& counts);

// A split of `total` names over exactly `rows` lines, none above `cap`, with equal first and
// last lines as full as allowed; nothing when no such split exists or an argument is not
// positive.
std::optional<std::vector<std::int64_t>> _assistant_balanced_rows(std::int64_t total,
                                                                  std::int64_t rows,
                                                                  std::int64_t cap);

// The user's message read as the answer to the pending question: a cancel reply, a layout
// reply that fills the name and address fields, or nothing (no question pending, or the
// message gave no layout). The slot is read once; it is cleared on a cancel, on a question
// without names and on a message without a layout, and kept after a layout so that another
// chip can lay the same names out again. A null slot holds no question.
std::optional<core::Json> _assistant_name_layout_step(const core::Json& text,
                                                      NameLayoutSlot* pending);

namespace detail {
// The values map of a fill reply for a name field and an address field. When both labels are
// the same field (姓名地址), that field receives the names, a line feed and the address, so
// that the address does not overwrite the names.
core::Json name_address_values(const std::string& name_label, const std::string& names,
                               const std::string& addr_label, const std::string& address);
}  // namespace detail

}  // namespace vornel::assistant::data_entry
