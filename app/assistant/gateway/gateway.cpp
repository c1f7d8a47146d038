// The gateway's configuration readers and the model choice.
#include "assistant/gateway/gateway.h"

#include "assistant/gateway/embedded_config.h"
#include "core/clock.h"
#include "core/fs.h"
#include "core/pyvalue.h"
#include "core/text.h"
#include "platform/http_client.h"
#include "platform/kept_files.h"
#include "platform/process_env.h"

#include <cmath>
#include <limits>
#include <mutex>

namespace vornel::assistant::gateway {

namespace {

using core::Json;
namespace key = config_key;

using core::member;

// A stored value that is not empty, as text (non-text values by their text form).
std::optional<std::string> stored_text(const Json& value) {
    if (!core::truthy(value)) return std::nullopt;
    return value.is_string() ? value.get<std::string>() : core::to_str(value);
}

// A section that the provider's column reads: an empty value counts as an empty object; any
// other value that is not an object makes load_config fail.
const Json& read_section(const Json& config, const char* name) {
    static const Json EMPTY = Json::object();
    const Json& section = member(config, name);
    if (!core::truthy(section)) return EMPTY;
    if (!section.is_object()) {
        throw AssistantConfigError(std::string("the assistant configuration's ") + name +
                                   " section is not an object");
    }
    return section;
}

// The timeout as a whole number: an empty value gives the default; numbers lose their
// fraction, true is 1, a text must hold a whole number.
std::int64_t whole_timeout(const Json& value) {
    if (!core::truthy(value)) return DEFAULT_TIMEOUT;
    if (std::optional<std::int64_t> seconds = core::to_int(value)) return *seconds;
    // A finite number beyond 64 bits is still a whole number of seconds; the client caps it.
    if (value.is_number_float() && std::isfinite(value.get<double>())) {
        return value.get<double>() > 0 ? std::numeric_limits<std::int64_t>::max()
                                       : std::numeric_limits<std::int64_t>::min();
    }
    throw AssistantConfigError("the assistant configuration's timeout is not a whole number");
}

// The one lock of both files' writers: a switch reads, changes and writes its file whole.
std::mutex& model_choice_mutex() {
    static std::mutex mutex;
    return mutex;
}

// The model choice file: one object with "model", two-space indent, final line feed.
std::string model_file_text(const std::string& model_id) {
    return core::dumps_indent(Json{{"model", model_id}}) + "\n";
}

const core::AtomicWriteOptions PRIVATE_FILE{
    false, false, std::filesystem::perms::owner_read | std::filesystem::perms::owner_write};

// The configuration holds the service keys: rewritten, it is for its owner alone even when
// it was found open to others (a tighter mode is kept).
const core::AtomicWriteOptions KEY_FILE{
    .permissions = std::filesystem::perms::owner_read | std::filesystem::perms::owner_write,
    .permissions_at_most = std::filesystem::perms::owner_read | std::filesystem::perms::owner_write};

// A failure of the switch, for "模型切换失败：%s": the file and the failure's kind.
struct SwitchFailure : std::runtime_error {
    using std::runtime_error::runtime_error;
};

std::string with_detail(std::string_view pattern, std::string_view detail) {
    return core::replace(pattern, "%s", detail, 1);
}

const AssistantModelInfo* catalogue_entry(std::string_view id) {
    for (const AssistantModelInfo& entry : ASSISTANT_MODELS) {
        if (entry.id == id) return &entry;
    }
    return nullptr;
}

// The section of the configuration object that a switch changes, created when absent.
Json& section_to_change(Json& config, const char* name) {
    auto it = config.find(name);
    if (it == config.end()) return config[name] = Json::object();
    if (!it->is_object()) {
        throw SwitchFailure(std::string(CONFIG_FILE_NAME) + ": its " + name +
                            " section is not an object");
    }
    return *it;
}

}  // namespace

// --- Records ---------------------------------------------------------------------------------

AssistantError::AssistantError(std::string_view message, std::string_view kind)
    : std::runtime_error(std::string(message)), kind_(kind) {}

Json ServiceConfig::to_json() const {
    return {{"provider", provider},
            {"endpoint", endpoint},
            {"api_key", api_key},
            {"model", model},
            {"timeout", timeout}};
}

Json AssistantConfig::to_json() const {
    Json out = {{"provider", provider},
                {"endpoint", endpoint},
                {"api_key", api_key},
                {"model", model},
                {"fallback_model", fallback_model},
                {"balance_fallback_model", balance_fallback_model},
                {"allow_paid_fallback", allow_paid_fallback},
                {"cloud_only", cloud_only},
                {"timeout", timeout}};
    if (fallback) {
        out["fallback"] = fallback->to_json();
    } else if (provider == PROVIDER_PROXY) {
        out["fallback"] = Json::object();
    }
    return out;
}

Json AssistantModelInfo::to_json() const {
    return {{"id", id}, {"label", label}, {"provider", provider}};
}

const std::array<AssistantModelInfo, 2> ASSISTANT_MODELS = {{
    {"deepseek-flash", "DeepSeek Flash", "deepseek"},
    {"glm-4.7-flashx", "GLM-4.7-FlashX", "zhipu"},
}};

// --- The gateway -----------------------------------------------------------------------------

Gateway::Gateway(GatewayContext context) : context_(std::move(context)) {}

std::optional<Json> Gateway::_load_embedded_config() const {
    if (!context_.embedded_config) return std::nullopt;
    try {
        std::optional<Json> config = context_.embedded_config();
        if (config && config->is_object()) return config;
    } catch (...) {
        // A decoder that fails counts as no built-in configuration.
    }
    return std::nullopt;
}

// The source of the configuration object, the same for both readers: the built-in one in
// force, else the file's steps.
Json Gateway::config_source() const {
    if (std::optional<Json> embedded = _load_embedded_config()) return std::move(*embedded);
    return read_config_file(context_.places.config_path);
}

Json Gateway::load_raw_config() const {
    return config_source();
}

std::filesystem::path Gateway::_model_override_path() const {
    const std::optional<std::string> data_dir = context_.env.get_env(VORNEL_DATA_DIR);
    if (data_dir && !data_dir->empty()) return std::filesystem::path(*data_dir) / MODEL_FILE_NAME;
    const std::filesystem::path beside = context_.places.program_dir / MODEL_FILE_NAME;
    if (context_.places.data_dir.empty()) return beside;
    return platform::kept_file_place(beside, context_.places.data_dir / MODEL_FILE_NAME);
}

std::string Gateway::_read_model_override() const {
    try {
        const Json choice = core::loads(core::read_text(_model_override_path()));
        if (choice.is_object()) return core::text_or_empty(member(choice, "model"));
    } catch (...) {
        // No file, unreadable, not UTF-8 or not JSON: no model choice.
    }
    return {};
}

AssistantConfig Gateway::load_config() const {
    Json config = config_source();
    const platform::ProcessEnvironment& env = context_.env;
    auto env_set = [&env](const char* name) -> std::optional<std::string> {
        std::optional<std::string> value = env.get_env(name);
        if (!value || value->empty()) return std::nullopt;
        return value;
    };

    // The model choice rewrites the top-level model, and the proxy section's when the
    // configuration itself names the proxy.
    if (const std::string chosen = _read_model_override(); !chosen.empty()) {
        config[key::model] = chosen;
        if (core::lower(core::text_or_empty(member(config, key::provider))) == PROVIDER_PROXY) {
            auto it = config.find(key::proxy);
            if (it == config.end()) {
                config[key::proxy] = Json::object();
            } else if (!it->is_object()) {
                throw AssistantConfigError(
                    "the assistant configuration's proxy section is not an object");
            }
            config[key::proxy][key::model] = chosen;
        }
    }

    std::string provider =
        env_set(ASSISTANT_PROVIDER)
            .value_or(
                stored_text(member(config, key::provider)).value_or(std::string(DEFAULT_PROVIDER)));
    provider = core::lower(core::strip(provider));

    AssistantConfig out;
    if (provider == PROVIDER_PROXY) {
        const Json& section = read_section(config, key::proxy);
        out.provider = std::string(PROVIDER_PROXY);
        out.endpoint = stored_text(member(section, key::endpoint)).value_or("");
        out.api_key = stored_text(member(section, key::api_key)).value_or("");
        out.model =
            stored_text(member(section, key::model)).value_or(std::string(DEEPSEEK_DEFAULT_MODEL));
    } else if (provider == PROVIDER_DEEPSEEK) {
        const Json& section = read_section(config, key::deepseek);
        out.provider = std::string(PROVIDER_DEEPSEEK);
        out.endpoint = env_set(DEEPSEEK_API_URL)
                           .value_or(stored_text(member(section, key::endpoint))
                                         .value_or(std::string(DEEPSEEK_ENDPOINT)));
        out.api_key = env_set(DEEPSEEK_API_KEY)
                          .value_or(stored_text(member(section, key::api_key)).value_or(""));
        out.model = env_set(DEEPSEEK_MODEL)
                        .value_or(stored_text(member(section, key::model))
                                      .value_or(std::string(DEEPSEEK_DEFAULT_MODEL)));
        // No environment variable reaches the fallback record.
        ServiceConfig fallback;
        fallback.provider = std::string(PROVIDER_ZHIPU);
        fallback.endpoint =
            stored_text(member(config, key::endpoint)).value_or(std::string(DEFAULT_ENDPOINT));
        fallback.api_key = stored_text(member(config, key::api_key)).value_or("");
        fallback.model = std::string(DEEPSEEK_FALLBACK_MODEL);
        fallback.timeout = DEEPSEEK_FALLBACK_TIMEOUT;
        out.fallback = std::move(fallback);
    } else {
        // Any other provider, the empty text included, is Zhipu's.
        out.provider = std::string(PROVIDER_ZHIPU);
        out.endpoint = env_set(ASSISTANT_API_URL)
                           .value_or(stored_text(member(config, key::endpoint))
                                         .value_or(std::string(DEFAULT_ENDPOINT)));
        out.api_key = env_set(ASSISTANT_API_KEY)
                          .value_or(stored_text(member(config, key::api_key)).value_or(""));
        out.model =
            env_set(ASSISTANT_MODEL)
                .value_or(
                    stored_text(member(config, key::model)).value_or(std::string(DEFAULT_MODEL)));
        out.fallback_model = env_set(ASSISTANT_FALLBACK_MODEL)
                                 .value_or(stored_text(member(config, key::fallback_model))
                                               .value_or(std::string(DEFAULT_FALLBACK_MODEL)));
        out.balance_fallback_model = stored_text(member(config, key::balance_fallback_model))
                                         .value_or(std::string(DEFAULT_BALANCE_FALLBACK_MODEL));
        // Present with any value (null and false included) it is taken as stored.
        const auto paid = config.find(key::allow_paid_fallback);
        out.allow_paid_fallback = paid == config.end() ? Json(true) : *paid;
    }
    out.cloud_only = core::truthy(member(config, key::cloud_only));
    out.timeout = whole_timeout(member(config, key::timeout));
    return out;
}

// --- Model choice ----------------------------------------------------------------------------

AssistantModelInfo Gateway::active_model() const {
    const AssistantConfig config = load_config();
    if (const AssistantModelInfo* entry = catalogue_entry(config.model)) return *entry;
    return {config.model, config.model, config.provider};
}

void Gateway::_write_model_override(const std::string& model_id) const {
    std::lock_guard lock(model_choice_mutex());
    write_model_override_locked(model_id);
}

void Gateway::write_model_override_locked(const std::string& model_id) const {
    // No folder is created: a missing data folder fails the switch.
    core::atomic_write_file(_model_override_path(), model_file_text(model_id), PRIVATE_FILE);
}

// Changes the model in assistant_config.json itself; a file that exists must parse as an
// object, or nothing is written.
void Gateway::store_in_config_file(const AssistantModelInfo& entry) const {
    const std::filesystem::path& path = context_.places.config_path;
    Json config = Json::object();
    if (core::is_file(path)) {
        std::string text;
        try {
            text = core::read_text(path);
        } catch (const core::FileError&) {
            throw SwitchFailure(std::string(CONFIG_FILE_NAME) + ": the file cannot be read");
        } catch (const std::exception&) {
            throw SwitchFailure(std::string(CONFIG_FILE_NAME) + ": the file is not UTF-8 text");
        }
        if (!core::try_loads(text, config)) {
            throw SwitchFailure(std::string(CONFIG_FILE_NAME) + ": the file is not valid JSON");
        }
        if (!config.is_object()) {
            throw SwitchFailure(std::string(CONFIG_FILE_NAME) +
                                ": the file does not hold a JSON object");
        }
    }
    if (core::lower(core::text_or_empty(member(config, key::provider))) == PROVIDER_PROXY) {
        section_to_change(config, key::proxy)[key::model] = entry.id;
    } else if (entry.provider == PROVIDER_DEEPSEEK) {
        config[key::provider] = std::string(PROVIDER_DEEPSEEK);
        section_to_change(config, key::deepseek)[key::model] = entry.id;
    } else {
        config[key::provider] = std::string(PROVIDER_ZHIPU);
        config[key::model] = entry.id;
    }
    try {
        core::atomic_write_file(path, core::dumps_indent(config) + "\n", KEY_FILE);
    } catch (const core::FileError&) {
        throw SwitchFailure(std::string(CONFIG_FILE_NAME) + ": the file cannot be written");
    }
}

AssistantModelInfo Gateway::set_active_model(const Json& model_id) const {
    const std::string id = core::strip(core::text_or_empty(model_id));
    const AssistantModelInfo* entry = catalogue_entry(id);
    if (entry == nullptr) throw AssistantError(with_detail(MESSAGE_UNSUPPORTED_MODEL, id));

    std::lock_guard lock(model_choice_mutex());
    try {
        // A configuration file that cannot be written (a read-only program folder) keeps its
        // model; the choice goes to the model file, which load_config applies over it.
        const bool config_fixed = !platform::can_write_file(context_.places.config_path) &&
                                  platform::can_write_file(_model_override_path());
        if (_load_embedded_config() || config_fixed) {
            try {
                write_model_override_locked(entry->id);
            } catch (const core::FileError&) {
                throw SwitchFailure(std::string(MODEL_FILE_NAME) + ": the file cannot be written");
            }
        } else {
            store_in_config_file(*entry);
        }
    } catch (const SwitchFailure& failure) {
        throw AssistantError(with_detail(MESSAGE_SWITCH_FAILED, failure.what()));
    }
    // The page shows what is in force: an environment variable or the provider may keep
    // another model than the one chosen.
    try {
        return active_model();
    } catch (const std::exception&) {
        return *entry;
    }
}

// --- The program's gateway ---------------------------------------------------------------------

GatewayPlaces default_gateway_places() {
    const std::filesystem::path program =
        CONFIG_PATH.empty() ? std::filesystem::path() : CONFIG_PATH.parent_path();
    // The installed layout's data folder (<root>/app beside <root>/data); VORNEL_DATA_DIR,
    // which the launcher sets, wins over it.
    std::filesystem::path data;
    if (!program.empty())
        data = (core::lower(program.filename().string()) == "app" ? program.parent_path() : program) /
               "data";
    return {CONFIG_PATH, program, data};
}

GatewayContext default_gateway_context(ActionValidator validate_action) {
    static const auto* const env = platform::make_process_environment().release();
    return {default_gateway_places(),
            *env,
            platform::default_http_client(),
            core::system_clock(),
            [] { return embedded_config::load_embedded_config(); },
            std::move(validate_action)};
}

Gateway& default_gateway() {
    static Gateway* const gateway = new Gateway(default_gateway_context());
    return *gateway;
}

core::Json load_raw_config() {
    return default_gateway().load_raw_config();
}

}  // namespace vornel::assistant::gateway
