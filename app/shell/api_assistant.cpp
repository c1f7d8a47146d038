// The bridge methods of the assistant's local command rules and data-entry readers, all of
// them internal (the chat turn calls them; the page cannot), and the chat turn itself: the
// public assistant_chat with its internal dispatcher, cache context and turn memory.
//
// The command resolver's seams are bound to the bridge's own methods and looked up on every
// call, so a method another subsystem registers later (the labelled-field reader) is used as
// soon as it exists. The report operations read the program's store, its settings file and
// its clock; they answer a store failure with their failure reply, never with an error.
#include "assistant/chat/cloud_fallbacks.h"
#include "assistant/chat/context_handlers.h"
#include "assistant/chat/dispatcher.h"
#include "assistant/chat/stages.h"
#include "assistant/commands/commands.h"
#include "assistant/data_entry/number.h"
#include "assistant/feedback/feedback_log.h"
#include "assistant/gateway/gateway.h"
#include "assistant/guards/cloud_guard.h"
#include "assistant/guards/permissions.h"
#include "assistant/intent/intent_log.h"
#include "assistant/knowledge/tone.h"
#include "core/pyvalue.h"
#include "core/text.h"
#include "shell/api.h"
#include "shell/error_log.h"
#include "store/settings.h"

#include <algorithm>
#include <exception>
#include <memory>

