// The bridge methods of the assistant's local command rules and data-entry readers, all of
// them internal (the chat turn calls them; the page cannot).
//
// The command resolver's seams are bound to the bridge's own methods and looked up on every
// call, so a method another subsystem registers later (the labelled-field reader) is used as
// soon as it exists. The report operations read the program's store, its settings file and
// its clock; they answer a store failure with their failure reply, never with an error.
#include "assistant/commands/commands.h"
#include "assistant/data_entry/number.h"
#include "shell/api.h"
#include "store/settings.h"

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

}  // namespace vornel::shell
