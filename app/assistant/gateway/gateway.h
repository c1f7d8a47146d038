// The assistant's cloud model gateway: the only code that talks to the cloud chat-completion
// services.
//
// It reads the assistant configuration (the built-in one of the packaged program, else
// assistant_config.json; the user's model choice in assistant_model.json laid over it; the
// environment over both; defaults for the rest), keeps the model catalogue and the user's
// choice, and sends one chat-completion request at a time. Nothing is cached: every call
// reads the files and the environment again. A Gateway holds only its context (places,
// environment, HTTP client, clock, and the seams of the built-in configuration and the
// action validator), so any number of threads may use one at once.
//
// Every failure of a request is an AssistantError whose message is the user's sentence. No
// error text holds a key, the Authorization header or a configuration value.
#pragma once

#include "assistant/gateway/config.h"
#include "core/json.h"

#include <array>
#include <cstddef>
#include <cstdint>
#include <exception>
#include <filesystem>
#include <functional>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>

namespace vornel::core {
class Clock;
}
namespace vornel::platform {
class HttpClient;
class ProcessEnvironment;
}  // namespace vornel::platform

namespace vornel::assistant::gateway {

// --- Constants -------------------------------------------------------------------------------

inline constexpr std::string_view DEFAULT_PROVIDER = "deepseek";
inline constexpr std::string_view PROVIDER_DEEPSEEK = "deepseek";
inline constexpr std::string_view PROVIDER_ZHIPU = "zhipu";
inline constexpr std::string_view PROVIDER_PROXY = "proxy";

// The Zhipu service's public chat-completions address.
inline constexpr std::string_view DEFAULT_ENDPOINT =
    "https://open.bigmodel.cn/api/paas/v4/chat/completions";
// The DeepSeek service's public chat-completions address.
inline constexpr std::string_view DEEPSEEK_ENDPOINT =
    "https://api.deepseek.com/v1/chat/completions";

inline constexpr std::size_t HISTORY_LIMIT = 8;     // newest history entries sent as messages
inline constexpr std::size_t HISTORY_CHARS = 1000;  // characters kept of one history entry
inline constexpr std::string_view DEFAULT_MODEL = "glm-4.7-flashx";
inline constexpr std::string_view DEFAULT_FALLBACK_MODEL = "glm-4.7-flash";
inline constexpr std::string_view DEEPSEEK_DEFAULT_MODEL = "deepseek-flash";
inline constexpr std::string_view DEFAULT_BALANCE_FALLBACK_MODEL = "glm-4.7-flash";
// The Zhipu record that backs the DeepSeek provider.
inline constexpr std::string_view DEEPSEEK_FALLBACK_MODEL = "glm-4.7-flashx";
inline constexpr std::int64_t DEEPSEEK_FALLBACK_TIMEOUT = 25;

inline constexpr std::int64_t DEFAULT_TIMEOUT = 30;          // configuration default, seconds
inline constexpr std::int64_t DEFAULT_REQUEST_TIMEOUT = 25;  // one request, and its cap
inline constexpr std::int64_t DEFAULT_MAX_TOKENS = 512;
inline constexpr double REQUEST_TEMPERATURE = 0.1;
// A reply larger than this fails while it arrives.
inline constexpr std::size_t REPLY_MAX_BYTES = std::size_t{8} * 1024 * 1024;

// The keys of the configuration object that the program reads.
namespace config_key {
inline constexpr const char* provider = "provider";
inline constexpr const char* endpoint = "endpoint";
inline constexpr const char* api_key = "api_key";
inline constexpr const char* model = "model";
inline constexpr const char* fallback_model = "fallback_model";
inline constexpr const char* balance_fallback_model = "balance_fallback_model";
inline constexpr const char* allow_paid_fallback = "allow_paid_fallback";
inline constexpr const char* cloud_only = "cloud_only";
inline constexpr const char* timeout = "timeout";
inline constexpr const char* deepseek = "deepseek";  // section: endpoint, api_key, model
inline constexpr const char* proxy = "proxy";        // section: endpoint, api_key, model
inline constexpr const char* ocr = "ocr";            // section read by photo recognition
}  // namespace config_key

// The environment variables, read on every call; each counts when set and not empty.
inline constexpr const char* ASSISTANT_PROVIDER = "ASSISTANT_PROVIDER";
inline constexpr const char* ASSISTANT_API_URL = "ASSISTANT_API_URL";
inline constexpr const char* ASSISTANT_API_KEY = "ASSISTANT_API_KEY";
inline constexpr const char* ASSISTANT_MODEL = "ASSISTANT_MODEL";
inline constexpr const char* ASSISTANT_FALLBACK_MODEL = "ASSISTANT_FALLBACK_MODEL";
inline constexpr const char* DEEPSEEK_API_URL = "DEEPSEEK_API_URL";
inline constexpr const char* DEEPSEEK_API_KEY = "DEEPSEEK_API_KEY";
inline constexpr const char* DEEPSEEK_MODEL = "DEEPSEEK_MODEL";
inline constexpr const char* VORNEL_DATA_DIR = "VORNEL_DATA_DIR";

// The user's messages of this layer.
inline constexpr std::string_view MESSAGE_BALANCE = "AI助手暂时无法完成云端分析，请稍后再试。";
inline constexpr std::string_view MESSAGE_BUSY = "模型当前访问量较大，请稍等几秒再试。";
inline constexpr std::string_view MESSAGE_RATE = "请求过于频繁，请稍等几秒再试。";
inline constexpr std::string_view MESSAGE_UNAVAILABLE = "AI助手暂时不可用，请稍后再试。";
inline constexpr std::string_view MESSAGE_NOT_UNDERSTOOD = "AI助手暂时没理解，请换个说法再试。";
inline constexpr std::string_view MESSAGE_UNSUPPORTED_MODEL = "不支持的模型：%s";
inline constexpr std::string_view MESSAGE_SWITCH_FAILED = "模型切换失败：%s";

inline constexpr std::string_view KIND_BALANCE = "balance";

// --- Errors ----------------------------------------------------------------------------------

// The gateway's one exception: what() is a complete sentence for the user; kind() is "" or
// "balance" (the cloud account has no balance or resource package left).
class AssistantError : public std::runtime_error {
  public:
    explicit AssistantError(std::string_view message, std::string_view kind = "");
    const std::string& kind() const noexcept { return kind_; }

