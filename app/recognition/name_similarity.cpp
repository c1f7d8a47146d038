/*
 * Decides whether name cells refer to the same person, merges two name cells and compares row
 * value maps. names_of reads a cell into names, pairing consecutive one-character tokens so that a
 * displayed two-character name counts as one, and close accepts two names within one edit of each
 * other. Row comparison takes each row's values object, treats an absent or non-object one as
 * empty, and checks every key of either side.
 */
#include "recognition/name_similarity.h"

#include "core/pyvalue.h"
#include "core/text.h"
#include "recognition/ocr_text.h"

#include <algorithm>

namespace vornel::recognition {

namespace {

// Within one substitution, insertion or deletion of a single character.
bool close(std::u32string_view a, std::u32string_view b) {
    if (a == b) return true;
    const std::u32string_view shorter = a.size() <= b.size() ? a : b;
    const std::u32string_view longer = a.size() <= b.size() ? b : a;
    // A length gap of two or more needs at least two edits, so such names are never close.
    if (longer.size() - shorter.size() > 1) return false;
    if (longer.size() == shorter.size()) {
        std::size_t differences = 0;
        // Equal lengths allow only substitutions: 「李四」 and 「李泗」 differ in one position and are
        // close.
        for (std::size_t i = 0; i < a.size(); ++i) differences += a[i] != b[i];
        return differences <= 1;
    }
    // The lengths differ by one here. The first mismatch skips a character of the longer name, and
    // a second mismatch fails; 「李小四」 against 「李四」 skips 小. Ending with one unread character of the
    // longer name counts as that single deletion.
    std::size_t i = 0, j = 0, misses = 0;
    while (i < shorter.size() && j < longer.size()) {
        if (shorter[i] == longer[j]) {
            ++i;
            ++j;
        } else {
            if (++misses > 1) return false;
            ++j;
        }
    }
    return true;
}

bool close_to_any(std::u32string_view name, const std::vector<std::u32string>& names) {
    return std::any_of(names.begin(), names.end(),
                       [&](const std::u32string& kept) { return close(name, kept); });
}

const core::Json& values_of(const core::Json& row) {
    static const core::Json EMPTY = core::Json::object();
    if (!row.is_object()) return EMPTY;
    const auto it = row.find("values");
    return it != row.end() && it->is_object() ? *it : EMPTY;
}

std::string normalised(const core::Json& values, const std::string& key) {
    const auto it = values.find(key);
    if (it == values.end() || it->is_null()) return {};
    return core::strip(it->is_string() ? it->get<std::string>() : core::to_str(*it));
}

}  // namespace

namespace detail {

std::vector<Name> names_of(std::string_view cell) {
    std::vector<Name> names;
    bool open_single = false;  // the last name is one character still waiting for its second
    for (std::string& token : core::split_ws(cell)) {
        std::u32string chars = to_u32(token);
        // A one-character token after an unpaired one completes it: 「李 四 王 五」 gives 李四 and 王五,
        // each still written with its inner space.
        if (chars.size() == 1 && open_single) {
            names.back().chars += chars;
            names.back().written += ' ';
            names.back().written += token;
            open_single = false;
        } else {
            // A longer token closes any open pair, so in 「王 李四 五」 the tokens 王 and 五 stay separate
            // names.
            open_single = chars.size() == 1;
            names.push_back({std::move(chars), std::move(token)});
        }
    }
    return names;
}

std::vector<std::u32string> name_tokens(std::string_view cell) {
    std::vector<std::u32string> out;
    for (Name& name : names_of(cell)) out.push_back(std::move(name.chars));
    return out;
}

bool names_similar(const std::vector<std::u32string>& left,
                   const std::vector<std::u32string>& right) {
    for (const std::u32string& name : left) {
        if (close_to_any(name, right)) return true;
    }
    return false;
}

bool values_maps_equal(const core::Json& left, const core::Json& right,
                       const std::vector<std::string>& ignore) {
    // Keys in ignore never differ. A key missing on one side compares against empty text, so it
    // equals a present empty or blank value.
    const auto differs = [&](const std::string& key) {
        if (std::find(ignore.begin(), ignore.end(), key) != ignore.end()) return false;
        return normalised(left, key) != normalised(right, key);
    };
    for (const auto& item : left.items()) {
        if (differs(item.key())) return false;
    }
    for (const auto& item : right.items()) {
        if (differs(item.key())) return false;
    }
    return true;
}

}  // namespace detail

bool _ocr_name_similar(std::string_view left, std::string_view right) {
    return detail::names_similar(detail::name_tokens(left), detail::name_tokens(right));
}

std::optional<std::string> _ocr_merge_duplicate_names(const std::optional<std::string>& preferred,
                                                      const std::optional<std::string>& other) {
    // All names of preferred are kept, even when close to each other. Each accepted name of other
    // joins compared, so near-duplicates within other are dropped too.
    std::vector<detail::Name> kept = detail::names_of(preferred.value_or(""));
    std::vector<std::u32string> compared;
    for (const detail::Name& name : kept) compared.push_back(name.chars);
    for (detail::Name& name : detail::names_of(other.value_or(""))) {
        if (close_to_any(name.chars, compared)) continue;
        compared.push_back(name.chars);
        kept.push_back(std::move(name));
    }
    if (kept.empty()) {
        if (preferred && !preferred->empty()) return preferred;
        return other;
    }
    std::vector<std::string> written;
    written.reserve(kept.size());
    for (detail::Name& name : kept) written.push_back(std::move(name.written));
    return core::join(written, " ");
}

bool _ocr_row_values_equal(const core::Json& left, const core::Json& right) {
    return detail::values_maps_equal(values_of(left), values_of(right), {});
}

bool _ocr_row_other_values_equal(const core::Json& existing, const core::Json& values,
                                 const core::Json& ignore_ids) {
    std::vector<std::string> ignore;
    if (ignore_ids.is_array()) {
        for (const core::Json& id : ignore_ids) ignore.push_back(field_key(id));
    }
    static const core::Json EMPTY = core::Json::object();
    // A values argument that is not an object compares as empty, so every field of existing that
    // is not ignored must then be blank.
    return detail::values_maps_equal(values_of(existing), values.is_object() ? values : EMPTY,
                                     ignore);
}

}  // namespace vornel::recognition
