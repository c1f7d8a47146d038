// The reply records the chat pipeline's own stages build, and the filling of their message
// patterns. Every call builds a fresh record.
#pragma once

#include "assistant/conversation/turn.h"
#include "core/json.h"
#include "core/text.h"

#include <exception>
#include <string>
#include <string_view>
#include <utility>

namespace vornel::assistant::chat::replies {

// The pattern with its first "%s" replaced by the value.
inline std::string fill(std::string_view pattern, std::string_view value) {
    return core::replace(pattern, "%s", value, 1);
}

// {ok true, action "answer", message}.
inline core::Json answer_reply(std::string message) {
    return core::Json{{"ok", true}, {"action", "answer"}, {"message", std::move(message)}};
}

// {ok true, action "get_current_state", message}: a reply that only tells the user something.
inline core::Json state_reply(std::string message) {
    return core::Json{
        {"ok", true}, {"action", "get_current_state"}, {"message", std::move(message)}};
}

// {ok false, message}.
inline core::Json failure_reply(std::string message) {
    return core::Json{{"ok", false}, {"message", std::move(message)}};
}

// The system's own fixed texts are shown as written: the public-answer sanitiser tests only
// what follows them (an answer of the knowledge base or the cloud model appended to a fixed
// first line). The mark goes on the turn (conversation::mark_as_written), not into the record,
// so the page never sees it; the chat entry honours it only while the reply's message still
// starts with the marked text.

// The reply, its whole message marked as the system's own text.
inline core::Json as_written(core::Json reply) {
    if (reply.is_object() && reply.contains("message") && reply["message"].is_string())
        conversation::mark_as_written(reply["message"].get<std::string>());
    return reply;
}

// The reply, the message's leading text `fixed` marked as the system's own text.
inline core::Json as_written(core::Json reply, std::string fixed) {
    conversation::mark_as_written(std::move(fixed));
    return reply;
}

// The text of a caught error: its what() for a std::exception, else the empty text.
inline std::string error_text(const std::exception_ptr& error) {
    try {
        std::rethrow_exception(error);
    } catch (const std::exception& e) {
        return e.what();
    } catch (...) {
        return std::string();
    }
}

}  // namespace vornel::assistant::chat::replies
