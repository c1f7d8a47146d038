// Unicode text as code points over UTF-8 std::string.
//
// Texts handed to these functions are expected to be valid UTF-8 (files and JSON are read
// strictly). A byte sequence that is not valid still never causes undefined behaviour: its
// maximal invalid part counts as one code point (U+FFFD for classification) and is copied
// through as it is by slicing and splitting.
#include "core/text.h"

#include <unicode/normalizer2.h>
#include <unicode/uchar.h>
#include <unicode/unistr.h>
#include <unicode/locid.h>

#include <algorithm>
#include <cstring>
#include <cstdint>
#include <stdexcept>
#include <string>

namespace vornel::core {

namespace {

constexpr char32_t REPLACEMENT = 0xFFFD;

inline bool is_ascii(std::string_view s) {
    unsigned char acc = 0;
    for (char c : s) acc |= static_cast<unsigned char>(c);
    return acc < 0x80;
}

// Byte offset of code point `index` (clamped to the end).
std::size_t byte_offset(std::string_view s, std::size_t index) {
    std::size_t i = 0;
    while (index > 0 && i < s.size()) {
        i += utf8_step_at(s, i).len;
        --index;
    }
    return i;
}

// Number of code points in s[0:byte_end].
std::size_t cp_count(std::string_view s, std::size_t byte_end) {
    std::size_t n = 0;
    for (std::size_t i = 0; i < byte_end; ++n) i += utf8_step_at(s, i).len;
    return n;
}

// Clamps a slice bound as s[a:b] does for a text of `len` code points.
std::size_t clamp_index(std::ptrdiff_t index, std::size_t len) {
    const auto n = static_cast<std::ptrdiff_t>(len);
    if (index < 0) index += n;
    if (index < 0) return 0;
    if (index > n) return len;
    return static_cast<std::size_t>(index);
}

template <typename Pred>
bool all_of_text(std::string_view s, Pred pred) {
    if (s.empty()) return false;
    for (std::size_t i = 0; i < s.size();) {
        const Utf8Step st = utf8_step_at(s, i);
        if (!pred(st.cp)) return false;
        i += st.len;
    }
    return true;
}

// Start of the code point that ends at byte `end` (end > 0), for scanning backwards.
std::size_t prev_start(std::string_view s, std::size_t end) {
    std::size_t i = end - 1;
    std::size_t back = 0;
    while (i > 0 && back < 3 && (static_cast<unsigned char>(s[i]) & 0xC0) == 0x80) {
        --i;
        ++back;
    }
    // Only accept the lead byte if it decodes exactly to `end`; otherwise the last byte is
    // a unit of its own (invalid sequence).
    const Utf8Step st = utf8_step_at(s, i);
    if (i + st.len == end) return i;
    return end - 1;
}

template <typename Pred>
std::size_t left_end(std::string_view s, Pred drop) {
    std::size_t i = 0;
    while (i < s.size()) {
        const Utf8Step st = utf8_step_at(s, i);
        if (!drop(st.cp)) break;
        i += st.len;
    }
    return i;
}

template <typename Pred>
std::size_t right_end(std::string_view s, std::size_t floor, Pred drop) {
    std::size_t end = s.size();
    while (end > floor) {
        const std::size_t start = prev_start(s, end);
        if (!drop(utf8_step_at(s, start).cp)) break;
        end = start;
    }
    return end;
}

struct CharSet {
    std::u32string set;
    explicit CharSet(std::string_view chars) {
        for (std::size_t i = 0; i < chars.size();) {
            const Utf8Step st = utf8_step_at(chars, i);
            set += st.cp;
            i += st.len;
        }
    }
    bool operator()(char32_t c) const { return set.find(c) != std::u32string::npos; }
};

bool is_line_break(char32_t c) {
    switch (c) {
        case 0x0A:
        case 0x0B:
        case 0x0C:
        case 0x0D:
        case 0x1C:
        case 0x1D:
        case 0x1E:
        case 0x85:
        case 0x2028:
        case 0x2029:
            return true;
        default:
            return false;
    }
}

template <typename Map>
std::string icu_map(std::string_view s, Map map) {
    icu::UnicodeString u =
        icu::UnicodeString::fromUTF8(icu::StringPiece(s.data(), static_cast<int32_t>(s.size())));
    map(u);
    std::string out;
    u.toUTF8String(out);
    return out;
}

std::string normalize(std::string_view s, const icu::Normalizer2* (*instance)(UErrorCode&)) {
    if (is_ascii(s)) return std::string(s);  // ASCII is stable under NFC and NFKC
    UErrorCode status = U_ZERO_ERROR;
    const icu::Normalizer2* norm = instance(status);
    if (U_FAILURE(status)) throw std::runtime_error("Unicode normaliser not available");
    icu::UnicodeString u =
        icu::UnicodeString::fromUTF8(icu::StringPiece(s.data(), static_cast<int32_t>(s.size())));
    icu::UnicodeString result = norm->normalize(u, status);
    if (U_FAILURE(status)) throw std::runtime_error("Unicode normalisation failed");
    std::string out;
    result.toUTF8String(out);
    return out;
}

}  // namespace

// --- decoding and encoding

void append_utf8(std::string& out, char32_t c) {
    // Surrogates and values beyond U+10FFFF cannot be written as UTF-8: they become U+FFFD.
    if ((c >= 0xD800 && c <= 0xDFFF) || c > 0x10FFFF) c = REPLACEMENT;
    if (c < 0x80) {
        out += static_cast<char>(c);
    } else if (c < 0x800) {
        out += static_cast<char>(0xC0 | (c >> 6));
        out += static_cast<char>(0x80 | (c & 0x3F));
    } else if (c < 0x10000) {
        out += static_cast<char>(0xE0 | (c >> 12));
        out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (c & 0x3F));
    } else {
        out += static_cast<char>(0xF0 | (c >> 18));
        out += static_cast<char>(0x80 | ((c >> 12) & 0x3F));
        out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (c & 0x3F));
    }
}

