// Regular expressions with the dynamic language's semantics over PCRE2 (8-bit, UTF + UCP).
//
// A pattern is first translated from the dynamic language's syntax to PCRE2's: "\s" and
// "\S" become classes of the toolkit's white space (PCRE2's own \s with UCP takes a
// different set), "\Z" becomes "\z", "{,n}" becomes "{0,n}", "\v" "\uXXXX" "\UXXXXXXXX"
// "\N{...}" become code points ("\x{hhhh}" is accepted as PCRE2 writes it), and escapes of
// ASCII letters that language does not know are errors (so "\p", "\h", "\K", "\Q" are not
// silently given PCRE2's meaning).
//
// Matching creates its own match data per call, so one compiled Regex may be used from many
// threads at once. Subjects are checked for valid UTF-8 once per call; every pcre2_match runs
// with PCRE2_NO_UTF_CHECK so that iterating over a long text stays linear.
#define PCRE2_CODE_UNIT_WIDTH 8
#include "core/regex.h"

#include "core/text.h"

#include <pcre2.h>
#include <unicode/uchar.h>

#include <cstdint>
#include <cstdio>
#include <stdexcept>

namespace vornel::core {

namespace {

// The toolkit's white space (text.h) as the inside of a PCRE2 class.
constexpr std::string_view SPACE_CLASS_BODY =
    "\\t-\\r\\x{1c}-\\x{20}\\x{85}\\x{a0}\\x{1680}\\x{2000}-\\x{200a}\\x{2028}\\x{2029}"
    "\\x{202f}\\x{205f}\\x{3000}";

// Characters re.escape puts a backslash before.
constexpr std::string_view ESCAPED_BY_REGEX_ESCAPE = "()[]{}?*+-|^$\\.&~# \t\n\r\v\f";

// Escapes of ASCII letters passed to PCRE2 unchanged (same meaning in both languages).
constexpr std::string_view SAME_LETTER_ESCAPES = "dDwWbBAafnrt";

std::string pcre2_message(int code) {
    PCRE2_UCHAR buf[256];
    const int n = pcre2_get_error_message(code, buf, sizeof buf);
    if (n < 0) return "regular expression error " + std::to_string(code);
    return std::string(reinterpret_cast<const char*>(buf), static_cast<std::size_t>(n));
}

bool is_hex(char c) {
    return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
}

std::string code_point_escape(unsigned long cp) {
    char buf[24];
    std::snprintf(buf, sizeof buf, "\\x{%lx}", cp);
    return buf;
}

std::size_t utf8_len(std::string_view s, std::size_t i) {
    const auto b = static_cast<unsigned char>(s[i]);
    std::size_t len = b < 0x80 ? 1 : b >= 0xF0 ? 4 : b >= 0xE0 ? 3 : b >= 0xC0 ? 2 : 1;
    return std::min(len, s.size() - i);
}

// Translates a pattern from the dynamic language's syntax to PCRE2's.
class PatternTranslator {
  public:
    PatternTranslator(std::string_view pattern, bool verbose) : p_(pattern), verbose_(verbose) {}

    std::string run() {
        while (i_ < p_.size()) {
            const char c = p_[i_];
            if (c == '\\') {
                out_ += escape(false);
            } else if (c == '[') {
                char_class();
            } else if (c == '(' && p_.substr(i_).starts_with("(?#")) {
                copy_until(')');
            } else if (c == '(' && p_.substr(i_).starts_with("(?")) {
                inline_flags();
            } else if (verbose_ && c == '#') {
                copy_until('\n');
            } else if (c == '{' && open_lower_bound()) {
                out_ += "{0";  // "{,n}" repeats 0 to n times; PCRE2 reads it as a literal
                ++i_;
            } else {
                out_ += c;
                ++i_;
            }
        }
        return out_;
    }

    bool has_nonspace_in_class = false;

