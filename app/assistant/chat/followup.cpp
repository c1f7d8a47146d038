// Correction requests and follow-ups: the two handlers that send the user's short reaction to
// the previous answer to the cloud model, wrapped in a prompt that asks it to continue from
// the conversation so far.
#include "assistant/chat/replies.h"
#include "assistant/chat/conversation_handlers.h"

#include "assistant/chat/context_handlers.h"

#include "core/pyvalue.h"
#include "core/text.h"

#include <algorithm>
#include <exception>
#include <utility>

namespace vornel::assistant::chat {

namespace {

using replies::answer_reply;
using replies::as_written;
using replies::failure_reply;
using replies::fill;
using replies::state_reply;

using core::Json;

template <std::size_t N>
bool any_in(std::string_view text, const std::array<std::string_view, N>& words) {
    return std::any_of(words.begin(), words.end(),
                       [text](std::string_view word) { return core::contains(text, word); });
}

// The cloud step of both handlers: the reply that `ask` leads to, or, for any error raised on
// the way (the gateway's AssistantError carries its user-facing message), the failure reply.
template <class Step>
Json cloud_step_or_failure(std::string_view failure, Step&& step) {
    std::string reason;
    try {
        return step();
    } catch (const std::exception& error) {
        reason = error.what();
    } catch (...) {
    }
    return as_written(failure_reply(fill(failure, reason)));
}

std::string action_name(const Json& action) {
    return core::text_or_empty(core::member(action, "action"));
}

std::string answer_text(const Json& action) {
    return core::strip(core::text_or_empty(core::member(core::member(action, "args"), "text")));
}

}  // namespace

ConversationHandlers::ConversationHandlers(const ChatNeighbours& neighbours,
                                           conversation::ConversationState& conversation,
                                           PolicySource policy)
    : neighbours_(neighbours), conversation_(conversation), policy_(std::move(policy)) {}

Json ConversationHandlers::_assistant_correction_request(std::string_view text, const Json& context,
                                                         const Json& history) const {
    const std::string_view value = core::strip_view(text);
    // 「不对，每行3列」 is a layout instruction for the later handlers, unless the user asks
    // how or why.
    if (any_in(value, LAYOUT_WORDS) && !any_in(value, HOW_TO_WORDS)) return Json();
    const bool strong = any_in(value, STRONG_COMPLAINT_WORDS) ||
                        detail::is_one_of(value, SHORT_COMPLAINTS) ||
                        core::starts_with(value, CORRECTION_PREFIX);
    if (!strong) return Json();

    std::string prompt(CORRECTION_PROMPT);
    prompt += value;
    return cloud_step_or_failure(MESSAGE_CORRECTION_FAILED, [&]() -> Json {
        const Json page = context.is_object() ? context : Json::object();
        const Json action = neighbours_.ask(prompt, page, history);
        const std::string name = action_name(action);
        if (name == "answer") return answer_reply(answer_text(action));
        if (detail::is_one_of(name, PASS_ON_ACTIONS)) {
            // A page action of the cloud's is role-checked everywhere: the turn's role decides.
            const permissions::AssistantPolicy policy = policy_();
            if (!permissions::check_action(name, policy))
                return as_written(failure_reply(std::string(permissions::denial_message(name))));
            const Json& args = core::member(action, "args");
            return as_written(
                Json{{"ok", true},
                     {"action", name},
                     {"args", args.is_object() && !args.empty() ? args : Json::object()},
                     {"message", MESSAGE_CORRECTION_DONE}});
        }
        return as_written(
            answer_reply(core::replace(MESSAGE_CORRECTION_OTHER_ACTION, "%s", name, 1)));
    });
}

Json ConversationHandlers::_assistant_followup(std::string_view text, const Json& context,
                                               const Json& history) const {
    const std::string_view value = core::strip_view(core::strip_view(text), END_PUNCTUATION);
    if (detail::is_one_of(value, NEXT_STEP_PHRASES))
        return as_written(state_reply(std::string(MESSAGE_NEXT_STEP)));
    if (detail::is_one_of(value, STILL_BROKEN_PHRASES)) {
        const std::string page = core::strip(core::text_or_empty(core::member(context, "page")));
        std::string message;
        if (!page.empty()) message = core::replace(STILL_BROKEN_PAGE, "%s", page, 1);
        message += STILL_BROKEN_TIP;
        message += STILL_BROKEN_EXAMPLES;
        return as_written(state_reply(std::move(message)));
    }
    const bool triggered = std::any_of(triggers.begin(), triggers.end(), [&value](auto trigger) {
        return core::starts_with(value, trigger);
    });
    if (!triggered) return Json();

    const std::string prompt = core::replace(FOLLOWUP_PROMPT, "%s", value, 1);
    return cloud_step_or_failure(MESSAGE_FOLLOWUP_FAILED, [&]() -> Json {
        const Json cloud_context = neighbours_._assistant_cloud_context(context, Json(prompt));
        const Json action = neighbours_.ask(prompt, cloud_context, history);
        // The follow-up never hands a cloud action on to the page.
        const std::string name = action_name(action);
        if (name == "answer") return answer_reply(answer_text(action));
        return as_written(
            answer_reply(core::replace(MESSAGE_FOLLOWUP_OTHER_ACTION, "%s", name, 1)));
    });
}

}  // namespace vornel::assistant::chat
