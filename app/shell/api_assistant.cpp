// The bridge methods of the assistant's local command rules and data-entry readers, all of
// them internal (the chat turn calls them; the page cannot).
//
// The command resolver's seams are bound to the bridge's own methods and looked up on every
// call, so a method another subsystem registers later (the labelled-field reader) is used as
// soon as it exists.
#include "assistant/commands/commands.h"
#include "assistant/data_entry/number.h"
#include "shell/api.h"

#include <memory>

namespace vornel::shell {

namespace {

using core::Json;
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
    return services;
}

}  // namespace

void register_assistant_command_methods(Api& api) {
    auto resolver =
        std::make_shared<const assistant::commands::CommandResolver>(command_services(api));
    api.bridge().add("_assistant_local_command", {req("text"), req("context")},
                     [resolver](const std::vector<Json>& a) {
                         auto reply = resolver->_assistant_local_command(a[0], a[1]);
                         return reply ? std::move(*reply) : Json();
                     });
    api.bridge().add("_assistant_number", {req("value")}, [](const std::vector<Json>& a) {
        const auto number = assistant::data_entry::_assistant_number(a[0]);
        return number ? Json(*number) : Json();
    });
}

}  // namespace vornel::shell