  private:
    [[noreturn]] void fail(const std::string& what) const {
        throw RegexError(what + " at position " + std::to_string(i_));
    }

    // "{,n}" or "{,}" at p_[i_].
    bool open_lower_bound() const {
        std::size_t j = i_ + 1;
        if (j >= p_.size() || p_[j] != ',') return false;
        for (++j; j < p_.size() && p_[j] >= '0' && p_[j] <= '9';) ++j;
        return j < p_.size() && p_[j] == '}';
    }

    // Copies up to and including the next `end` character (or the rest of the pattern).
    void copy_until(char end) {
        const std::size_t stop = p_.find(end, i_);
        const std::size_t to = stop == std::string_view::npos ? p_.size() : stop + 1;
        out_.append(p_.substr(i_, to - i_));
        i_ = to;
    }

    // "(?aiLmsux)" flag groups: "x" at top level makes the rest verbose (so that '#' starts a
    // comment for the translator too); "u" is the default; "a" and "L" are not supported.
    void inline_flags() {
        std::size_t j = i_ + 2;
        std::string kept;
        bool negative = false;
        while (j < p_.size() &&
               std::string_view("aiLmsux-").find(p_[j]) != std::string_view::npos) {
            const char f = p_[j];
            if (f == '-') negative = true;
            if (f == 'a' || f == 'L') fail("unsupported inline flag");
            if (f == 'x' && !negative) verbose_ = true;
            if (f != 'u') kept += f;
            ++j;
        }
        if (j == i_ + 2 || j >= p_.size() || (p_[j] != ')' && p_[j] != ':')) {
            out_ += "(?";  // some other group form: PCRE2 reads it as it is
            i_ += 2;
            return;
        }
        if (kept.empty() && p_[j] == ')') {
            i_ = j + 1;  // only "u": nothing to say to PCRE2
            return;
        }
        out_ += "(?" + kept + p_[j];
        i_ = j + 1;
    }

    // One escape at p_[i_] == '\\'; returns its PCRE2 form.
    std::string escape(bool in_class) {
        if (i_ + 1 >= p_.size()) fail("bad escape (end of pattern)");
        const char c = p_[i_ + 1];
        i_ += 2;
        switch (c) {
            case 's':
                return in_class ? std::string(SPACE_CLASS_BODY)
                                : "[" + std::string(SPACE_CLASS_BODY) + "]";
            case 'S':
                if (in_class) {
                    has_nonspace_in_class = true;
                    return {};
                }
                return "[^" + std::string(SPACE_CLASS_BODY) + "]";
            case 'Z':
                if (in_class) fail("bad escape \\Z");
                return "\\z";
            case 'v':
                return "\\x{0b}";
            case 'x':
                return p_.substr(i_).starts_with("{") ? braced_hex_escape() : hex_escape(2);
            case 'u':
                return hex_escape(4);
            case 'U':
                return hex_escape(8);
            case 'N':
                return named_escape();
            default:
                break;
        }
        if ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z')) {
            if (SAME_LETTER_ESCAPES.find(c) == std::string_view::npos ||
                (in_class && (c == 'B' || c == 'A')))
                fail(std::string("bad escape \\") + c);
            return std::string("\\") + c;
        }
        // Digits (group references, octal) and escaped punctuation mean the same in PCRE2;
        // an escaped non-ASCII character is copied whole.
        const std::size_t len = utf8_len(p_, i_ - 1);
        std::string out = "\\" + std::string(p_.substr(i_ - 1, len));
        i_ += len - 1;
        return out;
    }

    std::string hex_escape(std::size_t digits) {
        if (i_ + digits > p_.size()) fail("incomplete escape");
        unsigned long value = 0;
        for (std::size_t k = 0; k < digits; ++k) {
            const char h = p_[i_ + k];
            if (!is_hex(h)) fail("incomplete escape");
            value =
                value * 16 + static_cast<unsigned long>(h <= '9' ? h - '0' : (h | 0x20) - 'a' + 10);
        }
        if (value > 0x10FFFF) fail("bad escape (code point out of range)");
        i_ += digits;
        return code_point_escape(value);
    }

