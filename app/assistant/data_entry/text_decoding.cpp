// GB18030 goes through ICU's converter in chunks so that a 20 MiB file never exists as a whole
// UTF-16 copy beside its UTF-8 result.
#include "assistant/data_entry/text_decoding.h"

#include "core/text.h"

#include <unicode/ucnv.h>
#include <unicode/ucnv_err.h>

#include <array>
#include <memory>
#include <optional>

namespace vornel::assistant::data_entry {
namespace {

// The UTF-8 form of U+FEFF; it is dropped only when the bytes after it are valid UTF-8.
constexpr std::string_view BYTE_ORDER_MARK = "\xEF\xBB\xBF";

struct ConverterCloser {
    void operator()(UConverter* converter) const { ucnv_close(converter); }
};

// Appends UTF-16 units as UTF-8; a lead surrogate that ends the chunk is kept in `pending` for
// the next one.
void append_utf16(std::string& out, const UChar* begin, const UChar* end, char32_t& pending) {
    for (const UChar* p = begin; p != end; ++p) {
        const char32_t unit = *p;
        // A lead surrogate kept from the previous unit or chunk is completed by a trail, e.g. D83D
        // then DE00 gives 0x10000 + (0x3D << 10) + 0x200 = U+1F600.
        if (pending != 0) {
            if (unit >= 0xDC00 && unit <= 0xDFFF) {
                core::append_utf8(out, 0x10000 + ((pending - 0xD800) << 10) + (unit - 0xDC00));
                pending = 0;
                continue;
            }
            // Any other unit after a lead leaves the lead unpaired: it becomes U+FFFD, and the
            // unit is then read on its own.
            core::append_utf8(out, 0xFFFD);
            pending = 0;
        }
        if (unit < 0x80) {
            out.push_back(static_cast<char>(unit));
        } else if (unit >= 0xD800 && unit <= 0xDBFF) {
            pending = unit;
        } else {
            core::append_utf8(out, unit);
        }
    }
}

std::optional<std::string> decode_gb18030(std::string_view bytes) {
    UErrorCode status = U_ZERO_ERROR;
    std::unique_ptr<UConverter, ConverterCloser> converter(ucnv_open("gb18030", &status));
    if (U_FAILURE(status)) return std::nullopt;
    // With the stop callback, an invalid or unmapped sequence fails ucnv_toUnicode instead of
    // being substituted, so the whole file falls through to Latin-1.
    ucnv_setToUCallBack(converter.get(), UCNV_TO_U_CALLBACK_STOP, nullptr, nullptr, nullptr,
                        &status);
    if (U_FAILURE(status)) return std::nullopt;

    std::string out;
    // A two-byte ideograph becomes three UTF-8 bytes, the growth reserved here.
    out.reserve(bytes.size() + bytes.size() / 2);
    std::array<UChar, 32768> chunk{};
    const char* source = bytes.data();
    const char* const source_end = bytes.data() + bytes.size();
    char32_t pending = 0;
    for (;;) {
        UChar* target = chunk.data();
        status = U_ZERO_ERROR;
        // All input is given with flush set. When the chunk fills, the call reports overflow with
        // source already advanced, and the loop converts the rest into the emptied chunk.
        ucnv_toUnicode(converter.get(), &target, chunk.data() + chunk.size(), &source, source_end,
                       nullptr, true, &status);
        // Appended before the status check, so a full chunk is kept on overflow.
        append_utf16(out, chunk.data(), target, pending);
        if (status == U_BUFFER_OVERFLOW_ERROR) continue;
        if (U_FAILURE(status)) return std::nullopt;
        break;
    }
    // A lead surrogate that ends the input has no trail left to pair with.
    if (pending != 0) core::append_utf8(out, 0xFFFD);
    return out;
}

std::string decode_latin1(std::string_view bytes) {
    std::string out;
    // Each byte gives one or two UTF-8 bytes: 0x41 stays 0x41, and 0xE9 becomes C3 A9.
    out.reserve(bytes.size() * 2);
    for (const char byte : bytes) core::append_utf8(out, static_cast<unsigned char>(byte));
    return out;
}

}  // namespace

DecodedText decode_table_text(std::string bytes) {
    const std::size_t mark =
        std::string_view(bytes).starts_with(BYTE_ORDER_MARK) ? BYTE_ORDER_MARK.size() : 0;
    if (core::is_valid_utf8(std::string_view(bytes).substr(mark))) {
        bytes.erase(0, mark);
        return {std::move(bytes), TextEncoding::utf8};
    }
    // GB18030 and Latin-1 see the bytes with any mark still at the front.
    if (std::optional<std::string> text = decode_gb18030(bytes))
        return {std::move(*text), TextEncoding::gb18030};
    return {decode_latin1(bytes), TextEncoding::latin1};
}

}  // namespace vornel::assistant::data_entry
