// JSON text in the layouts of the dynamic language's json module.
//
// Both directions are written here rather than taken from nlohmann: its dump has no ", " and
// ": " layout and escapes differently, and its parser rejects NaN/Infinity and is slower than
// it needs to be for the large texts that pass through the bridge. The parser builds the
// ordered_json directly from the text (one pass, no intermediate copy of the input).
#include "core/json.h"

#include "core/pyvalue.h"
#include "core/text.h"

#include <algorithm>
#include <array>
#include <charconv>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>
#include <unordered_map>
#include <utility>
#include <vector>

namespace vornel::core {

namespace {

// Nesting beyond this many levels of lists and maps, the outermost counting as level 1, is
// refused in both directions (so whatever dumps writes, loads reads), so that a hostile text
// cannot exhaust the stack (the dynamic language stops at its recursion limit of about the
// same depth). Values that are neither list nor map are no level of their own.
constexpr int MAX_DEPTH = 1000;

constexpr std::string_view UTF8_BOM = "\xEF\xBB\xBF";
constexpr char HEX_DIGITS[] = "0123456789abcdef";

// Bytes that a JSON string holds as they are: printable ASCII except '"' and '\\'.
constexpr std::array<bool, 256> PLAIN_BYTES = [] {
    std::array<bool, 256> plain{};
    for (int c = 0x20; c < 0x80; ++c) plain[static_cast<std::size_t>(c)] = c != '"' && c != '\\';
    return plain;
}();

// Whether the eight bytes at p are all PLAIN_BYTES, tested together: long texts are mostly
// such runs, and a byte at a time was most of the time of writing them.
bool plain_word(const char* p) {
    constexpr std::uint64_t ONES = 0x0101010101010101ull;
    constexpr std::uint64_t HIGHS = 0x8080808080808080ull;
    std::uint64_t w;
    std::memcpy(&w, p, sizeof w);
    const auto has_zero = [](std::uint64_t x) { return (x - ONES) & ~x & HIGHS; };
    const std::uint64_t below_space = (w - 0x20 * ONES) & ~w & HIGHS;
    return ((w & HIGHS) | below_space | has_zero(w ^ ('"' * ONES)) | has_zero(w ^ ('\\' * ONES)) |
            has_zero(w ^ (0x7F * ONES))) == 0;
}

// ---------------------------------------------------------------------------------------
// Writing

class Writer {
  public:
    Writer(const DumpOptions& options, std::string& out) : options_(options), out_(out) {}

    // depth: the number of lists and maps around v.
    void value(const Json& v, int depth) {
        switch (v.type()) {
            case Json::value_t::null:
                out_ += "null";
                break;
            case Json::value_t::boolean:
                out_ += v.get<bool>() ? "true" : "false";
                break;
            case Json::value_t::number_integer:
                integer(v.get<std::int64_t>());
                break;
            case Json::value_t::number_unsigned:
                integer(v.get<std::uint64_t>());
                break;
            case Json::value_t::number_float:
                floating(v.get<double>());
                break;
            case Json::value_t::string:
                string(v.get_ref<const std::string&>());
                break;
            case Json::value_t::array:
                array(v, depth);
                break;
            case Json::value_t::object:
                object(v, depth);
                break;
            case Json::value_t::binary:
            case Json::value_t::discarded:
                throw JsonError(std::string("a JSON text cannot hold a ") + v.type_name() +
                                " value");
        }
    }

  private:
    template <class Int>
    void integer(Int n) {
        char buf[32];
        const auto res = std::to_chars(buf, buf + sizeof buf, n);
        out_.append(buf, res.ptr);
    }

    void floating(double d) {
        if (std::isnan(d))
            out_ += "NaN";
        else if (std::isinf(d))
            out_ += d < 0 ? "-Infinity" : "Infinity";
        else
            out_ += float_repr(d);
    }

    void escape_code_unit(unsigned long unit) {
        const char esc[6] = {'\\',
                             'u',
                             HEX_DIGITS[(unit >> 12) & 0xF],
                             HEX_DIGITS[(unit >> 8) & 0xF],
                             HEX_DIGITS[(unit >> 4) & 0xF],
                             HEX_DIGITS[unit & 0xF]};
        out_.append(esc, sizeof esc);
    }

