// Shared readers and reply builders of the reply tables, and the knowledge library's
// bindings.
#include "assistant/reply_tables/detail.h"

#include "assistant/knowledge/knowledge.h"
#include "assistant/knowledge/ui_map.h"
#include "assistant/reply_tables/reply_tables.h"
#include "core/pyvalue.h"
#include "core/text.h"

namespace vornel::assistant::reply_tables {

// The lambda passes the question and the visible labels straight to ui_map::best_control.
ControlMatcher ui_map_control_matcher() {
    return [](std::string_view question, const std::vector<std::string>& controls) {
        return ui_map::best_control(question, controls);
    };
}

KnowledgeAnswer knowledge_base_answer() {
    return [](std::string_view question) { return knowledge::answer(question); };
}

namespace detail {

bool contains(std::string_view text, std::string_view word) {
    return core::contains(text, word);
}

std::string text_of(const Json& value) {
    return core::text_or_empty(value);
}

// A string is stripped directly; any other value goes through text_or_empty first, so a false
// value gives the empty text.
std::string trimmed_text_of(const Json& value) {
    if (value.is_string())
        return std::string(core::strip_view(value.get_ref<const std::string&>()));
    return core::strip(core::text_or_empty(value));
}

// Emptiness is judged on the trimmed form even when `trim` is false, so an entry of only spaces is
// dropped while " a " keeps its spaces. Entries that are not strings are turned into text with
// core::to_str.
std::vector<std::string> text_entries(const Json& list, bool trim) {
    std::vector<std::string> entries;
    if (!list.is_array()) return entries;
    for (const Json& entry : list) {
        std::string item = entry.is_string() ? entry.get<std::string>() : core::to_str(entry);
        const std::string_view trimmed = core::strip_view(item);
        if (trimmed.empty()) continue;
        entries.push_back(trim ? std::string(trimmed) : std::move(item));
    }
    return entries;
}

// The separator goes only between items, so a limit of 0 or an empty list gives "". For example,
// {a, b, c} with limit 2 and ", " gives "a, b".
std::string join_first(const std::vector<std::string>& items, std::size_t limit,
                       std::string_view separator) {
    std::string out;
    for (std::size_t i = 0; i < items.size() && i < limit; ++i) {
        if (i > 0) out += separator;
        out += items[i];
    }
    return out;
}

// The limit is the line count, so every line is joined with no trailing newline.
std::string join_lines(const std::vector<std::string>& lines) {
    return join_first(lines, lines.size(), "\n");
}

Json message_reply(std::string_view action, std::string message) {
    Json reply = Json::object();
    reply["ok"] = true;
    reply["action"] = action;
    reply["message"] = std::move(message);
    return reply;
}

}  // namespace detail
}  // namespace vornel::assistant::reply_tables
