/*
 * Fills a `ChatNeighbours` record with lambdas that forward to the gateway, the DeepSeek rewriter,
 * the store, the intent classifier and its miss log, the layout commands and the reply tables.
 * Handlers whose library functions give an optional reply go through `reply_or_null`, so the
 * dispatcher sees null for "no reply". The store lambdas keep the raw `db` pointer, and the
 * small-talk lambda keeps the conversation's address, so both must outlive the record. Members
 * this function does not assign keep whatever they held.
 */
#include "assistant/chat/chat_neighbours.h"

#include "assistant/conversation/conversation.h"
#include "assistant/gateway/bindings/gateway_bindings.h"
#include "assistant/gateway/deepseek_language.h"
#include "assistant/gateway/gateway.h"
#include "assistant/intent/intent_log.h"
#include "assistant/layout_commands/layout_commands.h"
#include "assistant/reply_tables/reply_tables.h"
#include "store/database.h"

namespace vornel::assistant::chat {

namespace {

// An engaged reply is moved out; an empty one becomes JSON null, the "none" that the handler
// contract uses.
Json reply_or_null(std::optional<Json> reply) {
    return reply ? std::move(*reply) : Json();
}

}  // namespace

void bind_chat_neighbours(ChatNeighbours& n, const conversation::ConversationState& conversation,
                          store::DatabaseCore* db) {
    namespace rt = reply_tables;
    namespace lc = layout_commands;
    // Passes `std::nullopt` as the third argument of `gateway::ask`.
    n.ask = [](const std::string& text, const Json& context, const Json& history) {
        return gateway::ask(text, context, std::nullopt, history);
    };
    n.chat_text = [](const Json& text, const Json& context, const Json& history,
                     std::int64_t timeout) {
        return gateway::chat_text(text, context, history, timeout);
    };
    // Reads the default gateway's configuration on each call, so a changed configuration is seen
    // on the next turn.
    n.load_config = [] { return gateway::default_gateway().load_config().to_json(); };
    n.rewrite = [](const Json& text, const Json& context, std::int64_t timeout) {
        return deepseek_language::rewrite(text, context, timeout);
    };
    // With a null `db`, the four store members stay unbound; `named_template` then has no
    // `get_template` and falls back to `get_templates`.
    if (db != nullptr) {
        n.get_templates = [db] { return db->get_templates(); };
        n.get_template = [db](const std::string& id) { return db->get_template_by_text_id(id); };
        n.templates_generation = [db] { return db->templates_generation(); };
        n.get_records = [db] { return db->get_records(); };
    }
    // The classifier always runs at `DEFAULT_MIN_SCORE`.
    n.classify = [](std::string_view text, const Json& context) {
        return local_intent::classify(text, local_intent::DEFAULT_MIN_SCORE, context);
    };
    n.log_miss = [](const Json& text, const Json& context,
                    const std::optional<local_intent::IntentHit>& hit) {
        intent_log::log_miss(text, context, hit);
    };
    n._assistant_layout_command_v2 = [](const Json& text, const Json& context) {
        return reply_or_null(lc::_assistant_layout_command_v2(text, context));
    };
    n._assistant_layout_command = [](const Json& text, const Json& context) {
        return reply_or_null(lc::_assistant_layout_command(text, context));
    };
    n._assistant_current_surface = [](const Json& text, const Json& context) {
        return reply_or_null(rt::_assistant_current_surface(text, context));
    };
    // The init-capture runs `ui_map_control_matcher` once, at bind time, and every turn reuses
    // that matcher.
    n._assistant_ui_guide = [matcher = rt::ui_map_control_matcher()](const Json& text,
                                                                     const Json& context) {
        return reply_or_null(rt::_assistant_ui_guide(text, context, matcher));
    };
    n._assistant_preview_normal_offset = [](const Json& text) {
        return reply_or_null(rt::_assistant_preview_normal_offset(text));
    };
    // The lambda keeps a pointer rather than a copy, so `_assistant_last_turn` is read at call
    // time and sees the latest turn.
    const conversation::ConversationState* memory = &conversation;
    n._assistant_smalltalk = [memory](const Json& text, const Json& history, const Json& context) {
        return reply_or_null(
            rt::_assistant_smalltalk(text, history, context, memory->_assistant_last_turn()));
    };
    // `knowledge_base_answer` is likewise built once here and reused by every call.
    n._assistant_new_feature_answer = [answer = rt::knowledge_base_answer()](const Json& text) {
        return reply_or_null(rt::_assistant_new_feature_answer(text, answer));
    };
}

}  // namespace vornel::assistant::chat
