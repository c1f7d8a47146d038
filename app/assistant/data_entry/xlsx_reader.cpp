// The workbook reader. The package is opened from the caller's buffer (libzip never copies it
// to a file) and checked before any part is inflated: the number of entries, encryption and
// compression methods, and for each part it reads the recorded sizes against the inflation
// limits; while a part streams through expat the inflated bytes are counted again, so a
// package whose headers lie about its sizes is cut off all the same. Expat reads no DOCTYPE
// (so no entity is ever declared, let alone expanded) and the nesting is bounded.
//
// Worksheets and the shared strings, nearly all of a workbook's bytes, go through the sheet
// scanner first, under the same limits; a part it is not certain of is read again from its
// start by expat, which then decides (the rows of a worksheet already handed out are passed
// over, a shared string table read halfway is thrown away).
//
// Parts: `_rels/.rels` names the workbook part, whose relationships name the worksheets, the
// shared strings and the styles. Part names resolve inside the package; a worksheet whose
// target names no entry is passed over.
#include "assistant/data_entry/xlsx_reader.h"

#include "assistant/data_entry/sheet_xml_scanner.h"
#include "assistant/data_entry/xml_events.h"

#include "core/pyvalue.h"
#include "core/text.h"

#include <expat.h>
#include <fmt/format.h>
#include <zip.h>

#include <array>
#include <charconv>
#include <cmath>
#include <cstring>
#include <exception>
#include <memory>
#include <optional>
#include <unordered_map>
#include <vector>

namespace vornel::assistant::data_entry {
namespace {

using detail::SheetXmlScanner;
using detail::XmlAttribute;
using detail::XmlHandler;

// --- number formats

char lower_ascii(char c) {
    return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c;
}

bool is_date_letter(char c) {
    return std::string_view("ymdhs").find(lower_ascii(c)) != std::string_view::npos;
}

// Whether code[at...] begins, in either case, with the marker.
bool marker_at(std::string_view code, std::size_t at, std::string_view marker) {
    if (code.size() - at < marker.size()) return false;
    for (std::size_t i = 0; i < marker.size(); ++i) {
        if (lower_ascii(code[at + i]) != marker[i]) return false;
    }
    return true;
}

// The date letters of a format code, lower case, with quoted text, escaped characters,
// brackets other than [h], [m], [s] (and their doubled forms) and the 12-hour markers AM/PM
// and A/P left out; a marker itself stands for "t", a letter of the time of day.
std::string date_letters(std::string_view code) {
    std::string letters;
    for (std::size_t i = 0; i < code.size(); ++i) {
        const char c = code[i];
        if (marker_at(code, i, "am/pm")) {
            letters += 't';
            i += 4;
        } else if (marker_at(code, i, "a/p")) {
            letters += 't';
            i += 2;
        } else if (c == '"') {
            const std::size_t close = code.find('"', i + 1);
            if (close == std::string_view::npos) break;
            i = close;
        } else if (c == '\\' || c == '_' || c == '*') {
            ++i;
        } else if (c == '[') {
            const std::size_t close = code.find(']', i + 1);
            if (close == std::string_view::npos) break;
            const std::string inner = core::lower(code.substr(i + 1, close - i - 1));
            if (!inner.empty() && inner.find_first_not_of(inner[0]) == std::string::npos &&
                (inner[0] == 'h' || inner[0] == 'm' || inner[0] == 's'))
                letters += inner[0];
            i = close;
        } else if (is_date_letter(c)) {
            letters += lower_ascii(c);
        }
    }
    return letters;
}

}  // namespace

DateFormat classify_number_format(std::string_view code) {
    const std::string letters = date_letters(code);
    if (letters.empty()) return DateFormat::none;
    if (letters.find_first_of("yd") != std::string::npos) return DateFormat::date_time;
    for (std::size_t i = 0; i < letters.size(); ++i) {
        if (letters[i] != 'm') continue;
        const std::size_t before = letters.find_last_not_of('m', i);
        const std::size_t after = letters.find_first_not_of('m', i);
        const bool minutes = (before != std::string::npos && letters[before] == 'h') ||
                             (after != std::string::npos && letters[after] == 's');
        if (!minutes) return DateFormat::date_time;
    }
    return DateFormat::time_only;
}

DateFormat classify_builtin_format(int id) {
    const auto within = [id](int low, int high) { return id >= low && id <= high; };
    if (within(18, 21) || within(32, 35) || within(45, 47)) return DateFormat::time_only;
    if (within(14, 22) || within(27, 36) || within(50, 58)) return DateFormat::date_time;
    return DateFormat::none;
}

namespace {

// --- dates

constexpr std::int64_t MICROS_PER_DAY = 86'400'000'000;
constexpr std::int64_t MILLIS_PER_DAY = 86'400'000;

std::int64_t days_from_civil(std::int64_t y, unsigned m, unsigned d) {
    y -= m <= 2;
    const std::int64_t era = (y >= 0 ? y : y - 399) / 400;
    const auto yoe = static_cast<unsigned>(y - era * 400);
    const unsigned doy = (153 * (m + (m > 2 ? -3 : 9)) + 2) / 5 + d - 1;
    const unsigned doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
    return era * 146097 + static_cast<std::int64_t>(doe) - 719468;
}

void civil_from_days(std::int64_t z, XlsxDateTime& out) {
    z += 719468;
    const std::int64_t era = (z >= 0 ? z : z - 146096) / 146097;
    const auto doe = static_cast<unsigned>(z - era * 146097);
    const unsigned yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
    const unsigned doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
    const unsigned mp = (5 * doy + 2) / 153;
    const unsigned d = doy - (153 * mp + 2) / 5 + 1;
    const unsigned m = mp < 10 ? mp + 3 : mp - 9;
    out.year = static_cast<int>(static_cast<std::int64_t>(yoe) + era * 400 + (m <= 2));
    out.month = static_cast<int>(m);
    out.day = static_cast<int>(d);
}

const std::int64_t FIRST_DAY = days_from_civil(1, 1, 1);
const std::int64_t LAST_DAY = days_from_civil(9999, 12, 31);

void set_time(std::int64_t micros, XlsxDateTime& out) {
    out.microsecond = static_cast<int>(micros % 1'000'000);
    std::int64_t seconds = micros / 1'000'000;
    out.second = static_cast<int>(seconds % 60);
    seconds /= 60;
    out.minute = static_cast<int>(seconds % 60);
    out.hour = static_cast<int>(seconds / 60);
}

// A serial number under a date format: the 1900 system counts from 1899-12-30 with serials
// below 60 one day later (it has the 29th of February 1900, which never was); the 1904 system
// counts from 1904-01-01. The time of day is rounded to the millisecond, as spreadsheets show
// it: the writers store a time as the nearest double of its serial, or a few units of the last
// place off (11:04:50 of a day in 2023 as 45000.461689814794, 2 µs early), and a finer
// rounding would keep that error and print a second early. The stored decimal text is read as
// a long double, so the rounding starts from the value the file holds.
XlsxCell serial_to_date(std::string_view stored, bool date1904, DateFormat format) {
    std::string_view text = core::strip_view(stored);
    if (text.starts_with('+')) text.remove_prefix(1);
    long double serial = 0;
    // A date without a time is stored as a whole number: its digits give the same value as
    // the long double reading, without it.
    std::int64_t whole_days = 0;
    const auto [whole_end, whole_error] =
        text.size() <= 9 ? std::from_chars(text.data(), text.data() + text.size(), whole_days)
                         : std::from_chars_result{text.data(), std::errc::invalid_argument};
    if (whole_error == std::errc() && whole_end == text.data() + text.size() && !text.empty()) {
        serial = static_cast<long double>(whole_days);
    } else {
        const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), serial);
        if (error != std::errc() || end != text.data() + text.size())
            throw XlsxError("日期值超出范围");
    }
    if (!std::isfinite(serial) || std::fabs(serial) > 4.0e6L) throw XlsxError("日期值超出范围");
    long double whole = std::floor(serial);
    std::int64_t micros =
        std::llround((serial - whole) * static_cast<long double>(MILLIS_PER_DAY)) * 1000;
    if (micros >= MICROS_PER_DAY) {
        whole += 1;
        micros -= MICROS_PER_DAY;
    }
    XlsxCell cell;
    if (format == DateFormat::time_only && serial >= 0 && serial < 1 && whole == 0) {
        cell.kind = XlsxCell::Kind::time_of_day;
        set_time(micros, cell.when);
        return cell;
    }
    auto days = static_cast<std::int64_t>(whole);
    if (!date1904 && serial < 60) days += 1;
    days += date1904 ? days_from_civil(1904, 1, 1) : days_from_civil(1899, 12, 30);
    if (days < FIRST_DAY || days > LAST_DAY) throw XlsxError("日期值超出范围");
    cell.kind = XlsxCell::Kind::date_time;
    civil_from_days(days, cell.when);
    set_time(micros, cell.when);
    return cell;
}