    // "\x{hhhh}": not the dynamic language's syntax, but PCRE2's, and unambiguous; the
    // program's own patterns use it for code-point ranges.
    std::string braced_hex_escape() {
        const std::size_t close = p_.find('}', i_);
        if (close == std::string_view::npos || close == i_ + 1 || close - i_ - 1 > 6)
            fail("incomplete escape \\x{");
        unsigned long value = 0;
        for (std::size_t k = i_ + 1; k < close; ++k) {
            const char h = p_[k];
            if (!is_hex(h)) fail("incomplete escape \\x{");
            value =
                value * 16 + static_cast<unsigned long>(h <= '9' ? h - '0' : (h | 0x20) - 'a' + 10);
        }
        if (value > 0x10FFFF) fail("bad escape (code point out of range)");
        i_ = close + 1;
        return code_point_escape(value);
    }

    std::string named_escape() {
        if (i_ >= p_.size() || p_[i_] != '{') fail("missing {");
        const std::size_t close = p_.find('}', i_);
        if (close == std::string_view::npos) fail("missing }");
        const std::string name(p_.substr(i_ + 1, close - i_ - 1));
        UErrorCode status = U_ZERO_ERROR;
        const UChar32 cp = u_charFromName(U_UNICODE_CHAR_NAME, name.c_str(), &status);
        if (U_FAILURE(status)) fail("undefined character name '" + name + "'");
        i_ = close + 1;
        return code_point_escape(static_cast<unsigned long>(cp));
    }

    // A class "[...]". "\S" inside a class cannot be written as a PCRE2 class item, so such
    // a class becomes an alternation of the other items with the negated white-space class.
    void char_class() {
        const std::size_t open = i_;
        ++i_;
        bool negated = false;
        if (i_ < p_.size() && p_[i_] == '^') {
            negated = true;
            ++i_;
        }
        std::string body;
        has_nonspace_in_class = false;
        bool first = true;
        for (;;) {
            if (i_ >= p_.size()) {
                i_ = open;
                fail("unterminated character set");
            }
            const char c = p_[i_];
            if (c == ']' && !first) {
                ++i_;
                break;
            }
            first = false;
            if (c == '\\') {
                body += escape(true);
            } else if (c == '[' || c == ']' || c == '^') {
                // Literal here: "[" ("[[:alpha:]]" is not a POSIX class in the dynamic
                // language), a leading "]", and "^" that may become the first item once "\S"
                // is taken out of the class.
                body += '\\';
                body += c;
                ++i_;
            } else {
                body += c;
                ++i_;
            }
        }
        const std::string space(SPACE_CLASS_BODY);
        if (!has_nonspace_in_class) {
            out_ += (negated ? "[^" : "[") + body + "]";
        } else if (!negated) {
            out_ += body.empty() ? "[^" + space + "]" : "(?:[" + body + "]|[^" + space + "])";
        } else {
            out_ += body.empty() ? "[" + space + "]" : "(?:(?![" + body + "])[" + space + "])";
        }
    }

    std::string_view p_;
    bool verbose_;
    std::size_t i_ = 0;
    std::string out_;
};

// Code-point offsets of byte offsets in a valid UTF-8 text, counted from the last offset
// asked for so that increasing offsets (as iteration gives them) cost linear time in total.
class CodePointCursor {
  public:
    explicit CodePointCursor(std::string_view s) : s_(s) {}
    std::ptrdiff_t at(std::size_t byte) {
        if (byte >= byte_) {
            for (; byte_ < byte; ++byte_)
                if ((static_cast<unsigned char>(s_[byte_]) & 0xC0) != 0x80) ++cp_;
        } else {
            for (; byte_ > byte; --byte_)
                if ((static_cast<unsigned char>(s_[byte_ - 1]) & 0xC0) != 0x80) --cp_;
        }
        return static_cast<std::ptrdiff_t>(cp_);
    }