  private:
    std::string kind_;
};

// load_config cannot build the record: a timeout that is not a whole number, or a section it
// reads or changes that is not an object. The text names the key, never its value.
struct AssistantConfigError : std::runtime_error {
    using std::runtime_error::runtime_error;
};

// The endpoint is not an absolute http or https address: a fault of the configuration, not a
// failed request, so it is not turned into an AssistantError.
struct EndpointError : std::invalid_argument {
    using std::invalid_argument::invalid_argument;
};

// Thrown by an action validator for a refused action; the gateway replaces its message.
struct ActionRefused : std::runtime_error {
    using std::runtime_error::runtime_error;
};

// --- Records ---------------------------------------------------------------------------------

// What the chat-completion client reads of a configuration: one provider's service.
struct ServiceConfig {
    std::string provider;
    std::string endpoint;
    std::string api_key;
    std::string model;
    std::int64_t timeout = DEFAULT_TIMEOUT;

    // {provider, endpoint, api_key, model, timeout}. Holds the key: never log it.
    core::Json to_json() const;
};

// One provider's settings as load_config builds them, a new record on every call. The
// service fields come first; text values stored as something other than text are taken by
// their text form.
struct AssistantConfig : ServiceConfig {
    std::string fallback_model;
    std::string balance_fallback_model;
    core::Json allow_paid_fallback = false;  // as stored for "zhipu" (null included)
    bool cloud_only = false;
    // The Zhipu record behind the DeepSeek provider; nothing for the other providers.
    std::optional<ServiceConfig> fallback;

    // The fields in their order: provider, endpoint, api_key, model, fallback_model,
    // balance_fallback_model, allow_paid_fallback, cloud_only, timeout, then fallback (the
    // record for "deepseek", an empty record for "proxy", absent for "zhipu"). Holds the
    // keys: never log it.
    core::Json to_json() const;
};

// One selectable model.
struct AssistantModelInfo {
    std::string id;        // sent to the service
    std::string label;     // shown to the user
    std::string provider;  // the provider that serves it

    core::Json to_json() const;  // {id, label, provider}
    friend bool operator==(const AssistantModelInfo&, const AssistantModelInfo&) = default;
};

// The catalogue offered on the assistant panel, in this order.
extern const std::array<AssistantModelInfo, 2> ASSISTANT_MODELS;

// A validated action: the JSON object {action, args, requires_confirm} that the action
// protocol's validator returns; the only form in which a model-proposed action leaves the
// gateway.
using AssistantAction = core::Json;

// --- Context ---------------------------------------------------------------------------------

struct GatewayPlaces {
    std::filesystem::path config_path;  // CONFIG_PATH
    // Where assistant_model.json lives when VORNEL_DATA_DIR is not set: the program folder,
    // or the source tree's root in a development run.
    std::filesystem::path program_dir;
    // The data folder that takes the model choice when VORNEL_DATA_DIR is not set and the
    // program folder cannot be written (empty: none).
    std::filesystem::path data_dir{};
};

// The built-in configuration's decoder (embedded_config::load_embedded_config for the
// program); may return any value or throw, which counts as none.
using EmbeddedConfigSource = std::function<std::optional<core::Json>()>;
// From a model's decoded reply to the validated action (an object). Throws ActionRefused for a
// refused action; any other error passes through the gateway unchanged.
using ActionValidator = std::function<AssistantAction(const core::Json& payload)>;
// The action protocol's validate_action as an ActionValidator, the default one: its
// ActionError becomes ActionRefused; every other error (a whole-number argument that cannot
// be converted, ActionValueError, included) passes unchanged.
AssistantAction validate_protocol_action(const core::Json& payload);

struct GatewayContext {
    GatewayPlaces places;
    const platform::ProcessEnvironment& env;
    platform::HttpClient& http;
    core::Clock& clock;
    EmbeddedConfigSource embedded_config;  // empty: no built-in configuration
    // The action protocol's by default; empty: every payload is refused.
    ActionValidator validate_action = validate_protocol_action;
};

// --- The gateway -----------------------------------------------------------------------------

class Gateway {
  public:
    explicit Gateway(GatewayContext context);

