// The sheet scanner. Everything it accepts is well-formed XML that expat reads to the same
// events; wherever it is not certain of that, it answers `unsure` and expat reads the part.
// So each rule below is a subset of what XML and its namespaces allow, chosen to cover what
// spreadsheet programs write, and never wider than expat: names are ASCII, whitespace is
// space, tab and line feed (a carriage return would need line-end normalisation), an attribute
// value holds printable text without references (so it needs no normalisation either), and
// control characters, DEL and the C1 controls are left to expat in any form.
#include "assistant/data_entry/sheet_xml_scanner.h"

#include <array>
#include <cstring>

namespace vornel::assistant::data_entry::detail {
namespace {

constexpr std::string_view XML_NAMESPACE = "http://www.w3.org/XML/1998/namespace";
constexpr std::string_view XMLNS_NAMESPACE = "http://www.w3.org/2000/xmlns/";

// Byte classes: plain text (printable ASCII but '<', '&' and ']', tab, line feed), name
// start letters and name characters.
enum : std::uint8_t { PLAIN = 1, NAME_START = 2, NAME = 4, VALUE = 8 };

constexpr std::array<std::uint8_t, 256> byte_classes() {
    std::array<std::uint8_t, 256> classes{};
    for (int c = 0x20; c < 0x7F; ++c) classes[c] = PLAIN | VALUE;
    classes['\t'] = classes['\n'] = PLAIN;
    classes['<'] = 0;
    classes['&'] = classes[']'] = VALUE;
    classes['"'] &= static_cast<std::uint8_t>(~VALUE);
    for (int c = 'a'; c <= 'z'; ++c) classes[c] |= NAME_START | NAME;
    for (int c = 'A'; c <= 'Z'; ++c) classes[c] |= NAME_START | NAME;
    for (int c = '0'; c <= '9'; ++c) classes[c] |= NAME;
    classes['_'] |= NAME_START | NAME;
    classes['-'] |= NAME;
    classes['.'] |= NAME;
    classes['&'] &= static_cast<std::uint8_t>(~VALUE);
    return classes;
}
constexpr std::array<std::uint8_t, 256> CLASSES = byte_classes();

bool has(char c, std::uint8_t cls) {
    return (CLASSES[static_cast<unsigned char>(c)] & cls) != 0;
}

bool is_space(char c) {
    return c == ' ' || c == '\t' || c == '\n';
}

// The length of the UTF-8 sequence of a character at or above U+00A0 at s[0...], 0 when it is
// not one this scanner accepts, or -1 when it runs past `end`. Besides malformed, overlong
// and surrogate sequences, the non-characters U+FDD0..U+FDEF and U+xFFFE/U+xFFFF of every
// plane are left to expat, and so are the C1 controls.
int utf8_length(const char* s, const char* end) {
    const auto b = [&](std::size_t i) { return static_cast<unsigned char>(s[i]); };
    const auto cont = [&](std::size_t i) { return (b(i) & 0xC0) == 0x80; };
    const unsigned char lead = b(0);
    int length = 0;
    if (lead >= 0xC2 && lead <= 0xDF) {
        length = 2;
    } else if (lead >= 0xE0 && lead <= 0xEF) {
        length = 3;
    } else if (lead >= 0xF0 && lead <= 0xF4) {
        length = 4;
    } else {
        return 0;
    }
    if (end - s < length) {
        for (std::ptrdiff_t i = 1; i < end - s; ++i) {
            if (!cont(static_cast<std::size_t>(i))) return 0;
        }
        return -1;
    }
    for (int i = 1; i < length; ++i) {
        if (!cont(static_cast<std::size_t>(i))) return 0;
    }
    if (length == 2) return lead == 0xC2 && b(1) < 0xA0 ? 0 : 2;
    if (length == 3) {
        if (lead == 0xE0 && b(1) < 0xA0) return 0;                  // overlong
        if (lead == 0xED && b(1) >= 0xA0) return 0;                 // surrogates
        if (lead == 0xEF && b(1) == 0xB7 && b(2) >= 0x90 && b(2) <= 0xAF) return 0;
        if (lead == 0xEF && b(1) == 0xBF && b(2) >= 0xBE) return 0;
        return 3;
    }
    if (lead == 0xF0 && b(1) < 0x90) return 0;  // overlong
    if (lead == 0xF4 && b(1) >= 0x90) return 0;  // past U+10FFFF
    if ((b(1) & 0x0F) == 0x0F && b(2) == 0xBF && b(3) >= 0xBE) return 0;
    return 4;
}

// A code point of a character reference as UTF-8 into `out`; its length, or 0 when it is
// not one this scanner accepts.
int encode_reference(std::uint32_t cp, char* out) {
    const bool allowed = cp == 0x9 || cp == 0xA || cp == 0xD || (cp >= 0x20 && cp < 0x7F) ||
                         (cp >= 0xA0 && cp < 0xD800) || (cp >= 0xE000 && cp < 0xFDD0) ||
                         (cp > 0xFDEF && cp < 0xFFFE) ||
                         (cp >= 0x10000 && cp <= 0x10FFFF && (cp & 0xFFFE) != 0xFFFE);
    if (!allowed) return 0;
    if (cp < 0x80) {
        out[0] = static_cast<char>(cp);
        return 1;
    }
    if (cp < 0x800) {
        out[0] = static_cast<char>(0xC0 | (cp >> 6));
        out[1] = static_cast<char>(0x80 | (cp & 0x3F));
        return 2;
    }
    if (cp < 0x10000) {
        out[0] = static_cast<char>(0xE0 | (cp >> 12));
        out[1] = static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
        out[2] = static_cast<char>(0x80 | (cp & 0x3F));
        return 3;
    }
    out[0] = static_cast<char>(0xF0 | (cp >> 18));
    out[1] = static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
    out[2] = static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
    out[3] = static_cast<char>(0x80 | (cp & 0x3F));
    return 4;
}

// Where a name (one optional prefix) at s[p...] ends, or: `end` when it runs to the end of
// the data, nullptr when it is no name this scanner accepts.
const char* name_end(const char* p, const char* end, std::size_t& colon) {
    const char* start = p;
    colon = std::string_view::npos;
    if (p == end) return end;
    if (!has(*p, NAME_START)) return nullptr;
    for (++p; p < end; ++p) {
        if (has(*p, NAME)) continue;
        if (*p != ':') return p;
        if (colon != std::string_view::npos) return nullptr;
        colon = static_cast<std::size_t>(p - start);
        if (p + 1 == end) return end;
        if (!has(p[1], NAME_START)) return nullptr;
    }
    return end;
}

std::string_view local_part(std::string_view qualified, std::size_t colon) {
    return colon == std::string_view::npos ? qualified : qualified.substr(colon + 1);
}

}  // namespace

SheetXmlScanner::SheetXmlScanner(XmlHandler& handler, std::size_t max_depth)
    : handler_(handler), max_depth_(max_depth) {}

char* SheetXmlScanner::space(std::size_t size) {
    if (at_ > 0) {
        std::memmove(buffer_.data(), buffer_.data() + at_, filled_ - at_);
        filled_ -= at_;
        at_ = 0;
    }
    if (buffer_.size() < filled_ + size) buffer_.resize(filled_ + size);
    return buffer_.data() + filled_;
}

SheetXmlScanner::Status SheetXmlScanner::scan(std::size_t got, bool last) {
    if (spent_) return Status::unsure;
    filled_ += got;
    const Step step = run(last);
    if (step == Step::unsure || (step == Step::more && (last || filled_ - at_ > MAX_CARRY))) {
        spent_ = true;
        return Status::unsure;
    }
    if (!last) return Status::more;
    if (place_ != Place::after) {
        spent_ = true;
        return Status::unsure;
    }
    return Status::done;
}

SheetXmlScanner::Step SheetXmlScanner::run(bool last) {
    while (at_ < filled_) {
        Step step = Step::ok;
        switch (place_) {
            case Place::start:
                step = declaration(last);
                break;
            case Place::prolog:
            case Place::after:
                while (at_ < filled_ && is_space(buffer_[at_])) ++at_;
                if (at_ == filled_) return Step::ok;
                if (place_ == Place::after || buffer_[at_] != '<') return Step::unsure;
                step = markup(last);
                break;
            case Place::inside:
                step = buffer_[at_] == '<' ? markup(last) : text(last);
                break;
        }
        if (step != Step::ok) return step;
    }
    return Step::ok;
}

// At the very start: an XML declaration of the plain form spreadsheet programs write (version
// 1.0, UTF-8, standalone), or none at all.
SheetXmlScanner::Step SheetXmlScanner::declaration(bool last) {
    const std::string_view data(buffer_.data() + at_, filled_ - at_);
    if (data.size() < 2 && !last) return Step::more;
    if (!data.starts_with("<?")) {
        place_ = Place::prolog;
        return Step::ok;
    }
    constexpr std::size_t LONGEST = 128;
    const std::size_t close = data.substr(0, LONGEST).find("?>");
    if (close == std::string_view::npos) return data.size() < LONGEST ? Step::more : Step::unsure;
    std::string_view rest = data.substr(0, close);
    const auto take = [&rest](std::string_view part) {
        if (!rest.starts_with(part)) return false;
        rest.remove_prefix(part.size());
        return true;
    };
    if (!take("<?xml version=\"1.0\"")) return Step::unsure;
    if (!take(" encoding=\"UTF-8\"")) take(" encoding=\"utf-8\"");
    if (!take(" standalone=\"yes\"")) take(" standalone=\"no\"");
    while (take(" ")) {
    }
    if (!rest.empty()) return Step::unsure;
    at_ += close + 2;
    place_ = Place::prolog;
    return Step::ok;
}

SheetXmlScanner::Step SheetXmlScanner::markup(bool last) {
    if (at_ + 1 >= filled_) return last ? Step::unsure : Step::more;
    const char next = buffer_[at_ + 1];
    if (next == '/' && place_ == Place::inside) return end_tag(last);
    if (has(next, NAME_START)) return start_tag(last);
    return Step::unsure;  // comments, CDATA, DOCTYPE, processing instructions, junk
}

bool SheetXmlScanner::bound(std::string_view prefix) const {
    for (const Binding& binding : bindings_) {
        if (binding.prefix == prefix) return true;
    }
    return false;
}

SheetXmlScanner::Step SheetXmlScanner::end_tag(bool) {
    // The name must be the open element's, which was checked when it opened; then only
    // white space may stand before the '>'.
    const char* const begin = buffer_.data() + at_ + 2;
    const char* const end = buffer_.data() + filled_;
    const std::string_view open = std::string_view(open_names_).substr(open_starts_.back());
    if (static_cast<std::size_t>(end - begin) <= open.size()) return Step::more;
    if (std::memcmp(begin, open.data(), open.size()) != 0) return Step::unsure;
    const char* p = begin + open.size();
    while (p < end && is_space(*p)) ++p;
    if (p == end) return Step::more;
    if (*p != '>') return Step::unsure;
    const std::size_t depth = open_starts_.size();
    while (!bindings_.empty() && bindings_.back().depth == depth) bindings_.pop_back();
    at_ = static_cast<std::size_t>(p + 1 - buffer_.data());
    const std::size_t colon = open.find(':');
    handler_.end(local_part(open, colon));
    open_names_.resize(open_starts_.back());
    open_starts_.pop_back();
    if (open_starts_.empty()) place_ = Place::after;
    return Step::ok;
}

SheetXmlScanner::Step SheetXmlScanner::start_tag(bool) {
    const char* const begin = buffer_.data() + at_ + 1;
    const char* const end = buffer_.data() + filled_;
    std::size_t colon = 0;
    const char* p = name_end(begin, end, colon);
    if (p == nullptr) return Step::unsure;
    if (p == end) return Step::more;
    const std::string_view qualified(begin, static_cast<std::size_t>(p - begin));

    // The attributes, as written.
    std::size_t count = 0;
    std::size_t colons[MAX_ATTRIBUTES];
    bool any_prefix = false;
    bool empty_element = false;
    for (;;) {
        const char* spaced = p;
        while (p < end && is_space(*p)) ++p;
        if (p == end) return Step::more;
        if (*p == '>') {
            ++p;
            break;
        }
        if (*p == '/') {
            if (p + 1 == end) return Step::more;
            if (p[1] != '>') return Step::unsure;
            p += 2;
            empty_element = true;
            break;
        }
        if (p == spaced || count == MAX_ATTRIBUTES) return Step::unsure;
        const char* name_begin = p;
        p = name_end(p, end, colons[count]);
        if (p == nullptr) return Step::unsure;
        if (p == end || p + 1 == end) return Step::more;
        if (p[0] != '=' || p[1] != '"') return Step::unsure;
        const std::string_view name(name_begin, static_cast<std::size_t>(p - name_begin));
        const char* value_begin = p + 2;
        const char* v = value_begin;
        for (;;) {
            while (v < end && has(*v, VALUE)) ++v;
            if (v == end) return Step::more;
            if (*v == '"') break;
            const int length = utf8_length(v, end);
            if (length == 0) return Step::unsure;
            if (length < 0) return Step::more;
            v += length;
        }
        for (std::size_t j = 0; j < count; ++j) {
            if (qualified_[j] == name) return Step::unsure;
        }
        any_prefix = any_prefix || colons[count] != std::string_view::npos ||
                     name.starts_with("xmlns");
        qualified_[count] = name;
        attributes_[count] = {name,
                              std::string_view(value_begin, static_cast<std::size_t>(v - value_begin)),
                              false};
        ++count;
        p = v + 1;
    }

    const std::size_t depth = open_starts_.size() + 1;
    if (depth > max_depth_) return Step::unsure;
    std::size_t kept = count;
    if (any_prefix) {
        // Namespace declarations are taken out (each binds its prefix before the element's
        // own names are looked up), every prefix must be bound, and no two of the attributes
        // that remain may share a local name.
        for (std::size_t i = 0; i < count; ++i) {
            const std::string_view name = qualified_[i];
            const std::string_view value = attributes_[i].value;
            if (name != "xmlns" && !name.starts_with("xmlns:")) continue;
            // Expat refuses a namespace name that holds its name separator, a space.
            if (value == XML_NAMESPACE || value == XMLNS_NAMESPACE ||
                value.find(' ') != std::string_view::npos)
                return Step::unsure;
            if (name == "xmlns") continue;
            const std::string_view prefix = name.substr(colons[i] + 1);
            if (value.empty() || prefix == "xml" || prefix == "xmlns") return Step::unsure;
            bindings_.push_back({std::string(prefix), depth});
        }
        kept = 0;
        for (std::size_t i = 0; i < count; ++i) {
            const std::string_view name = qualified_[i];
            if (name == "xmlns") continue;
            XmlAttribute attribute{name, attributes_[i].value, false};
            if (colons[i] != std::string_view::npos) {
                const std::string_view prefix = name.substr(0, colons[i]);
                if (prefix == "xmlns") continue;
                if (prefix != "xml" && !bound(prefix)) return Step::unsure;
                attribute.name = name.substr(colons[i] + 1);
                attribute.prefixed = true;
            }
            for (std::size_t j = 0; j < kept; ++j) {
                if (attributes_[j].name == attribute.name) return Step::unsure;
            }
            attributes_[kept++] = attribute;
        }
    }
    if (colon != std::string_view::npos && !bound(qualified.substr(0, colon)))
        return Step::unsure;

    const std::string_view local = local_part(qualified, colon);
    at_ = static_cast<std::size_t>(p - buffer_.data());
    place_ = Place::inside;
    if (empty_element) {
        handler_.start(local, std::span<const XmlAttribute>(attributes_, kept));
        while (!bindings_.empty() && bindings_.back().depth == depth) bindings_.pop_back();
        handler_.end(local);
        if (open_starts_.empty()) place_ = Place::after;
        return Step::ok;
    }
    open_starts_.push_back(static_cast<std::uint32_t>(open_names_.size()));
    open_names_.append(qualified);
    handler_.start(local, std::span<const XmlAttribute>(attributes_, kept));
    return Step::ok;
}

// Character data up to the next markup, handed on in pieces between references.
SheetXmlScanner::Step SheetXmlScanner::text(bool last) {
    const char* const data = buffer_.data();
    const char* const end = data + filled_;
    const char* p = data + at_;
    const auto hand_on = [&] {
        if (p > data + at_) handler_.text(std::string_view(data + at_, static_cast<std::size_t>(p - (data + at_))));
        at_ = static_cast<std::size_t>(p - data);
    };
    while (p < end) {
        if (has(*p, PLAIN)) {
            ++p;
            continue;
        }
        const auto byte = static_cast<unsigned char>(*p);
        if (byte == '<') {
            hand_on();
            return Step::ok;
        }
        if (byte == '&') {
            hand_on();
            const Step step = reference(last);
            if (step != Step::ok) return step;
            p = data + at_;
            continue;
        }
        if (byte == ']') {
            // "]]>" may not stand in character data.
            if (end - p < 3) {
                hand_on();
                return last ? Step::unsure : Step::more;
            }
            if (p[1] == ']' && p[2] == '>') return Step::unsure;
            ++p;
            continue;
        }
        const int length = byte >= 0x80 ? utf8_length(p, end) : 0;
        if (length == 0) return Step::unsure;
        if (length < 0) {
            hand_on();
            return last ? Step::unsure : Step::more;
        }
        p += length;
    }
    hand_on();
    return Step::ok;
}

// A predefined entity or a character reference at the current byte ('&').
SheetXmlScanner::Step SheetXmlScanner::reference(bool last) {
    constexpr std::size_t LONGEST = 12;  // "&#x0010FFFF;"
    const std::string_view data(buffer_.data() + at_, filled_ - at_);
    const std::size_t semicolon = data.substr(0, LONGEST).find(';');
    if (semicolon == std::string_view::npos)
        return data.size() < LONGEST && !last ? Step::more : Step::unsure;
    const std::string_view name = data.substr(1, semicolon - 1);
    char out[4];
    int length = 1;
    if (name == "amp") {
        out[0] = '&';
    } else if (name == "lt") {
        out[0] = '<';
    } else if (name == "gt") {
        out[0] = '>';
    } else if (name == "quot") {
        out[0] = '"';
    } else if (name == "apos") {
        out[0] = '\'';
    } else if (name.size() >= 2 && name[0] == '#') {
        const bool hex = name[1] == 'x';
        const std::string_view digits = name.substr(hex ? 2 : 1);
        if (digits.empty()) return Step::unsure;
        std::uint32_t cp = 0;
        for (const char c : digits) {
            std::uint32_t digit = 0;
            if (c >= '0' && c <= '9') {
                digit = static_cast<std::uint32_t>(c - '0');
            } else if (hex && c >= 'a' && c <= 'f') {
                digit = static_cast<std::uint32_t>(c - 'a' + 10);
            } else if (hex && c >= 'A' && c <= 'F') {
                digit = static_cast<std::uint32_t>(c - 'A' + 10);
            } else {
                return Step::unsure;
            }
            cp = cp * (hex ? 16 : 10) + digit;
            if (cp > 0x10FFFF) return Step::unsure;
        }
        length = encode_reference(cp, out);
        if (length == 0) return Step::unsure;
    } else {
        return Step::unsure;
    }
    at_ += semicolon + 1;
    handler_.text(std::string_view(out, static_cast<std::size_t>(length)));
    return Step::ok;
}

}  // namespace vornel::assistant::data_entry::detail
