// The import's steps in order: content, size, format, reading (workbook or text), blank rows,
// header, answer. Each reader reads its whole file, so a damaged part after the rows that are
// kept still fails the import, but only the first rows the answer can hold (a header row and
// TABLE_ROWS_RETURNED data rows) are kept in memory.
#include "assistant/data_entry/table_import.h"

#include "assistant/data_entry/csv_reader.h"
#include "assistant/data_entry/text_decoding.h"
#include "assistant/data_entry/xlsx_reader.h"
#include "core/base64.h"
#include "core/pyvalue.h"
#include "core/text.h"

#include <algorithm>
#include <array>
#include <cstdint>
#include <exception>
#include <optional>
#include <stdexcept>
#include <span>

namespace vornel::assistant::data_entry {
namespace {

// The rows kept while a reader goes on to the end of its file.
constexpr std::size_t KEPT_ROWS = TABLE_ROWS_RETURNED + 1;

ParsedTableFile failure(std::string_view message) {
    ParsedTableFile result;
    result.message = std::string(message);
    return result;
}

ParsedTableFile read_failure(std::string_view what) {
    return failure(core::replace(TABLE_READ_FAILED, "%s", what));
}

// The bytes a text takes in the reply's JSON, at most: its own, its two quotes, one more for
// each quote or backslash, and five more for each control character below U+0020 (written
// \u00XX; the short forms \n, \t, ... take fewer, so the count never falls short).
std::size_t json_text_size(std::string_view text) {
    std::size_t extra = 0;
    for (const char c : text) {
        const auto b = static_cast<unsigned char>(c);
        extra += b < 0x20 ? 5 : (b == '"' || b == '\\') ? 1 : 0;
    }
    return text.size() + 2 + extra;
}

// A text the import produces is past one of its bounds.
struct TableBoundError : std::runtime_error {
    using std::runtime_error::runtime_error;
};

// Non-blank rows, trimmed and cut to TABLE_CELLS_PER_ROW cells; the first KEPT_ROWS are kept,
// and the JSON text they come to is counted as they are, so a file whose answer would pass
// TABLE_REPLY_MAX_BYTES is refused before more than that is held.
class RowKeeper {
  public:
    explicit RowKeeper(std::size_t reply_bytes = 0) : reply_bytes_(reply_bytes) {}

    // With `trimmed`, the texts come trimmed already (the workbook reader's do).
    template <typename Cells, typename TextOf>
    void add(const Cells& cells, TextOf text_of, bool trimmed = false) {
        const auto trim = [trimmed](std::string_view text) {
            return trimmed ? text : core::strip_view(text);
        };
        const std::size_t n = std::min(cells.size(), TABLE_CELLS_PER_ROW);
        bool blank = true;
        for (std::size_t i = 0; i < n && blank; ++i) blank = trim(text_of(cells[i])).empty();
        if (blank) return;
        ++seen_;
        if (rows_.size() >= KEPT_ROWS) return;
        std::vector<std::string> row;
        row.reserve(n);
        reply_bytes_ += 2 + 2;  // its brackets and the ", " before the next row
        for (std::size_t i = 0; i < n; ++i) {
            const std::string_view cell = trim(text_of(cells[i]));
            if (cell.size() > TABLE_CELL_MAX_CHARS && core::length(cell) > TABLE_CELL_MAX_CHARS)
                throw TableBoundError(std::string(TABLE_CELL_TOO_LONG));
            reply_bytes_ += json_text_size(cell) + 2;  // and the ", " before the next cell
            if (reply_bytes_ > TABLE_REPLY_MAX_BYTES)
                throw TableBoundError(std::string(TABLE_REPLY_TOO_LARGE));
            row.emplace_back(cell);
        }
        rows_.push_back(std::move(row));
    }

    // Whether the kept rows are all there: a later row only counts, if it is not blank.
    bool full() const { return rows_.size() >= KEPT_ROWS; }
    void count(bool blank) {
        if (!blank) ++seen_;
    }

    std::size_t seen() const { return seen_; }
    std::vector<std::vector<std::string>>& rows() { return rows_; }