// Digits at text[at, at+count) as a number, or -1.
int digits_at(std::string_view text, std::size_t at, std::size_t count) {
    if (at + count > text.size()) return -1;
    int value = 0;
    for (std::size_t i = at; i < at + count; ++i) {
        if (text[i] < '0' || text[i] > '9') return -1;
        value = value * 10 + (text[i] - '0');
    }
    return value;
}

// "HH:MM[:SS[.ffffff]]" at text[at...]; the position after it, or npos.
std::size_t parse_clock(std::string_view text, std::size_t at, XlsxDateTime& out) {
    const int hour = digits_at(text, at, 2);
    if (hour < 0 || hour > 23 || at + 2 >= text.size() || text[at + 2] != ':')
        return std::string_view::npos;
    const int minute = digits_at(text, at + 3, 2);
    if (minute < 0 || minute > 59) return std::string_view::npos;
    out.hour = hour;
    out.minute = minute;
    at += 5;
    if (at < text.size() && text[at] == ':') {
        const int second = digits_at(text, at + 1, 2);
        if (second < 0 || second > 59) return std::string_view::npos;
        out.second = second;
        at += 3;
        if (at < text.size() && (text[at] == '.' || text[at] == ',')) {
            ++at;
            int micros = 0, places = 0;
            while (at < text.size() && text[at] >= '0' && text[at] <= '9') {
                if (places < 6) {
                    micros = micros * 10 + (text[at] - '0');
                    ++places;
                }
                ++at;
            }
            if (places == 0) return std::string_view::npos;
            for (; places < 6; ++places) micros *= 10;
            out.microsecond = micros;
        }
    }
    return at;
}

bool valid_zone(std::string_view rest) {
    if (rest.empty() || rest == "Z") return true;
    if (rest[0] != '+' && rest[0] != '-') return false;
    return (rest.size() == 3 && digits_at(rest, 1, 2) >= 0) ||
           (rest.size() == 6 && digits_at(rest, 1, 2) >= 0 && rest[3] == ':' &&
            digits_at(rest, 4, 2) >= 0) ||
           (rest.size() == 5 && digits_at(rest, 1, 4) >= 0);
}

