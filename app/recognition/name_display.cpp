/*
 * Lays out name text for display. Both single-name entry points clean the text and pass it to
 * display_form, which spaces only two-character names. The cell formatters first cut a cell into
 * names, then join each name's display form with single spaces.
 */
#include "recognition/name_display.h"

#include "core/regex.h"
#include "core/text.h"
#include "recognition/address.h"
#include "recognition/names.h"
#include "recognition/ocr_text.h"

#include <algorithm>
#include <vector>

namespace vornel::recognition {

namespace {

std::string display_form(const std::string& name) {
    const std::u32string chars = detail::to_u32(name);
    // Counts code points, not bytes, so 「李四」 becomes 「李 四」 while 「王建国」 and one-character text come
    // back unchanged.
    if (chars.size() != 2) return name;
    return detail::to_utf8(chars.substr(0, 1)) + " " + detail::to_utf8(chars.substr(1));
}

std::string join_display_forms(const std::vector<std::string>& names) {
    std::vector<std::string> forms;
    forms.reserve(names.size());
    // Each name goes through _ocr_display_name, so spaces inside a name are removed before the
    // two-character rule applies.
    for (const std::string& name : names) forms.push_back(_ocr_display_name(name));
    return core::join(forms, " ");
}

}  // namespace

std::string _ocr_display_name(std::string_view value) {
    return display_form(detail::remove_space(value));
}

std::string _recognition_display_name(std::string_view name) {
    return display_form(core::strip(name));
}

std::string _ocr_format_name_value(std::string_view value) {
    static const core::Regex SEPARATOR_RUN(NAME_SEPARATOR_RUN_PATTERN);
    const std::string text = _ocr_strip_household(value);
    if (text.empty()) return {};
    std::vector<std::string> pieces;
    for (std::string& piece : SEPARATOR_RUN.split(text)) {
        if (!piece.empty()) pieces.push_back(std::move(piece));
    }
    std::vector<std::string> names;
    // Separator pieces are used as they stand only when there are at least two and each looks like
    // a name. Otherwise _ocr_split_names decides, which can also cut run-together names.
    if (pieces.size() >= 2 &&
        std::all_of(pieces.begin(), pieces.end(),
                    [](const std::string& piece) { return _ocr_looks_like_name(piece); })) {
        names = std::move(pieces);
    } else {
        names = _ocr_split_names(text);
    }
    // When no splitting yields a name but the whole text is one name, that text is kept as the
    // single name.
    if (names.empty() && _ocr_looks_like_name(text)) names.push_back(text);
    return join_display_forms(names);
}

std::string _format_name_cell(std::string_view value) {
    const std::string text = core::strip(value);
    if (text.empty()) return {};
    const std::vector<std::string> names = _ocr_split_names(text);
    if (names.empty()) return core::join(core::split_ws(text), " ");
    return join_display_forms(names);
}

}  // namespace vornel::recognition
