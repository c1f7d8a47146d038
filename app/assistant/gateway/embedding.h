// The built-in configuration's format, shared by the program's decoder and the build tool
// that produces the data: the UTF-8 JSON text, combined byte by byte by exclusive-or with a
// repeating 21-byte key, then standard base64.
//
// The format only keeps the settings from standing as plain text in the installation
// folder; it protects nothing. So the build tool refuses a configuration that holds a key:
// keys come from assistant_config.json or the environment.
#pragma once

#include "core/json.h"

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace vornel::assistant::gateway {

inline constexpr std::size_t EMBEDDED_KEY_SIZE = 21;

// bytes with byte i combined with key[i % key.size()]; the same call scrambles and
// unscrambles. An empty key leaves bytes as they are.
std::string scramble(std::string_view bytes, std::string_view key);

// The built-in data: the base64 text (in pieces joined without separators) and the key.
struct EmbeddedData {
    std::vector<std::string_view> pieces;
    std::string_view key;
};

// Decodes the data: base64, unscramble, strict UTF-8, JSON. The object, or nothing for bad
// base64, bad UTF-8, bad JSON, a value that is not an object, or no data at all. Never
// fails and reports nothing.
std::optional<core::Json> decode_embedded_config(const EmbeddedData& data);

// The base64 text of a configuration's JSON text, scrambled with key.
std::string encode_embedded_config(std::string_view json_text, std::string_view key);

// Where a configuration holds a key: "api_key" for the top level, "deepseek.api_key",
// "proxy.api_key" and "ocr.api_key" for the sections, each when its value is not empty.
// Names only; the values are never copied.
std::vector<std::string> keyed_entries(const core::Json& config);

}  // namespace vornel::assistant::gateway