// An ISO 8601 text of a `d` cell: a date with an optional time ("T" or a space between them),
// or a time alone; a zone is accepted and left out.
XlsxCell iso_to_date(std::string_view text) {
    const std::string_view s = core::strip_view(text);
    XlsxCell cell;
    std::size_t at = 0;
    const int year = digits_at(s, 0, 4);
    if (year > 0 && s.size() >= 10 && s[4] == '-' && s[7] == '-') {
        const int month = digits_at(s, 5, 2);
        const int day = digits_at(s, 8, 2);
        if (month < 1 || month > 12 || day < 1)
            throw XlsxError("无法识别的日期值：" + std::string(s));
        cell.kind = XlsxCell::Kind::date_time;
        civil_from_days(
            days_from_civil(year, static_cast<unsigned>(month), static_cast<unsigned>(day)),
            cell.when);
        if (cell.when.day != day) throw XlsxError("无法识别的日期值：" + std::string(s));
        at = 10;
        if (at < s.size() && (s[at] == 'T' || s[at] == ' ')) {
            at = parse_clock(s, at + 1, cell.when);
            if (at == std::string_view::npos)
                throw XlsxError("无法识别的日期值：" + std::string(s));
        }
    } else {
        cell.kind = XlsxCell::Kind::time_of_day;
        at = parse_clock(s, 0, cell.when);
        if (at == std::string_view::npos) throw XlsxError("无法识别的日期值：" + std::string(s));
    }
    if (!valid_zone(s.substr(at))) throw XlsxError("无法识别的日期值：" + std::string(s));
    return cell;
}

// --- numbers

// Whether a text is a whole number as int() reads it: white space around, one sign, digits.
bool is_whole_number(std::string_view stored) {
    std::string_view s = core::strip_view(stored);
    if (!s.empty() && (s[0] == '+' || s[0] == '-')) s.remove_prefix(1);
    if (s.empty()) return false;
    for (const char c : s) {
        if (c < '0' || c > '9') return false;
    }
    return true;
}

// The decimal digits of a whole number as int() reads them (white space around, one sign,
// leading zeros dropped), or nothing.
std::optional<std::string> whole_number(std::string_view stored) {
    std::string_view s = core::strip_view(stored);
    bool negative = false;
    if (!s.empty() && (s[0] == '+' || s[0] == '-')) {
        negative = s[0] == '-';
        s.remove_prefix(1);
    }
    if (s.empty()) return std::nullopt;
    std::size_t first = s.size();
    for (std::size_t i = 0; i < s.size(); ++i) {
        if (s[i] < '0' || s[i] > '9') return std::nullopt;
        if (s[i] != '0' && first == s.size()) first = i;
    }
    if (first == s.size()) return std::string("0");
    std::string digits = negative ? "-" : "";
    digits.append(s.substr(first));
    return digits;
}

bool is_float_text(std::string_view stored) {
    for (const char c : stored) {
        if (c == '.' || c == 'e' || c == 'E') return true;
    }
    return false;
}

// A whole number as int() reads it; plain ASCII digits, what indexes and style numbers are,
// are read here without the general reading.
std::optional<std::int64_t> index_value(std::string_view text) {
    if (!text.empty() && text.size() <= 18) {
        std::int64_t value = 0;
        bool plain = true;
        for (const char c : text) {
            if (c < '0' || c > '9') {
                plain = false;
                break;
            }
            value = value * 10 + (c - '0');
        }
        if (plain) return value;
    }
    return core::to_int(text);
}

// A number as float() reads it. The writers store plain decimal texts, which from_chars reads
// to the same correctly rounded value; anything else (blanks, a plus sign, digits of other
// scripts, "inf", a value out of range) takes float()'s own reading.
std::optional<double> float_value(std::string_view stored) {
    std::size_t i = 0;
    const auto digits = [&] {
        const std::size_t start = i;
        while (i < stored.size() && stored[i] >= '0' && stored[i] <= '9') ++i;
        return i > start;
    };
    if (i < stored.size() && stored[i] == '-') ++i;
    bool plain = digits();
    if (plain && i < stored.size() && stored[i] == '.') {
        ++i;
        plain = digits();
    }
    if (plain && i < stored.size() && (stored[i] == 'e' || stored[i] == 'E')) {
        ++i;
        if (i < stored.size() && (stored[i] == '+' || stored[i] == '-')) ++i;
        plain = digits();
    }
    if (plain && i == stored.size()) {
        double value = 0;
        const auto [end, error] = std::from_chars(stored.data(), stored.data() + stored.size(),
                                                  value, std::chars_format::general);
        if (error == std::errc() && end == stored.data() + stored.size()) return value;
    }
    return core::to_float(stored);
}

// --- XML

constexpr char NS_SEPARATOR = ' ';

std::string_view local_name(const XML_Char* name) {
    const std::string_view full(name);
    const std::size_t cut = full.rfind(NS_SEPARATOR);
    return cut == std::string_view::npos ? full : full.substr(cut + 1);
}

// The value of the first attribute with this local name, or nothing. With `namespaced`, only a
// prefixed attribute counts (r:id, never a plain id).
std::optional<std::string_view> attribute(std::span<const XmlAttribute> attrs,
                                          std::string_view local, bool namespaced = false) {
    for (const XmlAttribute& a : attrs) {
        if (namespaced && !a.prefixed) continue;
        if (a.name == local) return a.value;
    }
    return std::nullopt;
}

bool xml_true(std::optional<std::string_view> value) {
    if (!value) return false;
    const std::string_view v = core::strip_view(*value);
    return v == "1" || v == "true";
}

struct ParserFree {
    void operator()(XML_ParserStruct* parser) const { XML_ParserFree(parser); }
};

struct ParseState {
    XML_Parser parser = nullptr;
    XmlHandler* handler = nullptr;
    std::vector<XmlAttribute> attrs;
    std::size_t depth = 0;
    std::size_t max_depth = 0;
    std::exception_ptr error;
};

// Expat is C: an error from a handler is kept and the parser stopped, never thrown through it.
template <typename Fn>
void guarded(ParseState& state, Fn&& fn) {
    if (state.error) return;
    try {
        fn();
    } catch (...) {
        state.error = std::current_exception();
        XML_StopParser(state.parser, XML_FALSE);
    }
}

