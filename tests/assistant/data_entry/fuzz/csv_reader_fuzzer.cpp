// libFuzzer target over the text side of the table import: any bytes must decode to valid
// UTF-8, split without a crash or a hang, and give a bounded table or a failure record.
//
// Input layout: byte 0 picks the delimiter (low two bits) and the extension (next two bits);
// the remaining bytes are the file.
#include "assistant/data_entry/csv_reader.h"
#include "assistant/data_entry/text_decoding.h"
#include "common.h"
#include "core/base64.h"

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>

namespace de = vornel::assistant::data_entry;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size == 0) return 0;
    const std::uint8_t mode = data[0];
    const std::string bytes(reinterpret_cast<const char*>(data + 1), size - 1);

    const de::DecodedText decoded = de::decode_table_text(bytes);
    check(vornel::core::is_valid_utf8(decoded.text));

    const char delimiter = de::TABLE_DELIMITER_CANDIDATES[mode & 3];
    const auto guess = de::sniff_delimiter(decoded.text, de::TABLE_DELIMITER_CANDIDATES);
    if (guess) check(std::string_view(",\t;|").find(*guess) != std::string_view::npos);
    try {
        de::read_csv(decoded.text, delimiter, [](std::span<const std::string_view> fields) {
            check(!fields.empty());
            for (const std::string_view field : fields) {
                check(field.size() <= 4 * de::CSV_FIELD_LIMIT);
                check(vornel::core::is_valid_utf8(field));
            }
            return true;
        });
    } catch (const de::CsvError&) {
    }

    static constexpr std::array<const char*, 4> NAMES = {"a.csv", "a.tsv", "a.txt", "dir\\a.TAB"};
    check_answer(de::parse_table_file(vornel::core::Json(vornel::core::base64_encode(bytes)),
                                      vornel::core::Json(NAMES[(mode >> 2) & 3])));
    return 0;
}
