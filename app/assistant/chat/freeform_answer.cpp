// The free-text cloud answer: one plain request after the structured one failed and the
// local knowledge base had nothing. Its failures are swallowed on purpose: the caller goes on
// with its own fixed message, and the gateway's free-text request reports nothing to the
// cloud guard, so nothing is counted either.
#include "assistant/chat/cloud_fallbacks.h"
#include "assistant/chat/replies.h"
#include "core/text.h"

namespace vornel::assistant::chat {

Json _assistant_freeform_answer(const ChatNeighbours& neighbours, const Json& text,
                                const Json& context, const Json& history) {
    try {
        const Json cloud_context = neighbours._assistant_cloud_context(context, text);
        std::string answer =
            core::strip(neighbours.chat_text(text, cloud_context, history, FREEFORM_TIMEOUT));
        if (answer.empty()) return Json();
        return replies::answer_reply(std::move(answer));
    } catch (...) {
        return Json();
    }
}

}  // namespace vornel::assistant::chat