void XMLCALL on_start(void* data, const XML_Char* name, const XML_Char** attrs) {
    auto& state = *static_cast<ParseState*>(data);
    guarded(state, [&] {
        if (++state.depth > state.max_depth)
            throw XlsxError(fmt::format("XML 嵌套超过 {} 层", state.max_depth));
        // Expat names a prefixed attribute "namespace local" and a plain one by its name.
        state.attrs.clear();
        for (const XML_Char** a = attrs; *a != nullptr; a += 2) {
            const std::string_view full(a[0]);
            const std::size_t cut = full.rfind(NS_SEPARATOR);
            state.attrs.push_back({cut == std::string_view::npos ? full : full.substr(cut + 1),
                                   std::string_view(a[1]), cut != std::string_view::npos});
        }
        state.handler->start(local_name(name), state.attrs);
    });
}

void XMLCALL on_end(void* data, const XML_Char* name) {
    auto& state = *static_cast<ParseState*>(data);
    guarded(state, [&] {
        --state.depth;
        state.handler->end(local_name(name));
    });
}

void XMLCALL on_text(void* data, const XML_Char* text, int length) {
    auto& state = *static_cast<ParseState*>(data);
    guarded(state,
            [&] { state.handler->text(std::string_view(text, static_cast<std::size_t>(length))); });
}

void XMLCALL on_doctype(void* data, const XML_Char*, const XML_Char*, const XML_Char*, int) {
    auto& state = *static_cast<ParseState*>(data);
    guarded(state, [] { throw XlsxError("XML 含有 DOCTYPE 声明"); });
}

// --- the package

struct ArchiveDiscard {
    void operator()(zip_t* archive) const { zip_discard(archive); }
};
struct FileClose {
    void operator()(zip_file_t* file) const { zip_fclose(file); }
};

std::string zip_error_text(zip_error_t& error) {
    std::string text = zip_error_strerror(&error);
    zip_error_fini(&error);
    return text;
}

class Package {
  public:
    static constexpr int PIECE = 64 * 1024;  // bytes inflated at a time

    Package(std::string_view bytes, const XlsxLimits& limits) : limits_(limits) {
        zip_error_t error;
        zip_error_init(&error);
        zip_source_t* source = zip_source_buffer_create(bytes.data(), bytes.size(), 0, &error);
        if (source == nullptr) throw XlsxError("无法打开工作簿：" + zip_error_text(error));
        archive_.reset(zip_open_from_source(source, ZIP_RDONLY | ZIP_CHECKCONS, &error));
        if (!archive_) {
            zip_source_free(source);
            throw XlsxError("无法打开工作簿：" + zip_error_text(error));
        }
        zip_error_fini(&error);
        check_entries();
    }

    // The entry of a part name, or nothing.
    std::optional<zip_uint64_t> locate(const std::string& name) const {
        zip_int64_t index = zip_name_locate(archive_.get(), name.c_str(), ZIP_FL_ENC_RAW);
        if (index < 0)
            index = zip_name_locate(archive_.get(), name.c_str(), ZIP_FL_NOCASE | ZIP_FL_ENC_RAW);
        if (index < 0) return std::nullopt;
        return static_cast<zip_uint64_t>(index);
    }

    void parse(zip_uint64_t index, const std::string& name, XmlHandler& handler) {
        const zip_uint64_t recorded = checked_size(index);
        std::unique_ptr<zip_file_t, FileClose> file(zip_fopen_index(archive_.get(), index, 0));
        if (!file) throw XlsxError(name + "：" + zip_strerror(archive_.get()));

        std::unique_ptr<XML_ParserStruct, ParserFree> parser(
            XML_ParserCreateNS(nullptr, NS_SEPARATOR));
        if (!parser) throw XlsxError("内存不足");
        ParseState state;
        state.parser = parser.get();
        state.handler = &handler;
        state.max_depth = limits_.max_depth;
        XML_SetUserData(parser.get(), &state);
        XML_SetElementHandler(parser.get(), on_start, on_end);
        XML_SetCharacterDataHandler(parser.get(), on_text);
        XML_SetStartDoctypeDeclHandler(parser.get(), on_doctype);
        XML_SetParamEntityParsing(parser.get(), XML_PARAM_ENTITY_PARSING_NEVER);
#ifdef XML_DTD
        XML_SetBillionLaughsAttackProtectionMaximumAmplification(parser.get(), 100.0f);
        XML_SetBillionLaughsAttackProtectionActivationThreshold(parser.get(), 8 * MIB);
#endif

        // Each piece is inflated straight into expat's own buffer, so it is not copied again.
        zip_uint64_t inflated = 0;
        for (;;) {
            void* buffer = XML_GetBuffer(parser.get(), PIECE);
            if (buffer == nullptr) throw XlsxError("内存不足");
            const zip_int64_t got = zip_fread(file.get(), buffer, PIECE);
            if (got < 0) throw XlsxError(name + "：" + zip_file_strerror(file.get()));
            inflated += static_cast<zip_uint64_t>(got);
            inflated_total_ += static_cast<zip_uint64_t>(got);
            if (inflated > recorded) throw XlsxError(name + "：解压后的大小与记录不符");
            const bool last = got == 0;
            if (XML_ParseBuffer(parser.get(), static_cast<int>(got), last) == XML_STATUS_ERROR) {
                if (state.error) std::rethrow_exception(state.error);
                throw XlsxError(fmt::format("{}：{}（第 {} 行）", name,
                                            XML_ErrorString(XML_GetErrorCode(parser.get())),
                                            XML_GetCurrentLineNumber(parser.get())));
            }
            if (state.error) std::rethrow_exception(state.error);
            if (last) break;
        }
    }

