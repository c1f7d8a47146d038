// A CSV reader of our own over UTF-8 text, with the quoting of RFC 4180 read as Python's csv
// module reads it, and a delimiter guess over a sample. Keeps no state: any thread may call it.
#pragma once

#include <cstddef>
#include <functional>
#include <optional>
#include <span>
#include <stdexcept>
#include <string_view>

namespace vornel::assistant::data_entry {

// The longest field, in code points (Python csv's default field_size_limit).
inline constexpr std::size_t CSV_FIELD_LIMIT = 131'072;
// The delimiter guess reads this many code points from the start of the text ...
inline constexpr std::size_t CSV_SNIFF_SAMPLE_CHARS = 8192;
// ... and at most this many records of it per candidate.
inline constexpr std::size_t CSV_SNIFF_RECORDS = 50;

// A text the reader cannot split: a quote still open at the end, or a field over the limit.
struct CsvError : std::runtime_error {
    using std::runtime_error::runtime_error;
};

// One record's fields; the views are valid only during the call. Returning false stops the
// reading early.
using CsvRecordFn = std::function<bool(std::span<const std::string_view> fields)>;

// Splits text into records at CR, LF or CR LF outside quotes, and records into fields at the
// delimiter (one ASCII character other than the double quote, CR and LF). A field that begins
// with a double quote is quoted: a doubled quote in it is one quote, delimiters and line
// breaks in it belong to it, and what follows its closing quote up to the next delimiter or
// line break is kept with it. A quote inside an unquoted field is an ordinary character.
// An empty text has no records; a final line break ends the last record without starting
// another. Throws CsvError.
void read_csv(std::string_view text, char delimiter, const CsvRecordFn& on_record);

// Guesses the delimiter among the candidates from the first CSV_SNIFF_SAMPLE_CHARS code
// points of text (when the text is longer, the sample's last record, which may be cut, is
// dropped). Each candidate splits the sample and looks at up to CSV_SNIFF_RECORDS records that
// are not blank (every field empty after trimming); it qualifies when at least 80 % of them
// (all of them, when there are fewer than five) have one field count of 2 or more. The highest
// share wins, then the higher field count, then the earlier candidate. Nothing when none
// qualifies.
std::optional<char> sniff_delimiter(std::string_view text, std::span<const char> candidates);

}  // namespace vornel::assistant::data_entry
