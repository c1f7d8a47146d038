#include "assistant/chat/stages.h"

#include "assistant/chat/context_handlers.h"
#include "assistant/chat/conversation_handlers.h"
#include "assistant/chat/dispatcher.h"

#include <memory>

namespace vornel::assistant::chat {

void bind_program_stages(ChatPipeline& pipeline) {
    [[maybe_unused]] ChatStages& stages = pipeline.stages();
    [[maybe_unused]] ChatNeighbours& neighbours = pipeline.neighbours();
    [[maybe_unused]] conversation::ConversationState& conversation = pipeline.conversation();

    // Elliptical commands and the short-command rewrite, over the conversation's topic and
    // remembered last turn.
    stages._assistant_elliptical_command = [&conversation](const std::string& text,
                                                           const Json& context) {
        return _assistant_elliptical_command(Json(text), context, conversation);
    };
    stages._assistant_contextual_short_command = [&conversation](const std::string& text,
                                                                 const Json& history) {
        return _assistant_contextual_short_command(Json(text), history, conversation);
    };

    // ---- self commands, troubleshooting dialogue, correction and follow-up
    {
        auto handlers = std::make_shared<const ConversationHandlers>(
            neighbours, conversation, [&pipeline] { return pipeline.load_policy(); });
        stages._assistant_self_command = [handlers](const std::string& text, const Json& context,
                                                    const Json& history) {
            return handlers->_assistant_self_command(text, context, history);
        };
        stages._assistant_decision_tree = [handlers](const std::string& text) {
            return handlers->_assistant_decision_tree(text);
        };
        stages._assistant_correction_request =
            [handlers](const std::string& text, const Json& context, const Json& history) {
                return handlers->_assistant_correction_request(text, context, history);
            };
        stages._assistant_followup = [handlers](const std::string& text, const Json& context,
                                                const Json& history) {
            return handlers->_assistant_followup(text, context, history);
        };
    }
}

}  // namespace vornel::assistant::chat
