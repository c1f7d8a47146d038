#include "recognition/address.h"

#include "core/regex.h"
#include "core/text.h"
#include "recognition/names.h"
#include "recognition/ocr_text.h"
#include "recognition/places.h"

#include <optional>
#include <vector>

namespace vornel::recognition {

namespace {

using detail::in_set;
using detail::to_u32;
using detail::to_utf8;

const core::Regex& address_start_re() {
    static const core::Regex re(ADDRESS_START_PATTERN);
    return re;
}

const core::Regex& household_re() {
    static const core::Regex re([] {
        std::string pattern = "(?:";
        for (std::size_t i = 0; i < HOUSEHOLD_WORDS.size(); ++i) {
            if (i > 0) pattern += '|';
            pattern += HOUSEHOLD_WORDS[i];
        }
        return pattern + ")$";
    }());
    return re;
}

// The trim sets as code points, for the scans that walk code points.
const std::u32string& address_trim_chars() {
    static const std::u32string chars = to_u32(ADDRESS_TRIM_CHARS);
    return chars;
}

const std::u32string& name_trim_chars() {
    static const std::u32string chars = to_u32(NAME_TRIM_CHARS);
    return chars;
}

bool is_household_word(std::u32string_view two) {
    for (std::string_view word : HOUSEHOLD_WORDS) {
        if (to_u32(word) == two) return true;
    }
    return false;
}

bool is_address_name_separator(char32_t c) {
    return in_set(c, ADDRESS_NAME_SEPARATOR_CHARS);
}

// The name test of this module: one personal name, or a text in which the cell splitter
// finds at least one.
bool passes_name_test(std::string_view text) {
    return _ocr_looks_like_name(text) || !_ocr_split_names(text).empty();
}

std::u32string_view span(std::u32string_view text, std::size_t from, std::size_t to) {
    return text.substr(from, to - from);
}

// Stage 3 asks, for each address-word character at p, whether the text before p passes the
// name test. Asking it of each prefix anew costs the prefix's length every time, which is
// quadratic in a long line full of address words. This scanner gives the same answers from
// one pass over the line: a prefix's name test depends only on its start, which is the same
// for every prefix, on the pieces between separators that lie wholly inside it, which are
// worked out once, and on the few characters at its end; the backward scans over trim
// characters at its end stop at the previous address-word character (which is no trim
// character, no white space and no part of a household word), so together they read each
// character once.
class PrefixNameTest {
  public:
    explicit PrefixNameTest(std::u32string_view text) : text_(text) {
        const std::u32string& address_trim = address_trim_chars();
        const std::u32string& name_trim = name_trim_chars();
        while (address_start_ < text.size() && in_set(text[address_start_], address_trim))
            ++address_start_;
        name_start_ = address_start_;
        while (name_start_ < text.size() && core::is_space(text[name_start_])) ++name_start_;
        cell_start_ = 0;
        while (cell_start_ < text.size() && in_set(text[cell_start_], name_trim)) ++cell_start_;
        // The cell text without white space, and for every position of the line the length
        // of that text up to it.
        compact_before_.assign(text.size() + 1, 0);
        for (std::size_t i = cell_start_; i < text.size(); ++i) {
            if (!core::is_space(text[i])) compact_ += text[i];
            compact_before_[i + 1] = compact_.size();
        }
        find_pieces();
    }

    // Whether text[0:p], trimmed of the address trim characters, passes the name test.
    bool operator()(std::size_t p) const { return one_name(p) || has_cell_names(p); }

  private:
    struct Piece {
        std::size_t start, stop;    // in compact_
        std::size_t trimmed_start;  // after the name trim characters at its start
        bool name;                  // the whole piece, trimmed, passes the name test
    };

    void find_pieces() {
        const std::u32string& name_trim = name_trim_chars();
        pieces_before_.assign(compact_.size() + 1, 0);
        std::size_t i = 0;
        while (i < compact_.size()) {
            if (is_address_name_separator(compact_[i])) {
                pieces_before_[++i] = pieces_.size();
                continue;
            }
            Piece piece{i, i, i, false};
            while (piece.stop < compact_.size() && !is_address_name_separator(compact_[piece.stop]))
                ++piece.stop;
            while (piece.trimmed_start < piece.stop &&
                   in_set(compact_[piece.trimmed_start], name_trim)) {
                ++piece.trimmed_start;
            }
            std::size_t end = piece.stop;
            while (end > piece.trimmed_start && in_set(compact_[end - 1], name_trim)) --end;
            piece.name = short_name(piece.trimmed_start, end);
            pieces_.push_back(piece);
            for (; i < piece.stop; ++i) pieces_before_[i + 1] = pieces_.size();
        }
        any_name_before_.assign(pieces_.size() + 1, false);
        for (std::size_t k = 0; k < pieces_.size(); ++k) {
            any_name_before_[k + 1] = any_name_before_[k] || pieces_[k].name;
        }
    }

