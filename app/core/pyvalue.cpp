// The dynamic-language value rules: truthiness, str()/repr(), int() and float().
#include "core/pyvalue.h"

#include "core/text.h"

#include <unicode/uchar.h>

#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <limits>
#include <stdexcept>
#include <string>
#include <system_error>

namespace vornel::core {

// repr(float): the shortest digits that read back to the same double, laid out with an
// exponent when the decimal exponent is below -4 or at least 16 ("1e-05", "1e+16"), else
// in fixed notation with ".0" for integral values ("1.0", "0.0001").
std::string float_repr(double value) {
    if (std::isnan(value)) return "nan";
    if (std::isinf(value)) return value < 0 ? "-inf" : "inf";

    // The shortest digits in scientific form ("-1.2345e+03"), laid out again in place: the
    // tables of the import write many of them, so nothing here allocates but the result.
    char buf[64];
    const auto res = std::to_chars(buf, buf + sizeof buf, value, std::chars_format::scientific);
    const char* p = buf;
    const bool negative = *p == '-';
    if (negative) ++p;
    char digits[32];
    std::size_t count = 0;
    for (; *p != 'e'; ++p) {
        if (*p != '.') digits[count++] = *p;
    }
    ++p;  // 'e'
    const bool negative_exponent = *p == '-';
    int exponent = 0;
    for (++p; p < res.ptr; ++p) exponent = exponent * 10 + (*p - '0');
    if (negative_exponent) exponent = -exponent;

    std::string out;
    out.reserve(count + 24);
    if (negative) out += '-';
    if (exponent < -4 || exponent >= 16) {
        out += digits[0];
        if (count > 1) {
            out += '.';
            out.append(digits + 1, count - 1);
        }
        char exp_buf[16];
        std::snprintf(exp_buf, sizeof exp_buf, "e%c%02d", exponent < 0 ? '-' : '+',
                      std::abs(exponent));
        out += exp_buf;
        return out;
    }
    if (exponent < 0) {
        out += "0.";
        out.append(static_cast<std::size_t>(-exponent - 1), '0');
        out.append(digits, count);
        return out;
    }
    const auto int_len = static_cast<std::size_t>(exponent) + 1;
    if (count <= int_len) {
        out.append(digits, count);
        out.append(int_len - count, '0');
        out += ".0";
    } else {
        out.append(digits, int_len);
        out += '.';
        out.append(digits + int_len, count - int_len);
    }
    return out;
}

namespace {

// Printable as that language's repr sees it: everything but the categories Cc, Cf, Cs, Co,
// Cn, Zl, Zp and Zs, except that the ASCII space is printable.
bool is_printable(char32_t c) {
    if (c < 0x80) return c >= 0x20 && c < 0x7F;
    switch (u_charType(static_cast<UChar32>(c))) {
        case U_CONTROL_CHAR:
        case U_FORMAT_CHAR:
        case U_SURROGATE:
        case U_PRIVATE_USE_CHAR:
        case U_UNASSIGNED:
        case U_LINE_SEPARATOR:
        case U_PARAGRAPH_SEPARATOR:
        case U_SPACE_SEPARATOR:
            return false;
        default:
            return true;
    }
}

void append_hex(std::string& out, const char* prefix, unsigned long value, int width) {
    char buf[16];
    std::snprintf(buf, sizeof buf, "%s%0*lx", prefix, width, value);
    out += buf;
}

std::string repr_text(std::string_view s) {
    const bool has_single = s.find('\'') != std::string_view::npos;
    const bool has_double = s.find('"') != std::string_view::npos;
    const char quote = (has_single && !has_double) ? '"' : '\'';
    std::string out(1, quote);
    for (std::size_t i = 0; i < s.size();) {
        const auto b = static_cast<unsigned char>(s[i]);
        if (b < 0x80) {
            const char c = static_cast<char>(b);
            if (c == quote || c == '\\') {
                out += '\\';
                out += c;
            } else if (c == '\n') {
                out += "\\n";
            } else if (c == '\r') {
                out += "\\r";
            } else if (c == '\t') {
                out += "\\t";
            } else if (b < 0x20 || b == 0x7F) {
                append_hex(out, "\\x", b, 2);
            } else {
                out += c;
            }
            ++i;
            continue;
        }
        // One code point (or, in a text that is not valid UTF-8, one bad byte shown as \xNN).
        std::size_t len = 1;
        std::u32string cp;
        for (; len <= 4 && i + len <= s.size(); ++len) {
            if (is_valid_utf8(s.substr(i, len))) {
                cp = decode_utf8(s.substr(i, len));
                break;
            }
        }
        if (cp.empty()) {
            append_hex(out, "\\x", b, 2);
            ++i;
            continue;
        }
        const char32_t c = cp[0];
        if (is_printable(c))
            out.append(s.substr(i, len));
        else if (c < 0x100)
            append_hex(out, "\\x", c, 2);
        else if (c < 0x10000)
            append_hex(out, "\\u", c, 4);
        else
            append_hex(out, "\\U", c, 8);
        i += len;
    }
    out += quote;
    return out;
}

std::string repr_nested(const Json& value, std::size_t levels);

// levels: how many more levels of lists and maps are written out; below them a container
// is its mark "[...]" or "{...}".
std::string repr_container(const Json& value, std::size_t levels) {
    const bool is_list = value.is_array();
    if (levels == 0) return is_list ? "[...]" : "{...}";
    std::string out(1, is_list ? '[' : '{');
    bool first = true;
    for (auto it = value.begin(); it != value.end(); ++it) {
        if (!first) out += ", ";
        first = false;
        if (!is_list) {
            out += repr_text(it.key());
            out += ": ";
        }
        out += repr_nested(it.value(), levels - 1);
    }
    out += is_list ? ']' : '}';
    return out;
}

// Parses the digits of an int() text (sign and white space already removed). Digits of any
// script count; an underscore is not accepted (the rules treat "1_000" as not a number).
// saturate: a number beyond 64 bits gives the bound of its sign instead of failing.
std::optional<std::int64_t> parse_digits(std::string_view digits, bool negative,
                                         bool saturate = false) {
    const std::u32string cps = decode_utf8(digits);
    if (cps.empty()) return std::nullopt;
    // Accumulate as a negative number so that INT64_MIN is reachable.
    constexpr std::int64_t MIN = std::numeric_limits<std::int64_t>::min();
    constexpr std::int64_t MAX = std::numeric_limits<std::int64_t>::max();
    std::int64_t acc = 0;
    bool overflow = false;
    for (char32_t c : cps) {
        const int d = decimal_value(c);
        if (d < 0) return std::nullopt;
        if (overflow) continue;  // every digit must still be a digit
        if (acc < (MIN + d) / 10) {
            if (!saturate) return std::nullopt;
            overflow = true;
            continue;
        }
        acc = acc * 10 - d;
    }
    if (overflow) return negative ? MIN : MAX;
    if (negative) return acc;
    if (acc == MIN) {
        if (!saturate) return std::nullopt;
        return MAX;
    }
    return -acc;
}

// float() first maps decimal digits of any script to ASCII; any other non-ASCII code point
// makes the text invalid. Underscores are allowed only between two digits.
std::optional<std::string> ascii_float_text(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    for (char32_t c : decode_utf8(text)) {
        const int d = decimal_value(c);
        if (d >= 0)
            out += static_cast<char>('0' + d);
        else if (c < 0x80)
            out += static_cast<char>(c);
        else
            return std::nullopt;
    }
    std::string cleaned;
    cleaned.reserve(out.size());
    for (std::size_t i = 0; i < out.size(); ++i) {
        if (out[i] != '_') {
            cleaned += out[i];
            continue;
        }
        const bool digit_before = i > 0 && out[i - 1] >= '0' && out[i - 1] <= '9';
        const bool digit_after = i + 1 < out.size() && out[i + 1] >= '0' && out[i + 1] <= '9';
        if (!digit_before || !digit_after) return std::nullopt;
    }
    return cleaned;
}

bool iequals(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) return false;
    for (std::size_t i = 0; i < a.size(); ++i) {
        char c = a[i];
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
        if (c != b[i]) return false;
    }
    return true;
}

// The decimal grammar of float(): digits [. digits] or . digits, then e[sign]digits.
// Returns the decimal exponent of the leading digit (for telling overflow from underflow).
std::optional<long> check_decimal(std::string_view t) {
    std::size_t i = 0;
    std::size_t int_digits = 0, frac_digits = 0;
    long first_nonzero = 0;  // decimal exponent of the first non-zero digit
    bool seen_nonzero = false;
    while (i < t.size() && t[i] >= '0' && t[i] <= '9') {
        if (!seen_nonzero && t[i] != '0') seen_nonzero = true;
        if (seen_nonzero) ++first_nonzero;
        ++i, ++int_digits;
    }
    if (seen_nonzero) first_nonzero -= 1;
    if (i < t.size() && t[i] == '.') {
        ++i;
        long pos = -1;
        while (i < t.size() && t[i] >= '0' && t[i] <= '9') {
            if (!seen_nonzero && t[i] != '0') {
                seen_nonzero = true;
                first_nonzero = pos;
            }
            --pos;
            ++i, ++frac_digits;
        }
    }
    if (int_digits + frac_digits == 0) return std::nullopt;
    long exponent = 0;
    if (i < t.size() && (t[i] == 'e' || t[i] == 'E')) {
        ++i;
        bool neg = false;
        if (i < t.size() && (t[i] == '+' || t[i] == '-')) neg = t[i++] == '-';
        const std::size_t exp_start = i;
        while (i < t.size() && t[i] >= '0' && t[i] <= '9') {
            if (exponent < 100000) exponent = exponent * 10 + (t[i] - '0');
            ++i;
        }
        if (i == exp_start) return std::nullopt;
        if (neg) exponent = -exponent;
    }
    if (i != t.size()) return std::nullopt;
    return first_nonzero + exponent;
}

// int() and float() take the surrounding white space off a text, but the information
// separators U+001C-U+001F, white space to str.strip, are not taken off: no number text
// holds one, anywhere in it.
bool has_information_separator(std::string_view text) {
    return text.find_first_of("\x1c\x1d\x1e\x1f") != std::string_view::npos;
}

}  // namespace