  private:
    std::vector<std::vector<std::string>> rows_;
    std::size_t seen_ = 0;
    std::size_t reply_bytes_;
};

// Zero-padded decimal digits of a non-negative number, `width` of them at least.
void append_padded(std::string& out, int value, int width) {
    char digits[16];
    int n = 0;
    do {
        digits[n++] = static_cast<char>('0' + value % 10);
        value /= 10;
    } while (value > 0 && n < 16);
    for (int k = n; k < width; ++k) out += '0';
    while (n > 0) out += digits[--n];
}

void append_clock(std::string& out, const XlsxDateTime& t) {
    append_padded(out, t.hour, 2);
    out += ':';
    append_padded(out, t.minute, 2);
    out += ':';
    append_padded(out, t.second, 2);
}

// "%Y-%m-%d %H:%M:%S" with " 00:00:00" removed: only the time can hold it, so a date at
// midnight is the date alone.
void date_time_text(const XlsxDateTime& t, std::string& out) {
    out.clear();
    append_padded(out, t.year, 4);
    out += '-';
    append_padded(out, t.month, 2);
    out += '-';
    append_padded(out, t.day, 2);
    if (t.hour == 0 && t.minute == 0 && t.second == 0) return;
    out += ' ';
    append_clock(out, t);
}

void time_text(const XlsxDateTime& t, std::string& out) {
    out.clear();
    append_clock(out, t);
    if (t.microsecond != 0) {
        out += '.';
        append_padded(out, t.microsecond, 6);
    }
}

// A cell's text: a view of the cell's own text for texts and whole numbers, else written
// into `scratch`.
std::string_view cell_text(const XlsxCell& cell, std::string& scratch) {
    switch (cell.kind) {
        case XlsxCell::Kind::empty:
            return "";
        case XlsxCell::Kind::text:
        case XlsxCell::Kind::integer:
            return cell.text;
        case XlsxCell::Kind::number:
            scratch = core::float_repr(cell.number);
            return scratch;
        case XlsxCell::Kind::boolean:
            return cell.boolean ? "True" : "False";
        case XlsxCell::Kind::date_time:
            date_time_text(cell.when, scratch);
            return scratch;
        case XlsxCell::Kind::time_of_day:
            time_text(cell.when, scratch);
            return scratch;
    }
    return "";
}

// The first worksheet that keeps a row is the one read; later ones are not looked at. The
// title counts towards the reply's bound once it is the one read.
class WorksheetRows : public XlsxRowSink {
  public:
    void begin_sheet(std::string_view title) override {
        title_ = std::string(title);
        keeper_ = RowKeeper(json_text_size(title_));
    }
    void row(std::span<const XlsxCell> cells) override {
        // A row past the kept ones is blank when no cell has a value: every other cell gives
        // a text that is not blank (texts come trimmed), so its texts need not be written.
        if (keeper_.full()) {
            const auto first = cells.first(std::min(cells.size(), TABLE_CELLS_PER_ROW));
            keeper_.count(std::none_of(first.begin(), first.end(),
                                       [](const XlsxCell& cell) { return cell.has_value(); }));
            return;
        }
        if (scratch_.size() < cells.size()) scratch_.resize(cells.size());
        texts_.clear();
        for (std::size_t i = 0; i < cells.size(); ++i)
            texts_.push_back(cell_text(cells[i], scratch_[i]));
        // Every text above comes trimmed: the reader trims texts, and digits, reprs, the
        // two truth values and dates have no blanks around them.
        keeper_.add(texts_, [](std::string_view s) { return s; }, true);
    }
    bool end_sheet() override { return keeper_.seen() == 0; }

    const std::string& title() const { return title_; }
    RowKeeper& keeper() { return keeper_; }

