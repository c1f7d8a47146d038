// Unicode text as code points. Texts are UTF-8 std::string; lengths, positions and slices
// count code points. White space is exactly the set below (the dynamic language's
// str.isspace), not the C locale's. A text that is not valid UTF-8 never causes undefined
// behaviour: each maximal invalid part counts as one code point and is copied through as is.
#pragma once

#include <cstddef>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

namespace vornel::core {

// A byte sequence that is not valid UTF-8 where a strict read is required.
struct Utf8Error : std::runtime_error {
    using std::runtime_error::runtime_error;
};

// --- decoding and encoding
std::u32string decode_utf8(std::string_view bytes);  // throws Utf8Error
std::string encode_utf8(std::u32string_view code_points);
std::string encode_utf8(char32_t code_point);
// Appends one code point's UTF-8 form; a surrogate or a value beyond U+10FFFF, which have
// none, is written as U+FFFD.
void append_utf8(std::string& out, char32_t code_point);
bool is_valid_utf8(std::string_view bytes);
// Bad bytes become U+FFFD: only for log and display text.
std::string decode_lossy(std::string_view bytes);
// Bad bytes are left out (each maximal invalid part, as decode_lossy replaces it): only for
// log and display text.
std::string decode_dropping_invalid(std::string_view bytes);

// One code point read strictly at bytes[at] (at < bytes.size()), for scanners that walk
// UTF-8 themselves. Overlong forms, surrogates and values above U+10FFFF are rejected by
// the second-byte ranges (Unicode table 3-7); an invalid or cut-off sequence gives
// valid == false, U+FFFD and the length of its maximal invalid part. Inline, as the JSON
// reader and writer call it for every non-ASCII character.
struct Utf8Step {
    char32_t cp;
    std::size_t len;  // bytes it takes
    bool valid;
};
inline Utf8Step utf8_step_at(std::string_view bytes, std::size_t at) {
    constexpr char32_t replacement = 0xFFFD;
    const auto* p = reinterpret_cast<const unsigned char*>(bytes.data()) + at;
    const std::size_t n = bytes.size() - at;
    const unsigned b0 = p[0];
    if (b0 < 0x80) return {b0, 1, true};
    std::size_t need;
    char32_t cp;
    unsigned lo = 0x80, hi = 0xBF;  // allowed range of the second byte
    if (b0 >= 0xC2 && b0 <= 0xDF) {
        need = 1;
        cp = b0 & 0x1F;
    } else if (b0 >= 0xE0 && b0 <= 0xEF) {
        need = 2;
        cp = b0 & 0x0F;
        if (b0 == 0xE0) lo = 0xA0;  // overlong
        if (b0 == 0xED) hi = 0x9F;  // surrogates
    } else if (b0 >= 0xF0 && b0 <= 0xF4) {
        need = 3;
        cp = b0 & 0x07;
        if (b0 == 0xF0) lo = 0x90;  // overlong
        if (b0 == 0xF4) hi = 0x8F;  // above U+10FFFF
    } else {
        return {replacement, 1, false};
    }
    std::size_t k = 1;
    for (; k <= need; ++k) {
        if (k >= n) return {replacement, k, false};
        const unsigned b = p[k];
        if (b < lo || b > hi) return {replacement, k, false};
        lo = 0x80;
        hi = 0xBF;
        cp = (cp << 6) | (b & 0x3F);
    }
    return {cp, k, true};
}

// --- classification (single code points)
// tab, LF, VT, FF, CR, U+001C-U+001F, space, U+0085, U+00A0, U+1680, U+2000-U+200A,
// U+2028, U+2029, U+202F, U+205F, U+3000.
bool is_space(char32_t c);
bool is_decimal(char32_t c);    // Unicode Nd (str.isdecimal)
bool is_digit(char32_t c);      // str.isdigit: Nd plus digit-valued No (e.g. superscripts)
bool is_alpha(char32_t c);      // str.isalpha: L*
bool is_alnum(char32_t c);      // str.isalnum
int decimal_value(char32_t c);  // 0-9 for Nd, -1 otherwise
bool is_cjk(char32_t c);        // U+4E00-U+9FFF (the range the rules call "Chinese character")

// Whole-text forms of the predicates: false for an empty text, as the str methods are.
bool is_space(std::string_view s);
bool is_digit(std::string_view s);
bool is_decimal(std::string_view s);
bool is_alpha(std::string_view s);
bool is_alnum(std::string_view s);

// --- lengths, slices, positions (code points)
std::size_t length(std::string_view s);
// s[start:stop] with negative indices counted from the end and clamping as slicing does.
std::string slice(std::string_view s, std::ptrdiff_t start,
                  std::optional<std::ptrdiff_t> stop = std::nullopt);
std::string char_at(std::string_view s, std::ptrdiff_t index);  // s[i]; throws std::out_of_range
// Code-point position of needle at or after start, or -1 (str.find).
std::ptrdiff_t find(std::string_view s, std::string_view needle, std::ptrdiff_t start = 0);
std::ptrdiff_t rfind(std::string_view s, std::string_view needle);
std::size_t count(std::string_view s, std::string_view needle);
std::vector<std::string> chars(std::string_view s);         // one text per code point
std::string repeat(std::string_view s, std::size_t times);  // s * times

// --- trimming: without chars the white space above; with chars, any of those code points
std::string strip(std::string_view s);
std::string lstrip(std::string_view s);
std::string rstrip(std::string_view s);
std::string strip(std::string_view s, std::string_view chars);
std::string lstrip(std::string_view s, std::string_view chars);
std::string rstrip(std::string_view s, std::string_view chars);
// The same trims as views into s, for readers of long texts that keep s alive.
std::string_view strip_view(std::string_view s);
std::string_view strip_view(std::string_view s, std::string_view chars);

// --- splitting and joining
// str.split(): runs of white space, empty pieces dropped; maxsplit < 0 means no limit.
std::vector<std::string> split_ws(std::string_view s, int maxsplit = -1);
// str.split(sep): exactly at sep (must not be empty), empty pieces kept.
std::vector<std::string> split(std::string_view s, std::string_view sep, int maxsplit = -1);
// str.splitlines(): at LF, CR, CR LF, VT, FF, U+001C-U+001E, U+0085, U+2028, U+2029.
std::vector<std::string> splitlines(std::string_view s, bool keepends = false);
std::string join(const std::vector<std::string>& parts, std::string_view sep);

// --- replacing and testing
std::string replace(std::string_view s, std::string_view old, std::string_view with,
                    int count = -1);
bool starts_with(std::string_view s, std::string_view prefix);
bool ends_with(std::string_view s, std::string_view suffix);
bool contains(std::string_view s, std::string_view needle);

// --- case and normalisation (ICU)
std::string lower(std::string_view s);  // str.lower (full case mapping)
std::string upper(std::string_view s);
std::string casefold(std::string_view s);
std::string nfkc(std::string_view s);  // unicodedata.normalize("NFKC", s)
std::string nfc(std::string_view s);

}  // namespace vornel::core