  private:
    std::string_view s_;
    std::size_t byte_ = 0, cp_ = 0;
};

using MatchData = std::unique_ptr<pcre2_match_data, decltype(&pcre2_match_data_free)>;

void check_subject(std::string_view text) {
    if (!is_valid_utf8(text)) throw RegexError("text to match is not valid UTF-8");
}

// One piece of a parsed replacement template: a literal or a group reference.
struct TemplatePiece {
    std::string literal;
    std::ptrdiff_t group = -1;
};

}  // namespace

// --- Match

namespace {
const Match::Span& span_of(const Match& m, std::size_t index) {
    if (index >= m.spans_.size()) throw std::out_of_range("no such group");
    return m.spans_[index];
}
}  // namespace

// subject_ holds only the part of the searched text that the groups cover; the byte
// offsets in spans_ are relative to it (code-point offsets are into the whole text).
std::string Match::group(std::size_t index) const {
    const Span& s = span_of(*this, index);
    if (s.byte_start < 0) return {};
    return subject_.substr(static_cast<std::size_t>(s.byte_start),
                           static_cast<std::size_t>(s.byte_end - s.byte_start));
}

std::string Match::group(std::string_view name) const {
    for (const auto& [n, index] : names_)
        if (n == name) return group(index);
    throw std::out_of_range("no such group: " + std::string(name));
}

bool Match::has_group(std::size_t index) const {
    return index < spans_.size() && spans_[index].byte_start >= 0;
}

std::size_t Match::group_count() const {
    return spans_.empty() ? 0 : spans_.size() - 1;
}

std::ptrdiff_t Match::start(std::size_t index) const {
    return span_of(*this, index).cp_start;
}
std::ptrdiff_t Match::end(std::size_t index) const {
    return span_of(*this, index).cp_end;
}

std::vector<std::string> Match::groups() const {
    std::vector<std::string> out;
    for (std::size_t k = 1; k < spans_.size(); ++k) out.push_back(group(k));
    return out;
}

// --- Regex

struct Regex::Impl {
    std::string pattern;
    pcre2_code* code = nullptr;
    std::size_t capture_count = 0;
    std::vector<std::pair<std::string, std::size_t>> names;

    ~Impl() { pcre2_code_free(code); }

    MatchData new_match_data() const {
        MatchData md(pcre2_match_data_create(static_cast<uint32_t>(capture_count + 1), nullptr),
                     &pcre2_match_data_free);
        if (!md) throw std::bad_alloc();
        return md;
    }

    // One pcre2_match from byte offset `start`; false when there is no match.
    bool exec(std::string_view text, std::size_t start, uint32_t options,
              pcre2_match_data* md) const {
        options |= PCRE2_NO_UTF_CHECK;
        auto run = [&](uint32_t opts) {
            return pcre2_match(code, reinterpret_cast<PCRE2_SPTR>(text.data()), text.size(), start,
                               opts, md, nullptr);
        };
        int rc = run(options);
        // The JIT's stack is small; a pattern that needs more runs in the interpreter.
        if (rc == PCRE2_ERROR_JIT_STACKLIMIT) rc = run(options | PCRE2_NO_JIT);
        if (rc == PCRE2_ERROR_NOMATCH) return false;
        if (rc < 0) throw RegexError("regular expression match failed: " + pcre2_message(rc));
        return true;
    }

