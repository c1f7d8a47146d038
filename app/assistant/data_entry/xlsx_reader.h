// A read-only, values-only reader of Excel workbooks (.xlsx, .xlsm) from bytes in memory:
// libzip opens the package from a buffer, and each part streams through expat (worksheets
// through a faster scanner of the shape spreadsheet programs write, with expat for any other),
// so no part is ever inflated whole and nothing touches the disk. Formula cells give the value stored with
// them. Every limit a hostile package could push is in XlsxLimits. Keeps no state: any thread
// may call it.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <stdexcept>
#include <string>
#include <string_view>

namespace vornel::assistant::data_entry {

inline constexpr std::uint64_t MIB = 1024 * 1024;

struct XlsxLimits {
    std::size_t max_entries = 10'000;              // entries in the package
    std::uint64_t max_inflated_total = 512 * MIB;  // bytes inflated over all parts read
    std::uint64_t ratio_floor = 1 * MIB;           // an entry's ratio counts beyond this ...
    std::uint64_t max_ratio = 1000;                // ... inflated size per compressed byte
    std::size_t max_depth = 128;                   // element nesting in a part
    std::size_t max_shared_strings = 4'000'000;    // entries of the shared string table
    std::uint64_t max_shared_text = 128 * MIB;     // bytes of all shared strings together
};

// The largest cell reference a worksheet may hold: XFD1048576.
inline constexpr std::uint32_t XLSX_MAX_COLUMN = 16'384;
inline constexpr std::uint32_t XLSX_MAX_ROW = 1'048'576;

// A workbook that cannot be read; the text is short and says why (in Chinese for the limits
// above, libzip's or expat's own text for a damaged archive or part).
struct XlsxError : std::runtime_error {
    using std::runtime_error::runtime_error;
};

struct XlsxDateTime {
    int year = 1, month = 1, day = 1;
    int hour = 0, minute = 0, second = 0, microsecond = 0;
};

struct XlsxCell {
    enum class Kind { empty, text, integer, number, boolean, date_time, time_of_day };
    Kind kind = Kind::empty;
    // text: trimmed (error cells give their text); integer: its digits. Valid only during the
    // row() call that hands the cell out: a shared string's text is a view of the one copy in
    // the shared string table, never copied per cell, so a long string that every cell refers
    // to costs its length once.
    std::string_view text;
    std::string owned;  // the text of a cell that is not a shared string (the reader's own)
    double number = 0;
    bool boolean = false;
    XlsxDateTime when;  // date_time; time_of_day uses its time fields

    bool has_value() const { return kind != Kind::empty && !(kind == Kind::text && text.empty()); }
};

// What the reader hands out while it reads.
class XlsxRowSink {
  public:
    virtual ~XlsxRowSink() = default;
    // A worksheet begins (chartsheets and dialog sheets are never read).
    virtual void begin_sheet(std::string_view title) = 0;
    // One row in file order: its cells from column A to its last cell with a value, within
    // the column cap, gaps as empty cells.
    virtual void row(std::span<const XlsxCell> cells) = 0;
    // The worksheet ended; true reads the next one.
    virtual bool end_sheet() = 0;
};

// Reads the worksheets of the workbook in `bytes` in workbook order. Cells beyond
// `column_cap` are read and checked but not handed out. Throws XlsxError.
void read_xlsx(std::string_view bytes, XlsxRowSink& sink, std::size_t column_cap,
               const XlsxLimits& limits = {});

namespace detail {
// How worksheets and the shared strings are read: by the sheet scanner, with expat for a part
// it leaves (what read_xlsx does), or by expat alone. Both give the same rows and errors;
// tests and the fuzzer hold them to that, and learn from the report which way each part went
// (it is filled in as the reading goes, so it also tells when the reading fails).
enum class SheetReading { scanner_first, expat_only };
struct SheetReadingReport {
    std::size_t scanned = 0;        // parts the scanner read through (worksheets, shared strings)
    std::size_t left_to_expat = 0;  // parts it left to expat
};
void read_xlsx(std::string_view bytes, XlsxRowSink& sink, std::size_t column_cap,
               const XlsxLimits& limits, SheetReading reading, SheetReadingReport& report);
}  // namespace detail

// Whether a number format code shows a date or time, and whether it shows only a time of day:
// y, m, d, h or s (either case) outside quoted text, escaped characters (after "\", "_" or
// "*"), brackets other than [h], [m], [s] and the 12-hour markers AM/PM and A/P (whose M and
// P are no month); time-only when no y or d is left and every m is minutes, next to an h
// before it or an s after it (a marker alone is a time too).
enum class DateFormat { none, date_time, time_only };
DateFormat classify_number_format(std::string_view code);
DateFormat classify_builtin_format(int id);

}  // namespace vornel::assistant::data_entry
