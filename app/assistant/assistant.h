// The assistant package: the names that the rest of the program uses from the assistant's
// libraries (target vornel_assistant).
#pragma once

#include "assistant/gateway/gateway.h"

namespace vornel::assistant {

using gateway::AssistantError;

}  // namespace vornel::assistant