    Match make_match(std::string_view text, const pcre2_match_data* md,
                     CodePointCursor& cursor) const {
        const PCRE2_SIZE* ov = pcre2_get_ovector_pointer(const_cast<pcre2_match_data*>(md));
        const std::size_t groups = capture_count + 1;
        std::size_t lo = ov[0], hi = ov[1];
        for (std::size_t k = 1; k < groups; ++k) {
            if (ov[2 * k] == PCRE2_UNSET) continue;
            lo = std::min<std::size_t>(lo, ov[2 * k]);
            hi = std::max<std::size_t>(hi, ov[2 * k + 1]);
        }
        Match m;
        m.subject_ = std::string(text.substr(lo, hi - lo));
        m.names_ = names;
        m.spans_.resize(groups);
        // Group 0 first: iteration asks for increasing group-0 offsets.
        for (std::size_t k = 0; k < groups; ++k) {
            if (ov[2 * k] == PCRE2_UNSET) continue;
            Match::Span& s = m.spans_[k];
            s.byte_start = static_cast<std::ptrdiff_t>(ov[2 * k] - lo);
            s.byte_end = static_cast<std::ptrdiff_t>(ov[2 * k + 1] - lo);
            s.cp_start = cursor.at(ov[2 * k]);
            s.cp_end = cursor.at(ov[2 * k + 1]);
        }
        cursor.at(ov[1]);
        return m;
    }

    // Calls on_match(md) for each match in the order re.finditer gives them: an empty match
    // may follow a non-empty one at the same place, but after an empty match the next one
    // must not be empty at that same place. on_match returns false to stop.
    template <typename OnMatch>
    void for_each_match(std::string_view text, pcre2_match_data* md, OnMatch on_match) const {
        std::size_t pos = 0;
        bool after_empty = false;
        while (pos <= text.size()) {
            if (!exec(text, pos, after_empty ? PCRE2_NOTEMPTY_ATSTART : 0, md)) return;
            const PCRE2_SIZE* ov = pcre2_get_ovector_pointer(md);
            const std::size_t s = ov[0], e = ov[1];
            if (!on_match(md)) return;
            after_empty = s == e;
            // \K could place the start after the end; never move backwards.
            pos = std::max(e, pos);
            if (e < s) after_empty = true;
        }
    }

    std::optional<Match> single_match(std::string_view text, std::size_t pos,
                                      uint32_t options) const {
        check_subject(text);
        // pos counts code points; beyond the end it means the end, as slicing does.
        std::size_t byte = 0;
        for (std::size_t k = 0; k < pos && byte < text.size(); ++k) byte += utf8_len(text, byte);
        MatchData md = new_match_data();
        if (!exec(text, byte, options, md.get())) return std::nullopt;
        CodePointCursor cursor(text);
        return make_match(text, md.get(), cursor);
    }

    std::size_t group_index(std::string_view name) const {
        for (const auto& [n, index] : names)
            if (n == name) return index;
        throw RegexError("unknown group name '" + std::string(name) + "'");
    }

    std::vector<TemplatePiece> parse_template(std::string_view r) const;

    std::string substitute(std::string_view text, int count, int* made,
                           const std::function<void(std::string&, const pcre2_match_data*,
                                                    CodePointCursor&)>& emit) const;
};

namespace {

// The octal escape "\ooo" of a replacement, at most 0o377.
bool take_octal(std::string_view r, std::size_t& i, std::size_t max_digits, std::string& out) {
    unsigned value = 0;
    std::size_t k = 0;
    for (; k < max_digits && i + k < r.size() && r[i + k] >= '0' && r[i + k] <= '7'; ++k)
        value = value * 8 + static_cast<unsigned>(r[i + k] - '0');
    if (value > 0377) return false;
    out += encode_utf8(static_cast<char32_t>(value));
    i += k;
    return true;
}

bool is_digit_char(std::string_view r, std::size_t i) {
    return i < r.size() && r[i] >= '0' && r[i] <= '9';
}

bool is_octal_char(std::string_view r, std::size_t i) {
    return i < r.size() && r[i] >= '0' && r[i] <= '7';
}

char simple_escape(char c) {
    switch (c) {
        case 'a':
            return '\a';
        case 'b':
            return '\b';
        case 'f':
            return '\f';
        case 'n':
            return '\n';
        case 'r':
            return '\r';
        case 't':
            return '\t';
        case 'v':
            return '\v';
        case '\\':
            return '\\';
        default:
            return 0;
    }
}

}  // namespace