std::u32string decode_utf8(std::string_view bytes) {
    std::u32string out;
    out.reserve(bytes.size());
    for (std::size_t i = 0; i < bytes.size();) {
        const Utf8Step st = utf8_step_at(bytes, i);
        if (!st.valid)
            throw Utf8Error("invalid UTF-8 byte sequence at offset " + std::to_string(i));
        out += st.cp;
        i += st.len;
    }
    return out;
}

std::string encode_utf8(std::u32string_view code_points) {
    std::string out;
    out.reserve(code_points.size());
    for (char32_t c : code_points) append_utf8(out, c);
    return out;
}

std::string encode_utf8(char32_t code_point) {
    std::string out;
    append_utf8(out, code_point);
    return out;
}

bool is_valid_utf8(std::string_view bytes) {
    const auto* p = reinterpret_cast<const unsigned char*>(bytes.data());
    const std::size_t n = bytes.size();
    for (std::size_t i = 0; i < n;) {
        // Plain ASCII eight bytes at a time: long texts of program data are mostly that.
        while (i + 8 <= n) {
            std::uint64_t word;
            std::memcpy(&word, p + i, sizeof word);
            if ((word & 0x8080808080808080ull) != 0) break;
            i += 8;
        }
        if (i >= n) break;
        const unsigned b0 = p[i];
        if (b0 < 0x80) {
            ++i;
            continue;
        }
        // Three-byte forms whose second byte may be any continuation byte (all of them but
        // the overlong E0 and the surrogate ED ones): the common case of Chinese text.
        if (b0 >= 0xE1 && b0 <= 0xEF && b0 != 0xED && i + 2 < n &&
            (((p[i + 1] & 0xC0) ^ 0x80) | ((p[i + 2] & 0xC0) ^ 0x80)) == 0) {
            i += 3;
            continue;
        }
        const Utf8Step st = utf8_step_at(bytes, i);
        if (!st.valid) return false;
        i += st.len;
    }
    return true;
}

std::string decode_lossy(std::string_view bytes) {
    std::string out;
    out.reserve(bytes.size());
    for (std::size_t i = 0; i < bytes.size();) {
        const Utf8Step st = utf8_step_at(bytes, i);
        if (st.valid)
            out.append(bytes.substr(i, st.len));
        else
            append_utf8(out, REPLACEMENT);
        i += st.len;
    }
    return out;
}

std::string decode_dropping_invalid(std::string_view bytes) {
    std::string out;
    out.reserve(bytes.size());
    for (std::size_t i = 0; i < bytes.size();) {
        const Utf8Step st = utf8_step_at(bytes, i);
        if (st.valid) out.append(bytes.substr(i, st.len));
        i += st.len;
    }
    return out;
}