bool truthy(const Json& value) {
    switch (value.type()) {
        case Json::value_t::null:
            return false;
        case Json::value_t::boolean:
            return value.get<bool>();
        case Json::value_t::number_integer:
            return value.get<std::int64_t>() != 0;
        case Json::value_t::number_unsigned:
            return value.get<std::uint64_t>() != 0;
        case Json::value_t::number_float:
            return value.get<double>() != 0.0;
        case Json::value_t::string:
            return !value.get_ref<const std::string&>().empty();
        case Json::value_t::array:
        case Json::value_t::object:
            return !value.empty();
        case Json::value_t::binary:
            return !value.get_binary().empty();
        case Json::value_t::discarded:
            return false;
    }
    return false;
}

std::string to_str(const Json& value) {
    if (value.is_string()) return value.get<std::string>();
    return repr(value);
}

std::string to_str(const Json& value, std::size_t max_depth) {
    if (value.is_string()) return value.get<std::string>();
    return repr(value, max_depth);
}

std::string text_or_empty(const Json& value) {
    return truthy(value) ? to_str(value) : std::string();
}

std::string repr(const Json& value) {
    return repr_nested(value, std::numeric_limits<std::size_t>::max());
}

std::string repr(const Json& value, std::size_t max_depth) {
    return repr_nested(value, max_depth);
}

