// Bytes of a text table file to UTF-8 text: the encodings a table exported on a Chinese
// desktop comes in, tried from the strictest to the one that takes every byte.
#pragma once

#include <string>
#include <string_view>

namespace vornel::assistant::data_entry {

enum class TextEncoding { utf8, gb18030, latin1 };

struct DecodedText {
    std::string text;  // UTF-8
    TextEncoding encoding = TextEncoding::utf8;
};

// Strict UTF-8 with one leading byte-order mark dropped; else GB18030 through ICU's converter,
// where an invalid or unmapped sequence (a cut one at the end included) fails the whole
// decoding; else Latin-1, which takes every byte. Never throws for any bytes. The bytes are
// taken by value so that a UTF-8 file becomes its own text without a copy.
DecodedText decode_table_text(std::string bytes);

}  // namespace vornel::assistant::data_entry