// --- classification

bool is_space(char32_t c) {
    switch (c) {
        case 0x09:
        case 0x0A:
        case 0x0B:
        case 0x0C:
        case 0x0D:
        case 0x1C:
        case 0x1D:
        case 0x1E:
        case 0x1F:
        case 0x20:
        case 0x85:
        case 0xA0:
        case 0x1680:
        case 0x2028:
        case 0x2029:
        case 0x202F:
        case 0x205F:
        case 0x3000:
            return true;
        default:
            return c >= 0x2000 && c <= 0x200A;
    }
}

bool is_decimal(char32_t c) {
    if (c < 0x80) return c >= '0' && c <= '9';
    return u_charType(static_cast<UChar32>(c)) == U_DECIMAL_DIGIT_NUMBER;
}

bool is_digit(char32_t c) {
    if (c < 0x80) return c >= '0' && c <= '9';
    const auto type = u_getIntPropertyValue(static_cast<UChar32>(c), UCHAR_NUMERIC_TYPE);
    return type == U_NT_DECIMAL || type == U_NT_DIGIT;
}

bool is_alpha(char32_t c) {
    if (c < 0x80) return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
    switch (u_charType(static_cast<UChar32>(c))) {
        case U_UPPERCASE_LETTER:
        case U_LOWERCASE_LETTER:
        case U_TITLECASE_LETTER:
        case U_MODIFIER_LETTER:
        case U_OTHER_LETTER:
            return true;
        default:
            return false;
    }
}

// str.isalnum is isalpha or isnumeric (any Numeric_Type), which covers isdecimal and isdigit.
bool is_alnum(char32_t c) {
    if (c < 0x80) return is_alpha(c) || (c >= '0' && c <= '9');
    return is_alpha(c) ||
           u_getIntPropertyValue(static_cast<UChar32>(c), UCHAR_NUMERIC_TYPE) != U_NT_NONE;
}

int decimal_value(char32_t c) {
    if (c < 0x80) return (c >= '0' && c <= '9') ? static_cast<int>(c - '0') : -1;
    if (!is_decimal(c)) return -1;
    return u_charDigitValue(static_cast<UChar32>(c));
}

bool is_cjk(char32_t c) {
    return c >= 0x4E00 && c <= 0x9FFF;
}

bool is_space(std::string_view s) {
    return all_of_text(s, [](char32_t c) { return is_space(c); });
}
bool is_digit(std::string_view s) {
    return all_of_text(s, [](char32_t c) { return is_digit(c); });
}
bool is_decimal(std::string_view s) {
    return all_of_text(s, [](char32_t c) { return is_decimal(c); });
}
bool is_alpha(std::string_view s) {
    return all_of_text(s, [](char32_t c) { return is_alpha(c); });
}
bool is_alnum(std::string_view s) {
    return all_of_text(s, [](char32_t c) { return is_alnum(c); });
}

// --- lengths, slices, positions

std::size_t length(std::string_view s) {
    std::size_t n = 0;
    for (std::size_t i = 0; i < s.size(); ++n) {
        i += static_cast<unsigned char>(s[i]) < 0x80 ? 1 : utf8_step_at(s, i).len;
    }
    return n;
}

std::string repeat(std::string_view s, std::size_t times) {
    std::string out;
    out.reserve(s.size() * times);
    for (std::size_t i = 0; i < times; ++i) out += s;
    return out;
}

std::string slice(std::string_view s, std::ptrdiff_t start, std::optional<std::ptrdiff_t> stop) {
    if (is_ascii(s)) {
        const std::size_t a = clamp_index(start, s.size());
        const std::size_t b = stop ? clamp_index(*stop, s.size()) : s.size();
        return b > a ? std::string(s.substr(a, b - a)) : std::string();
    }
    const bool needs_len = start < 0 || (stop && *stop < 0);
    const std::size_t len = needs_len ? length(s) : static_cast<std::size_t>(-1) / 2;
    const std::size_t a = clamp_index(start, len);
    const std::size_t b = stop ? clamp_index(*stop, len) : len;
    if (b <= a) return {};
    const std::size_t ba = byte_offset(s, a);
    std::size_t bb = ba;
    for (std::size_t k = a; k < b && bb < s.size(); ++k) bb += utf8_step_at(s, bb).len;
    return std::string(s.substr(ba, bb - ba));
}

