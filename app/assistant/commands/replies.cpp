// The reply shapes of the resolver, keys in the order the page and the chat pipeline read
// them. Each call builds a new record, so no reply shares a record with another or with a
// table.
#include "assistant/commands/call.h"

namespace vornel::assistant::commands::detail {

namespace {
// Every success shape starts here with ok set to true and the given action; callers then add args
// and message to the new object.
Json base(std::string_view action) {
    Json reply = Json::object();
    reply["ok"] = true;
    reply["action"] = action;
    return reply;
}
}  // namespace

// The page's own command is nested one level down, so args holds {"name": ..., "args": ...}. The
// caller's args value is moved in.
Json page_command(std::string_view name, Json args, std::string_view message) {
    Json reply = base("app_command");
    Json command = Json::object();
    command["name"] = name;
    command["args"] = std::move(args);
    reply["args"] = std::move(command);
    reply["message"] = message;
    return reply;
}

Json information(std::string message) {
    Json reply = base("get_current_state");
    reply["message"] = std::move(message);
    return reply;
}

// Builds an information reply, then adds a copy of the caller's context under "context".
Json information_with_context(std::string message, const Json& context) {
    Json reply = information(std::move(message));
    reply["context"] = context;
    return reply;
}

// The failure shape alone sets ok to false, and it carries no action key.
Json failure(std::string message) {
    Json reply = Json::object();
    reply["ok"] = false;
    reply["message"] = std::move(message);
    return reply;
}

Json answer(std::string message) {
    Json reply = base("answer");
    reply["message"] = std::move(message);
    return reply;
}

// The message is fixed, so every out-of-scope reply is identical.
Json refusal() {
    Json reply = base("out_of_scope");
    reply["message"] = "请询问系统相关问题";
    return reply;
}

// The values object holds exactly one entry. Filling label L with value V gives args {"values":
// {L: V}}.
Json fill_reply(const std::string& label, const std::string& value, std::string message) {
    Json reply = base("fill_fields");
    Json values = Json::object();
    values[label] = value;
    reply["args"] = Json{{"values", std::move(values)}};
    reply["message"] = std::move(message);
    return reply;
}

Json toggle_reply(const std::string& name, bool enabled, std::string message) {
    Json reply = base("toggle_field");
    Json args = Json::object();
    args["name"] = name;
    args["enabled"] = enabled;
    reply["args"] = std::move(args);
    reply["message"] = std::move(message);
    return reply;
}

Json temple_name_reply(const std::string& name, std::string message) {
    Json reply = base("set_temple_name");
    reply["args"] = Json{{"name", name}};
    reply["message"] = std::move(message);
    return reply;
}

}  // namespace vornel::assistant::commands::detail
