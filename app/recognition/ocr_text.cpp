/*
 * Maps field ids to value keys, reads record members, and converts between UTF-8 and code points
 * for white-space handling.
 */
#include "recognition/ocr_text.h"

#include "core/pyvalue.h"
#include "core/text.h"

namespace vornel::recognition {

std::string field_key(const core::Json& id) {
    if (id.is_string()) return id.get<std::string>();
    return core::dumps(id);
}

const core::Json& field_get(const core::Json& field, const char* key) {
    // A default-constructed Json serves as the shared null result, so the returned reference stays
    // valid.
    static const core::Json NONE;
    if (!field.is_object()) return NONE;
    const auto it = field.find(key);
    return it == field.end() ? NONE : *it;
}

namespace detail {

std::u32string to_u32(std::string_view text) {
    return core::decode_utf8(text);
}

std::string to_utf8(std::u32string_view text) {
    return core::encode_utf8(text);
}

std::u32string remove_space(std::u32string_view text) {
    std::u32string out;
    out.reserve(text.size());
    for (char32_t c : text) {
        if (!core::is_space(c)) out += c;
    }
    return out;
}

std::string remove_space(std::string_view text) {
    // Removal works on code points, so a multi-byte white-space character is removed whole rather
    // than byte by byte.
    return to_utf8(remove_space(std::u32string_view(to_u32(text))));
}

bool has_space(std::string_view text) {
    for (char32_t c : to_u32(text)) {
        if (core::is_space(c)) return true;
    }
    return false;
}

}  // namespace detail

}  // namespace vornel::recognition