    // Escapes as the json module does: the two-character forms for " \ LF CR TAB BS FF,
    // \u00XX for other control characters, "/" left alone; with ensure_ascii also DEL and
    // every non-ASCII code point (as a surrogate pair above the BMP).
    void string(std::string_view s) {
        out_ += '"';
        std::size_t run = 0;  // start of the bytes not yet copied
        for (std::size_t i = 0; i < s.size();) {
            while (i + 8 <= s.size() && plain_word(s.data() + i)) i += 8;
            if (i == s.size()) break;
            const unsigned char c = static_cast<unsigned char>(s[i]);
            if (c >= 0x20 && c != '"' && c != '\\' && c < 0x7F) {
                ++i;
                continue;
            }
            if (c >= 0x80) {
                const Utf8Step step = utf8_step_at(s, i);
                if (!step.valid) throw JsonError("JSON text would hold invalid UTF-8");
                if (!options_.ensure_ascii) {
                    i += step.len;
                    continue;
                }
                out_.append(s.data() + run, i - run);
                if (step.cp >= 0x10000) {
                    const unsigned long v = step.cp - 0x10000;
                    escape_code_unit(0xD800 + (v >> 10));
                    escape_code_unit(0xDC00 + (v & 0x3FF));
                } else {
                    escape_code_unit(step.cp);
                }
                i += step.len;
                run = i;
                continue;
            }
            if (c == 0x7F && !options_.ensure_ascii) {
                ++i;
                continue;
            }
            out_.append(s.data() + run, i - run);
            switch (c) {
                case '"':
                    out_ += "\\\"";
                    break;
                case '\\':
                    out_ += "\\\\";
                    break;
                case '\n':
                    out_ += "\\n";
                    break;
                case '\r':
                    out_ += "\\r";
                    break;
                case '\t':
                    out_ += "\\t";
                    break;
                case '\b':
                    out_ += "\\b";
                    break;
                case '\f':
                    out_ += "\\f";
                    break;
                default:
                    escape_code_unit(c);
                    break;
            }
            ++i;
            run = i;
        }
        out_.append(s.data() + run, s.size() - run);
        out_ += '"';
    }

    // Between items: ", " on one line, or "," and a new indented line.
    void separator(int depth, bool first) {
        if (options_.indent < 0) {
            if (!first) out_ += options_.compact ? "," : ", ";
            return;
        }
        if (!first) out_ += ',';
        newline(depth);
    }

    void newline(int depth) {
        out_ += '\n';
        out_.append(static_cast<std::size_t>(options_.indent) * static_cast<std::size_t>(depth),
                    ' ');
    }

    void close(char bracket, int depth) {
        if (options_.indent >= 0) newline(depth);
        out_ += bracket;
    }

    static void enter(int depth) {
        if (depth >= MAX_DEPTH) throw JsonError("JSON value nested too deeply to write");
    }

    void array(const Json& v, int depth) {
        enter(depth);
        if (v.empty()) {
            out_ += "[]";
            return;
        }
        out_ += '[';
        bool first = true;
        for (const auto& item : v) {
            separator(depth + 1, first);
            first = false;
            value(item, depth + 1);
        }
        close(']', depth);
    }

    void member(const std::string& key, const Json& item, int depth, bool first) {
        separator(depth + 1, first);
        string(key);
        out_ += options_.indent < 0 && options_.compact ? ":" : ": ";
        value(item, depth + 1);
    }

    void object(const Json& v, int depth) {
        enter(depth);
        const auto& members = v.get_ref<const Json::object_t&>();
        if (members.empty()) {
            out_ += "{}";
            return;
        }
        out_ += '{';
        if (options_.sort_keys) {
            std::vector<const Json::object_t::value_type*> sorted;
            sorted.reserve(members.size());
            for (const auto& m : members) sorted.push_back(&m);
            // Byte order of UTF-8 is code-point order, the order the json module sorts by.
            std::sort(sorted.begin(), sorted.end(),
                      [](const auto* a, const auto* b) { return a->first < b->first; });
            bool first = true;
            for (const auto* m : sorted) {
                member(m->first, m->second, depth, first);
                first = false;
            }
        } else {
            bool first = true;
            for (const auto& m : members) {
                member(m.first, m.second, depth, first);
                first = false;
            }
        }
        close('}', depth);
    }

    const DumpOptions& options_;
    std::string& out_;
};

// ---------------------------------------------------------------------------------------
// Reading

class Parser {
  public:
    explicit Parser(std::string_view text) : s_(text) {}

    Json document() {
        if (s_.substr(0, UTF8_BOM.size()) == UTF8_BOM) fail("unexpected UTF-8 byte-order mark");
        skip_ws();
        Json result = value(0);
        skip_ws();
        if (pos_ != s_.size()) fail("extra data");
        return result;
    }

