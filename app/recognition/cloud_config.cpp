/*
 * Decides whether cloud recognition is on, and builds its OcrServiceConfig from the assistant
 * configuration and the process environment. _glm_ocr_config reads the raw configuration through
 * read_config, takes its `ocr` section, then asks enabled and api_key. Only when both hold does it
 * fill the endpoint, model and timeout: an environment variable takes precedence over the stored
 * value, and a built-in default fills the rest. Endpoints pass through normalise_endpoint, so the
 * client always posts to a layout-parsing path.
 */
#include "recognition/cloud_config.h"

#include "assistant/gateway/config.h"
#include "core/pyvalue.h"
#include "core/text.h"

#include <array>

namespace vornel::recognition {

namespace {

// The values of GLM_OCR_ENABLED that switch recognition on, compared after lower-casing.
constexpr std::array<std::string_view, 3> ENABLED_WORDS = {"1", "true", "yes"};

using core::member;

// An environment variable counts when it is set to a non-empty value.
std::optional<std::string> env_value(const platform::ProcessEnvironment& env, const char* name) {
    std::optional<std::string> value = env.get_env(name);
    // Set but empty counts as unset, so an exported empty variable does not override the stored
    // value.
    if (!value || value->empty()) return std::nullopt;
    return value;
}

// A configuration value as text; an absent or null value is the empty text, not "None".
std::string text_of(const core::Json& value) {
    if (value.is_null()) return {};
    if (value.is_string()) return value.get<std::string>();
    // Numbers and other values are converted to their text form, so a numeric key in the file
    // still yields text.
    return core::to_str(value);
}

std::string default_endpoint() {
    return "https://" + std::string(GLM_OCR_DEFAULT_HOST) + std::string(GLM_OCR_LAYOUT_PATH);
}

// A chat-completions address of the vendor becomes its layout-parsing address; any other
// address gets the layout-parsing path appended unless it already ends in it.
std::string normalise_endpoint(std::string endpoint) {
    endpoint = core::rstrip(endpoint, "/");
    if (core::ends_with(endpoint, CHAT_COMPLETIONS_SUFFIX)) {
        endpoint.resize(endpoint.size() - CHAT_COMPLETIONS_SUFFIX.size());
        return core::rstrip(endpoint, "/") + std::string(LAYOUT_PARSING_SUFFIX);
    }
    if (!core::ends_with(endpoint, LAYOUT_PARSING_SUFFIX)) endpoint += LAYOUT_PARSING_SUFFIX;
    return endpoint;
}

bool enabled(const core::Json& section, const platform::ProcessEnvironment& env) {
    // The file switch wins. Otherwise the variable is only lower-cased, not trimmed, so 'TRUE'
    // counts and ' true' does not.
    if (core::truthy(member(section, "enabled"))) return true;
    const std::string word = core::lower(env.get_env("GLM_OCR_ENABLED").value_or(""));
    for (std::string_view on : ENABLED_WORDS) {
        if (word == on) return true;
    }
    return false;
}

std::string api_key(const core::Json& config, const core::Json& section,
                    const platform::ProcessEnvironment& env) {
    // Precedence: the variable as given, then the section's key, then the top-level key only under
    // one of the three provider aliases; stored keys are trimmed.
    if (auto key = env_value(env, "GLM_OCR_API_KEY")) return *key;
    std::string key = core::strip(text_of(member(section, "api_key")));
    if (!key.empty()) return key;
    const std::string provider = core::lower(text_of(member(config, "provider")));
    if (provider == GLM_PROVIDER_ALIAS_ZHIPU || provider == GLM_PROVIDER_ALIAS_GLM ||
        provider == GLM_PROVIDER_ALIAS_PLATFORM) {
        key = core::strip(text_of(member(config, "api_key")));
    }
    return key;
}

core::Json read_config(const OcrConfigSources& sources) {
    try {
        // A sources value without a reader counts as no configuration.
        core::Json config = sources.load_raw_config ? sources.load_raw_config() : core::Json();
        if (config.is_object()) return config;
    } catch (...) {
        // An unreadable or failing configuration counts as none: recognition can still be
        // switched on and keyed from the environment.
    }
    return core::Json::object();
}

}  // namespace

core::Json OcrServiceConfig::to_json() const {
    return {{"endpoint", endpoint}, {"api_key", api_key}, {"model", model}, {"timeout", timeout}};
}

OcrConfigSources default_ocr_config_sources() {
    // Created on first use and released from its owner so it is never destroyed, keeping the
    // reference in every returned OcrConfigSources valid for the whole run.
    static const auto* const env = platform::make_process_environment().release();
    return {*env, [] { return assistant::gateway::load_raw_config(); }};
}

std::optional<OcrServiceConfig> _glm_ocr_config(const OcrConfigSources& sources) {
    const core::Json config = read_config(sources);
    const core::Json& stored_section = member(config, "ocr");
    const core::Json section = stored_section.is_object() ? stored_section : core::Json::object();

    // Both checks come before the timeout, so a malformed timeout only raises when recognition
    // would actually run.
    const bool on = enabled(section, sources.env);
    std::string key = api_key(config, section, sources.env);
    if (!on || key.empty()) return std::nullopt;

    OcrServiceConfig out;
    // The variable is normalised but not trimmed. The stored value is trimmed, and a missing or
    // falsy one falls back to the default host and path.
    if (auto endpoint = env_value(sources.env, "GLM_OCR_ENDPOINT")) {
        out.endpoint = normalise_endpoint(*endpoint);
    } else {
        const core::Json& stored = member(section, "endpoint");
        out.endpoint = normalise_endpoint(
            core::strip(core::truthy(stored) ? text_of(stored) : default_endpoint()));
    }
    out.api_key = std::move(key);
    if (auto model = env_value(sources.env, "GLM_OCR_MODEL")) {
        out.model = *model;
    } else {
        const core::Json& stored = member(section, "model");
        out.model = core::truthy(stored) ? text_of(stored) : std::string(GLM_OCR_DEFAULT_MODEL);
    }
    const core::Json& timeout = member(section, "timeout");
    // A falsy timeout, such as 0 or an empty text, keeps the default of 60; any other value must
    // convert to a whole number.
    if (core::truthy(timeout)) {
        const std::optional<std::int64_t> seconds = core::to_int(timeout);
        if (!seconds) {
            throw OcrConfigError("invalid OCR timeout: " + core::repr(timeout));
        }
        out.timeout = *seconds;
    }
    return out;
}

std::optional<OcrServiceConfig> _glm_ocr_config() {
    return _glm_ocr_config(default_ocr_config_sources());
}

}  // namespace vornel::recognition