std::string char_at(std::string_view s, std::ptrdiff_t index) {
    const auto len = static_cast<std::ptrdiff_t>(length(s));
    const std::ptrdiff_t i = index < 0 ? index + len : index;
    if (i < 0 || i >= len) throw std::out_of_range("text index out of range");
    const std::size_t b = byte_offset(s, static_cast<std::size_t>(i));
    return std::string(s.substr(b, utf8_step_at(s, b).len));
}

std::ptrdiff_t find(std::string_view s, std::string_view needle, std::ptrdiff_t start) {
    std::size_t cp_start;
    if (start < 0) {
        cp_start = clamp_index(start, length(s));
    } else {
        cp_start = static_cast<std::size_t>(start);
    }
    const std::size_t b = byte_offset(s, cp_start);
    if (b == s.size() && cp_start > cp_count(s, b)) return -1;  // start beyond the end
    const std::size_t hit = s.find(needle, b);
    if (hit == std::string_view::npos) return -1;
    return static_cast<std::ptrdiff_t>(cp_start + cp_count(s.substr(b), hit - b));
}

std::ptrdiff_t rfind(std::string_view s, std::string_view needle) {
    const std::size_t hit = s.rfind(needle);
    if (hit == std::string_view::npos) return -1;
    return static_cast<std::ptrdiff_t>(cp_count(s, hit));
}

std::size_t count(std::string_view s, std::string_view needle) {
    if (needle.empty()) return length(s) + 1;
    std::size_t n = 0;
    for (std::size_t at = s.find(needle); at != std::string_view::npos;
         at = s.find(needle, at + needle.size()))
        ++n;
    return n;
}

std::vector<std::string> chars(std::string_view s) {
    std::vector<std::string> out;
    out.reserve(s.size());
    for (std::size_t i = 0; i < s.size();) {
        const std::size_t len = utf8_step_at(s, i).len;
        out.emplace_back(s.substr(i, len));
        i += len;
    }
    return out;
}

// --- trimming

namespace {
constexpr auto SPACE = [](char32_t c) { return is_space(c); };
}

std::string strip(std::string_view s) {
    const std::size_t a = left_end(s, SPACE);
    return std::string(s.substr(a, right_end(s, a, SPACE) - a));
}
std::string lstrip(std::string_view s) {
    return std::string(s.substr(left_end(s, SPACE)));
}
std::string rstrip(std::string_view s) {
    return std::string(s.substr(0, right_end(s, 0, SPACE)));
}

std::string strip(std::string_view s, std::string_view chars) {
    const CharSet set(chars);
    const std::size_t a = left_end(s, set);
    return std::string(s.substr(a, right_end(s, a, set) - a));
}
std::string lstrip(std::string_view s, std::string_view chars) {
    return std::string(s.substr(left_end(s, CharSet(chars))));
}
std::string rstrip(std::string_view s, std::string_view chars) {
    return std::string(s.substr(0, right_end(s, 0, CharSet(chars))));
}

namespace {

bool ascii_space(unsigned char b) {
    return (b >= 0x09 && b <= 0x0D) || (b >= 0x1C && b <= 0x20);
}

// A first byte that begins no white space, whether it starts a valid sequence or stands alone
// (the white space above U+007F begins with C2, E1, E2 or E3).
bool plain_first_byte(unsigned char b) {
    return b < 0x80 ? !ascii_space(b) : b >= 0xC3 && b <= 0xF4 && (b < 0xE1 || b > 0xE3);
}

// A last byte that ends no white space (those above U+007F end in 80-8A, 9F, A0, A8, A9 or AF).
bool plain_last_byte(unsigned char b) {
    if (b < 0x80) return !ascii_space(b);
    return b >= 0x8B && b <= 0xBF && b != 0x9F && b != 0xA0 && b != 0xA8 && b != 0xA9 &&
           b != 0xAF;
}

}  // namespace