  private:
    [[noreturn]] void fail(const char* what) const {
        throw JsonError("invalid JSON: " + std::string(what) + " at byte " + std::to_string(pos_));
    }

    void skip_ws() {
        while (pos_ < s_.size()) {
            const char c = s_[pos_];
            if (c != ' ' && c != '\t' && c != '\n' && c != '\r') return;
            ++pos_;
        }
    }

    bool consume(std::string_view word) {
        if (s_.compare(pos_, word.size(), word) != 0) return false;
        pos_ += word.size();
        return true;
    }

    Json value(int depth) {
        if (pos_ >= s_.size()) fail("expecting value");
        switch (s_[pos_]) {
            case '{':
                return object(depth + 1);
            case '[':
                return array(depth + 1);
            case '"': {
                Json str(Json::value_t::string);
                string(str.get_ref<std::string&>());
                return str;
            }
            case 't':
                if (consume("true")) return true;
                break;
            case 'f':
                if (consume("false")) return false;
                break;
            case 'n':
                if (consume("null")) return nullptr;
                break;
            case 'N':
                if (consume("NaN")) return std::numeric_limits<double>::quiet_NaN();
                break;
            case 'I':
                if (consume("Infinity")) return std::numeric_limits<double>::infinity();
                break;
            case '-':
                if (consume("-Infinity")) return -std::numeric_limits<double>::infinity();
                return number();
            default:
                if (s_[pos_] >= '0' && s_[pos_] <= '9') return number();
                break;
        }
        fail("expecting value");
    }

    // Items and members gather on the parser's two stacks (the innermost container's
    // last) and move into a vector of their exact count when the container ends: no
    // vector of a value grows in steps or keeps spare room, and the stacks' room is reused
    // by every later container.
    Json array(int depth) {
        if (depth > MAX_DEPTH) fail("nesting too deep");
        ++pos_;  // '['
        Json result(Json::value_t::array);
        skip_ws();
        if (pos_ < s_.size() && s_[pos_] == ']') {
            ++pos_;
            return result;
        }
        const std::size_t base = items_.size();
        for (;;) {
            skip_ws();
            Json item = value(depth);
            items_.push_back(std::move(item));
            skip_ws();
            if (pos_ >= s_.size()) fail("expecting ',' delimiter");
            const char c = s_[pos_++];
            if (c == ']') break;
            if (c != ',') {
                --pos_;
                fail("expecting ',' delimiter");
            }
        }
        auto& items = result.get_ref<Json::array_t&>();
        items.reserve(items_.size() - base);
        for (std::size_t k = base; k < items_.size(); ++k) items.push_back(std::move(items_[k]));
        items_.resize(base);
        return result;
    }

    // Members are kept in reading order; a repeated key replaces the earlier value in its
    // first position (the json module keeps the last value, and a dict keeps the first
    // insertion's place). Large objects find repeats through a hash index, as a linear
    // search would cost the square of their size.
    Json object(int depth) {
        if (depth > MAX_DEPTH) fail("nesting too deep");
        ++pos_;  // '{'
        Json result(Json::value_t::object);
        skip_ws();
        if (pos_ < s_.size() && s_[pos_] == '}') {
            ++pos_;
            return result;
        }
        const std::size_t base = members_.size();
        std::unordered_multimap<std::size_t, std::size_t> index;  // key hash -> position
        constexpr std::size_t LINEAR_LIMIT = 16;
        for (;;) {
            skip_ws();
            if (pos_ >= s_.size() || s_[pos_] != '"')
                fail("expecting property name enclosed in double quotes");
            std::string key;
            string(key);
            skip_ws();
            if (pos_ >= s_.size() || s_[pos_] != ':') fail("expecting ':' delimiter");
            ++pos_;
            skip_ws();
            Json item = value(depth);

            const std::size_t count = members_.size() - base;
            std::size_t found = members_.size();
            if (count < LINEAR_LIMIT) {
                for (std::size_t k = base; k < members_.size(); ++k)
                    if (members_[k].first == key) found = k;
            } else {
                if (index.empty())
                    for (std::size_t k = base; k < members_.size(); ++k)
                        index.emplace(std::hash<std::string_view>{}(members_[k].first), k);
                const std::size_t hash = std::hash<std::string_view>{}(key);
                const auto [lo, hi] = index.equal_range(hash);
                for (auto it = lo; it != hi; ++it)
                    if (members_[it->second].first == key) found = it->second;
                if (found == members_.size()) index.emplace(hash, members_.size());
            }
            if (found < members_.size()) {
                members_[found].second = std::move(item);
            } else {
                members_.emplace_back(std::move(key), std::move(item));
            }

            skip_ws();
            if (pos_ >= s_.size()) fail("expecting ',' delimiter");
            const char c = s_[pos_++];
            if (c == '}') break;
            if (c != ',') {
                --pos_;
                fail("expecting ',' delimiter");
            }
        }
        auto& members = static_cast<Json::object_t::Container&>(result.get_ref<Json::object_t&>());
        members.reserve(members_.size() - base);
        for (std::size_t k = base; k < members_.size(); ++k)
            members.emplace_back(std::move(members_[k].first), std::move(members_[k].second));
        members_.resize(base);
        return result;
    }

