/*
 * Decodes query strings: parse_query cuts the text at each '&', splits each piece at its first
 * '=', and passes both halves through unquote_plus, whose bytes go to decode_lossy for UTF-8 text.
 * Values gather per name in order, so "a=1&a=2&b" gives a: ["1", "2"].
 */
#include "core/query.h"

#include "core/text.h"

namespace vornel::core {

namespace {

int hex_value(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

}  // namespace

std::string unquote_plus(std::string_view text) {
    std::string bytes;
    bytes.reserve(text.size());
    for (std::size_t i = 0; i < text.size(); ++i) {
        const char c = text[i];
        if (c == '+') {
            bytes += ' ';
        } else if (c == '%' && i + 2 < text.size() && hex_value(text[i + 1]) >= 0 &&
                   hex_value(text[i + 2]) >= 0) {
            // "%41" adds the byte 0x41; both digits were checked first, so "%4" or "%zz" reach the
            // else branch and stay unchanged.
            bytes += static_cast<char>(hex_value(text[i + 1]) * 16 + hex_value(text[i + 2]));
            i += 2;
        } else {
            bytes += c;
        }
    }
    return decode_lossy(bytes);
}

QueryMap parse_query(std::string_view query) {
    QueryMap result;
    std::size_t start = 0;
    while (start <= query.size()) {
        std::size_t end = query.find('&', start);
        if (end == std::string_view::npos) end = query.size();
        const std::string_view pair = query.substr(start, end - start);
        start = end + 1;
        const std::size_t eq = pair.find('=');
        // A piece with no '=' is skipped; the name ends at the first '=', so "k=a=b" has the value
        // "a=b".
        if (eq == std::string_view::npos) continue;
        const std::string_view value = pair.substr(eq + 1);
        if (value.empty()) continue;
        result[unquote_plus(pair.substr(0, eq))].push_back(unquote_plus(value));
        if (end == query.size()) break;
    }
    return result;
}

}  // namespace vornel::core
