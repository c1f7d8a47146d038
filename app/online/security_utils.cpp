/*
 * Parses addresses and template ids for the online library's boundary checks. split_uri cuts an
 * address into scheme, user part, host and port using take_scheme, plausible_bracketed_host and
 * parse_port. valid_asset_url splits both the target and the configured base, then compares
 * scheme, host and effective_port and refuses any credentials. safe_online_template_cache_path
 * decodes the trimmed id to code points and applies its rules in a fixed order, so the thrown
 * error names the first rule the id breaks. No function keeps state between calls.
 */
#include "online/security_utils.h"

#include "core/path_check.h"
#include "core/pyvalue.h"
#include "core/text.h"

#include <algorithm>
#include <array>

namespace vornel::online {

namespace {

bool is_ascii_alpha(char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
}
bool is_ascii_digit(char c) {
    return c >= '0' && c <= '9';
}
bool is_hex_digit(char c) {
    return is_ascii_digit(c) || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
}

// Lower case; ASCII text (every scheme, nearly every host) without the full Unicode mapping.
std::string lower_text(std::string_view text) {
    // Pure ASCII takes the byte loop, which changes only A to Z; any byte of 0x80 or above sends
    // the whole text to core::lower instead.
    if (std::all_of(text.begin(), text.end(),
                    [](char c) { return static_cast<unsigned char>(c) < 0x80; })) {
        std::string out(text);
        for (char& c : out) {
            if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
        }
        return out;
    }
    return core::lower(text);
}

// The text of an argument that may be null (the empty text) or any other value (its text form).
std::string text_of(const core::Json& value) {
    return value.is_null() ? std::string() : core::to_str(value);
}

// Scheme: a letter, then letters, digits, "+", "-" and ".", up to the first ":".
void take_scheme(std::string_view& rest, std::string& scheme) {
    const auto colon = rest.find(':');
    // No colon, a leading colon, or a first character that is not a letter leaves rest and scheme
    // untouched. Note that "localhost:8080" does yield the scheme "localhost" and then, lacking
    // "//", no host.
    if (colon == std::string_view::npos || colon == 0 || !is_ascii_alpha(rest[0])) return;
    const std::string_view candidate = rest.substr(0, colon);
    const bool ok = std::all_of(candidate.begin(), candidate.end(), [](char c) {
        return is_ascii_alpha(c) || is_ascii_digit(c) || c == '+' || c == '-' || c == '.';
    });
    if (!ok) return;
    scheme = lower_text(candidate);
    rest.remove_prefix(colon + 1);
}

// A bracketed host: an IPv6 address (hex digits, ":", "." for an embedded IPv4 part, and a
// "%" zone) or an IPvFuture form "v<hex>.<...>".
bool plausible_bracketed_host(std::string_view host) {
    if (host.empty()) return false;
    if (host[0] == 'v' || host[0] == 'V') {
        const auto dot = host.find('.');
        // dot > 1 demands at least one hex digit after the v, and dot + 1 < size demands at least
        // one character after the dot: "v1.x" passes, while "v.x" and "v1." do not.
        return dot != std::string_view::npos && dot > 1 && dot + 1 < host.size() &&
               std::all_of(host.begin() + 1, host.begin() + static_cast<std::ptrdiff_t>(dot),
                           is_hex_digit);
    }
    const std::string_view address = host.substr(0, host.find('%'));
    if (address.find(':') == std::string_view::npos) return false;
    return std::all_of(address.begin(), address.end(),
                       [](char c) { return is_hex_digit(c) || c == ':' || c == '.'; });
}

std::optional<long> parse_port(std::string_view text, bool& ok) {
    ok = true;
    if (text.empty()) return std::nullopt;
    // At most five digits keeps std::stol within range, and signs or spaces are refused. Values
    // from 65536 to 99999 then fail the range test below.
    if (text.size() > 5 || !std::all_of(text.begin(), text.end(), is_ascii_digit)) {
        ok = false;
        return std::nullopt;
    }
    const long port = std::stol(std::string(text));
    if (port > 65535) ok = false;
    return port;
}

bool is_separator(char32_t c) {
    return c == U'/' || c == U'\\';
}

// CON, PRN, AUX, NUL, COM1-COM9 and LPT1-LPT9: names Windows keeps for devices.
bool is_reserved_stem(const std::string& upper_stem) {
    static constexpr std::array<std::string_view, 4> DEVICES = {"CON", "PRN", "AUX", "NUL"};
    if (std::find(DEVICES.begin(), DEVICES.end(), upper_stem) != DEVICES.end()) return true;
    // Only an exact four-character COM or LPT name ending in 1 to 9 counts, so "COM0" and "COM10"
    // are allowed.
    return upper_stem.size() == 4 &&
           (upper_stem.starts_with("COM") || upper_stem.starts_with("LPT")) &&
           upper_stem[3] >= '1' && upper_stem[3] <= '9';
}

}  // namespace

std::optional<UriParts> split_uri(std::string_view url) {
    UriParts parts;
    std::string_view rest = url;
    take_scheme(rest, parts.scheme);
    // Without "//" the result has an empty host, which valid_asset_url refuses.
    if (!rest.starts_with("//")) return parts;  // no authority: no host
    rest.remove_prefix(2);
    // The authority runs to the first "/", "?" or "#"; an "@" or ":" after that belongs to the
    // path or query.
    const std::string_view netloc = rest.substr(0, rest.find_first_of("/?#"));

    const bool open = netloc.find('[') != std::string_view::npos;
    const bool close = netloc.find(']') != std::string_view::npos;
    // Only the presence of each bracket is compared here; their order and place are checked when
    // the host is read.
    if (open != close) return std::nullopt;

    // The user part ends at the last "@".
    std::string_view hostinfo = netloc;
    // Splitting at the last "@" keeps any earlier "@" in the user part: "a@b:c@h" has user name
    // "a@b" and password "c".
    if (const auto at = netloc.rfind('@'); at != std::string_view::npos) {
        const std::string_view userinfo = netloc.substr(0, at);
        hostinfo = netloc.substr(at + 1);
        const auto colon = userinfo.find(':');
        parts.username = std::string(userinfo.substr(0, colon));
        if (colon != std::string_view::npos) {
            parts.password = std::string(userinfo.substr(colon + 1));
        }
    }

    std::string_view host;
    std::string_view port_text;
    if (const auto bracket = hostinfo.find('['); bracket != std::string_view::npos) {
        // The bracket must open the host, and after "]" only a ":" with a port may follow.
        if (bracket != 0) return std::nullopt;  // text before the bracket
        const auto end = hostinfo.find(']');
        if (end == std::string_view::npos || end < bracket) return std::nullopt;
        host = hostinfo.substr(1, end - 1);
        std::string_view after = hostinfo.substr(end + 1);
        if (!after.empty() && after[0] != ':') return std::nullopt;
        if (!plausible_bracketed_host(host)) return std::nullopt;
        if (!after.empty()) port_text = after.substr(1);
    } else {
        // Without brackets the host ends at the first ":", so anything after it, even another ":",
        // is port text and then fails parse_port.
        const auto colon = hostinfo.find(':');
        host = hostinfo.substr(0, colon);
        if (colon != std::string_view::npos) port_text = hostinfo.substr(colon + 1);
    }
    parts.host = lower_text(host);
    bool port_ok = true;
    parts.port = parse_port(port_text, port_ok);
    if (!port_ok) return std::nullopt;
    return parts;
}

std::optional<long> effective_port(const UriParts& parts) {
    if (parts.port && *parts.port != 0) return parts.port;
    if (parts.scheme == "https") return 443;
    if (parts.scheme == "http") return 80;
    return std::nullopt;
}

bool valid_asset_url(const core::Json& url, const core::Json& asset_base) noexcept {
    try {
        const std::optional<UriParts> base = split_uri(text_of(asset_base));
        // Only the target is trimmed; the base is split as given.
        const std::optional<UriParts> target = split_uri(core::strip(text_of(url)));
        if (!base || !target) return false;
        // Requiring a host on both sides also refuses relative addresses and any address without
        // "//".
        if (base->host.empty() || target->host.empty()) return false;
        if ((target->username && !target->username->empty()) ||
            (target->password && !target->password->empty())) {
            return false;
        }
        if (base->scheme != "https" && base->scheme != "http") return false;
        if (target->scheme != base->scheme) return false;
        if (target->host != base->host) return false;
        return effective_port(*base) == effective_port(*target);
    } catch (...) {
        return false;  // the check never fails: anything unexpected refuses the address
    }
}

std::filesystem::path safe_online_template_cache_path(const std::filesystem::path& base_dir,
                                                      const core::Json& template_id) {
    const std::string id = core::strip(text_of(template_id));
    std::u32string cps;
    try {
        // The rules after this count code points, not bytes, so ONLINE_ID_MAX_CHARS allows 120
        // characters of any script.
        cps = core::decode_utf8(id);
    } catch (const std::exception&) {
        throw OnlineIdError(ID_ILLEGAL_CHARACTER);  // bytes that are no text
    }
    if (cps.empty() || cps.size() > ONLINE_ID_MAX_CHARS) throw OnlineIdError(ID_EMPTY_OR_LONG);

    // Two leading separators, as in "//x" or "\\x", form a network path.
    const bool two_separators = cps.size() >= 2 && is_separator(cps[0]) && is_separator(cps[1]);
    // A colon in second place is a drive, as in "C:x" or "C:\x". A separator, a colon and a
    // non-separator, as in "/:a", falls through to the separator rule instead.
    const bool drive = cps.size() >= 2 && cps[1] == U':' &&
                       (!is_separator(cps[0]) || (cps.size() >= 3 && is_separator(cps[2])));
    if (two_separators || drive) throw OnlineIdError(ID_ABSOLUTE);

    if (std::any_of(cps.begin(), cps.end(), is_separator)) throw OnlineIdError(ID_SEPARATOR);
    // A trailing dot is refused, which also covers "." and "..".
    if (cps.back() == U'.') throw OnlineIdError(ID_INVALID);

    static constexpr std::u32string_view ILLEGAL = U"<>:\"|?*";
    if (std::any_of(cps.begin(), cps.end(), [](char32_t c) {
            // Code points below 32 are control characters; a ":" anywhere not already taken as a
            // drive is refused here.
            return c < 32 || ILLEGAL.find(c) != std::u32string_view::npos;
        })) {
        throw OnlineIdError(ID_ILLEGAL_CHARACTER);
    }

    // The stem runs to the first dot, so "con.txt" and "nul.a.b" are reserved while "console" is
    // not.
    const std::string stem = id.substr(0, id.find('.'));
    if (is_reserved_stem(core::upper(stem))) throw OnlineIdError(ID_RESERVED);

    return base_dir / (id + ".json");
}

bool path_under_roots(const std::filesystem::path& target,
                      const std::vector<std::filesystem::path>& roots) noexcept {
    return core::path_under_roots(target, roots);
}

}  // namespace vornel::online
