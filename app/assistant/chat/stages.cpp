#include "assistant/chat/stages.h"

#include "assistant/chat/cloud_turn.h"
#include "assistant/chat/dispatcher.h"

namespace vornel::assistant::chat {

void bind_program_stages(ChatPipeline& pipeline) {
    [[maybe_unused]] ChatStages& stages = pipeline.stages();
    [[maybe_unused]] ChatNeighbours& neighbours = pipeline.neighbours();
    [[maybe_unused]] conversation::ConversationState& conversation = pipeline.conversation();

    // The cloud turn, over the pipeline's neighbours and the knowledge base.
    stages.cloud_turn = [&neighbours, knowledge = program_knowledge_lookups()](
                            const std::string& text, const Json& context, const Json& history,
                            const permissions::AssistantPolicy& policy, bool force_people_cloud) {
        return cloud_turn(neighbours, knowledge, text, context, history, policy,
                          force_people_cloud);
    };
}

}  // namespace vornel::assistant::chat
