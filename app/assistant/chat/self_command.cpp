// The self commands: requests that address the assistant about itself. Which explicit request
// a text is, the capability catalogue decides; only its rewrite, knowledge-search and
// troubleshooting capabilities are answered here, every other one is left to later handlers.
#include "assistant/chat/replies.h"
#include "assistant/chat/conversation_handlers.h"

#include "assistant/gateway/deepseek_language.h"
#include "assistant/knowledge/capabilities.h"
#include "core/pyvalue.h"
#include "core/text.h"

#include <algorithm>
#include <utility>

namespace vornel::assistant::chat {

namespace {

using replies::answer_reply;
using replies::as_written;

using core::Json;

// The value with each prefix, in table order, removed once at its first occurrence wherever
// it stands, then stripped of the query trim characters.
template <std::size_t N>
std::string query_after(std::string_view value, const std::array<std::string_view, N>& prefixes) {
    std::string query(value);
    for (std::string_view prefix : prefixes)
        if (const std::size_t at = query.find(prefix); at != std::string::npos)
            query.erase(at, prefix.size());
    return core::strip(query, QUERY_TRIM_CHARACTERS);
}

// One suggestion {label, prompt} per related entry that has a title, both the title.
Json suggestions_of(const std::vector<const knowledge::KnowledgeEntry*>& entries) {
    Json suggestions = Json::array();
    for (const knowledge::KnowledgeEntry* entry : entries)
        if (entry != nullptr && !entry->title.empty())
            suggestions.push_back(Json{{"label", entry->title}, {"prompt", entry->title}});
    return suggestions;
}

}  // namespace

Json ConversationHandlers::_assistant_self_command(std::string_view text, const Json& context,
                                                   const Json&) const {
    const std::string_view value = core::strip_view(text);
    if (value.empty()) return Json();
    const bool catalogue = std::any_of(
        CATALOGUE_WORDS.begin(), CATALOGUE_WORDS.end(),
        [&value](std::string_view word) { return value.find(word) != std::string_view::npos; });
    if (catalogue) return as_written(answer_reply(capabilities::catalog_text()));

    const capabilities::CapabilityEntry* capability = capabilities::find(value);
    if (capability == nullptr) return Json();

    if (capability->id == CAPABILITY_REWRITE) {
        const std::string query = query_after(value, REWRITE_PREFIXES);
        if (query.empty()) return answer_reply(std::string(MESSAGE_EMPTY_REWRITE));
        std::string expanded;
        try {
            if (neighbours_.rewrite)
                expanded =
                    neighbours_.rewrite(Json(query), context, deepseek_language::DEFAULT_TIMEOUT);
        } catch (...) {
            expanded.clear();
        }
        if (expanded.empty()) return answer_reply(std::string(MESSAGE_REWRITE_FAILED));
        // The rewritten question stays even when the knowledge base fails.
        std::string local_answer;
        Json suggestions = Json::array();
        if (knowledge.answer && knowledge.related) {
            try {
                local_answer = core::strip(knowledge.answer(expanded));
                suggestions = suggestions_of(knowledge.related(expanded, RELATED_LIMIT));
            } catch (...) {
                local_answer.clear();
                suggestions = Json::array();
            }
        }
        std::string message(REWRITE_HEADING);
        message += expanded;
        if (!local_answer.empty()) {
            message += "\n\n";
            message += REWRITE_LOCAL_HEADING;
            message += local_answer;
        }
        Json reply = answer_reply(std::move(message));
        reply["suggestions"] = std::move(suggestions);
        return reply;
    }

    if (capability->id == CAPABILITY_KNOWLEDGE_SEARCH) {
        const std::string query = query_after(value, KNOWLEDGE_SEARCH_PREFIXES);
        if (query.empty()) return answer_reply(std::string(MESSAGE_EMPTY_SEARCH));
        if (!knowledge.answer || !knowledge.related) return Json();
        const std::string found = core::strip(knowledge.answer(query));
        Json suggestions = suggestions_of(knowledge.related(query, RELATED_LIMIT));
        std::string message;
        if (!found.empty()) {
            message.append(SEARCH_ANSWER_OPEN).append(query).append(SEARCH_ANSWER_CLOSE);
            message.append("\n").append(found);
        } else {
            message.append(SEARCH_MISS_OPEN).append(query).append(SEARCH_MISS_CLOSE);
        }
        Json reply = answer_reply(std::move(message));
        reply["suggestions"] = std::move(suggestions);
        return reply;
    }

    if (capability->id == CAPABILITY_DIAGNOSE) {
        const std::string query = query_after(value, TROUBLESHOOTING_PREFIXES);
        if (query.empty()) return answer_reply(std::string(MESSAGE_EMPTY_TROUBLESHOOTING));
        // An explicit request ends any open dialogue before the symptom is matched afresh.
        conversation_.set_assistant_diag(Json());
        Json result = _assistant_decision_tree(query);
        if (core::truthy(result)) return result;
        std::string message(TROUBLESHOOTING_MISS_OPEN);
        message.append(query).append(TROUBLESHOOTING_MISS_CLOSE);
        return answer_reply(std::move(message));
    }
    return Json();
}

}  // namespace vornel::assistant::chat
