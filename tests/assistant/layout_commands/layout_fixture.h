// Helpers for the layout grammar tables: a page context with the editor open and its field
// labels, the expected reply texts, and a reply as the text the tables compare.
#pragma once

#include "assistant/layout_commands/layout_commands.h"
#include "core/json.h"

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace vornel::assistant::layout_commands::test {

using core::Json;

inline Json editor_with(const std::vector<std::string>& labels = {}) {
    Json ctx = Json::object();
    ctx["editor_open"] = true;
    ctx["fields"] = labels;
    return ctx;
}

// A reply as its one-line JSON text (so key order and 5.0 against 5 show), or "nothing".
inline std::string shown(const std::optional<Json>& reply) {
    return reply ? core::dumps(*reply) : "nothing";
}

// The expected text of a layout_field reply carrying `command` (JSON text) for `name`.
inline std::string layout(std::string_view command, std::string_view name) {
    return R"({"ok": true, "action": "app_command", "args": {"name": "layout_field", "args": )" +
           std::string(command) + R"(}, "message": "正在调整“)" + std::string(name) +
           R"(”的排版。"})";
}

inline std::string add_field(std::string_view type, std::string_view word) {
    return R"({"ok": true, "action": "app_command", "args": {"name": "add_editor_field", "args": {"type": ")" +
           std::string(type) + R"("}}, "message": "正在添加)" + std::string(word) + R"(字段。"})";
}

inline std::string answer(std::string_view message) {
    return R"({"ok": true, "action": "answer", "message": ")" + std::string(message) + R"("})";
}

// One row of a grammar table.
struct Case {
    std::string sentence;
    std::vector<std::string> labels;
    std::string expected;
};

// The pipeline's use of the two grammars: the main one, then the first one on nothing.
inline std::optional<Json> chained(const Json& text, const Json& context) {
    if (auto reply = _assistant_layout_command_v2(text, context); reply && !reply->empty())
        return reply;
    return _assistant_layout_command(text, context);
}

}  // namespace vornel::assistant::layout_commands::test