    const GatewayContext& context() const { return context_; }

    // Configuration.
    // The stored configuration object unchanged: the built-in one when it decodes, else
    // assistant_config.json (an empty object when that is missing or broken). Never fails.
    core::Json load_raw_config() const;
    // One provider's record with defaults, model choice and environment applied. Throws
    // AssistantConfigError.
    AssistantConfig load_config() const;
    // The built-in configuration when it decodes to an object; nothing otherwise. Never fails.
    std::optional<core::Json> _load_embedded_config() const;
    // VORNEL_DATA_DIR/assistant_model.json, else the one in the program folder, else (that
    // folder cannot be written) the one in places.data_dir.
    std::filesystem::path _model_override_path() const;
    // The chosen model id as stored (untrimmed); the empty text for none. Never fails.
    std::string _read_model_override() const;

    // Model choice.
    // The model in force: its catalogue entry, else {model, model, provider}. Throws what
    // load_config throws.
    AssistantModelInfo active_model() const;
    // Stores the choice of a catalogue model (the page's value, taken by its text form and
    // trimmed) and returns the model in force afterwards: in assistant_config.json, or in
    // assistant_model.json with a built-in configuration or when assistant_config.json cannot
    // be written (a read-only program folder) while the model file can. Throws
    // AssistantError.
    AssistantModelInfo set_active_model(const core::Json& model_id) const;
    // Writes {"model": model_id} to _model_override_path(). Throws core::FileError.
    void _write_model_override(const std::string& model_id) const;

    // Chat completion.
    // One request to cfg's endpoint (DEFAULT_ENDPOINT when empty); returns the reply content
    // as the service sent it (null stays null). timeout: seconds, nothing or 0 for cfg's.
    // Throws AssistantError for every failure of the exchange; EndpointError and errors in
    // serialising the body are not converted.
    core::Json _ask_http(const ServiceConfig& cfg, const core::Json& messages,
                         const std::string& model, std::optional<double> timeout = std::nullopt,
                         std::int64_t max_tokens = DEFAULT_MAX_TOKENS) const;
    // One structured request: the reply's JSON object through the action validator, with
    // "_model" set to model. Throws AssistantError, and what the validator lets through.
    AssistantAction _ask_once(const ServiceConfig& cfg, const core::Json& messages,
                              const std::string& model,
                              std::optional<double> timeout = std::nullopt) const;

  private:
    core::Json config_source() const;
    void write_model_override_locked(const std::string& model_id) const;
    void store_in_config_file(const AssistantModelInfo& entry) const;

    GatewayContext context_;
};

// The first JSON object of a reply (code fences and prose around it allowed). Throws
// AssistantError(MESSAGE_NOT_UNDERSTOOD).
core::Json _extract_json(const core::Json& reply);

// The text the word rules test for a failure: an HTTP client error's summary (never its
// detailed text, whose ports and timings could match the words), else what().
std::string failure_text(const std::exception& error);
// The user's message for a failure, by the words in its text: balance, busy, rate, else the
// general message.
std::string _friendly_error(std::string_view failure);
std::string _friendly_error(const std::exception& error);
// True when the failure says the service is only busy or rate-limited.
bool _is_busy_error(std::string_view failure);
bool _is_busy_error(const std::exception& error);
// "balance" when the failure's text holds one of the balance words, else "".
std::string failure_kind(std::string_view failure);

// --- The program's gateway ---------------------------------------------------------------------

// CONFIG_PATH and the program folder of the running program.
GatewayPlaces default_gateway_places();
// The running process's environment, the program's HTTP client and clock, the compiled-in
// built-in configuration and the given validator (the action protocol's unless told; empty:
// every action refused).
GatewayContext default_gateway_context(ActionValidator validate_action = validate_protocol_action);
// The process-wide gateway over default_gateway_context(), for callers given no other.
Gateway& default_gateway();

}  // namespace vornel::assistant::gateway