namespace {

std::string repr_nested(const Json& value, std::size_t levels) {
    switch (value.type()) {
        case Json::value_t::null:
            return "None";
        case Json::value_t::boolean:
            return value.get<bool>() ? "True" : "False";
        case Json::value_t::number_integer:
            return std::to_string(value.get<std::int64_t>());
        case Json::value_t::number_unsigned:
            return std::to_string(value.get<std::uint64_t>());
        case Json::value_t::number_float:
            return float_repr(value.get<double>());
        case Json::value_t::string:
            return repr_text(value.get_ref<const std::string&>());
        case Json::value_t::array:
        case Json::value_t::object:
            return repr_container(value, levels);
        case Json::value_t::binary:
            return "b''";
        case Json::value_t::discarded:
            return "None";
    }
    return "None";
}

}  // namespace

std::optional<std::int64_t> to_int(const Json& value) {
    switch (value.type()) {
        case Json::value_t::boolean:
            return value.get<bool>() ? 1 : 0;
        case Json::value_t::number_integer:
            return value.get<std::int64_t>();
        case Json::value_t::number_unsigned: {
            const auto u = value.get<std::uint64_t>();
            if (u > static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max()))
                return std::nullopt;
            return static_cast<std::int64_t>(u);
        }
        case Json::value_t::number_float: {
            const double t = std::trunc(value.get<double>());
            // NaN fails both comparisons; 2^63 is exactly representable as a double.
            if (!(t >= -9223372036854775808.0 && t < 9223372036854775808.0)) return std::nullopt;
            return static_cast<std::int64_t>(t);
        }
        case Json::value_t::string:
            return to_int(value.get_ref<const std::string&>());
        default:
            return std::nullopt;
    }
}

