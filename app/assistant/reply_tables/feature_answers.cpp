// Feature answers and the print-offset advice.
//
// Questions on the newer editor features get a feature answer before the later handlers can
// read them as names, pasted rows or commands: the print switch and quick-tick mode have one
// fixed answer, every other such question the knowledge base's. A right preview with a
// skewed print is an offset of the whole output: the page opens its overall position
// adjustment. The command rules hold the same words and reply, and share them from their
// tables.
#include "assistant/commands/tables.h"
#include "assistant/reply_tables/detail.h"
#include "assistant/reply_tables/reply_tables.h"

namespace vornel::assistant::reply_tables {

namespace {

using core::Json;
using detail::contains;
using detail::contains_any;

bool is_feature_question(std::string_view value) {
    return contains_any(value, FEATURE_WORDS) ||
           (contains(value, NUMBERING_WORD) && contains_any(value, NUMBERING_COMPANION_WORDS));
}

// The quick-tick switch of the print page itself (便捷勾选 with 打印页 and no exception word)
// is the knowledge base's.
bool asks_about_print_switch(std::string_view value) {
    if (contains(value, PRINT_SWITCH_WORD)) return true;
    return contains(value, QUICK_TICK_WORD) &&
           (!contains(value, PRINT_PAGE_WORD) || contains_any(value, PRINT_PAGE_EXCEPTION_WORDS));
}

// Any failure of the knowledge lookup is no answer.
std::string knowledge_text(const KnowledgeAnswer& answer, std::string_view question) {
    if (!answer) return "";
    try {
        return answer(question);
    } catch (...) {
        return "";
    }
}

}  // namespace

std::optional<Json> _assistant_new_feature_answer(const Json& text, const KnowledgeAnswer& answer) {
    const std::string value = detail::trimmed_text_of(text);
    if (value.empty() || !is_feature_question(value)) return std::nullopt;
    if (asks_about_print_switch(value)) {
        return detail::message_reply("answer", std::string(PRINT_SWITCH_ANSWER));
    }
    std::string found = knowledge_text(answer, value);
    if (found.empty()) return std::nullopt;
    return detail::message_reply("answer", std::move(found));
}

std::optional<Json> _assistant_preview_normal_offset(const Json& text) {
    // The text as it came: only the two word tests decide.
    const std::string value = detail::text_of(text);
    if (!contains_any(value, commands::PREVIEW_FINE_WORDS) ||
        !contains_any(value, commands::SKEWED_PRINT_WORDS)) {
        return std::nullopt;
    }
    Json command = Json::object();
    command["name"] = commands::OFFSET_COMMAND;
    command["args"] = Json::object();
    Json reply = Json::object();
    reply["ok"] = true;
    reply["action"] = "app_command";
    reply["args"] = std::move(command);
    reply["message"] = commands::SKEWED_PRINT_MESSAGE;
    return reply;
}

}  // namespace vornel::assistant::reply_tables