    unsigned hex4() {
        if (s_.size() - pos_ < 4) fail("invalid \\uXXXX escape");
        unsigned v = 0;
        for (int k = 0; k < 4; ++k) {
            const char c = s_[pos_++];
            v <<= 4;
            if (c >= '0' && c <= '9')
                v |= static_cast<unsigned>(c - '0');
            else if (c >= 'a' && c <= 'f')
                v |= static_cast<unsigned>(c - 'a' + 10);
            else if (c >= 'A' && c <= 'F')
                v |= static_cast<unsigned>(c - 'A' + 10);
            else {
                pos_ -= static_cast<std::size_t>(k) + 1;
                fail("invalid \\uXXXX escape");
            }
        }
        return v;
    }

    // A \u escape; a surrogate pair becomes one code point. A lone surrogate is refused:
    // it has no UTF-8 form, and every text here is UTF-8.
    void unicode_escape(std::string& out) {
        unsigned long cp = hex4();
        if (cp >= 0xDC00 && cp <= 0xDFFF) fail("lone surrogate in \\u escape");
        if (cp >= 0xD800 && cp <= 0xDBFF) {
            if (!consume("\\u")) fail("lone surrogate in \\u escape");
            const unsigned long low = hex4();
            if (low < 0xDC00 || low > 0xDFFF) fail("lone surrogate in \\u escape");
            cp = 0x10000 + ((cp - 0xD800) << 10) + (low - 0xDC00);
        }
        append_utf8(out, static_cast<char32_t>(cp));
    }

    // Reads a string token (pos_ at the opening quote) into out. Plain runs are copied in
    // one piece; control characters are refused as the json module's strict mode does.
    void string(std::string& out) {
        ++pos_;  // '"'
        std::size_t run = pos_;
        for (;;) {
            // Printable ASCII other than the quote and the backslash goes on without a test
            // of its own; a string's text is mostly such runs.
            while (pos_ < s_.size() && PLAIN_BYTES[static_cast<unsigned char>(s_[pos_])]) ++pos_;
            if (pos_ >= s_.size()) fail("unterminated string");
            const unsigned char c = static_cast<unsigned char>(s_[pos_]);
            if (c == '"') {
                out.append(s_.data() + run, pos_ - run);
                ++pos_;
                return;
            }
            if (c < 0x20) fail("invalid control character in string");
            if (c >= 0x80) {
                const Utf8Step step = utf8_step_at(s_, pos_);
                if (!step.valid) fail("invalid UTF-8");
                pos_ += step.len;
                continue;
            }
            if (c != '\\') {
                ++pos_;
                continue;
            }
            out.append(s_.data() + run, pos_ - run);
            ++pos_;
            if (pos_ >= s_.size()) fail("unterminated string");
            switch (s_[pos_++]) {
                case '"':
                    out += '"';
                    break;
                case '\\':
                    out += '\\';
                    break;
                case '/':
                    out += '/';
                    break;
                case 'b':
                    out += '\b';
                    break;
                case 'f':
                    out += '\f';
                    break;
                case 'n':
                    out += '\n';
                    break;
                case 'r':
                    out += '\r';
                    break;
                case 't':
                    out += '\t';
                    break;
                case 'u':
                    unicode_escape(out);
                    break;
                default:
                    --pos_;
                    fail("invalid \\escape");
            }
            run = pos_;
        }
    }

    std::size_t digits() {
        const std::size_t start = pos_;
        while (pos_ < s_.size() && s_[pos_] >= '0' && s_[pos_] <= '9') ++pos_;
        return pos_ - start;
    }