    // Reads a part through the sheet scanner, under the same limits as parse(); false when the
    // scanner left it to expat, or when its bytes could not be read as they are (a damaged
    // entry, a size that lies): parse() then reads the part again and says why. The bytes
    // inflated by a reading that gave up are not counted, so that reading again is measured
    // as if it were the first.
    bool scan(zip_uint64_t index, XmlHandler& handler) {
        const zip_uint64_t recorded = checked_size(index);
        std::unique_ptr<zip_file_t, FileClose> file(zip_fopen_index(archive_.get(), index, 0));
        if (!file) return false;
        SheetXmlScanner scanner(handler, limits_.max_depth);
        zip_uint64_t inflated = 0;
        for (;;) {
            char* buffer = scanner.space(PIECE);
            const zip_int64_t got = zip_fread(file.get(), buffer, PIECE);
            if (got < 0) return false;
            inflated += static_cast<zip_uint64_t>(got);
            if (inflated > recorded) return false;
            switch (scanner.scan(static_cast<std::size_t>(got), got == 0)) {
                case SheetXmlScanner::Status::more:
                    break;
                case SheetXmlScanner::Status::done:
                    inflated_total_ += inflated;
                    return true;
                case SheetXmlScanner::Status::unsure:
                    return false;
            }
        }
    }

  private:
    void check_entries() {
        const zip_int64_t entries = zip_get_num_entries(archive_.get(), 0);
        if (entries < 0)
            throw XlsxError("无法打开工作簿：" + std::string(zip_strerror(archive_.get())));
        if (static_cast<zip_uint64_t>(entries) > limits_.max_entries)
            throw XlsxError(fmt::format("工作簿的条目超过 {} 个", limits_.max_entries));
        for (zip_int64_t i = 0; i < entries; ++i) {
            zip_stat_t st;
            zip_stat_init(&st);
            if (zip_stat_index(archive_.get(), static_cast<zip_uint64_t>(i), 0, &st) != 0)
                throw XlsxError("无法打开工作簿：" + std::string(zip_strerror(archive_.get())));
            if ((st.valid & ZIP_STAT_ENCRYPTION_METHOD) && st.encryption_method != ZIP_EM_NONE)
                throw XlsxError("工作簿含有加密的条目");
            if ((st.valid & ZIP_STAT_COMP_METHOD) && st.comp_method != ZIP_CM_STORE &&
                st.comp_method != ZIP_CM_DEFLATE)
                throw XlsxError("工作簿含有不支持的压缩方式");
        }
    }

    // The recorded inflated size of an entry about to be read, against the limits.
    zip_uint64_t checked_size(zip_uint64_t index) {
        zip_stat_t st;
        zip_stat_init(&st);
        if (zip_stat_index(archive_.get(), index, 0, &st) != 0 || !(st.valid & ZIP_STAT_SIZE) ||
            !(st.valid & ZIP_STAT_COMP_SIZE))
            throw XlsxError("无法读取工作簿条目：" + std::string(zip_strerror(archive_.get())));
        if (st.size > limits_.max_inflated_total ||
            inflated_total_ + st.size > limits_.max_inflated_total)
            throw XlsxError(
                fmt::format("解压后的内容超过 {} MB", limits_.max_inflated_total / MIB));
        if (st.size > limits_.ratio_floor && st.size / limits_.max_ratio > st.comp_size)
            throw XlsxError("压缩比异常，疑似压缩炸弹");
        return st.size;
    }

    const XlsxLimits& limits_;
    std::unique_ptr<zip_t, ArchiveDiscard> archive_;
    zip_uint64_t inflated_total_ = 0;
};

// --- part names

std::string directory_of(const std::string& part) {
    const std::size_t cut = part.rfind('/');
    return cut == std::string::npos ? std::string() : part.substr(0, cut + 1);
}

// A relationship target against the folder of its source part, inside the package: "." and
// ".." segments are applied, and a target that climbs out of the package names nothing.
std::optional<std::string> resolve_target(const std::string& base_dir, std::string_view target) {
    std::string joined =
        target.starts_with('/') ? std::string(target.substr(1)) : base_dir + std::string(target);
    std::vector<std::string> segments;
    for (const std::string& segment : core::split(joined, "/")) {
        if (segment.empty() || segment == ".") continue;
        if (segment == "..") {
            if (segments.empty()) return std::nullopt;
            segments.pop_back();
            continue;
        }
        segments.push_back(segment);
    }
    if (segments.empty()) return std::nullopt;
    return core::join(segments, "/");
}

std::string rels_part_of(const std::string& part) {
    const std::string dir = directory_of(part);
    return dir + "_rels/" + part.substr(dir.size()) + ".rels";
}

bool type_is(std::string_view type, std::string_view last_segment) {
    return type.size() > last_segment.size() && type.ends_with(last_segment) &&
           type[type.size() - last_segment.size() - 1] == '/';
}

// --- handlers

struct Relationship {
    std::string id, type, target;
    bool external = false;
};

class RelsHandler : public XmlHandler {
  public:
    std::vector<Relationship> relationships;

    void start(std::string_view name, std::span<const XmlAttribute> attrs) override {
        if (name != "Relationship") return;
        Relationship rel;
        if (const auto v = attribute(attrs, "Id")) rel.id = *v;
        if (const auto v = attribute(attrs, "Type")) rel.type = *v;
        if (const auto v = attribute(attrs, "Target")) rel.target = *v;
        if (const auto v = attribute(attrs, "TargetMode")) rel.external = *v == "External";
        relationships.push_back(std::move(rel));
    }
    void end(std::string_view) override {}
};

struct SheetEntry {
    std::string title, relationship_id;
};

class WorkbookHandler : public XmlHandler {
  public:
    bool date1904 = false;
    std::vector<SheetEntry> sheets;

    void start(std::string_view name, std::span<const XmlAttribute> attrs) override {
        if (name == "workbookPr") {
            date1904 = xml_true(attribute(attrs, "date1904"));
        } else if (name == "sheet") {
            SheetEntry sheet;
            if (const auto v = attribute(attrs, "name")) sheet.title = *v;
            if (const auto v = attribute(attrs, "id", true)) sheet.relationship_id = *v;
            sheets.push_back(std::move(sheet));
        }
    }
    void end(std::string_view) override {}
};

