#include "assistant/chat/stages.h"

#include "assistant/chat/context_handlers.h"
#include "assistant/chat/dispatcher.h"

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

    // The contextual action and the people test (over the neighbours' data-entry readers).
    stages._assistant_contextual_action = [](const std::string& text, const Json& history) {
        return _assistant_contextual_action(Json(text), history);
    };
    stages._assistant_force_cloud_for_people = [&neighbours](const std::string& text,
                                                             const Json& context) {
        return _assistant_force_cloud_for_people(Json(text), context, neighbours);
    };
}

}  // namespace vornel::assistant::chat
