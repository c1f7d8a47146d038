#include "recognition/names.h"

#include "assistant/surnames/chinese_names.h"
#include "core/regex.h"
#include "core/text.h"
#include "recognition/address.h"
#include "recognition/ocr_text.h"

#include <algorithm>

namespace vornel::recognition {

namespace {

const core::Regex& name_run_re() {
    static const core::Regex re(NAME_CHAR_RUN_PATTERN);
    return re;
}

bool in_surnames(char32_t c) {
    return assistant::SURNAMES.count(c) > 0;
}

bool is_compound_surname(std::u32string_view two) {
    return std::find(OCR_COMPOUND_SURNAMES.begin(), OCR_COMPOUND_SURNAMES.end(), two) !=
           OCR_COMPOUND_SURNAMES.end();
}

bool is_common_surname(char32_t c) {
    return OCR_COMMON_SURNAMES.find(c) != std::u32string_view::npos;
}

// The first name of a segmentation that starts at a position: its length, or FAILED.
constexpr std::size_t FAILED = 0;

// Whether the segmentation from the position after a candidate succeeds.
bool rest_succeeds(const std::vector<std::size_t>& first_name, std::size_t next, std::size_t size) {
    return next == size || first_name[next] != FAILED;
}

bool acceptable_start(std::u32string_view candidate) {
    return _ocr_looks_like_name(detail::to_utf8(candidate)) &&
           (in_surnames(candidate.front()) || is_compound_surname(candidate.substr(0, 2)));
}

// The length of the first name of the segmentation from i, given the outcomes of every
// later position. The order of preference is that of the depth-first search the rule
// describes: a two-character name when a common surname stands two characters ahead, then
// three, two and four characters.
std::size_t first_name_length(std::u32string_view text, std::size_t i,
                              const std::vector<std::size_t>& first_name) {
    const std::size_t size = text.size();
    if (i + 2 < size && is_common_surname(text[i + 2])) {
        const std::u32string_view pair = text.substr(i, 2);
        if (_ocr_looks_like_name(detail::to_utf8(pair)) && in_surnames(pair.front()) &&
            rest_succeeds(first_name, i + 2, size)) {
            return 2;
        }
    }
    for (std::size_t length : {3, 2, 4}) {
        if (i + length > size) continue;
        if (!acceptable_start(text.substr(i, length))) continue;
        if (rest_succeeds(first_name, i + length, size)) return length;
    }
    return FAILED;
}

}  // namespace

bool _ocr_looks_like_name(std::string_view value) {
    const std::string text = core::strip(value);
    const std::size_t size = core::length(text);
    return size >= 2 && size <= 4 && name_run_re().full_match(text).has_value();
}

bool _ocr_starts_with_surname(std::string_view value) {
    const std::u32string text = detail::to_u32(core::strip(value));
    return !text.empty() && in_surnames(text.front());
}

std::vector<std::string> _ocr_split_compact_names(std::string_view text) {
    if (core::length(text) < 2 || !name_run_re().full_match(text)) return {};
    const std::u32string chars = detail::to_u32(text);
    const std::size_t size = chars.size();
    // The outcome of a position depends only on later positions, so working from the end
    // computes each position once and gives exactly the first segmentation the depth-first
    // search would find, without recursion.
    std::vector<std::size_t> first_name(size, FAILED);
    for (std::size_t i = size; i-- > 0;) first_name[i] = first_name_length(chars, i, first_name);
    if (first_name[0] == FAILED) return {};
    std::vector<std::string> names;
    for (std::size_t i = 0; i < size; i += first_name[i]) {
        names.push_back(detail::to_utf8(std::u32string_view(chars).substr(i, first_name[i])));
    }
    if (names.size() < 2) return {};
    return names;
}

namespace detail {

std::vector<std::string> split_whole_cell(std::string_view cell) {
    const std::u32string chars = to_u32(cell);
    if (chars.size() == 4) {
        const std::u32string_view all(chars);
        const std::string head = to_utf8(all.substr(0, 2));
        const std::string tail = to_utf8(all.substr(2));
        // Two two-character names, unless the first two characters are a compound surname
        // (「欧阳明华」 is one name). The other characters are not tested.
        if (_ocr_starts_with_surname(head) && _ocr_starts_with_surname(tail) &&
            !is_compound_surname(all.substr(0, 2))) {
            return {head, tail};
        }
    }
    if (_ocr_looks_like_name(cell)) return {std::string(cell)};
    if (chars.size() >= 5 && chars.size() <= 16 && name_run_re().full_match(cell)) {
        return _ocr_split_compact_names(cell);
    }
    return {};
}

}  // namespace detail

std::vector<std::string> _ocr_split_names(std::string_view value) {
    static const core::Regex SEPARATOR_RUN(NAME_SEPARATOR_RUN_PATTERN);
    const std::string cell = _ocr_strip_household(core::strip(value, NAME_TRIM_CHARS));
    if (cell.empty()) return {};
    std::vector<std::string> pieces;
    for (const std::string& piece : SEPARATOR_RUN.split(cell)) {
        if (!core::strip(piece).empty()) pieces.push_back(core::strip(piece, NAME_TRIM_CHARS));
    }
    if (pieces.size() <= 1) return detail::split_whole_cell(cell);
    // Pieces that are no name are dropped, not cut further: a run-together piece of five or
    // more characters is lost.
    std::vector<std::string> names;
    for (std::string& piece : pieces) {
        if (_ocr_looks_like_name(piece)) names.push_back(std::move(piece));
    }
    return names;
}

}  // namespace vornel::recognition
