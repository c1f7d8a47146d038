/*
 * Turns raw name, address and phone text into rows of template values. Each row is cleaned and
 * gets a warning when its house number looks unclear. It is then dropped, merged into an earlier
 * row or appended. row_names_ runs parallel to rows, one token list per row, and is kept in step
 * by add_row and set_name so later similarity checks compare current names.
 */
#include "recognition/row_assembly.h"

#include "core/pyvalue.h"
#include "core/regex.h"
#include "core/text.h"
#include "recognition/address.h"
#include "recognition/name_display.h"
#include "recognition/name_similarity.h"
#include "recognition/ocr_text.h"

namespace vornel::recognition::detail {

namespace {

// White space and dropped characters go first, then the ends are trimmed, then everything from the
// first cut keyword on is removed: "朝阳路1号电话：…" keeps "朝阳路1号".
std::string clean_address(std::string_view raw) {
    static const core::Regex CUT_KEYWORD(ADDRESS_CUT_PATTERN);
    static const core::Regex MISREAD_ZI(MISREAD_ZI_PATTERN);
    std::u32string chars;
    for (char32_t c : to_u32(raw)) {
        if (!core::is_space(c) && !in_set(c, ADDRESS_DROPPED_CHARS)) chars += c;
    }
    std::string address = core::strip(to_utf8(chars), CELL_TRIM_CHARS);
    if (const auto keyword = CUT_KEYWORD.search(address)) {
        address = core::strip(core::slice(address, 0, keyword->start()), CELL_TRIM_CHARS);
    }
    address = _ocr_correct_place(address);
    // The "\\1" keeps the captured road or building word and drops the 子 after it, so "路子" becomes
    // "路".
    return MISREAD_ZI.sub("\\1", address);
}

// An empty side gives false, so an empty address never pairs, not even with another empty one.
bool is_prefix_pair(const std::string& a, const std::string& b) {
    return !a.empty() && !b.empty() && (core::starts_with(a, b) || core::starts_with(b, a));
}

// Only a truthy toggle with a truthy id writes; a later toggle with the same key overwrites an
// earlier one.
void write_toggles(core::Json& values, const std::vector<const core::Json*>& toggles) {
    for (const core::Json* toggle : toggles) {
        const core::Json& id = field_get(*toggle, "id");
        if (core::truthy(*toggle) && core::truthy(id))
            values[field_key(id)] = toggle_value(*toggle);
    }
}

}  // namespace

std::string toggle_value(const core::Json& field) {
    const core::Json& fallback = field_get(field, "default");
    if (core::truthy(fallback)) return core::text_or_empty(fallback);
    const core::Json& label = field_get(field, "label");
    if (core::truthy(label)) return core::text_or_empty(label);
    return "1";
}

// The row index is not checked and must be valid in both rows and row_names_.
void RowBook::set_name(std::size_t row, std::string name) {
    row_names_[row] = name_tokens(name);
    if (name_field != nullptr) rows[row].values[name_key] = name;
    rows[row].name = std::move(name);
}

// A linear search keeps the order of first insertion; a repeated key only replaces its value.
void RowBook::set_extra(const std::string& key, const std::string& value) {
    for (auto& [known, old] : extras) {
        if (known == key) {
            old = value;
            return;
        }
    }
    extras.emplace_back(key, value);
}

void RowBook::add_row(std::string_view raw_name, std::string_view raw_address,
                      std::string_view raw_phone, const std::vector<const core::Json*>& toggles) {
    static const core::Regex HOUSE_NUMBER_UNCLEAR(HOUSE_NUMBER_UNCLEAR_PATTERN);
    const std::string name = core::strip(_ocr_format_name_value(raw_name), CELL_TRIM_CHARS);
    std::string address = clean_address(raw_address);
    const std::string phone = core::strip(raw_phone);
    // The phone is cut out of the address so a number on the same line does not stay in the
    // address cell.
    if (!phone.empty()) address = core::strip(core::replace(address, phone, ""), CELL_TRIM_CHARS);
    // A row with neither name nor address is dropped, even when it has a phone or toggles.
    if (name.empty() && address.empty()) return;

    core::Json values = core::Json::object();
    if (name_field != nullptr) values[name_key] = name;
    if (addr_field != nullptr && !address.empty()) values[addr_key] = address;
    if (phone_field != nullptr && !phone.empty()) values[phone_key] = phone;
    write_toggles(values, toggles);
    // Extras fill only keys not already set, and blank extras are skipped.
    for (const auto& [key, value] : extras) {
        std::string trimmed = core::strip(value);
        if (!values.contains(key) && !trimmed.empty()) values[key] = std::move(trimmed);
    }
    std::vector<std::string> warnings;
    if (!address.empty() && HOUSE_NUMBER_UNCLEAR.test(address))
        warnings.emplace_back(HOUSE_NUMBER_WARNING);
    if (values.empty()) return;

    const std::vector<std::u32string> names = name_tokens(name);
    // Name and address keys are left out of the merge comparison because merge_into handles them
    // itself.
    const std::vector<std::string> ignore{name_field != nullptr ? name_key : "",
                                          addr_field != nullptr ? addr_key : ""};
    for (std::size_t i = 0; i < rows.size(); ++i) {
        const RecognitionRow& row = rows[i];
        const bool same_name = row.name == name;
        const bool prefix = is_prefix_pair(row.address, address);
        // An earlier row is compared only when it has the same name, or a prefix-paired address
        // with similar names.
        if (!same_name && !(prefix && names_similar(row_names_[i], names))) continue;
        if (same_name && row.address == address && values_maps_equal(row.values, values, {}))
            return;
        // The same name with an unrelated address is not merged, and the search goes on.
        if (!prefix) continue;
        if (values_maps_equal(row.values, values, ignore)) {
            merge_into(i, name, address, toggles);
            return;
        }
    }
    // row_names_ is pushed together with the row to keep both lists indexed alike.
    rows.push_back({std::move(values), name, std::move(address), phone, std::move(warnings)});
    row_names_.push_back(names);
}

// The longer address wins; the names of the row that keeps its address come first.
void RowBook::merge_into(std::size_t index, const std::string& name, const std::string& address,
                         const std::vector<const core::Json*>& toggles) {
    RecognitionRow& row = rows[index];
    std::optional<std::string> merged;
    // With "北京市朝阳路" kept and "北京市朝阳路1号" new, the new address is longer and replaces the old, and
    // the old row's names come first.
    if (core::length(address) > core::length(row.address)) {
        merged = _ocr_merge_duplicate_names(row.name, name);
        row.address = address;
        if (addr_field != nullptr) row.values[addr_key] = address;
    } else {
        merged = _ocr_merge_duplicate_names(name, row.name);
    }
    // An empty or missing merge result leaves the name unchanged.
    if (merged && !merged->empty()) set_name(index, std::move(*merged));
    write_toggles(row.values, toggles);
}

}  // namespace vornel::recognition::detail
