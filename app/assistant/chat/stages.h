// The program's own stages of the chat pipeline (the handlers ChatStages leaves as slots):
// bind_program_stages fills every slot of a pipeline with this library's handlers, which
// work over the pipeline's own neighbours and conversation state. Tests that want a slot
// empty or scripted set it after binding.
#pragma once

namespace vornel::assistant::chat {

class ChatPipeline;

void bind_program_stages(ChatPipeline& pipeline);

}  // namespace vornel::assistant::chat