// Replacement syntax of re.sub: \1..\99 and \g<n>/\g<name> refer to groups, \0 and \ooo are
// octal, \a \b \f \n \r \t \v \\ are the control characters, other escapes of ASCII letters
// are errors, and any other escape is kept as it is (backslash included).
std::vector<TemplatePiece> Regex::Impl::parse_template(std::string_view r) const {
    std::vector<TemplatePiece> pieces;
    std::string literal;
    auto add_group = [&](std::size_t index) {
        if (index > capture_count)
            throw RegexError("invalid group reference " + std::to_string(index));
        if (!literal.empty()) pieces.push_back({std::move(literal), -1});
        literal.clear();
        pieces.push_back({{}, static_cast<std::ptrdiff_t>(index)});
    };
    for (std::size_t i = 0; i < r.size();) {
        if (r[i] != '\\') {
            literal += r[i++];
            continue;
        }
        if (i + 1 >= r.size()) throw RegexError("bad escape (end of pattern)");
        const char c = r[i + 1];
        i += 2;
        if (c == 'g') {
            const std::size_t close = r.find('>', i);
            if (i >= r.size() || r[i] != '<' || close == std::string_view::npos)
                throw RegexError("missing group name in \\g<...>");
            const std::string_view name = r.substr(i + 1, close - i - 1);
            if (name.empty()) throw RegexError("missing group name");
            const bool numeric = name.find_first_not_of("0123456789") == std::string_view::npos;
            add_group(numeric ? std::stoul(std::string(name.substr(0, 9))) +
                                    (name.size() > 9 ? capture_count + 1 : 0)
                              : group_index(name));
            i = close + 1;
        } else if (c == '0') {
            take_octal(r, i, 2, literal);
        } else if (c >= '1' && c <= '9') {
            if (is_octal_char(r, i - 1) && is_octal_char(r, i) && is_octal_char(r, i + 1)) {
                --i;
                if (!take_octal(r, i, 3, literal)) throw RegexError("octal escape out of range");
            } else if (is_digit_char(r, i)) {
                add_group(static_cast<std::size_t>((c - '0') * 10 + (r[i] - '0')));
                ++i;
            } else {
                add_group(static_cast<std::size_t>(c - '0'));
            }
        } else if (const char e = simple_escape(c)) {
            literal += e;
        } else if ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z')) {
            throw RegexError(std::string("bad escape \\") + c);
        } else {
            literal += '\\';
            literal += c;
        }
    }
    if (!literal.empty()) pieces.push_back({std::move(literal), -1});
    return pieces;
}

std::string Regex::Impl::substitute(std::string_view text, int count, int* made,
                                    const std::function<void(std::string&, const pcre2_match_data*,
                                                             CodePointCursor&)>& emit) const {
    check_subject(text);
    std::string out;
    out.reserve(text.size());
    int n = 0;
    if (count >= 0) {
        MatchData md = new_match_data();
        CodePointCursor cursor(text);
        std::size_t last = 0;
        for_each_match(text, md.get(), [&](pcre2_match_data* m) {
            if (count > 0 && n >= count) return false;
            const PCRE2_SIZE* ov = pcre2_get_ovector_pointer(m);
            out.append(text.substr(last, ov[0] - last));
            emit(out, m, cursor);
            last = std::max<std::size_t>(ov[1], last);
            ++n;
            return true;
        });
        out.append(text.substr(last));
    } else {
        out = text;  // a negative count replaces nothing
    }
    if (made) *made = n;
    return out;
}

