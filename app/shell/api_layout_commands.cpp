// The editor layout grammars as internal bridge methods (program code only; the page cannot
// call names beginning with "_"). Nothing from a grammar comes back as null.
#include "assistant/layout_commands/layout_commands.h"
#include "shell/api.h"

namespace vornel::shell {

void register_layout_command_methods(Api& api) {
    namespace lc = assistant::layout_commands;
    using core::Json;
    const auto as_result = [](std::optional<Json> reply) {
        return reply ? std::move(*reply) : Json(nullptr);
    };
    api.bridge().add("_assistant_layout_command_v2",
                     {platform::req("text"), platform::opt("context", nullptr)},
                     [as_result](const std::vector<Json>& a) {
                         return as_result(lc::_assistant_layout_command_v2(a[0], a[1]));
                     });
    api.bridge().add("_assistant_layout_command",
                     {platform::req("text"), platform::opt("context", nullptr)},
                     [as_result](const std::vector<Json>& a) {
                         return as_result(lc::_assistant_layout_command(a[0], a[1]));
                     });
}

}  // namespace vornel::shell
