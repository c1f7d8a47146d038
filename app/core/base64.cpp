#include "core/base64.h"

#include <array>
#include <cstdint>
#include <cstring>

namespace vornel::core {

namespace {

constexpr char ALPHABET[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
constexpr char PAD = '=';
constexpr unsigned char NOT_IN_ALPHABET = 0xFF;

constexpr std::array<unsigned char, 256> make_decode_table() {
    std::array<unsigned char, 256> table{};
    for (auto& v : table) v = NOT_IN_ALPHABET;
    for (unsigned char i = 0; i < 64; ++i) table[static_cast<unsigned char>(ALPHABET[i])] = i;
    return table;
}
constexpr auto DECODE = make_decode_table();

}  // namespace

std::string base64_encode(std::string_view bytes) {
    // Written through a pointer into the sized result: photos of tens of megabytes pass here.
    std::string out((bytes.size() + 2) / 3 * 4, '\0');
    char* p = out.data();
    const auto* in = reinterpret_cast<const unsigned char*>(bytes.data());
    std::size_t i = 0;
    for (; i + 3 <= bytes.size(); i += 3) {
        const unsigned v = (unsigned{in[i]} << 16) | (unsigned{in[i + 1]} << 8) | in[i + 2];
        p[0] = ALPHABET[(v >> 18) & 63];
        p[1] = ALPHABET[(v >> 12) & 63];
        p[2] = ALPHABET[(v >> 6) & 63];
        p[3] = ALPHABET[v & 63];
        p += 4;
    }
    const std::size_t rest = bytes.size() - i;
    if (rest > 0) {
        unsigned v = unsigned{in[i]} << 16;
        if (rest == 2) v |= unsigned{in[i + 1]} << 8;
        p[0] = ALPHABET[(v >> 18) & 63];
        p[1] = ALPHABET[(v >> 12) & 63];
        p[2] = rest == 2 ? ALPHABET[(v >> 6) & 63] : PAD;
        p[3] = PAD;
    }
    return out;
}

std::string base64_decode(std::string_view text, NonAscii non_ascii) {
    if (non_ascii == NonAscii::fail) {
        // Eight bytes at a time: a byte outside ASCII has its top bit set.
        std::uint64_t high = 0;
        std::size_t i = 0;
        for (; i + 8 <= text.size(); i += 8) {
            std::uint64_t word;
            std::memcpy(&word, text.data() + i, 8);
            high |= word;
        }
        for (; i < text.size(); ++i) high |= static_cast<unsigned char>(text[i]);
        if ((high & 0x8080808080808080ULL) != 0)
            throw Base64Error("string argument should contain only ASCII characters");
    }
    // Written through a pointer into a buffer of the largest possible size, cut at the end:
    // appending byte by byte costs more than the decoding itself on large files.
    std::string out(text.size() / 4 * 3 + 3, '\0');
    char* p = out.data();
    const auto done = [&] {
        out.resize(static_cast<std::size_t>(p - out.data()));
        return std::move(out);
    };
    int quad_pos = 0;
    int pads = 0;
    unsigned left = 0;
    const auto value_at = [&text](std::size_t i) {
        return DECODE[static_cast<unsigned char>(text[i])];
    };
    for (std::size_t i = 0; i < text.size(); ++i) {
        // Whole groups of four alphabet characters, the bulk of any text, at once; anything
        // else (padding, skipped characters, a group split by them) goes character by
        // character below.
        while (quad_pos == 0 && i + 4 <= text.size()) {
            const unsigned a = value_at(i), b = value_at(i + 1), c = value_at(i + 2),
                           d = value_at(i + 3);
            if ((a | b | c | d) >= 64) break;
            const unsigned group = (a << 18) | (b << 12) | (c << 6) | d;
            p[0] = static_cast<char>(group >> 16);
            p[1] = static_cast<char>((group >> 8) & 0xFF);
            p[2] = static_cast<char>(group & 0xFF);
            p += 3;
            i += 4;
            pads = 0;
        }
        if (i == text.size()) break;
        const char ch = text[i];
        if (ch == PAD) {
            // Enough padding after two or three characters of a group ends the data.
            if (quad_pos >= 2 && quad_pos + ++pads >= 4) return done();
            continue;
        }
        const unsigned char v = DECODE[static_cast<unsigned char>(ch)];
        if (v == NOT_IN_ALPHABET) continue;
        pads = 0;
        switch (quad_pos) {
            case 0:
                left = v;
                quad_pos = 1;
                break;
            case 1:
                *p++ = static_cast<char>((left << 2) | (v >> 4));
                left = v & 0x0F;
                quad_pos = 2;
                break;
            case 2:
                *p++ = static_cast<char>((left << 4) | (v >> 2));
                left = v & 0x03;
                quad_pos = 3;
                break;
            default:
                *p++ = static_cast<char>((left << 6) | v);
                left = 0;
                quad_pos = 0;
                break;
        }
    }
    if (quad_pos == 1) {
        // Counted as the dynamic language counts them: from the bytes decoded so far.
        throw Base64Error("Invalid base64-encoded string: number of data characters (" +
                          std::to_string(static_cast<std::size_t>(p - out.data()) / 3 * 4 + 1) +
                          ") cannot be 1 more than a multiple of 4");
    }
    if (quad_pos != 0) throw Base64Error("Incorrect padding");
    return done();
}

}  // namespace vornel::core
