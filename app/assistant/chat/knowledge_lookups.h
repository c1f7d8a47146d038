// The two knowledge-base lookups the chat handlers use (the local fallback answer and the
// self commands' search and rewrite), as one record so tests can script them.
// program_knowledge_lookups binds the knowledge base's own; a lookup left empty counts as a
// knowledge base that cannot be had.
#pragma once

#include "assistant/knowledge/knowledge.h"

#include <functional>
#include <string>
#include <string_view>
#include <vector>

namespace vornel::assistant::chat {

struct KnowledgeLookups {
    // The best entry's answer for a text, or the empty text.
    std::function<std::string(std::string_view text)> answer;
    // Up to `limit` related entries.
    std::function<std::vector<const knowledge::KnowledgeEntry*>(std::string_view text, int limit)>
        related;
};

KnowledgeLookups program_knowledge_lookups();

}  // namespace vornel::assistant::chat