std::optional<std::int64_t> to_int(std::string_view text) {
    if (!is_valid_utf8(text) || has_information_separator(text)) return std::nullopt;
    std::string t = strip(text);
    std::string_view v = t;
    bool negative = false;
    if (!v.empty() && (v.front() == '+' || v.front() == '-')) {
        negative = v.front() == '-';
        v.remove_prefix(1);
    }
    return parse_digits(v, negative);
}

std::optional<std::int64_t> to_int_saturating(const Json& value) {
    switch (value.type()) {
        case Json::value_t::number_unsigned: {
            const auto u = value.get<std::uint64_t>();
            if (u > static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max()))
                return std::numeric_limits<std::int64_t>::max();
            return static_cast<std::int64_t>(u);
        }
        case Json::value_t::number_float: {
            const double t = std::trunc(value.get<double>());
            if (std::isnan(t) || std::isinf(t)) return std::nullopt;
            if (t < -9223372036854775808.0) return std::numeric_limits<std::int64_t>::min();
            if (t >= 9223372036854775808.0) return std::numeric_limits<std::int64_t>::max();
            return static_cast<std::int64_t>(t);
        }
        case Json::value_t::string:
            return to_int_saturating(value.get_ref<const std::string&>());
        default:
            return to_int(value);
    }
}

std::optional<std::int64_t> to_int_saturating(std::string_view text) {
    if (!is_valid_utf8(text) || has_information_separator(text)) return std::nullopt;
    std::string t = strip(text);
    std::string_view v = t;
    bool negative = false;
    if (!v.empty() && (v.front() == '+' || v.front() == '-')) {
        negative = v.front() == '-';
        v.remove_prefix(1);
    }
    return parse_digits(v, negative, true);
}

std::optional<double> to_float(const Json& value) {
    switch (value.type()) {
        case Json::value_t::boolean:
            return value.get<bool>() ? 1.0 : 0.0;
        case Json::value_t::number_integer:
            return static_cast<double>(value.get<std::int64_t>());
        case Json::value_t::number_unsigned:
            return static_cast<double>(value.get<std::uint64_t>());
        case Json::value_t::number_float:
            return value.get<double>();
        case Json::value_t::string:
            return to_float(value.get_ref<const std::string&>());
        default:
            return std::nullopt;
    }
}

std::optional<double> to_float(std::string_view text) {
    if (!is_valid_utf8(text) || has_information_separator(text)) return std::nullopt;
    const auto ascii = ascii_float_text(strip(text));
    if (!ascii) return std::nullopt;
    std::string_view v = *ascii;
    bool negative = false;
    if (!v.empty() && (v.front() == '+' || v.front() == '-')) {
        negative = v.front() == '-';
        v.remove_prefix(1);
    }
    const double sign = negative ? -1.0 : 1.0;
    if (iequals(v, "inf") || iequals(v, "infinity"))
        return sign * std::numeric_limits<double>::infinity();
    if (iequals(v, "nan")) return std::numeric_limits<double>::quiet_NaN();
    const auto lead_exponent = check_decimal(v);
    if (!lead_exponent) return std::nullopt;
    double result = 0.0;
    const auto res =
        std::from_chars(v.data(), v.data() + v.size(), result, std::chars_format::general);
    if (res.ec == std::errc::result_out_of_range)
        result = *lead_exponent > 0 ? std::numeric_limits<double>::infinity() : 0.0;
    else if (res.ec != std::errc() || res.ptr != v.data() + v.size())
        return std::nullopt;
    return sign * result;
}

bool is_number(const Json& value) {
    return value.is_number();
}

double round_places(double value, int places) {
    if (places < 0) throw std::invalid_argument("round_places: negative places");
    // Beyond this every finite double is already exact at that many places.
    constexpr int MAX_PLACES = 400;
    if (!std::isfinite(value) || places > MAX_PLACES) return value;
    // glibc prints the exact binary value, rounding it half to even in the default rounding
    // mode; strtod reads the digits back correctly rounded. Scaling by 10^places instead
    // would round twice and miss ties.
    const int length = std::snprintf(nullptr, 0, "%.*f", places, value);
    std::string digits(static_cast<std::size_t>(length) + 1, '\0');
    std::snprintf(digits.data(), digits.size(), "%.*f", places, value);
    return std::strtod(digits.c_str(), nullptr);
}

}  // namespace vornel::core
