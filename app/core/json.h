// JSON values and their text forms.
//
// Every value that crosses the bridge, the settings file and the JSON files is an
// ordered_json: member order is part of the behaviour (settings, records, backups).
// The text layouts are those the stored files and the page already use: one line with
// ", " and ": " between items, or a two-space indent, non-ASCII written as is by default.
#pragma once

#include <nlohmann/json.hpp>

#include <stdexcept>
#include <string>
#include <string_view>

namespace vornel::core {

using Json = nlohmann::ordered_json;

// A text that is not JSON (or not the strict form a file must have).
struct JsonError : std::runtime_error {
    using std::runtime_error::runtime_error;
};

struct DumpOptions {
    int indent = -1;  // -1: one line with ", " and ": "; n >= 0: n-space indent, "," line ends
    bool ensure_ascii = false;  // true: non-ASCII as \uXXXX escapes (surrogate pairs above the BMP)
    bool sort_keys = false;
    // With indent -1: "," between items and ":" after names, no blanks at all (the compact
    // layout of files that are rewritten often).
    bool compact = false;
    // The number of lists and maps around the value when its text is part of a larger one
    // (written by dump_into): the nesting limit counts them, and an indented layout indents
    // from there.
    int depth = 0;
};

// The text form of a value. Floats use the shortest round-trip form of float_repr
// ("1.0", "1e+16", "1e-05"); NaN and infinities are written "NaN", "Infinity", "-Infinity".
std::string dumps(const Json& value, const DumpOptions& options = {});
// dumps, appended to out: a caller that writes many long texts keeps one buffer for them.
// On an error out keeps what was written before it.
void dump_into(std::string& out, const Json& value, const DumpOptions& options = {});
inline std::string dumps_line(const Json& value) {
    return dumps(value);
}
inline std::string dumps_indent(const Json& value, int indent = 2) {
    return dumps(value, DumpOptions{indent, false, false});
}

// Parses a JSON text strictly: invalid UTF-8, a leading byte-order mark, trailing text or
// any syntax error throws JsonError. "NaN", "Infinity" and "-Infinity" are read as numbers.
// A repeated key keeps its first place and takes the last value. Integers are int64 (uint64
// above that range); larger integers become floats. A \u escape of a lone surrogate is an
// error (it has no UTF-8 form). Nesting deeper than 1000 levels is an error (also in dumps).
Json loads(std::string_view text);

// As loads, but a failure is an empty optional-like result: returns false and leaves out unset.
bool try_loads(std::string_view text, Json& out);

// record.get(key) for a value read from outside: the member when record is an object that
// has it, else null. The reference lives as long as record is not changed; a temporary record
// is refused, since its member would not outlive the call.
const Json& member(const Json& record, std::string_view key);
const Json& member(Json&& record, std::string_view key) = delete;

// Removes one leading UTF-8 byte-order mark, for readers that must accept editor-saved files.
std::string_view strip_bom(std::string_view text);

}  // namespace vornel::core
