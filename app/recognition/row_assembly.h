// Row assembly inside one call of the row parser: the only way rows are made. A row's name
// and address are cleaned, its values built for the template, a doubtful house number
// flagged, and the row appended, merged into an earlier row of the same person or household,
// or dropped (nothing to show, or an exact duplicate).
#pragma once

#include "core/json.h"
#include "recognition/row_parser.h"

#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace vornel::recognition::detail {

// What is trimmed from the ends of a row's name and address.
inline constexpr std::string_view CELL_TRIM_CHARS = " \u3000:：,，。.、；;()（）";

// Characters dropped anywhere in an address.
inline constexpr std::u32string_view ADDRESS_DROPPED_CHARS = U",，.·";

// An address ends before the first of these keywords (phone, mobile, contact, identity card,
// remark, tag, name).
inline constexpr std::string_view ADDRESS_CUT_PATTERN =
    "(?:电话|手机|联系方式|身份证|备注|标签|姓名|名字|名称)\\s*[:：]?";

// A 子 misread right after a road or building word.
inline constexpr std::string_view MISREAD_ZI_PATTERN = "(街|路|巷|道|弄|号|栋|单元|室)子";

// A road word, then one to three characters that are neither digits nor white space, then 号.
inline constexpr std::string_view HOUSE_NUMBER_UNCLEAR_PATTERN = "[路街巷弄][^\\d\\s]{1,3}号";

// The value a ticked toggle field writes into its cell: its default, else its label, else "1".
std::string toggle_value(const core::Json& field);

// The rows of one parser call and what row assembly shares with the parser.
struct RowBook {
    const core::Json* name_field = nullptr;
    const core::Json* addr_field = nullptr;
    const core::Json* phone_field = nullptr;
    std::string name_key, addr_key, phone_key;  // value keys of the three fields' ids
    // Values of other fields given by label, by key, in insertion order.
    std::vector<std::pair<std::string, std::string>> extras;

    std::vector<RecognitionRow> rows;

    void add_row(std::string_view name, std::string_view address, std::string_view phone = "",
                 const std::vector<const core::Json*>& toggles = {});
    // Every change of a row's name goes through here, so its names stay known.
    void set_name(std::size_t row, std::string name);
    const std::vector<std::u32string>& names_of(std::size_t row) const { return row_names_[row]; }
    void set_extra(const std::string& key, const std::string& value);

  private:
    void merge_into(std::size_t row, const std::string& name, const std::string& address,
                    const std::vector<const core::Json*>& toggles);

    std::vector<std::vector<std::u32string>> row_names_;  // name_tokens of every row's name
};

}  // namespace vornel::recognition::detail
