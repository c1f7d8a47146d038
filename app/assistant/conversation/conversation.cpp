/*
 * Keeps the assistant's memory between chat turns. The topic rules map a finished reply's command
 * or action name to a subject, and _assistant_remember_turn folds each turn into a topic and a
 * cut-down last-turn record. Every stored field sits behind lock_, which is taken only for the
 * copy in or out. The source marker is passed through to the calling thread's turn instead.
 * Remembering a turn skips continue phrases and checks the reply's args before writing anything.
 * It sets the topic only when a rule matches, so a reply without one leaves the previous topic in
 * place.
 */
#include "assistant/conversation/conversation.h"

#include "assistant/reply_tables/tables.h"
#include "core/json.h"
#include "core/pyvalue.h"
#include "core/text.h"

#include <algorithm>
#include <stdexcept>
#include <utility>

namespace vornel::assistant::conversation {

using core::Json;

// Order matters here. For a reply whose action is select_template_ordinal and whose command is
// print_current, the action rule (third) matches before the print rule and the topic is
// "template".
const std::vector<TopicRule> TOPIC_RULES = {
    {TopicRule::Reads::command_name,
     {"open_batch", "save_to_batch", "generate_batch_preview", "open_batch_preview", "save_batch",
      "clear_batch", "batch_next_page", "batch_prev_page", "batch_goto_page", "batch_delete_row",
      "add_batch_rows"},
     "",
     TOPIC_BATCH},
    {TopicRule::Reads::command_name,
     {"select_template", "select_template_ordinal", "edit_template", "new_template",
      "delete_template", "open_tab"},
     "模板",
     TOPIC_TEMPLATE},
    {TopicRule::Reads::action_name, {"select_template_ordinal"}, "", TOPIC_TEMPLATE},
    {TopicRule::Reads::command_name, {"print_current", "open_print_array"}, "", TOPIC_PRINT},
    {TopicRule::Reads::command_name, {"set_mobile_access"}, "", TOPIC_MOBILE},
};

// Walks the rules in order and picks the command or action name that each rule reads. It returns
// the topic of the first rule whose list holds that name exactly and whose needs_word, when set,
// is a substring of it. Example: command "save_batch" matches the first rule and gives "batch"; an
// empty command with action "select_template_ordinal" gives "template" through the action rule.
std::optional<std::string_view> topic_for(std::string_view command_name,
                                          std::string_view action_name) {
    for (const TopicRule& rule : TOPIC_RULES) {
        const std::string_view name =
            rule.reads == TopicRule::Reads::command_name ? command_name : action_name;
        if (std::find(rule.names.begin(), rule.names.end(), name) == rule.names.end()) continue;
        if (!rule.needs_word.empty() && !core::contains(name, rule.needs_word)) continue;
        return rule.topic;
    }
    return std::nullopt;
}

// An exact comparison with no trimming of its own, so callers pass the already stripped text.
bool is_continue_phrase(std::string_view trimmed_text) {
    const auto& phrases = reply_tables::CONTINUE_PHRASES;
    return std::find(phrases.begin(), phrases.end(), trimmed_text) != phrases.end();
}

namespace {

// Returns a reference: the function-local static outlives every caller, so a non-object reads as a
// record with no members without being copied.
const Json& as_record(const Json& value) {
    static const Json empty = Json::object();
    return value.is_object() ? value : empty;
}

// Takes the text form first, then cuts it to the first `chars` code points with core::slice;
// without a count the whole text is kept.
std::string cut_text(const Json& value, std::optional<std::size_t> chars) {
    std::string text = core::text_or_empty(value);
    if (!chars) return text;
    return core::slice(text, 0, static_cast<std::ptrdiff_t>(*chars));
}

}  // namespace

Json last_turn_record(const Json& text, const Json& context, const Json& reply) {
    const Json& ctx = as_record(context);
    const Json& result = as_record(reply);
    return Json{
        {"user", cut_text(text, LAST_USER_CHARS)},
        {"action", cut_text(core::member(result, "action"), std::nullopt)},
        {"message", cut_text(core::member(result, "message"), LAST_MESSAGE_CHARS)},
        {"page", cut_text(core::member(ctx, "page"), LAST_CONTEXT_CHARS)},
        {"template", cut_text(core::member(ctx, "template"), LAST_CONTEXT_CHARS)},
        {"template_id", cut_text(core::member(ctx, "template_id"), LAST_CONTEXT_CHARS)},
        {"focused_field", cut_text(core::member(ctx, "focused_field"), LAST_CONTEXT_CHARS)},
    };
}

// Not under lock_: the marker lives in the calling thread's TurnContext, so outside a turn this
// reads "local" and the setter below does nothing.
std::string ConversationState::_assistant_source() const {
    return source();
}

void ConversationState::set_assistant_source(std::string_view value) {
    set_source(value);
}

// Returns a copy taken under the lock, so a caller never sees a history that is halfway through
// being replaced.
Json ConversationState::_assistant_history() const {
    std::lock_guard<std::mutex> hold(lock_);
    return history_;
}

void ConversationState::set_assistant_history(Json history) {
    std::lock_guard<std::mutex> hold(lock_);
    history_ = std::move(history);
}

Json ConversationState::_assistant_last_turn() const {
    std::lock_guard<std::mutex> hold(lock_);
    return last_turn_;
}

void ConversationState::set_assistant_last_turn(Json record) {
    std::lock_guard<std::mutex> hold(lock_);
    last_turn_ = std::move(record);
}

std::string ConversationState::_assistant_topic() const {
    std::lock_guard<std::mutex> hold(lock_);
    return topic_;
}

void ConversationState::set_assistant_topic(std::string topic) {
    std::lock_guard<std::mutex> hold(lock_);
    topic_ = std::move(topic);
}

Json ConversationState::_assistant_diag() const {
    std::lock_guard<std::mutex> hold(lock_);
    return diag_;
}

void ConversationState::set_assistant_diag(Json dialogue) {
    std::lock_guard<std::mutex> hold(lock_);
    diag_ = std::move(dialogue);
}

void ConversationState::_assistant_remember_turn(const Json& text, const Json& context,
                                                 const Json& result) {
    // A continue phrase leaves both the topic and the last turn as they were, so the stored turn
    // is still the one before it.
    if (is_continue_phrase(core::strip_view(core::text_or_empty(text)))) return;
    const Json& ctx = as_record(context);
    // An empty object reply is read like a missing one: both fall back to the static empty record.
    const Json& reply = (result.is_object() && !result.empty()) ? result : as_record(Json());
    const std::string action_name = core::text_or_empty(core::member(reply, "action"));
    const Json& args = core::member(reply, "args");
    // The check comes before any write, so a rejected reply changes neither the topic nor the last
    // turn.
    if (core::truthy(args) && !args.is_object())
        throw std::invalid_argument("the reply's args is not a record");
    const std::string command_name = core::text_or_empty(core::member(args, "name"));
    // The topic and the record are written under two separate holds of the lock, so a concurrent
    // reader may see the new topic next to the previous record.
    if (const auto topic = topic_for(command_name, action_name))
        set_assistant_topic(std::string(*topic));
    set_assistant_last_turn(last_turn_record(text, ctx, reply));
}

}  // namespace vornel::assistant::conversation