  private:
    RowKeeper keeper_;
    std::string title_;
    std::vector<std::string> scratch_;
    std::vector<std::string_view> texts_;
};

bool is_one_of(std::string_view extension, std::initializer_list<std::string_view> set) {
    for (const std::string_view item : set) {
        if (extension == item) return true;
    }
    return false;
}

std::string decoded_content(const core::Json& data_b64) {
    // The page's text is read in place; only other values are turned into text first.
    std::string converted;
    std::string_view text;
    if (data_b64.is_string()) {
        text = data_b64.get_ref<const std::string&>();
    } else {
        converted = core::text_or_empty(data_b64);
        text = converted;
    }
    // "data:" can only stand before the first comma, so only that part is trimmed.
    const std::size_t comma = text.find(',');
    if (comma != std::string_view::npos && core::lstrip(text.substr(0, comma)).starts_with("data:"))
        text.remove_prefix(comma + 1);
    return core::base64_decode(text, core::NonAscii::fail);
}

// Steps 6 to 8 over the kept rows.
ParsedTableFile answer(std::string format, std::string sheet, RowKeeper& keeper) {
    auto& rows = keeper.rows();
    if (rows.empty()) return failure(TABLE_NOTHING_TO_IMPORT);
    ParsedTableFile result;
    result.ok = true;
    result.format = std::move(format);
    result.sheet = std::move(sheet);
    const std::string joined = core::join(rows.front(), "|");
    for (const std::string_view word : TABLE_HEADER_WORDS) {
        if (core::contains(joined, word)) {
            result.has_header = true;
            break;
        }
    }
    std::size_t data_rows = keeper.seen();
    auto first_data = rows.begin();
    if (result.has_header) {
        result.headers = std::move(rows.front());
        ++first_data;
        --data_rows;
    }
    if (data_rows == 0) return failure(TABLE_HEADER_ONLY);
    const std::size_t returned = std::min(TABLE_ROWS_RETURNED, data_rows);
    result.rows.assign(std::make_move_iterator(first_data),
                       std::make_move_iterator(first_data + returned));
    result.row_count = returned;
    return result;
}

ParsedTableFile read_workbook(std::string_view bytes, std::string format) {
    WorksheetRows sink;
    read_xlsx(bytes, sink, TABLE_CELLS_PER_ROW);
    std::string sheet = sink.keeper().seen() > 0 ? sink.title() : std::string();
    return answer(std::move(format), std::move(sheet), sink.keeper());
}

ParsedTableFile read_text(std::string bytes, std::string format, std::string_view extension) {
    const DecodedText decoded = decode_table_text(std::move(bytes));
    if (decoded.text.empty()) return failure(TABLE_UNKNOWN_ENCODING);
    static_assert(TABLE_DELIMITER_SAMPLE_CHARS == CSV_SNIFF_SAMPLE_CHARS);
    const std::optional<char> guess = sniff_delimiter(decoded.text, TABLE_DELIMITER_CANDIDATES);
    const char delimiter = guess ? *guess : (is_one_of(extension, {".tsv", ".tab"}) ? '\t' : ',');
    RowKeeper keeper;
    try {
        read_csv(decoded.text, delimiter, [&](std::span<const std::string_view> fields) {
            keeper.add(fields, [](std::string_view s) { return s; });
            return true;
        });
    } catch (const CsvError&) {
        return failure(TABLE_CSV_FAILED);
    }
    return answer(std::move(format), "", keeper);
}

}  // namespace

core::Json ParsedTableFile::to_json() const {
    core::Json out = core::Json::object();
    out["ok"] = ok;
    if (!ok) {
        out["message"] = message;
        return out;
    }
    out["format"] = format;
    out["sheet"] = sheet;
    out["headers"] = headers;
    out["rows"] = rows;
    out["row_count"] = row_count;
    out["has_header"] = has_header;
    return out;
}

std::string table_file_extension(const core::Json& filename) {
    const std::string name = core::strip(core::text_or_empty(filename));
    const std::size_t cut = name.find_last_of("/\\");
    const std::string_view component =
        cut == std::string::npos ? std::string_view(name) : std::string_view(name).substr(cut + 1);
    const std::size_t first = component.find_first_not_of('.');
    if (first == std::string_view::npos) return "";
    const std::size_t dot = component.rfind('.');
    if (dot == std::string_view::npos || dot < first) return "";
    return core::lower(component.substr(dot));
}

ParsedTableFile parse_table_file(const core::Json& data_b64, const core::Json& filename) {
    try {
        std::string content = decoded_content(data_b64);
        if (content.size() > TABLE_FILE_MAX_BYTES) return failure(TABLE_TOO_LARGE);
        const std::string extension = table_file_extension(filename);
        std::string format = extension.empty() ? "" : extension.substr(1);
        if (is_one_of(extension, {".xlsx", ".xlsm"}))
            return read_workbook(content, std::move(format));
        if (is_one_of(extension, {".csv", ".tsv", ".txt", ".tab"}))
            return read_text(std::move(content), std::move(format), extension);
        if (extension == ".xls") return failure(TABLE_OLD_XLS);
        return failure(TABLE_UNSUPPORTED_TYPE);
    } catch (const std::exception& error) {
        return read_failure(error.what());
    } catch (...) {
        return read_failure("unknown error");
    }
}

}  // namespace vornel::assistant::data_entry