namespace vornel::shell {

namespace {

using core::Json;
using platform::opt;
using platform::req;

assistant::commands::CommandServices command_services(Api& api) {
    Api* self = &api;
    assistant::commands::CommandServices services;
    services.get_printers = [self]() -> Json {
        if (!self->bridge().has("get_printers")) return Json::object();
        return self->call("get_printers");
    };
    services.structured_fields = [self](const std::string& text,
                                        const Json& context) -> std::optional<Json> {
        if (!self->bridge().has("_assistant_structured_fields")) return std::nullopt;
        Json reply = self->call("_assistant_structured_fields", {Json(text), context});
        if (reply.is_null()) return std::nullopt;
        return reply;
    };
    services.history = [self]() { return self->conversation()._assistant_history(); };
    // The cloud-only route runs inside a chat turn, on the turn's thread: its "cloud" goes to
    // that turn's marker.
    services.set_source = [](const std::string& source) {
        assistant::conversation::set_source(source);
    };
    AppContext& ctx = api.context();
    services.db = ctx.db;
    services.clock = ctx.clock_ref();
    return services;
}

// The resolver and, for a context without the program's settings service (a test's), one
// over the context's settings path that lives as long as the resolver.
struct ResolverHolder {
    std::unique_ptr<store::SettingsService> own_settings;
    std::unique_ptr<const assistant::commands::CommandResolver> resolver;
};

// ---- on-site diagnosis, cloud context and cloud-only route
// The printer check and the free-text answer are the bridge's own methods, looked up when
// they run; the program's version and paths are the shell's.
void bind_diagnosis_and_cloud_services(Api& api, assistant::commands::CommandServices& services) {
    Api* self = &api;
    services.check_printers = [self]() -> Json { return self->call("check_printers"); };
    services.freeform_answer = [self](const std::string& text, const Json& context,
                                      const Json& history) -> std::optional<Json> {
        if (!self->bridge().has("_assistant_freeform_answer")) return std::nullopt;
        Json reply = self->call("_assistant_freeform_answer", {Json(text), context, history});
        if (reply.is_null()) return std::nullopt;
        return reply;
    };
    const AppPaths& paths = api.context().paths;
    services.program = {APP_VERSION, paths.data_dir, paths.exe_dir, paths.error_log_path};
}

void register_diagnosis_and_cloud_methods(
    Api& api, const std::shared_ptr<const assistant::commands::CommandResolver>& resolver) {
    api.bridge().add("_assistant_diagnose", {req("text"), req("context")},
                     [resolver](const std::vector<Json>& a) {
                         return resolver->_assistant_diagnose(a[0], a[1]);
                     });
    api.bridge().add("_assistant_cloud_context", {req("context"), opt("text", nullptr)},
                     [resolver](const std::vector<Json>& a) {
                         return resolver->_assistant_cloud_context(a[0], a[1]);
                     });
    api.bridge().add("_assistant_cloud_only",
                     {req("text"), req("context"), req("history"), req("policy")},
                     [resolver](const std::vector<Json>& a) {
                         return resolver->_assistant_cloud_only(a[0], a[1], a[2], a[3]);
                     });
}
// ---- end of on-site diagnosis, cloud context and cloud-only route

}  // namespace

void register_assistant_command_methods(Api& api) {
    auto holder = std::make_shared<ResolverHolder>();
    AppContext& ctx = api.context();
    auto services = command_services(api);
    services.settings = ctx.settings;
    if (services.settings == nullptr) {
        holder->own_settings =
            std::make_unique<store::SettingsService>(ctx.paths.settings_path, ctx.clock);
        services.settings = holder->own_settings.get();
    }
    bind_diagnosis_and_cloud_services(api, services);
    holder->resolver =
        std::make_unique<const assistant::commands::CommandResolver>(std::move(services));
    std::shared_ptr<const assistant::commands::CommandResolver> resolver(holder,
                                                                         holder->resolver.get());
    api.bridge().add("_assistant_local_command", {req("text"), req("context")},
                     [resolver](const std::vector<Json>& a) {
                         auto reply = resolver->_assistant_local_command(a[0], a[1]);
                         return reply ? std::move(*reply) : Json();
                     });
    api.bridge().add("_assistant_number", {req("value")}, [](const std::vector<Json>& a) {
        const auto number = assistant::data_entry::_assistant_number(a[0]);
        return number ? Json(*number) : Json();
    });
    api.bridge().add("_assistant_search_records", {req("query"), req("tag"), req("limit")},
                     [resolver](const std::vector<Json>& a) {
                         return resolver->_assistant_search_records(a[0], a[1], a[2]);
                     });
    api.bridge().add(
        "_assistant_find_records", {req("text")},
        [resolver](const std::vector<Json>& a) { return resolver->_assistant_find_records(a[0]); });
    api.bridge().add("_assistant_count_records", {req("text")},
                     [resolver](const std::vector<Json>& a) {
                         return resolver->_assistant_count_records(a[0]);
                     });
    api.bridge().add("_assistant_stats_report", {}, [resolver](const std::vector<Json>&) {
        return resolver->_assistant_stats_report();
    });
    api.bridge().add("_assistant_delete_tag", {req("text"), req("context")},
                     [resolver](const std::vector<Json>& a) {
                         return resolver->_assistant_delete_tag(a[0], a[1]);
                     });
    register_diagnosis_and_cloud_methods(api, resolver);
}

namespace {

// A handler that is another subsystem's bridge method, looked up on every call: null while
// that method is not registered.
Json call_if_registered(Api& api, const char* name, std::vector<Json> args) {
    if (!api.bridge().has(name)) return Json();
    return api.call(name, args);
}

assistant::chat::ChatNeighbours chat_neighbours(Api& api) {
    namespace chat = assistant::chat;
    AppContext& ctx = api.context();
    chat::ChatNeighbours n;
    chat::bind_chat_neighbours(n, api.conversation(), ctx.db);
    // The miss log goes beside the program, or to the log folder when the program folder cannot
    // be written; a line it cannot take is named in the error log.
    n.log_miss = [exe_dir = ctx.paths.exe_dir, log_dir = ctx.paths.log_dir,
                  error_log = ctx.paths.error_log_path](
                     const Json& text, const Json& context,
                     const std::optional<assistant::local_intent::IntentHit>& hit) {
        assistant::intent_log::log_miss_in(
            exe_dir, log_dir,
            [&error_log](const std::filesystem::path& log, std::exception_ptr error) {
                log_lost_write(error_log, log, error);
            },
            text, context, hit);
    };
    Api* self = &api;
    n.get_setting = [self](const std::string& key) { return self->call("get_setting", {key}); };
    if (ctx.load_assistant_config) n.load_config = ctx.load_assistant_config;
    n._assistant_local_command = [self](const Json& text, const Json& context) {
        return call_if_registered(*self, "_assistant_local_command", {text, context});
    };
    // Unregistered, the call fails, and a failure of the cloud-only step sends the turn the
    // local road.
    n._assistant_cloud_only = [self](const Json& text, const Json& context, const Json& history,
                                     const assistant::permissions::AssistantPolicy& policy) {
        return self->call("_assistant_cloud_only", {text, context, history, policy.to_json()});
    };
    n._assistant_cloud_context = [self](const Json& context, const Json& text) {
        return self->call("_assistant_cloud_context", {context, text});
    };
    n._assistant_name_layout_step = [self](const Json& text) {
        return call_if_registered(*self, "_assistant_name_layout_step", {text});
    };
    n._assistant_parse_paste_rows = [self](const Json& text, const Json& context) {
        return call_if_registered(*self, "_assistant_parse_paste_rows", {text, context});
    };
    // ---- the cloud turn's actions: command resolution's record search, looked up when it
    // runs.
    n._assistant_search_records = [self](const Json& query, const Json& tag, const Json& limit) {
        return self->call("_assistant_search_records", {query, tag, limit});
    };
    // ---- end of the cloud turn's actions
    // The people test's readers, as the page's calls reach them (the people parser writing
    // the bridge's one name-layout slot).
    n._assistant_parse_people = [self](const Json& text, const Json& context) {
        return call_if_registered(*self, "_assistant_parse_people", {text, context});
    };
    n._assistant_structured_fields = [self](const Json& text, const Json& context) {
        return call_if_registered(*self, "_assistant_structured_fields", {text, context});
    };
    return n;
}

// ---- the cloud turn's fallback answers, over the pipeline's neighbours
void register_cloud_fallback_methods(
    Api& api, const std::shared_ptr<assistant::chat::ChatPipeline>& pipeline) {
    namespace chat = assistant::chat;
    api.bridge().add("_assistant_freeform_answer",
                     {req("text"), opt("context", nullptr), opt("history", nullptr)},
                     [pipeline](const std::vector<Json>& a) {
                         return chat::_assistant_freeform_answer(pipeline->neighbours(), a[0], a[1],
                                                                 a[2]);
                     });
    api.bridge().add("_assistant_local_fallback", {req("text"), opt("history", nullptr)},
                     [knowledge = chat::program_knowledge_lookups()](const std::vector<Json>& a) {
                         return chat::_assistant_local_fallback(knowledge, a[0], a[1]);
                     });
}
// ---- end of the cloud turn's fallback answers

}  // namespace

namespace {

// ---- handlers that read the situation (the pipeline's conversation and neighbours)
void register_context_handler_methods(
    Api& api, const std::shared_ptr<assistant::chat::ChatPipeline>& pipeline) {
    namespace chat = assistant::chat;
    api.bridge().add("_assistant_elliptical_command", {req("text"), opt("context", nullptr)},
                     [pipeline](const std::vector<Json>& a) {
                         return chat::_assistant_elliptical_command(a[0], a[1],
                                                                    pipeline->conversation());
                     });
    api.bridge().add("_assistant_contextual_short_command", {req("text"), opt("history", nullptr)},
                     [pipeline](const std::vector<Json>& a) {
                         auto command = chat::_assistant_contextual_short_command(
                             a[0], a[1], pipeline->conversation());
                         return command ? Json(std::move(*command)) : Json();
                     });
    api.bridge().add(
        "_assistant_contextual_action", {req("text"), opt("history", nullptr)},
        [](const std::vector<Json>& a) { return chat::_assistant_contextual_action(a[0], a[1]); });
    api.bridge().add("_assistant_template_switch_requested", {req("text")},
                     [](const std::vector<Json>& a) {
                         return Json(chat::_assistant_template_switch_requested(a[0]));
                     });
    api.bridge().add("_assistant_force_cloud_for_people", {req("text"), opt("context", nullptr)},
                     [pipeline](const std::vector<Json>& a) {
                         return Json(chat::_assistant_force_cloud_for_people(
                             a[0], a[1], pipeline->neighbours()));
                     });
}
// ---- end of handlers that read the situation

}  // namespace

void register_assistant_chat_methods(Api& api) {
    AppContext& ctx = api.context();
    assistant::cloud_guard::CloudGuard& guard =
        ctx.cloud_guard != nullptr ? *ctx.cloud_guard : assistant::cloud_guard::instance();
    auto pipeline = std::make_shared<assistant::chat::ChatPipeline>(
        chat_neighbours(api), api.conversation(), guard, ctx.paths.data_dir);
    assistant::chat::bind_program_stages(*pipeline);
    register_cloud_fallback_methods(api, pipeline);
    register_context_handler_methods(api, pipeline);
    api.bridge().add("assistant_chat",
                     {req("text"), platform::opt("context", nullptr),
                      platform::opt("history", nullptr), platform::opt("force", false)},
                     [pipeline](const std::vector<Json>& a) {
                         return pipeline->assistant_chat(a[0], a[1], a[2], a[3]);
                     });
    api.bridge().add(
        "_assistant_chat_impl",
        {req("text"), platform::opt("context", nullptr), platform::opt("history", nullptr)},
        [pipeline](const std::vector<Json>& a) {
            return pipeline->_assistant_chat_impl(a[0], a[1], a[2]);
        });
    api.bridge().add("_assistant_cache_context", {req("context")},
                     [pipeline](const std::vector<Json>& a) {
                         return pipeline->_assistant_cache_context(a[0]);
                     });
    api.bridge().add("_assistant_remember_turn", {req("text"), req("context"), req("result")},
                     [pipeline](const std::vector<Json>& a) {
                         pipeline->_assistant_remember_turn(a[0], a[1], a[2]);
                         return Json();
                     });
    // ---- self commands, troubleshooting dialogue, correction and follow-up: each calls its
    // chain slot, with the text of any value turned into text first
    const std::vector<platform::BridgeParam> turn_params = {
        req("text"), platform::opt("context", nullptr), platform::opt("history", nullptr)};
    api.bridge().add("_assistant_self_command", turn_params,
                     [pipeline](const std::vector<Json>& a) {
                         const auto& handler = pipeline->stages()._assistant_self_command;
                         return handler ? handler(core::text_or_empty(a[0]), a[1], a[2]) : Json();
                     });
    api.bridge().add("_assistant_decision_tree", {platform::opt("text", nullptr)},
                     [pipeline](const std::vector<Json>& a) {
                         const auto& handler = pipeline->stages()._assistant_decision_tree;
                         return handler ? handler(core::text_or_empty(a[0])) : Json();
                     });
    api.bridge().add("_assistant_correction_request", turn_params,
                     [pipeline](const std::vector<Json>& a) {
                         const auto& handler = pipeline->stages()._assistant_correction_request;
                         return handler ? handler(core::text_or_empty(a[0]), a[1], a[2]) : Json();
                     });
    api.bridge().add("_assistant_followup", turn_params, [pipeline](const std::vector<Json>& a) {
        const auto& handler = pipeline->stages()._assistant_followup;
        return handler ? handler(core::text_or_empty(a[0]), a[1], a[2]) : Json();
    });
    // ---- end of self commands, troubleshooting dialogue, correction and follow-up
}

// ---- the assistant panel: model choice, role, tone and the feedback log
// Each method answers every failure of the services it calls with its result record (the
// tone with the input text), so nothing raises to the page and nothing is logged.
namespace {

namespace permissions = assistant::permissions;

inline constexpr std::string_view MESSAGE_INVALID_ROLE = "无效的AI助手权限";

const assistant::gateway::Gateway& panel_gateway(const AppContext& ctx) {
    return ctx.gateway != nullptr ? *ctx.gateway : assistant::gateway::default_gateway();
}

// The failure's text may name a path of any bytes; the page's reply must be UTF-8.
std::string page_error_text(const std::exception& error) {
    return core::decode_lossy(error.what());
}

Json panel_failure(const char* member, const std::exception& error) {
    return Json{{"ok", false}, {member, page_error_text(error)}};
}

// A value of the page as text: null gives "", any other value its text form.
std::string page_text(const Json& value) {
    return value.is_null() ? std::string() : core::to_str(value);
}

std::string_view role_label(std::string_view role) {
    for (const permissions::RoleLabel& row : permissions::ROLE_LABELS)
        if (row.role == role) return row.label;
    return {};
}

bool is_valid_role(std::string_view role) {
    return std::any_of(permissions::ROLE_PERMISSIONS.begin(), permissions::ROLE_PERMISSIONS.end(),
                       [&](const permissions::RolePermissions& row) { return row.role == role; });
}

// The policy as the bridge's own settings reader gives it, as the chat turn builds it.
Json current_policy(Api& api) {
    Api* self = &api;
    return permissions::load_policy(
               [self](const std::string& key) { return self->call("get_setting", {key}); })
        .to_json();
}

Json get_assistant_models(const AppContext& ctx) {
    try {
        const assistant::gateway::Gateway& gateway = panel_gateway(ctx);
        Json active = gateway.active_model().to_json();
        Json models = Json::array();
        for (const auto& model : assistant::gateway::ASSISTANT_MODELS)
            models.push_back(model.to_json());
        return Json{{"ok", true}, {"active", std::move(active)}, {"models", std::move(models)}};
    } catch (const std::exception& e) {
        return panel_failure("error", e);
    }
}

Json set_assistant_model(const AppContext& ctx, const Json& model_id) {
    try {
        return Json{{"ok", true},
                    {"active", panel_gateway(ctx).set_active_model(model_id).to_json()}};
    } catch (const std::exception& e) {
        return panel_failure("error", e);
    }
}

std::string assistant_tone(const Json& text, const Json& user_text) {
    const std::string input = page_text(text);
    try {
        return assistant::tone::apply_buddhist_tone(input, page_text(user_text));
    } catch (const std::exception&) {
        return input;  // the page shows the text as it came
    }
}

Json get_assistant_permissions(Api& api) {
    try {
        return current_policy(api);
    } catch (const std::exception& e) {
        return Json{{"enabled", false},
                    {"role", permissions::ROLE_READONLY},
                    {"role_label", role_label(permissions::ROLE_READONLY)},
                    {"permissions", Json::array()},
                    {"error", page_error_text(e)}};
    }
}

// The role first, then the switch, each through save_setting; a failed second write leaves
// the role written.
Json set_assistant_role(Api& api, const Json& role_value) {
    try {
        const std::string role = core::lower(core::strip(core::text_or_empty(role_value)));
        if (!is_valid_role(role)) return Json{{"ok", false}, {"message", MESSAGE_INVALID_ROLE}};
        api.call("save_setting", {store::KEY_ASSISTANT_ROLE, role});
        api.call("save_setting",
                 {store::KEY_ASSISTANT_ENABLED, role == permissions::ROLE_DISABLED ? "0" : "1"});
        return Json{{"ok", true}, {"permissions", current_policy(api)}};
    } catch (const std::exception& e) {
        return panel_failure("message", e);
    }
}

}  // namespace

void register_assistant_panel_methods(Api& api) {
    Api* self = &api;
    AppContext& ctx = api.context();
    api.bridge().add("get_assistant_models", {},
                     [&ctx](const std::vector<Json>&) { return get_assistant_models(ctx); });
    api.bridge().add("set_assistant_model", {req("model_id")},
                     [&ctx](const std::vector<Json>& a) { return set_assistant_model(ctx, a[0]); });
    api.bridge().add("assistant_tone", {req("text"), opt("user_text", "")},
                     [](const std::vector<Json>& a) { return Json(assistant_tone(a[0], a[1])); });
    api.bridge().add("get_assistant_permissions", {},
                     [self](const std::vector<Json>&) { return get_assistant_permissions(*self); });
    api.bridge().add("set_assistant_role", {req("role")}, [self](const std::vector<Json>& a) {
        return set_assistant_role(*self, a[0]);
    });
    api.bridge().add("assistant_feedback", {opt("kind", ""), opt("surface", ""), opt("action", "")},
                     [&ctx](const std::vector<Json>& a) {
                         return assistant::feedback::assistant_feedback(
                             ctx.paths.log_dir, ctx.clock_ref(), a[0], a[1], a[2]);
                     });
}
// ---- end of the assistant panel

}  // namespace vornel::shell
