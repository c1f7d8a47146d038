// The chat turn entry: answer cache, joining, message pass, source stamp and memory.
//
// The role policy is loaded before the cache is used: a cached answer is an assistant reply, so
// it never reaches a switched-off assistant or one whose role may not answer. Lookup, join and
// store run only when the policy is enabled and allows "answer"; otherwise, and when the
// policy cannot be loaded (a failure in the guarded block), the turn is dispatched directly.
//
// The message pass tests only what is not the system's own text: the leading text that the
// turn's as-written mark names stays as it is (replies::as_written).
//
// A joined turn takes the leading turn's reply together with its marker and cache flag (the
// job returns all three) and post-processes its own copy; one that gets nothing (the leader
// failed, or the wait ran out) is dispatched directly instead of answering null.
#include "assistant/chat/cache_context.h"
#include "assistant/chat/dispatcher.h"
#include "assistant/chat/replies.h"
#include "assistant/guards/cloud_guard.h"
#include "assistant/guards/public_guard.h"
#include "assistant/knowledge/tone.h"
#include "core/json.h"
#include "core/pyvalue.h"

#include <optional>
#include <utility>

namespace vornel::assistant::chat {

namespace conv = conversation;

namespace {

// What the join's job hands every turn that shares it.
Json job_result(Json reply, const conv::TurnContext& turn) {
    return Json{{"reply", std::move(reply)},
                {"source", turn.source},
                {"cache_allowed", turn.cache_allowed},
                {"as_written", turn.as_written ? Json(*turn.as_written) : Json()}};
}

// The turn's as-written mark when the reply's message still starts with it.
std::optional<std::string> as_written_part(const Json& reply, const conv::TurnContext& turn) {
    const Json& message = core::member(reply, "message");
    if (!turn.as_written || !message.is_string() ||
        !message.get_ref<const std::string&>().starts_with(*turn.as_written))
        return std::nullopt;
    return turn.as_written;
}

// The sanitiser's pass: the system's own leading text stays as written, the rest (the whole
// message when nothing is marked) is tested.
Json sanitized(const Json& message, const std::optional<std::string>& fixed) {
    if (!fixed || fixed->empty()) return public_guard::sanitize_message(message);
    const std::string& text = message.get_ref<const std::string&>();
    const std::string_view rest = std::string_view(text).substr(fixed->size());
    if (core::strip_view(rest).empty()) return message;
    return *fixed + public_guard::sanitize_message(rest);
}

}  // namespace

Json ChatPipeline::_assistant_cache_context(const Json& context) const {
    return chat::_assistant_cache_context(neighbours_, context, &template_hashes_);
}

void ChatPipeline::_assistant_remember_turn(const Json& text, const Json& context,
                                            const Json& result) {
    conversation_._assistant_remember_turn(text, context, result);
}

Json ChatPipeline::assistant_chat(const Json& text, const Json& context, const Json& history,
                                  const Json& force) {
    conv::TurnContext turn;
    conv::TurnBinding bind(turn);
    const bool forced = core::truthy(force);
    std::string key;
    bool use_cache = false;
    std::optional<Json> result;
    try {
        guard_.configure(Json(data_dir_));
        key = cloud_guard::CloudGuard::text_key(text, _assistant_cache_context(context));
        if (forced) {
            result = _assistant_chat_impl(text, context, history);
        } else {
            turn.policy = load_policy();
            use_cache = turn.policy->enabled && permissions::check_action("answer", *turn.policy);
            if (!use_cache) {
                result = _assistant_chat_impl(text, context, history);
            } else {
                Json hit = guard_.get_text(key);
                if (hit.is_object()) {
                    _assistant_remember_turn(text, context, hit);
                    return hit;
                }
                Json shared = guard_.coalesce(key, [&]() {
                    conv::TurnBinding job_bind(turn);
                    return job_result(_assistant_chat_impl(text, context, history), turn);
                });
                if (shared.is_object() && shared.contains("reply")) {
                    turn.source = core::text_or_empty(shared["source"]);
                    turn.cache_allowed = shared["cache_allowed"] == Json(true);
                    if (shared["as_written"].is_string())
                        turn.as_written = shared["as_written"].get<std::string>();
                    result = std::move(shared["reply"]);
                }
            }
        }
    } catch (...) {
        result.reset();
    }
    if (!result) {
        // The direct run starts from a fresh marker: a failed first run that had reached the
        // cloud must not stamp a local answer "cloud".
        turn.source = std::string(conv::SOURCE_LOCAL);
        turn.cache_allowed = true;
        turn.as_written.reset();
        result = _assistant_chat_impl(text, context, history);
    }
    Json reply = std::move(*result);
    if (!reply.is_object()) return reply;

    const std::optional<std::string> fixed = as_written_part(reply, turn);
    if (core::truthy(core::member(reply, "message"))) {
        try {
            reply["message"] = sanitized(reply["message"], fixed);
        } catch (...) {
        }
    }
    if (core::truthy(core::member(reply, "message"))) {
        try {
            reply["message"] = tone::apply_buddhist_tone(core::to_str(reply["message"]),
                                                         core::text_or_empty(text));
        } catch (...) {
        }
    }
    reply["_source"] = turn.source;
    if (!forced && use_cache && turn.cache_allowed && !key.empty() &&
        turn.source == conv::SOURCE_CLOUD && core::member(reply, "action") == Json("answer")) {
        try {
            guard_.set_text(key, reply);
        } catch (...) {
        }
    }
    _assistant_remember_turn(text, context, reply);
    return reply;
}

}  // namespace vornel::assistant::chat