class StylesHandler : public XmlHandler {
  public:
    std::unordered_map<long, DateFormat> custom;
    std::vector<long> cell_formats;  // numFmtId of each cellXfs entry

    void start(std::string_view name, std::span<const XmlAttribute> attrs) override {
        if (name == "numFmts") {
            in_num_fmts_ = true;
        } else if (name == "cellXfs") {
            in_cell_xfs_ = true;
        } else if (name == "numFmt" && in_num_fmts_) {
            const auto id = attribute(attrs, "numFmtId");
            const auto code = attribute(attrs, "formatCode");
            if (id && code) {
                if (const auto value = core::to_int(*id))
                    custom[static_cast<long>(*value)] = classify_number_format(*code);
            }
        } else if (name == "xf" && in_cell_xfs_) {
            const auto id = attribute(attrs, "numFmtId");
            const auto value = id ? core::to_int(*id) : std::nullopt;
            cell_formats.push_back(value ? static_cast<long>(*value) : 0);
        }
    }
    void end(std::string_view name) override {
        if (name == "numFmts") in_num_fmts_ = false;
        if (name == "cellXfs") in_cell_xfs_ = false;
    }

    // The date kind of each style index.
    std::vector<DateFormat> style_kinds() const {
        std::vector<DateFormat> kinds;
        kinds.reserve(cell_formats.size());
        for (const long id : cell_formats) {
            const auto found = custom.find(id);
            kinds.push_back(found != custom.end() ? found->second
                                                  : classify_builtin_format(static_cast<int>(id)));
        }
        return kinds;
    }

  private:
    bool in_num_fmts_ = false;
    bool in_cell_xfs_ = false;
};

// The shared strings live in one arena; each entry is the end offset of one string.
class SharedStrings : public XmlHandler {
  public:
    explicit SharedStrings(const XlsxLimits& limits) : limits_(limits) {}

    std::size_t size() const { return ends_.size(); }
    // Back to no strings, for reading the part again.
    void clear() {
        arena_.clear();
        ends_.clear();
        in_item_ = collecting_ = false;
        phonetic_ = 0;
    }
    std::string_view at(std::size_t i) const {
        const std::size_t start = i == 0 ? 0 : ends_[i - 1];
        return std::string_view(arena_).substr(start, ends_[i] - start);
    }

    void start(std::string_view name, std::span<const XmlAttribute>) override {
        if (name == "si") {
            in_item_ = true;
        } else if (name == "rPh") {
            ++phonetic_;
        } else if (name == "t" && in_item_ && phonetic_ == 0) {
            collecting_ = true;
        }
    }
    void end(std::string_view name) override {
        if (name == "t") {
            collecting_ = false;
        } else if (name == "rPh") {
            if (phonetic_ > 0) --phonetic_;
        } else if (name == "si") {
            in_item_ = false;
            if (ends_.size() >= limits_.max_shared_strings)
                throw XlsxError(fmt::format("共享字符串超过 {} 个", limits_.max_shared_strings));
            ends_.push_back(arena_.size());
        }
    }
    void text(std::string_view s) override {
        if (!collecting_) return;
        if (arena_.size() + s.size() > limits_.max_shared_text)
            throw XlsxError(
                fmt::format("共享字符串的文字超过 {} MB", limits_.max_shared_text / MIB));
        arena_.append(s);
    }

  private:
    const XlsxLimits& limits_;
    std::string arena_;
    std::vector<std::size_t> ends_;
    bool in_item_ = false;
    bool collecting_ = false;
    std::size_t phonetic_ = 0;
};

struct CellRef {
    std::uint32_t column = 0, row = 0;
};

std::optional<CellRef> parse_cell_ref(std::string_view ref) {
    CellRef out;
    std::size_t i = 0;
    for (; i < ref.size() && i < 4; ++i) {
        char c = ref[i];
        if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
        if (c < 'A' || c > 'Z') break;
        out.column = out.column * 26 + static_cast<std::uint32_t>(c - 'A' + 1);
    }
    if (i == 0 || i == ref.size()) return std::nullopt;
    const std::size_t digits = ref.size() - i;
    if (digits > 7) return std::nullopt;
    for (; i < ref.size(); ++i) {
        if (ref[i] < '0' || ref[i] > '9') return std::nullopt;
        out.row = out.row * 10 + static_cast<std::uint32_t>(ref[i] - '0');
    }
    if (out.column > XLSX_MAX_COLUMN || out.row == 0 || out.row > XLSX_MAX_ROW) return std::nullopt;
    return out;
}

class SheetHandler : public XmlHandler {
  public:
    // The first `rows_to_pass` rows are read but not handed out: they were handed out by a
    // reading of the same part that the sheet scanner left to expat.
    SheetHandler(XlsxRowSink& sink, std::size_t column_cap, const SharedStrings& strings,
                 const std::vector<DateFormat>& styles, bool date1904,
                 std::size_t rows_to_pass = 0)
        : sink_(sink),
          column_cap_(column_cap),
          strings_(strings),
          styles_(styles),
          date1904_(date1904),
          rows_to_pass_(rows_to_pass) {}

    // The rows handed out so far, counting those passed over.
    std::size_t rows_handed_out() const { return rows_handed_out_; }

    void start(std::string_view name, std::span<const XmlAttribute> attrs) override {
        if (name == "row") {
            start_row(attribute(attrs, "r"));
        } else if (name == "c" && in_row_) {
            start_cell(attrs);
        } else if (!in_cell_) {
            return;
        } else if (name == "v") {
            in_value_ = true;
            has_value_ = true;
        } else if (name == "is") {
            in_inline_ = true;
        } else if (name == "rPh") {
            ++phonetic_;
        } else if (name == "t" && in_inline_ && phonetic_ == 0) {
            in_inline_text_ = true;
        }
    }

