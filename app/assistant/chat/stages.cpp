#include "assistant/chat/stages.h"

#include "assistant/chat/dispatcher.h"

namespace vornel::assistant::chat {

void bind_program_stages(ChatPipeline& pipeline) {
    [[maybe_unused]] ChatStages& stages = pipeline.stages();
    [[maybe_unused]] ChatNeighbours& neighbours = pipeline.neighbours();
    [[maybe_unused]] conversation::ConversationState& conversation = pipeline.conversation();
}

}  // namespace vornel::assistant::chat
