// The cloud turn and the table that turns the cloud model's action into the page's reply.
//
// The turn is the cloud's from its first step on, whoever answers in the end: every reply,
// the fallbacks' and the failures' included, leaves the entry marked "cloud". The fallbacks
// are asked with the turn text, never with the extraction request sent to the cloud, and the
// failure's own text is never shown: the gateway's messages are for the log, the user gets
// one of the two fixed last resorts.
#include "assistant/chat/cloud_turn.h"

#include "assistant/chat/context_handlers.h"
#include "assistant/chat/dispatcher.h"
#include "assistant/chat/replies.h"
#include "assistant/conversation/turn.h"
#include "assistant/gateway/gateway.h"
#include "core/pyvalue.h"
#include "core/text.h"

#include <algorithm>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

namespace vornel::assistant::chat {

namespace {

using replies::answer_reply;
using replies::error_text;
using replies::failure_reply;
using replies::fill;

// {ok true, action, [args], message}, the shape of every row of the action table.
Json action_reply(const Json& name, const Json* args, std::string message) {
    Json reply = Json::object();
    reply["ok"] = true;
    reply["action"] = name;
    if (args != nullptr) reply["args"] = *args;
    reply["message"] = std::move(message);
    return reply;
}

// The local fallback, then the free-text answer, then the given last resort. The local
// fallback's answer is kept out of the answer cache (see cloud_turn).
Json fall_back(const ChatNeighbours& neighbours, const KnowledgeLookups& knowledge,
               const std::string& raw_text, const Json& context, const Json& history,
               std::string_view last_resort) {
    Json fallback = _assistant_local_fallback(knowledge, Json(raw_text), history);
    if (core::truthy(fallback)) {
        conversation::disallow_cache();
        return fallback;
    }
    Json freeform = _assistant_freeform_answer(neighbours, Json(raw_text), context, history);
    if (core::truthy(freeform)) return freeform;
    return failure_reply(std::string(last_resort));
}

Json set_theme_reply(const Json& name, const Json& args) {
    const std::string mode = core::lower(core::text_or_empty(core::member(args, "mode")));
    if (mode != "light" && mode != "dark") return failure_reply(std::string(MESSAGE_THEME_UNKNOWN));
    const Json reply_args{{"mode", mode}};
    return action_reply(name, &reply_args,
                        fill(MESSAGE_THEME, mode == "light" ? THEME_LIGHT : THEME_DARK));
}

// The truth value of args[key], or `absent` when args has no such key.
bool flag(const Json& args, std::string_view key, bool absent) {
    const auto it = args.find(std::string(key));
    return it == args.end() ? absent : core::truthy(*it);
}

Json mobile_access_reply(const Json& name, const Json& args) {
    const bool enabled = core::truthy(core::member(args, "enabled"));
    const bool show_qr = flag(args, "show_qr", enabled);
    const Json reply_args{{"enabled", enabled}, {"show_qr", show_qr}};
    return action_reply(name, &reply_args,
                        fill(MESSAGE_MOBILE_ACCESS, enabled ? MOBILE_ON : MOBILE_OFF));
}

Json toggle_field_reply(const Json& name, const Json& args) {
    const bool enabled = flag(args, "enabled", true);
    const Json reply_args{{"name", core::text_or_empty(core::member(args, "name"))},
                          {"enabled", enabled}};
    return action_reply(name, &reply_args,
                        fill(MESSAGE_TOGGLE_FIELD, enabled ? TOGGLE_ON : TOGGLE_OFF));
}

Json search_records(const ChatNeighbours& neighbours, const Json& args) {
    if (!neighbours._assistant_search_records)
        return failure_reply(fill(MESSAGE_RECORDS_FAILED, "记录查询不可用"));
    return neighbours._assistant_search_records(
        core::member(args, "query"), core::member(args, "tag"), core::member(args, "limit"));
}

bool template_switch_requested(const ChatNeighbours& neighbours, const std::string& raw_text) {
    return neighbours._assistant_template_switch_requested &&
           neighbours._assistant_template_switch_requested(Json(raw_text));
}

}  // namespace

Json list_templates(const ChatNeighbours& neighbours) {
    try {
        if (!neighbours.get_templates) throw std::runtime_error("未连接数据库");
        const Json templates = neighbours.get_templates();
        if (!templates.is_array()) throw std::runtime_error("模板列表格式不正确");
        std::vector<std::string> names;
        for (const Json& entry : templates) {
            if (!entry.is_object()) continue;
            const Json& name = core::member(entry, "name");
            const Json& id = core::member(entry, "id");
            names.push_back(core::truthy(name) ? core::to_str(name)
                            : core::truthy(id) ? core::to_str(id)
                                               : std::string());
        }
        const std::size_t count = names.size();
        if (names.size() > LISTED_TEMPLATES) names.resize(LISTED_TEMPLATES);
        std::string message = core::replace(MESSAGE_TEMPLATES, "%d", std::to_string(count), 1);
        message = fill(message, core::join(names, TEMPLATE_NAME_SEPARATOR));
        return action_reply(Json("list_templates"), nullptr, std::move(message));
    } catch (...) {
        return failure_reply(fill(MESSAGE_TEMPLATES_FAILED, error_text(std::current_exception())));
    }
}

Json cloud_action_reply(const ChatNeighbours& neighbours, const Json& result,
                        const std::string& raw_text, const Json& context,
                        const permissions::AssistantPolicy& policy) {
    const Json name = core::member(result, "action");
    // The gateway validates args as an object; anything else counts as no arguments.
    const Json& given = core::member(result, "args");
    const Json args = given.is_object() ? given : Json::object();

    if (!permissions::check_action(name, policy))
        return failure_reply(std::string(permissions::denial_message(name)));

    const std::string_view action =
        name.is_string() ? std::string_view(name.get_ref<const std::string&>()) : "";
    if (action == "answer")
        return answer_reply(core::strip(core::text_or_empty(core::member(args, "text"))));
    if (detail::is_one_of(action, TEMPLATE_SWITCH_ACTIONS) &&
        !template_switch_requested(neighbours, raw_text))
        return answer_reply(std::string(MESSAGE_NO_TEMPLATE_SWITCH));
    if (action == "out_of_scope")
        return action_reply(name, nullptr, std::string(MESSAGE_OUT_OF_SCOPE));
    if (action == "set_theme") return set_theme_reply(name, args);
    if (action == "app_command") return action_reply(name, &args, std::string(MESSAGE_TO_CONFIRM));
    if (action == "set_mobile_access") return mobile_access_reply(name, args);
    if (action == "toggle_field") return toggle_field_reply(name, args);
    if (detail::is_one_of(action, CONFIRMED_ACTIONS))
        return action_reply(name, &args, std::string(MESSAGE_TO_CONFIRM));
    if (action == "get_current_state") {
        Json reply = action_reply(name, nullptr, std::string(MESSAGE_CURRENT_STATE));
        reply["context"] = context.is_object() ? context : Json::object();
        return reply;
    }
    if (action == "list_templates") return list_templates(neighbours);
    if (action == "search_records") return search_records(neighbours, args);
    const std::string shown = core::text_or_empty(name);
    return action_reply(name, nullptr,
                        fill(MESSAGE_NOT_ENABLED, shown.empty() ? NOT_ENABLED_NO_NAME : shown));
}

Json cloud_turn(const ChatNeighbours& neighbours, const KnowledgeLookups& knowledge,
                const std::string& raw_text, const Json& context, const Json& history,
                const permissions::AssistantPolicy& policy, bool force_people_cloud) {
    conversation::set_source(conversation::SOURCE_CLOUD);
    const std::string cloud_input =
        force_people_cloud ? std::string(PEOPLE_EXTRACTION_PREFIX) + raw_text : raw_text;

    Json result;
    std::string_view last_resort;
    try {
        const Json cloud_context = neighbours._assistant_cloud_context(context, Json(cloud_input));
        result = neighbours.ask(cloud_input, cloud_context, history);
    } catch (const gateway::AssistantError&) {
        last_resort = MESSAGE_NO_CLOUD_TURN;
    } catch (...) {
        last_resort = MESSAGE_CLOUD_CALL_FAILED;
    }
    if (!last_resort.empty())
        return fall_back(neighbours, knowledge, raw_text, context, history, last_resort);
    return cloud_action_reply(neighbours, result, raw_text, context, policy);
}

}  // namespace vornel::assistant::chat
