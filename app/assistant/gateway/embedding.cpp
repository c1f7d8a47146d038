#include "assistant/gateway/embedding.h"

#include "core/base64.h"
#include "core/pyvalue.h"

#include <array>

namespace vornel::assistant::gateway {

namespace {

// The sections whose "api_key" the build tool refuses, beside the top level.
constexpr std::array<const char*, 3> KEYED_SECTIONS = {"deepseek", "proxy", "ocr"};

bool holds_key(const core::Json& record) {
    if (!record.is_object()) return false;
    const auto it = record.find("api_key");
    return it != record.end() && core::truthy(*it);
}

}  // namespace

std::string scramble(std::string_view bytes, std::string_view key) {
    std::string out(bytes);
    if (key.empty()) return out;
    for (std::size_t i = 0; i < out.size(); ++i) {
        out[i] = static_cast<char>(static_cast<unsigned char>(out[i]) ^
                                   static_cast<unsigned char>(key[i % key.size()]));
    }
    return out;
}

std::optional<core::Json> decode_embedded_config(const EmbeddedData& data) {
    std::string text;
    for (std::string_view piece : data.pieces) text.append(piece);
    if (text.empty()) return std::nullopt;
    try {
        const std::string json_text = scramble(core::base64_decode(text), data.key);
        core::Json config = core::loads(json_text);  // strict UTF-8 and JSON
        if (config.is_object()) return config;
    } catch (...) {
        // Bad base64, UTF-8 or JSON: as if there were no built-in configuration. The text
        // is neither reported nor logged.
    }
    return std::nullopt;
}

std::string encode_embedded_config(std::string_view json_text, std::string_view key) {
    return core::base64_encode(scramble(json_text, key));
}

std::vector<std::string> keyed_entries(const core::Json& config) {
    std::vector<std::string> out;
    if (holds_key(config)) out.emplace_back("api_key");
    if (!config.is_object()) return out;
    for (const char* section : KEYED_SECTIONS) {
        const auto it = config.find(section);
        if (it != config.end() && holds_key(*it)) out.push_back(std::string(section) + ".api_key");
    }
    return out;
}

}  // namespace vornel::assistant::gateway