    bool short_name(std::size_t from, std::size_t to) const {
        return to - from >= 2 && to - from <= 4 &&
               _ocr_looks_like_name(to_utf8(span(compact_, from, to)));
    }

    // _ocr_looks_like_name of the prefix trimmed of the address trim characters.
    bool one_name(std::size_t p) const {
        std::size_t end = p;
        const std::u32string& address_trim = address_trim_chars();
        while (end > address_start_ && in_set(text_[end - 1], address_trim)) --end;
        while (end > address_start_ && core::is_space(text_[end - 1])) --end;
        if (end <= name_start_ || end - name_start_ > 4) return false;
        return _ocr_looks_like_name(to_utf8(span(text_, name_start_, end)));
    }

    // Whether _ocr_split_names of the prefix finds a name.
    bool has_cell_names(std::size_t p) const {
        std::size_t end = p;
        const std::u32string& name_trim = name_trim_chars();
        while (end > cell_start_ && in_set(text_[end - 1], name_trim)) --end;
        if (end <= cell_start_) return false;
        std::size_t cell_end = compact_before_[end];
        if (cell_end >= 2 && is_household_word(span(compact_, cell_end - 2, cell_end)))
            cell_end -= 2;
        if (cell_end == 0) return false;
        const std::size_t count = pieces_before_[cell_end];
        if (count <= 1) {
            // One piece or none: only a short cell can hold names.
            if (cell_end > 16) return false;
            return !detail::split_whole_cell(to_utf8(span(compact_, 0, cell_end))).empty();
        }
        const std::size_t last = count - 1;
        if (any_name_before_[last]) return true;
        const Piece& piece = pieces_[last];
        if (cell_end >= piece.stop) return piece.name;
        if (piece.trimmed_start >= cell_end) return false;
        std::size_t stop = cell_end;
        while (stop > piece.trimmed_start && in_set(compact_[stop - 1], name_trim)) --stop;
        return short_name(piece.trimmed_start, stop);
    }