std::string_view strip_view(std::string_view s) {
    // Most texts have nothing to strip, which their two end bytes show without decoding.
    if (!s.empty() && plain_first_byte(static_cast<unsigned char>(s.front())) &&
        plain_last_byte(static_cast<unsigned char>(s.back())))
        return s;
    const std::size_t a = left_end(s, SPACE);
    return s.substr(a, right_end(s, a, SPACE) - a);
}
std::string_view strip_view(std::string_view s, std::string_view chars) {
    const CharSet set(chars);
    const std::size_t a = left_end(s, set);
    return s.substr(a, right_end(s, a, set) - a);
}

// --- splitting and joining

std::vector<std::string> split_ws(std::string_view s, int maxsplit) {
    // The algorithm of str.split(): after maxsplit pieces the rest is one piece with its
    // leading white space dropped and its trailing white space kept.
    std::vector<std::string> out;
    long remaining = maxsplit < 0 ? -1 : maxsplit;
    std::size_t i = 0;
    auto space_at = [&](std::size_t at, std::size_t& len) {
        const Utf8Step st = utf8_step_at(s, at);
        len = st.len;
        return is_space(st.cp);
    };
    std::size_t len = 0;
    while (remaining != 0) {
        while (i < s.size() && space_at(i, len)) i += len;
        if (i == s.size()) break;
        const std::size_t j = i;
        while (i < s.size() && !space_at(i, len)) i += len;
        out.emplace_back(s.substr(j, i - j));
        if (remaining > 0) --remaining;
    }
    if (i < s.size()) {
        while (i < s.size() && space_at(i, len)) i += len;
        if (i < s.size()) out.emplace_back(s.substr(i));
    }
    return out;
}

std::vector<std::string> split(std::string_view s, std::string_view sep, int maxsplit) {
    if (sep.empty()) throw std::invalid_argument("empty separator");
    std::vector<std::string> out;
    std::size_t from = 0;
    for (int done = 0; maxsplit < 0 || done < maxsplit; ++done) {
        const std::size_t at = s.find(sep, from);
        if (at == std::string_view::npos) break;
        out.emplace_back(s.substr(from, at - from));
        from = at + sep.size();
    }
    out.emplace_back(s.substr(from));
    return out;
}

std::vector<std::string> splitlines(std::string_view s, bool keepends) {
    std::vector<std::string> out;
    std::size_t line_start = 0;
    for (std::size_t i = 0; i < s.size();) {
        const Utf8Step st = utf8_step_at(s, i);
        if (!is_line_break(st.cp)) {
            i += st.len;
            continue;
        }
        std::size_t end = i + st.len;
        if (st.cp == '\r' && end < s.size() && s[end] == '\n') ++end;
        out.emplace_back(s.substr(line_start, (keepends ? end : i) - line_start));
        line_start = i = end;
    }
    if (line_start < s.size()) out.emplace_back(s.substr(line_start));
    return out;
}

std::string join(const std::vector<std::string>& parts, std::string_view sep) {
    std::size_t total = 0;
    for (const auto& p : parts) total += p.size() + sep.size();
    std::string out;
    out.reserve(total);
    for (std::size_t k = 0; k < parts.size(); ++k) {
        if (k) out += sep;
        out += parts[k];
    }
    return out;
}

// --- replacing and testing

std::string replace(std::string_view s, std::string_view old, std::string_view with, int count) {
    std::string out;
    out.reserve(s.size());
    int done = 0;
    if (old.empty()) {
        // str.replace with an empty pattern inserts `with` before every code point and at
        // the end.
        std::size_t i = 0;
        while (count < 0 || done < count) {
            out += with;
            ++done;
            if (i >= s.size()) return out;
            const std::size_t len = utf8_step_at(s, i).len;
            out.append(s.substr(i, len));
            i += len;
        }
        out.append(s.substr(i));
        return out;
    }
    std::size_t from = 0;
    while (count < 0 || done < count) {
        // memmem, as in contains(): find() stops at every byte equal to the pattern's first.
        const void* hit = ::memmem(s.data() + from, s.size() - from, old.data(), old.size());
        if (!hit) break;
        const std::size_t at = static_cast<std::size_t>(static_cast<const char*>(hit) - s.data());
        out.append(s.substr(from, at - from));
        out += with;
        from = at + old.size();
        ++done;
    }
    out.append(s.substr(from));
    return out;
}

