// The reply records the chat pipeline's own stages build, and the filling of their message
// patterns. Every call builds a fresh record.
#pragma once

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

// The member that tells the chat entry how much of a reply's message is the system's own fixed
// text, shown as written: the public-answer sanitiser tests only what follows it (an answer of
// the knowledge base or the cloud model appended to a fixed first line). Its value is that
// leading text; the whole message when the reply holds nothing else. The chat entry takes the
// member off every reply before the reply is stored, remembered or returned, so the page never
// sees it.
inline constexpr const char* AS_WRITTEN_KEY = "_as_written";

// The reply with its whole message marked as the system's own text.
inline core::Json as_written(core::Json reply) {
    if (reply.is_object() && reply.contains("message") && reply["message"].is_string())
        reply[AS_WRITTEN_KEY] = reply["message"];
    return reply;
}

// The reply with the message's leading text `fixed` marked as the system's own text.
inline core::Json as_written(core::Json reply, std::string fixed) {
    if (reply.is_object()) reply[AS_WRITTEN_KEY] = std::move(fixed);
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
