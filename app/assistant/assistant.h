// The assistant package: the names that the rest of the program uses from the assistant's
// libraries (target vornel_assistant).
#pragma once

#include "assistant/gateway/bindings/gateway_bindings.h"
#include "assistant/gateway/gateway.h"
#include "assistant/guards/permissions.h"
#include "assistant/knowledge/actions.h"

namespace vornel::assistant {

using gateway::ask;
using gateway::AssistantError;
using permissions::check_action;
using permissions::denial_message;
using permissions::load_policy;

using actions::ActionError;
using actions::ALLOWED_ACTIONS;
using actions::validate_action;

}  // namespace vornel::assistant
