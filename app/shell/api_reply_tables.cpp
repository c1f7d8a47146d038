// The assistant's local reply tables as internal bridge methods (program code only; the page
// cannot call names beginning with "_"). Nothing from a handler comes back as null.
//
// The where-to-click guide names buttons through the knowledge library's control matcher and
// the feature answer asks its knowledge base. Small talk reads the previous turn from the
// bridge object's conversation memory (a copy of its last-turn record), so "继续" describes
// the turn before.
#include "assistant/reply_tables/reply_tables.h"
#include "shell/api.h"

namespace vornel::shell {

void register_reply_table_methods(Api& api) {
    namespace rt = assistant::reply_tables;
    using core::Json;
    using platform::opt;
    using platform::req;
    const auto as_result = [](std::optional<Json> reply) {
        return reply ? std::move(*reply) : Json(nullptr);
    };
    api.bridge().add("_assistant_current_surface", {req("text"), opt("context", nullptr)},
                     [as_result](const std::vector<Json>& a) {
                         return as_result(rt::_assistant_current_surface(a[0], a[1]));
                     });
    api.bridge().add(
        "_assistant_ui_guide", {req("text"), opt("context", nullptr)},
        [as_result, matcher = rt::ui_map_control_matcher()](const std::vector<Json>& a) {
            return as_result(rt::_assistant_ui_guide(a[0], a[1], matcher));
        });
    api.bridge().add("_assistant_preview_normal_offset", {req("text")},
                     [as_result](const std::vector<Json>& a) {
                         return as_result(rt::_assistant_preview_normal_offset(a[0]));
                     });
    assistant::conversation::ConversationState* memory = &api.conversation();
    api.bridge().add("_assistant_smalltalk",
                     {req("text"), opt("history", nullptr), opt("context", nullptr)},
                     [as_result, memory](const std::vector<Json>& a) {
                         return as_result(rt::_assistant_smalltalk(a[0], a[1], a[2],
                                                                   memory->_assistant_last_turn()));
                     });
    api.bridge().add("_assistant_new_feature_answer", {req("text")},
                     [as_result, answer = rt::knowledge_base_answer()](const std::vector<Json>& a) {
                         return as_result(rt::_assistant_new_feature_answer(a[0], answer));
                     });
}

}  // namespace vornel::shell