bool starts_with(std::string_view s, std::string_view prefix) {
    return s.starts_with(prefix);
}
bool ends_with(std::string_view s, std::string_view suffix) {
    return s.ends_with(suffix);
}
bool contains(std::string_view s, std::string_view needle) {
    // memmem skips by a shift table; string_view::find stops at every byte equal to the
    // needle's first one, which in Chinese text is most lead bytes.
    if (needle.empty()) return true;
    return ::memmem(s.data(), s.size(), needle.data(), needle.size()) != nullptr;
}

// --- case and normalisation

namespace {

// ASCII text needs no case tables: the letters from `from` to `last` move to the other
// case, `from` becoming `to`.
std::string shift_ascii_case(std::string_view s, char from, char last, char to) {
    std::string out(s);
    for (char& c : out)
        if (c >= from && c <= last) c = static_cast<char>(c - from + to);
    return out;
}

}  // namespace

namespace {

// Blocks without any case mapping that Chinese texts are mostly made of: the CJK symbols,
// kana and ideographs (all of U+3000-U+9FFF), general punctuation, and the full-width
// punctuation and digits (not the full-width Latin letters, which have case). The text tests
// check every code point of these ranges against ICU.
bool caseless_cjk(char32_t c) {
    return (c >= 0x3000 && c <= 0x9FFF) || (c >= 0x2000 && c <= 0x206F) ||
           (c >= 0xFF01 && c <= 0xFF20) || (c >= 0xFF3B && c <= 0xFF40) ||
           (c >= 0xFF5B && c <= 0xFF65);
}

// lower() and upper() without ICU for a text of ASCII and caseless CJK blocks (most chat
// texts), the ASCII letters from `from` to `last` moving to the other case; nothing for any
// other text, which ICU maps. The blocks are all three-byte sequences, so a sequence
// of another length, a broken one, an overlong form or a surrogate (none of them inside the
// blocks) all leave the text to ICU. Lead bytes E3 to E9 are exactly U+3000-U+9FFF.
std::optional<std::string> shift_ascii_cjk_case(std::string_view s, char from, char last, char to) {
    const auto* p = reinterpret_cast<const unsigned char*>(s.data());
    const std::size_t n = s.size();
    bool shifted_ascii = false;
    for (std::size_t i = 0; i < n;) {
        const unsigned b0 = p[i];
        if (b0 < 0x80) {
            shifted_ascii |= b0 - static_cast<unsigned>(from) <= static_cast<unsigned>(last - from);
            ++i;
            continue;
        }
        if (i + 2 >= n || (((p[i + 1] & 0xC0) ^ 0x80) | ((p[i + 2] & 0xC0) ^ 0x80)) != 0) {
            return std::nullopt;
        }
        if (b0 - 0xE3 > 6u) {
            if (b0 != 0xE2 && b0 != 0xEF) return std::nullopt;
            const char32_t cp = ((b0 & 0x0F) << 12) | ((p[i + 1] & 0x3F) << 6) | (p[i + 2] & 0x3F);
            if (!caseless_cjk(cp)) return std::nullopt;
        }
        i += 3;
    }
    if (!shifted_ascii) return std::string(s);
    return shift_ascii_case(s, from, last, to);
}

}  // namespace

std::string lower(std::string_view s) {
    if (is_ascii(s)) return shift_ascii_case(s, 'A', 'Z', 'a');
    if (std::optional<std::string> fast = shift_ascii_cjk_case(s, 'A', 'Z', 'a')) {
        return std::move(*fast);
    }
    return icu_map(s, [](icu::UnicodeString& u) { u.toLower(icu::Locale::getRoot()); });
}

std::string upper(std::string_view s) {
    if (is_ascii(s)) return shift_ascii_case(s, 'a', 'z', 'A');
    if (std::optional<std::string> fast = shift_ascii_cjk_case(s, 'a', 'z', 'A')) {
        return std::move(*fast);
    }
    return icu_map(s, [](icu::UnicodeString& u) { u.toUpper(icu::Locale::getRoot()); });
}

std::string casefold(std::string_view s) {
    if (is_ascii(s)) return lower(s);
    return icu_map(s, [](icu::UnicodeString& u) { u.foldCase(U_FOLD_CASE_DEFAULT); });
}

std::string nfkc(std::string_view s) {
    return normalize(s, &icu::Normalizer2::getNFKCInstance);
}
std::string nfc(std::string_view s) {
    return normalize(s, &icu::Normalizer2::getNFCInstance);
}

}  // namespace vornel::core
