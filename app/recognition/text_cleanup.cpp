/*
 * Repairs recognised text line by line, sets aside noise and repeated lines, and scores how much a
 * text looks like a list of people. _ocr_filter_text drives the pass: each line goes through
 * _ocr_fix_text, is trimmed, and is then judged by _ocr_line_is_useless, which uses the heading
 * and note tests and the shared place and mobile patterns. Lines that survive are deduplicated by
 * their space-free form. _ocr_text_quality stands apart and scores whatever text it is given. Each
 * compiled pattern is a function-local static, built on first use.
 */
#include "recognition/text_cleanup.h"

#include "core/regex.h"
#include "core/text.h"
#include "recognition/ocr_text.h"

#include <algorithm>
#include <unordered_set>

namespace vornel::recognition {

namespace {

// Each character found in FULL_WIDTH_CHARS is replaced by the character at the same index in
// HALF_WIDTH_CHARS, so the two tables must keep the same length and order; full-width '５' sits at
// index 5 and becomes '5'.
std::string map_full_width(std::string_view text) {
    std::u32string chars = detail::to_u32(text);
    for (char32_t& c : chars) {
        const auto at = FULL_WIDTH_CHARS.find(c);
        if (at != std::u32string_view::npos) c = HALF_WIDTH_CHARS[at];
    }
    return detail::to_utf8(chars);
}

const core::Regex& place_char_re() {
    static const core::Regex re(OCR_PLACE_CHAR_PATTERN);
    return re;
}

const core::Regex& mobile_re() {
    static const core::Regex re(OCR_MOBILE_PATTERN);
    return re;
}

// Heading test: nothing is left once the header words, the page words and the heading
// trim characters are gone.
bool is_heading(const std::string& compact) {
    // Header words go before page words: if "页" went first, the heading "页码" would leave "码" and
    // would not count as a heading.
    std::string rest = compact;
    for (std::string_view word : OCR_HEADER_WORDS) rest = core::replace(rest, word, "");
    for (std::string_view word : OCR_PAGE_WORDS) rest = core::replace(rest, word, "");
    return core::strip(rest, OCR_HEADING_TRIM_CHARS).empty();
}

bool is_note(const std::string& compact) {
    const bool opens_with_note =
        std::any_of(OCR_NOTE_WORDS.begin(), OCR_NOTE_WORDS.end(),
                    [&](std::string_view word) { return core::starts_with(compact, word); });
    // A line opening with a note word is kept if it holds a place character or a mobile number, so
    // a note that carries an address or phone still reaches the rows.
    return opens_with_note && !place_char_re().test(compact) && !mobile_re().test(compact);
}

}  // namespace

std::string _ocr_fix_text(std::string_view text) {
    static const core::Regex SPACE_IN_NUMBER("(?<=\\d)[ \\t]+(?=\\d)");
    static const core::Regex LETTER_O_IN_NUMBER("(?<=\\d)[Oo](?=\\d)");
    static const core::Regex LETTER_L_IN_NUMBER("(?<=\\d)[lI](?=\\d)");
    static const core::Regex SPACE_RUN("[ \\t]+");
    // Full-width digits are mapped first so that the later \d patterns see them. Example: "１３８
    // 0O1２" becomes "138 0O12", then "1380O12", then "1380012".
    std::string out = map_full_width(text);
    out = SPACE_IN_NUMBER.sub("", out);
    out = LETTER_O_IN_NUMBER.sub("0", out);
    out = LETTER_L_IN_NUMBER.sub("1", out);
    return SPACE_RUN.sub(" ", out);
}

bool _ocr_line_is_useless(std::string_view line) {
    static const core::Regex WHITE_SPACE("\\s+");
    static const core::Regex SYMBOLS_ONLY("[\\W_]+");
    static const core::Regex PAGE_MARKER("第\\s*\\d+\\s*[页頁]");
    static const core::Regex PAGE_COUNT("共\\s*\\d+\\s*[页頁]");
    static const core::Regex TOTAL("(?:合计|小计|总计|共计|共)\\D{0,6}\\d+\\D{0,3}");
    static const core::Regex DATE("\\d{4}[年\\-/.]\\d{1,2}[月\\-/.]\\d{1,2}[日]?");
    static const core::Regex LIST_CHARACTER("[\\x{4e00}-\\x{9fa5}A-Za-z0-9]");
    // Every test reads the line with its white space removed, and size is core::length of that
    // compact form.
    const std::string compact = WHITE_SPACE.sub("", line);
    const std::size_t size = core::length(compact);
    if (size < 2) return true;  // also the empty line
    if (SYMBOLS_ONLY.full_match(compact)) return true;
    // Page markers count only in lines of at most 16, so a long line that merely contains one is
    // kept.
    if (size <= 16 && (PAGE_MARKER.test(compact) || PAGE_COUNT.test(compact))) return true;
    // TOTAL must match the whole line: "合计12人" is "合计", no gap, "12", then "人".
    if (TOTAL.full_match(compact)) return true;
    if (DATE.full_match(compact)) return true;
    if (is_heading(compact)) return true;
    if (is_note(compact)) return true;
    // A line over 50 without any place character is taken as running text.
    if (size > 50 && !place_char_re().test(compact)) return true;
    return !LIST_CHARACTER.test(compact);
}

std::pair<std::string, std::vector<std::string>> _ocr_filter_text(std::string_view text) {
    // "\r\n" is replaced before "\r", so it gives one break and not two.
    const std::string unified = core::replace(core::replace(text, "\r\n", "\n"), "\r", "\n");
    std::vector<std::string> clean;
    std::vector<std::string> ignored;
    std::unordered_set<std::string> seen;
    for (const std::string& piece : core::split(unified, "\n")) {
        std::string line = core::strip(_ocr_fix_text(piece));
        if (line.empty()) continue;
        if (_ocr_line_is_useless(line)) {
            ignored.push_back(std::move(line));
            continue;
        }
        // A repetition is recognised whatever its spacing: 「周 平」 repeats 「周平」.
        if (!seen.insert(detail::remove_space(line)).second) {
            ignored.push_back(std::move(line));
            continue;
        }
        clean.push_back(std::move(line));
    }
    // The ignored lines hold both noise and repeats, in input order.
    return {core::join(clean, "\n"), std::move(ignored)};
}

int _ocr_text_quality(std::string_view text) {
    static const core::Regex ADDRESS_LIKE("[省市区县镇乡村路街巷弄号栋座室园][^\\n]{2,}");
    static const core::Regex NAME_LINE("(?:^|\\n)[\\x{4e00}-\\x{9fa5}·]{2,4}(?:$|\\n)");
    const std::string trimmed = core::strip(text);
    if (trimmed.empty()) return 0;
    int lines = 0;
    for (const std::string& line : core::splitlines(trimmed)) {
        if (!core::strip(line).empty()) ++lines;
    }
    if (lines == 0) return 0;
    // None of the three patterns reaches across a "\n" (a name line needs one of its own
    // boundaries to be the start or the end of the text, and the start and end of one line
    // taken alone are exactly those), so they are counted line by line: each search then
    // sees one line, not the whole text.
    int addresses = 0;
    int phones = 0;
    bool any_name_line = false;
    for (const std::string& line : core::split(trimmed, "\n")) {
        if (ADDRESS_LIKE.test(line)) ++addresses;
        phones += static_cast<int>(mobile_re().finditer(line).size());
        if (!any_name_line && NAME_LINE.test(line)) any_name_line = true;
    }
    // Example: 3 lines, 2 addresses, 1 phone and a name line give 20 + 21 + 24 + 8 = 73. A single
    // line with no address and no name gives 20 + 7 − 18 − 12 − 6 = −9, which is clamped to 0.
    int score =
        20 + std::min(40, 7 * lines) + std::min(25, 12 * addresses) + std::min(15, 8 * phones);
    if (addresses == 0) score -= 18;
    if (!any_name_line) score -= 12;
    if (lines == 1) score -= 6;
    return std::clamp(score, 0, 100);
}

}  // namespace vornel::recognition