    void end(std::string_view name) override {
        if (name == "row" && in_row_) {
            end_row();
        } else if (name == "c" && in_cell_) {
            end_cell();
        } else if (name == "v") {
            in_value_ = false;
        } else if (name == "is") {
            in_inline_ = false;
        } else if (name == "rPh") {
            if (phonetic_ > 0) --phonetic_;
        } else if (name == "t") {
            in_inline_text_ = false;
        }
    }

    void text(std::string_view s) override {
        if (in_value_) {
            value_.append(s);
        } else if (in_inline_text_) {
            inline_.append(s);
        }
    }

  private:
    void start_row(std::optional<std::string_view> r) {
        if (r) {
            const std::string_view text = *r;
            std::uint32_t number = 0;
            if (text.empty() || text.size() > 7 ||
                text.find_first_not_of("0123456789") != std::string_view::npos ||
                (number = static_cast<std::uint32_t>(std::stoul(std::string(text)))) == 0 ||
                number > XLSX_MAX_ROW)
                throw XlsxError("行号无效：" + std::string(text));
            row_number_ = number;
        } else {
            if (row_number_ >= XLSX_MAX_ROW) throw XlsxError("行号超出 1048576");
            ++row_number_;
        }
        in_row_ = true;
        column_ = 0;
        cells_.clear();
    }

    void start_cell(std::span<const XmlAttribute> attrs) {
        // One pass over the attributes (a cell has few); the first of each name counts, as
        // a search by name would find it.
        const std::string_view* r = nullptr;
        const std::string_view* t = nullptr;
        const std::string_view* s = nullptr;
        for (const XmlAttribute& a : attrs) {
            if (a.name.size() != 1) continue;
            if (a.name[0] == 'r' && r == nullptr) r = &a.value;
            if (a.name[0] == 't' && t == nullptr) t = &a.value;
            if (a.name[0] == 's' && s == nullptr) s = &a.value;
        }
        if (r != nullptr) {
            const auto ref = parse_cell_ref(*r);
            if (!ref) throw XlsxError("单元格引用无效：" + std::string(*r));
            column_ = ref->column;
        } else {
            if (column_ >= XLSX_MAX_COLUMN) throw XlsxError("单元格超出 XFD 列");
            ++column_;
        }
        type_ = cell_type(t != nullptr ? *t : std::string_view("n"));
        style_ = 0;
        if (s != nullptr) {
            const auto value = index_value(*s);
            style_ = value && *value > 0 ? static_cast<std::size_t>(*value) : 0;
        }
        in_cell_ = true;
        has_value_ = false;
        value_.clear();
        inline_.clear();
        phonetic_ = 0;
    }

    void end_cell() {
        in_cell_ = in_value_ = in_inline_ = in_inline_text_ = false;
        XlsxCell cell = convert();
        if (column_ > column_cap_) return;
        if (cells_.size() + 1 == column_) {
            cells_.push_back(std::move(cell));
            return;
        }
        if (cells_.size() < column_) cells_.resize(column_);
        cells_[column_ - 1] = std::move(cell);
    }

    void end_row() {
        in_row_ = false;
        // Cells move while the row grows, so the views of their own texts are taken here,
        // once the row is complete; a shared string's view was set when its cell was read.
        for (XlsxCell& cell : cells_) {
            if (cell.text.data() == nullptr) cell.text = cell.owned;
        }
        std::size_t used = cells_.size();
        while (used > 0 && !cells_[used - 1].has_value()) --used;
        if (++rows_handed_out_ <= rows_to_pass_) return;
        sink_.row(std::span<const XlsxCell>(cells_.data(), used));
    }

    DateFormat style_format() const {
        return style_ < styles_.size() ? styles_[style_] : DateFormat::none;
    }

    // A text cell of the reader's own (its view is set in end_row).
    static XlsxCell text_cell(std::string_view text) {
        XlsxCell cell;
        cell.kind = XlsxCell::Kind::text;
        cell.owned = core::strip_view(text);
        return cell;
    }

    // A text cell that shows a string of the shared string table, which outlives the sheet.
    static XlsxCell shared_text_cell(std::string_view text) {
        XlsxCell cell;
        cell.kind = XlsxCell::Kind::text;
        cell.text = core::strip_view(text);
        if (cell.text.data() == nullptr) cell.text = std::string_view("", 0);
        return cell;
    }

    enum class CellType { number, shared, inline_string, formula_string, error, boolean, date, other };

    static CellType cell_type(std::string_view t) {
        if (t == "n") return CellType::number;
        if (t == "s") return CellType::shared;
        if (t == "inlineStr") return CellType::inline_string;
        if (t == "str") return CellType::formula_string;
        if (t == "e") return CellType::error;
        if (t == "b") return CellType::boolean;
        if (t == "d") return CellType::date;
        return CellType::other;
    }

    XlsxCell convert() const {
        if (type_ == CellType::inline_string) return text_cell(inline_);
        if (!has_value_) return {};
        if (type_ == CellType::shared) {
            const auto index = index_value(value_);
            if (!index || *index < 0 || static_cast<std::uint64_t>(*index) >= strings_.size())
                throw XlsxError("共享字符串索引无效：" + std::string(core::strip_view(value_)));
            return shared_text_cell(strings_.at(static_cast<std::size_t>(*index)));
        }
        if (type_ == CellType::formula_string || type_ == CellType::error)
            return text_cell(value_);
        if (type_ == CellType::boolean) {
            const auto number = whole_number(value_);
            if (!number) throw XlsxError("无法识别的逻辑值：" + value_);
            XlsxCell cell;
            cell.kind = XlsxCell::Kind::boolean;
            cell.boolean = *number != "0";
            return cell;
        }
        if (type_ == CellType::date) return iso_to_date(value_);
        if (type_ == CellType::number) return number_cell();
        return text_cell(value_);
    }

