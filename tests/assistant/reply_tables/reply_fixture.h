// Helpers of the reply-table tests: page states written as JSON text, replies compared as
// their one-line JSON text ("null" for nothing).
#pragma once

#include "assistant/reply_tables/reply_tables.h"
#include "core/json.h"

#include <optional>
#include <string>

namespace vornel::assistant::reply_tables::test {

using core::Json;

inline Json ctx(const char* json) {
    return Json::parse(json);
}

inline std::string shown(const std::optional<Json>& reply) {
    return reply ? core::dumps(*reply) : std::string("null");
}

// The message of a reply, or "null" for nothing.
inline std::string message_of(const std::optional<Json>& reply) {
    if (!reply) return "null";
    const auto it = reply->find("message");
    return it == reply->end() ? std::string("(no message)") : it->get<std::string>();
}

inline std::string answer_reply(const std::string& message) {
    return core::dumps(Json{{"ok", true}, {"action", "answer"}, {"message", message}});
}

}  // namespace vornel::assistant::reply_tables::test
