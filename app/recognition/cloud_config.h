// Whether cloud recognition of photos is available, and with which address, key and model.
//
// Merges the `ocr` section and the top-level `provider` and `api_key` of the assistant
// configuration with the environment variables GLM_OCR_ENABLED, GLM_OCR_API_KEY,
// GLM_OCR_ENDPOINT and GLM_OCR_MODEL. Nothing is cached: every call reads both again, so a
// changed file or environment acts at the next recognition. Any thread may call it.
#pragma once

#include "core/json.h"
#include "platform/process_env.h"

#include <cstdint>
#include <functional>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>

namespace vornel::recognition {

// The vendor's API host and its layout-parsing path (the vendor's public API reference).
inline constexpr std::string_view GLM_OCR_DEFAULT_HOST = "open.bigmodel.cn";
inline constexpr std::string_view GLM_OCR_LAYOUT_PATH = "/api/paas/v4/layout_parsing";
// The provider names under which the chat provider's top-level key serves recognition too;
// the third names the vendor's platform domain.
inline constexpr std::string_view GLM_PROVIDER_ALIAS_ZHIPU = "zhipu";
inline constexpr std::string_view GLM_PROVIDER_ALIAS_GLM = "glm";
inline constexpr std::string_view GLM_PROVIDER_ALIAS_PLATFORM = "bigmodel";

inline constexpr std::string_view GLM_OCR_DEFAULT_MODEL = "glm-ocr";
inline constexpr std::int64_t GLM_OCR_DEFAULT_TIMEOUT = 60;
inline constexpr std::string_view LAYOUT_PARSING_SUFFIX = "/layout_parsing";
inline constexpr std::string_view CHAT_COMPLETIONS_SUFFIX = "/chat/completions";

struct OcrServiceConfig {
    std::string endpoint;  // ends in "/layout_parsing"
    std::string api_key;   // never empty
    std::string model;
    std::int64_t timeout = GLM_OCR_DEFAULT_TIMEOUT;  // carried, not used by the client

    // {"endpoint", "api_key", "model", "timeout"}, in this order.
    core::Json to_json() const;
};

// A present `timeout` that is not a whole number.
struct OcrConfigError : std::runtime_error {
    using std::runtime_error::runtime_error;
};

// Where the configuration comes from: the environment and the assistant configuration
// reader (which may throw; its errors count as an empty configuration).
struct OcrConfigSources {
    const platform::ProcessEnvironment& env;
    std::function<core::Json()> load_raw_config;
};

// The running process's environment and the gateway's load_raw_config.
OcrConfigSources default_ocr_config_sources();

// The configuration, or nothing when cloud recognition is off or has no key. Throws
// OcrConfigError for a malformed `timeout` (read last, only when enabled and keyed).
std::optional<OcrServiceConfig> _glm_ocr_config(const OcrConfigSources& sources);
std::optional<OcrServiceConfig> _glm_ocr_config();

}  // namespace vornel::recognition