    XlsxCell number_cell() const {
        if (core::strip_view(value_).empty()) return {};
        // A number under a date format must read as a number all the same.
        const DateFormat format = style_format();
        XlsxCell cell;
        if (is_float_text(value_)) {
            const auto number = float_value(value_);
            if (!number) throw XlsxError("无法识别的数字：" + value_);
            cell.kind = XlsxCell::Kind::number;
            cell.number = *number;
        } else if (format != DateFormat::none) {
            if (!is_whole_number(value_)) throw XlsxError("无法识别的数字：" + value_);
        } else {
            auto digits = whole_number(value_);
            if (!digits) throw XlsxError("无法识别的数字：" + value_);
            cell.kind = XlsxCell::Kind::integer;
            cell.owned = std::move(*digits);
        }
        if (format == DateFormat::none) return cell;
        return serial_to_date(value_, date1904_, format);
    }

    XlsxRowSink& sink_;
    std::size_t column_cap_;
    const SharedStrings& strings_;
    const std::vector<DateFormat>& styles_;
    bool date1904_;
    std::size_t rows_to_pass_;
    std::size_t rows_handed_out_ = 0;

    std::uint32_t row_number_ = 0;
    std::uint32_t column_ = 0;
    std::vector<XlsxCell> cells_;
    bool in_row_ = false, in_cell_ = false, in_value_ = false, has_value_ = false;
    bool in_inline_ = false, in_inline_text_ = false;
    std::size_t phonetic_ = 0;
    CellType type_ = CellType::number;
    std::size_t style_ = 0;
    std::string value_, inline_;
};

const Relationship* find_type(const std::vector<Relationship>& rels,
                              std::string_view last_segment) {
    for (const Relationship& rel : rels) {
        if (!rel.external && type_is(rel.type, last_segment)) return &rel;
    }
    return nullptr;
}

// Parses a part named by a relationship when it exists; whether it did.
bool parse_related(Package& package, const std::string& base_dir, const Relationship* rel,
                   XmlHandler& handler) {
    if (rel == nullptr) return false;
    const auto name = resolve_target(base_dir, rel->target);
    if (!name) return false;
    const auto index = package.locate(*name);
    if (!index) return false;
    package.parse(*index, *name, handler);
    return true;
}

}  // namespace

void read_xlsx(std::string_view bytes, XlsxRowSink& sink, std::size_t column_cap,
               const XlsxLimits& limits) {
    detail::SheetReadingReport report;
    detail::read_xlsx(bytes, sink, column_cap, limits, detail::SheetReading::scanner_first,
                      report);
}

void detail::read_xlsx(std::string_view bytes, XlsxRowSink& sink, std::size_t column_cap,
                       const XlsxLimits& limits, SheetReading reading,
                       SheetReadingReport& report) {
    Package package(bytes, limits);

    RelsHandler root;
    const std::string root_rels = "_rels/.rels";
    const auto root_index = package.locate(root_rels);
    if (!root_index) throw XlsxError("不是有效的 xlsx 文件：缺少 _rels/.rels");
    package.parse(*root_index, root_rels, root);
    const Relationship* office = find_type(root.relationships, "officeDocument");
    const auto workbook_name = office ? resolve_target("", office->target) : std::nullopt;
    const auto workbook_index = workbook_name ? package.locate(*workbook_name) : std::nullopt;
    if (!workbook_index) throw XlsxError("不是有效的 xlsx 文件：找不到工作簿部件");

    RelsHandler workbook_rels;
    const std::string rels_name = rels_part_of(*workbook_name);
    if (const auto index = package.locate(rels_name))
        package.parse(*index, rels_name, workbook_rels);
    WorkbookHandler workbook;
    package.parse(*workbook_index, *workbook_name, workbook);

    const std::string base_dir = directory_of(*workbook_name);
    StylesHandler styles;
    parse_related(package, base_dir, find_type(workbook_rels.relationships, "styles"), styles);
    const std::vector<DateFormat> style_kinds = styles.style_kinds();
    // The shared strings, a large part in a workbook of names, take the scanner too; a reading
    // it gives up is thrown away.
    SharedStrings strings(limits);
    const Relationship* shared = find_type(workbook_rels.relationships, "sharedStrings");
    const auto shared_name = shared ? resolve_target(base_dir, shared->target) : std::nullopt;
    if (const auto index = shared_name ? package.locate(*shared_name) : std::nullopt) {
        if (reading == SheetReading::scanner_first && package.scan(*index, strings)) {
            ++report.scanned;
        } else {
            if (reading == SheetReading::scanner_first) ++report.left_to_expat;
            strings.clear();
            package.parse(*index, *shared_name, strings);
        }
    }

    for (const SheetEntry& sheet : workbook.sheets) {
        const Relationship* rel = nullptr;
        for (const Relationship& candidate : workbook_rels.relationships) {
            if (candidate.id == sheet.relationship_id && !candidate.external) {
                rel = &candidate;
                break;
            }
        }
        if (rel == nullptr || !type_is(rel->type, "worksheet")) continue;
        const auto name = resolve_target(base_dir, rel->target);
        const auto index = name ? package.locate(*name) : std::nullopt;
        if (!index) continue;
        sink.begin_sheet(sheet.title);
        SheetHandler handler(sink, column_cap, strings, style_kinds, workbook.date1904);
        if (reading == SheetReading::scanner_first && package.scan(*index, handler)) {
            ++report.scanned;
        } else if (reading == SheetReading::scanner_first) {
            // Expat reads the part from its start; the rows the scanner handed out are not
            // handed out again.
            ++report.left_to_expat;
            SheetHandler again(sink, column_cap, strings, style_kinds, workbook.date1904,
                               handler.rows_handed_out());
            package.parse(*index, *name, again);
        } else {
            package.parse(*index, *name, handler);
        }
        if (!sink.end_sheet()) return;
    }
}

}  // namespace vornel::assistant::data_entry