    // The json module's number grammar: -?(0|[1-9][0-9]*)(\.[0-9]+)?([eE][-+]?[0-9]+)?
    // Integers stay integers (64 bits; beyond that they become floats, where the dynamic
    // language would keep them exact); anything with a fraction or exponent is a float.
    Json number() {
        const std::size_t start = pos_;
        if (s_[pos_] == '-') ++pos_;
        if (pos_ >= s_.size() || s_[pos_] < '0' || s_[pos_] > '9') fail("expecting value");
        if (s_[pos_] == '0')
            ++pos_;
        else
            digits();
        bool is_float = false;
        if (pos_ + 1 < s_.size() && s_[pos_] == '.' && s_[pos_ + 1] >= '0' && s_[pos_ + 1] <= '9') {
            ++pos_;
            digits();
            is_float = true;
        }
        if (pos_ < s_.size() && (s_[pos_] == 'e' || s_[pos_] == 'E')) {
            const std::size_t mark = pos_;
            ++pos_;
            if (pos_ < s_.size() && (s_[pos_] == '+' || s_[pos_] == '-')) ++pos_;
            if (digits() == 0)
                pos_ = mark;  // "1e" is the number 1 followed by extra data
            else
                is_float = true;
        }
        const char* first = s_.data() + start;
        const char* last = s_.data() + pos_;
        if (!is_float) {
            if (*first == '-') {
                std::int64_t n = 0;
                if (std::from_chars(first, last, n).ec == std::errc{}) return n;
            } else {
                std::uint64_t n = 0;
                if (std::from_chars(first, last, n).ec == std::errc{}) {
                    if (n <= static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max()))
                        return static_cast<std::int64_t>(n);
                    return n;
                }
            }
        }
        return floating(first, last);
    }

    // from_chars reads in the C locale whatever the process locale is (the window toolkit
    // sets it), and rounds correctly. Out of range, it leaves the value alone: overflow is
    // an infinity and underflow a zero, as float() gives.
    static double floating(const char* first, const char* last) {
        double d = 0.0;
        const auto res = std::from_chars(first, last, d);
        if (res.ec == std::errc{}) return d;
        const bool negative = *first == '-';
        const double magnitude = overflows(std::string_view(first, last - first))
                                     ? std::numeric_limits<double>::infinity()
                                     : 0.0;
        return negative ? -magnitude : magnitude;
    }

    // For a number from_chars found out of range: whether its decimal exponent is positive.
    static bool overflows(std::string_view num) {
        if (!num.empty() && num.front() == '-') num.remove_prefix(1);
        const auto e = num.find_first_of("eE");
        long long exponent = 0;
        if (e != std::string_view::npos) {
            std::string_view ex = num.substr(e + 1);
            if (!ex.empty() && ex.front() == '+') ex.remove_prefix(1);
            if (std::from_chars(ex.data(), ex.data() + ex.size(), exponent).ec != std::errc{})
                exponent = (ex.front() == '-') ? std::numeric_limits<long long>::min() / 2
                                               : std::numeric_limits<long long>::max() / 2;
            num = num.substr(0, e);
        }
        const auto dot = num.find('.');
        const std::string_view whole = num.substr(0, dot);
        if (whole != "0") return exponent + static_cast<long long>(whole.size()) > 0;
        std::string_view frac = dot == std::string_view::npos ? "" : num.substr(dot + 1);
        const auto nonzero = frac.find_first_not_of('0');
        if (nonzero == std::string_view::npos) return false;
        return exponent - static_cast<long long>(nonzero) > 0;
    }

    std::string_view s_;
    std::size_t pos_ = 0;
    std::vector<Json> items_;
    std::vector<std::pair<std::string, Json>> members_;
};

}  // namespace

std::string dumps(const Json& value, const DumpOptions& options) {
    std::string out;
    dump_into(out, value, options);
    return out;
}

void dump_into(std::string& out, const Json& value, const DumpOptions& options) {
    Writer(options, out).value(value, options.depth);
}

Json loads(std::string_view text) {
    return Parser(text).document();
}

bool try_loads(std::string_view text, Json& out) {
    try {
        out = loads(text);
        return true;
    } catch (const JsonError&) {
        return false;
    }
}

std::string_view strip_bom(std::string_view text) {
    if (text.substr(0, UTF8_BOM.size()) == UTF8_BOM) text.remove_prefix(UTF8_BOM.size());
    return text;
}

const Json& member(const Json& record, std::string_view key) {
    static const Json NONE;
    if (!record.is_object()) return NONE;
    const auto it = record.find(key);
    return it == record.end() ? NONE : *it;
}

}  // namespace vornel::core
