// The action protocol behind the gateway's validator seam.
#include "assistant/gateway/gateway.h"
#include "assistant/knowledge/actions.h"

namespace vornel::assistant::gateway {

AssistantAction validate_protocol_action(const core::Json& payload) {
    try {
        return actions::validate_action(payload);
    } catch (const actions::ActionError& refusal) {
        // The gateway shows its own sentence; the refusal's text goes no further.
        throw ActionRefused(refusal.what());
    }
}

}  // namespace vornel::assistant::gateway