Regex::Regex(std::string_view pattern, unsigned flags) : impl_(std::make_unique<Impl>()) {
    impl_->pattern = std::string(pattern);
    const std::string translated = PatternTranslator(pattern, (flags & VERBOSE) != 0).run();

    uint32_t options = PCRE2_UTF | PCRE2_UCP;
    if (flags & IGNORECASE) options |= PCRE2_CASELESS;
    if (flags & MULTILINE) options |= PCRE2_MULTILINE;
    if (flags & DOTALL) options |= PCRE2_DOTALL;
    if (flags & VERBOSE) options |= PCRE2_EXTENDED;

    // Only LF ends a line for '.', '^' and '$', whatever PCRE2's build default is.
    std::unique_ptr<pcre2_compile_context, decltype(&pcre2_compile_context_free)> ctx(
        pcre2_compile_context_create(nullptr), &pcre2_compile_context_free);
    if (!ctx) throw std::bad_alloc();
    pcre2_set_newline(ctx.get(), PCRE2_NEWLINE_LF);

    int error = 0;
    PCRE2_SIZE offset = 0;
    impl_->code = pcre2_compile(reinterpret_cast<PCRE2_SPTR>(translated.data()), translated.size(),
                                options, &error, &offset, ctx.get());
    if (!impl_->code)
        throw RegexError("bad regular expression '" + impl_->pattern +
                         "': " + pcre2_message(error));
    pcre2_jit_compile(impl_->code, PCRE2_JIT_COMPLETE);  // without JIT the interpreter runs

    uint32_t captures = 0, name_count = 0, entry_size = 0;
    PCRE2_SPTR table = nullptr;
    pcre2_pattern_info(impl_->code, PCRE2_INFO_CAPTURECOUNT, &captures);
    pcre2_pattern_info(impl_->code, PCRE2_INFO_NAMECOUNT, &name_count);
    pcre2_pattern_info(impl_->code, PCRE2_INFO_NAMEENTRYSIZE, &entry_size);
    pcre2_pattern_info(impl_->code, PCRE2_INFO_NAMETABLE, &table);
    impl_->capture_count = captures;
    for (uint32_t k = 0; k < name_count; ++k) {
        const PCRE2_SPTR entry = table + static_cast<std::size_t>(k) * entry_size;
        const std::size_t index = (static_cast<std::size_t>(entry[0]) << 8) | entry[1];
        impl_->names.emplace_back(reinterpret_cast<const char*>(entry + 2), index);
    }
}

Regex::~Regex() = default;
Regex::Regex(Regex&&) noexcept = default;
Regex& Regex::operator=(Regex&&) noexcept = default;

const std::string& Regex::pattern() const {
    return impl_->pattern;
}

std::optional<Match> Regex::search(std::string_view text, std::size_t pos) const {
    return impl_->single_match(text, pos, 0);
}

std::optional<CheckedText> CheckedText::of(std::string_view text) {
    if (!is_valid_utf8(text)) return std::nullopt;
    return CheckedText(text);
}

bool Regex::test(const CheckedText& text) const {
    // Only whether there is a match is asked, so one ovector pair per thread serves every
    // pattern (a match with more groups than pairs still counts as a match) and no match data
    // is allocated per call.
    thread_local const MatchData md(pcre2_match_data_create(1, nullptr), &pcre2_match_data_free);
    if (!md) throw std::bad_alloc();
    return impl_->exec(text.text(), 0, 0, md.get());
}

std::optional<Match> Regex::match(std::string_view text, std::size_t pos) const {
    return impl_->single_match(text, pos, PCRE2_ANCHORED);
}

// The whole text must match: ENDANCHORED makes PCRE2 backtrack into other alternatives
// ("a|ab" takes "ab"), which a trailing "$" would not do ("$" also matches before a final LF).
std::optional<Match> Regex::full_match(std::string_view text) const {
    return impl_->single_match(text, 0, PCRE2_ANCHORED | PCRE2_ENDANCHORED);
}

