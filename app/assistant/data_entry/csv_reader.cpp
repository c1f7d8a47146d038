// The reader works on UTF-8 bytes: the delimiter, the quote and the line breaks are ASCII, so
// they never occur inside a multi-byte sequence. A record's unquoted fields are copied into one
// buffer that is reused from record to record.
#include "assistant/data_entry/csv_reader.h"

#include "core/text.h"

#include <cstring>
#include <string>
#include <vector>

namespace vornel::assistant::data_entry {
namespace {

constexpr char QUOTE = '"';

std::size_t code_points(std::string_view bytes) {
    std::size_t n = 0;
    for (const char byte : bytes) n += (static_cast<unsigned char>(byte) & 0xC0) != 0x80;
    return n;
}

// What happens at the end of the text inside a quoted field: the reader fails; the delimiter
// guess takes the record as it stands (it drops a cut last record anyway).
enum class OpenQuoteAtEnd { fail, end_record };

class Splitter {
  public:
    Splitter(std::string_view text, char delimiter, OpenQuoteAtEnd open_quote)
        : text_(text), delimiter_(delimiter), open_quote_(open_quote) {}

    void run(const CsvRecordFn& on_record) {
        const std::size_t n = text_.size();
        while (at_ < n) {
            read_field();
            if (at_ >= n) {
                emit(on_record);
                return;
            }
            const char c = text_[at_];
            if (c == delimiter_) {
                ++at_;
                if (at_ >= n) {  // a delimiter that ends the text leaves one empty field
                    ends_.push_back(buffer_.size());
                    emit(on_record);
                    return;
                }
                continue;
            }
            ++at_;  // CR or LF
            if (c == '\r' && at_ < n && text_[at_] == '\n') ++at_;
            if (!emit(on_record)) return;
        }
    }

  private:
    bool ends_field(char c) const { return c == delimiter_ || c == '\r' || c == '\n'; }

    void read_unquoted() {
        const std::size_t n = text_.size();
        const std::size_t start = at_;
        while (at_ < n && !ends_field(text_[at_])) ++at_;
        buffer_.append(text_.data() + start, at_ - start);
    }

    void read_field() {
        const std::size_t field_start = buffer_.size();
        if (text_[at_] == QUOTE) {
            ++at_;
            for (;;) {
                const char* from = text_.data() + at_;
                const auto* quote =
                    static_cast<const char*>(std::memchr(from, QUOTE, text_.size() - at_));
                if (quote == nullptr) {
                    if (open_quote_ == OpenQuoteAtEnd::fail)
                        throw CsvError("unexpected end of data");
                    buffer_.append(from, text_.size() - at_);
                    at_ = text_.size();
                    break;
                }
                buffer_.append(from, static_cast<std::size_t>(quote - from));
                at_ = static_cast<std::size_t>(quote - text_.data()) + 1;
                if (at_ < text_.size() && text_[at_] == QUOTE) {
                    buffer_.push_back(QUOTE);
                    ++at_;
                    continue;
                }
                read_unquoted();  // what follows the closing quote stays with the field
                break;
            }
        } else {
            read_unquoted();
        }
        const std::size_t bytes = buffer_.size() - field_start;
        if (bytes > CSV_FIELD_LIMIT &&
            code_points(std::string_view(buffer_).substr(field_start)) > CSV_FIELD_LIMIT)
            throw CsvError("field larger than field limit (131072)");
        ends_.push_back(buffer_.size());
    }

    bool emit(const CsvRecordFn& on_record) {
        fields_.clear();
        std::size_t start = 0;
        for (const std::size_t end : ends_) {
            fields_.emplace_back(buffer_.data() + start, end - start);
            start = end;
        }
        const bool go_on = on_record(fields_);
        buffer_.clear();
        ends_.clear();
        return go_on;
    }

    std::string_view text_;
    char delimiter_;
    OpenQuoteAtEnd open_quote_;
    std::size_t at_ = 0;
    std::string buffer_;
    std::vector<std::size_t> ends_;
    std::vector<std::string_view> fields_;
};

// Byte length of the first `chars` code points.
std::size_t prefix_bytes(std::string_view text, std::size_t chars) {
    std::size_t seen = 0;
    for (std::size_t i = 0; i < text.size(); ++i) {
        if ((static_cast<unsigned char>(text[i]) & 0xC0) != 0x80) {
            if (seen == chars) return i;
            ++seen;
        }
    }
    return text.size();
}

bool blank(std::span<const std::string_view> fields) {
    for (const std::string_view field : fields) {
        if (!core::strip_view(field).empty()) return false;
    }
    return true;
}

struct Candidate {
    std::size_t records = 0;  // records looked at
    std::size_t sharing = 0;  // of them, with the most common field count
    std::size_t fields = 0;   // that field count
};

Candidate measure(std::string_view sample, bool cut, char delimiter) {
    // Field counts of every record first: a cut sample's last record is only known at the end.
    struct Seen {
        std::size_t fields;
        bool blank;
    };
    std::vector<Seen> seen;
    Splitter(sample, delimiter, OpenQuoteAtEnd::end_record)
        .run([&](std::span<const std::string_view> fields) {
            seen.push_back({fields.size(), blank(fields)});
            return true;
        });
    if (cut && !seen.empty()) seen.pop_back();

    std::vector<std::size_t> counts;  // records per field count, over the records looked at
    Candidate result;
    for (const Seen& record : seen) {
        if (record.blank) continue;
        if (result.records == CSV_SNIFF_RECORDS) break;
        ++result.records;
        if (record.fields >= counts.size()) counts.resize(record.fields + 1, 0);
        ++counts[record.fields];
    }
    for (std::size_t fields = 2; fields < counts.size(); ++fields) {
        if (counts[fields] >= result.sharing && counts[fields] > 0) {
            result.sharing = counts[fields];
            result.fields = fields;
        }
    }
    return result;
}

bool qualifies(const Candidate& c) {
    if (c.records == 0 || c.fields < 2) return false;
    if (c.records < 5) return c.sharing == c.records;
    return c.sharing * 5 >= c.records * 4;
}

// Whether a's share is higher than b's, exactly (no floating point).
bool higher_share(const Candidate& a, const Candidate& b) {
    return a.sharing * b.records > b.sharing * a.records;
}

}  // namespace

void read_csv(std::string_view text, char delimiter, const CsvRecordFn& on_record) {
    Splitter(text, delimiter, OpenQuoteAtEnd::fail).run(on_record);
}

std::optional<char> sniff_delimiter(std::string_view text, std::span<const char> candidates) {
    const std::size_t sample_bytes = prefix_bytes(text, CSV_SNIFF_SAMPLE_CHARS);
    const std::string_view sample = text.substr(0, sample_bytes);
    const bool cut = sample_bytes < text.size();
    std::optional<char> best;
    Candidate best_measure;
    for (const char delimiter : candidates) {
        const Candidate c = measure(sample, cut, delimiter);
        if (!qualifies(c)) continue;
        if (!best || higher_share(c, best_measure) ||
            (!higher_share(best_measure, c) && c.fields > best_measure.fields)) {
            best = delimiter;
            best_measure = c;
        }
    }
    return best;
}

}  // namespace vornel::assistant::data_entry
