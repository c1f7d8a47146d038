/*
 * Binds the chat handlers' two knowledge lookups to the knowledge base's own answer and
 * related-entry search.
 */
#include "assistant/chat/knowledge_lookups.h"

namespace vornel::assistant::chat {

KnowledgeLookups program_knowledge_lookups() {
    return KnowledgeLookups{
        [](std::string_view text) { return knowledge::answer(text); },
        [](std::string_view text, int limit) { return knowledge::related(text, limit); },
    };
}

}  // namespace vornel::assistant::chat