    std::u32string_view text_;
    std::size_t address_start_ = 0;  // after the address trim characters at the start
    std::size_t name_start_ = 0;     // ... and the white space after them
    std::size_t cell_start_ = 0;     // after the name trim characters at the start
    std::u32string compact_;
    std::vector<std::size_t> compact_before_;
    std::vector<Piece> pieces_;
    std::vector<std::size_t> pieces_before_;  // pieces starting before a position of compact_
    std::vector<bool> any_name_before_;       // some piece before piece k is a name
};

// Stage 1: several names, cut at the separators, then an address run into the last one.
std::optional<std::pair<std::string, std::string>> split_several_names(const std::string& text) {
    static const core::Regex SEPARATOR(ADDRESS_NAME_SEPARATOR_PATTERN);
    std::vector<std::string> pieces;
    for (const std::string& piece : SEPARATOR.split(text)) {
        std::string trimmed = core::strip(piece);
        if (!trimmed.empty()) pieces.push_back(std::move(trimmed));
    }
    if (pieces.size() <= 1) return std::nullopt;
    const std::u32string tail = to_u32(pieces.back());
    const std::size_t limit = std::min<std::size_t>(tail.size(), 9);
    for (std::size_t n = 2; n < limit; ++n) {
        const std::string address = to_utf8(std::u32string_view(tail).substr(n));
        const std::string name = to_utf8(std::u32string_view(tail).substr(0, n));
        if (address_start_re().match(address) && passes_name_test(name)) {
            pieces.back() = name;
            return std::make_pair(core::join(pieces, ADDRESS_NAME_JOINER), address);
        }
    }
    return std::nullopt;
}

// Whether a 「某」 right after the name shows that the cut is in the wrong place
// (「王某陈某北京市」 cut after 王某: the candidate address holds 陈某).
bool cut_inside_placeholder_name(std::u32string_view address) {
    const std::u32string_view head = address.substr(0, 8);
    if (head.find(U'某') != std::u32string_view::npos && address.front() != U'某') return true;
    return address.size() > 2 && address[2] == U'某' && _ocr_starts_with_surname(to_utf8(address));
}

// Stage 2: one name run into the address.
std::optional<std::pair<std::string, std::string>> split_one_name(std::u32string_view text) {
    const std::size_t limit = std::min<std::size_t>(text.size(), 9);
    for (std::size_t n = 2; n < limit; ++n) {
        const std::u32string_view address = text.substr(n);
        if (cut_inside_placeholder_name(address)) continue;
        const std::string address_text = to_utf8(address);
        const std::string name = to_utf8(text.substr(0, n));
        if (address_start_re().match(address_text) && passes_name_test(name)) {
            return std::make_pair(name, address_text);
        }
    }
    return std::nullopt;
}

}  // namespace

namespace detail {

// Stage 3: the first address-word character (not among the first two) before which a name
// stands.
std::pair<std::string, std::string> split_at_address_word(std::string_view line) {
    const std::u32string chars = to_u32(line);
    const std::u32string_view text(chars);
    std::optional<PrefixNameTest> name_before;
    for (std::size_t p = 2; p < text.size(); ++p) {
        if (!in_set(text[p], ADDRESS_WORD_CHARS)) continue;
        if (!name_before) name_before.emplace(text);
        if ((*name_before)(p)) {
            return {core::strip(to_utf8(text.substr(0, p)), ADDRESS_TRIM_CHARS),
                    core::strip(to_utf8(text.substr(p)), ADDRESS_TRIM_CHARS)};
        }
    }
    return {};
}

}  // namespace detail

std::pair<std::string, std::string> _ocr_split_name_address(std::string_view line) {
    const std::string text = core::strip(line);
    if (auto found = split_several_names(text)) return *found;
    if (auto found = split_one_name(to_u32(text))) return *found;
    return detail::split_at_address_word(text);
}

bool _ocr_looks_like_address_start(std::string_view value) {
    static const core::Regex LOOSE_START(LOOSE_ADDRESS_START_PATTERN);
    const std::string text = core::strip(value);
    if (text.empty()) return false;
    const std::u32string chars = to_u32(text);
    if (in_set(chars.front(), ADDRESS_WORD_CHARS)) return true;
    if (starts_with_known_place(chars)) return true;
    return LOOSE_START.match(text).has_value();
}

std::string _ocr_strip_household(std::string_view value) {
    return household_re().sub("", detail::remove_space(value), 1);
}

bool _ocr_is_address_line(std::string_view value) {
    static const core::Regex HOUSE_NUMBER(HOUSE_NUMBER_PATTERN);
    const std::string text = detail::remove_space(value);
    if (text.empty()) return false;
    if (HOUSE_NUMBER.test(text)) return true;
    const std::u32string chars = to_u32(text);
    if (starts_with_known_place(chars)) return true;
    bool address_word = false;
    bool digit = false;
    for (char32_t c : chars) {
        address_word = address_word || in_set(c, ADDRESS_WORD_CHARS);
        digit = digit || core::is_decimal(c);
    }
    if (!address_word) return false;
    return !_ocr_looks_like_name(text) || digit;
}

std::string _ocr_join_address(std::string_view old_address, std::string_view continuation) {
    std::u32string left = to_u32(old_address);
    std::u32string right = to_u32(continuation);
    if (left.empty()) return std::string(continuation);
    if (right.empty()) return std::string(old_address);
    if (left.back() == U'品' && in_set(right.front(), PIN_ROAD_CHARS)) left.pop_back();
    if (!left.empty() && in_set(left.back(), REPEATED_ROAD_CHARS) && right.front() == left.back()) {
        right.erase(0, 1);
    }
    return to_utf8(left + right);
}

std::string _ocr_correct_place(std::string_view address) {
    static const core::Regex PLACE_TOKEN(PLACE_TOKEN_PATTERN);
    const auto found = PLACE_TOKEN.search(address);
    if (!found) return std::string(address);
    const std::string token_text = found->group(1);
    if (is_known_place(token_text)) return std::string(address);
    const std::u32string token = to_u32(token_text);
    for (std::string_view place_text : OCR_PLACES) {
        const std::u32string place = to_u32(place_text);
        if (place.size() != token.size()) continue;
        std::size_t differences = 0;
        for (std::size_t i = 0; i < place.size(); ++i) differences += place[i] != token[i];
        if (differences == 1) {
            const std::u32string chars = to_u32(address);
            const auto start = static_cast<std::size_t>(found->start(1));
            const auto stop = static_cast<std::size_t>(found->end(1));
            return to_utf8(chars.substr(0, start) + place + chars.substr(stop));
        }
    }
    return std::string(address);
}

}  // namespace vornel::recognition