std::vector<Match> Regex::finditer(std::string_view text) const {
    check_subject(text);
    std::vector<Match> out;
    MatchData md = impl_->new_match_data();
    CodePointCursor cursor(text);
    impl_->for_each_match(text, md.get(), [&](pcre2_match_data* m) {
        out.push_back(impl_->make_match(text, m, cursor));
        return true;
    });
    return out;
}

std::vector<std::string> Regex::findall(std::string_view text) const {
    if (impl_->capture_count > 1) throw RegexError("findall with several groups: use finditer");
    check_subject(text);
    std::vector<std::string> out;
    MatchData md = impl_->new_match_data();
    const std::size_t g = impl_->capture_count;  // group 1 when there is one, else group 0
    impl_->for_each_match(text, md.get(), [&](pcre2_match_data* m) {
        const PCRE2_SIZE* ov = pcre2_get_ovector_pointer(m);
        if (ov[2 * g] == PCRE2_UNSET)
            out.emplace_back();
        else
            out.emplace_back(text.substr(ov[2 * g], ov[2 * g + 1] - ov[2 * g]));
        return true;
    });
    return out;
}

std::string Regex::sub(std::string_view replacement, std::string_view text, int count) const {
    return subn(replacement, text, count).first;
}

std::string Regex::sub(const std::function<std::string(const Match&)>& fn, std::string_view text,
                       int count) const {
    return impl_->substitute(
        text, count, nullptr,
        [&](std::string& out, const pcre2_match_data* m, CodePointCursor& cursor) {
            out += fn(impl_->make_match(text, m, cursor));
        });
}

std::pair<std::string, int> Regex::subn(std::string_view replacement, std::string_view text,
                                        int count) const {
    const std::vector<TemplatePiece> pieces = impl_->parse_template(replacement);
    int made = 0;
    std::string out = impl_->substitute(
        text, count, &made, [&](std::string& o, const pcre2_match_data* m, CodePointCursor&) {
            const PCRE2_SIZE* ov = pcre2_get_ovector_pointer(const_cast<pcre2_match_data*>(m));
            for (const TemplatePiece& p : pieces) {
                if (p.group < 0) {
                    o += p.literal;
                } else {
                    const auto g = static_cast<std::size_t>(p.group);
                    if (ov[2 * g] != PCRE2_UNSET)  // a group that did not take part gives ""
                        o.append(text.substr(ov[2 * g], ov[2 * g + 1] - ov[2 * g]));
                }
            }
        });
    return {std::move(out), made};
}

std::vector<std::string> Regex::split(std::string_view text, int maxsplit) const {
    check_subject(text);
    if (maxsplit < 0) return {std::string(text)};  // as re.split: a negative limit splits nothing
    std::vector<std::string> out;
    MatchData md = impl_->new_match_data();
    std::size_t last = 0;
    int n = 0;
    impl_->for_each_match(text, md.get(), [&](pcre2_match_data* m) {
        if (maxsplit > 0 && n >= maxsplit) return false;
        const PCRE2_SIZE* ov = pcre2_get_ovector_pointer(m);
        out.emplace_back(text.substr(last, ov[0] - last));
        for (std::size_t g = 1; g <= impl_->capture_count; ++g) {
            if (ov[2 * g] == PCRE2_UNSET)
                out.emplace_back();
            else
                out.emplace_back(text.substr(ov[2 * g], ov[2 * g + 1] - ov[2 * g]));
        }
        last = std::max<std::size_t>(ov[1], last);
        ++n;
        return true;
    });
    out.emplace_back(text.substr(last));
    return out;
}

std::string regex_escape(std::string_view text) {
    std::string out;
    out.reserve(text.size() * 2);
    for (char c : text) {
        if (ESCAPED_BY_REGEX_ESCAPE.find(c) != std::string_view::npos) out += '\\';
        out += c;
    }
    return out;
}

}  // namespace vornel::core
