/*
 * Fills the pipeline's stage slots, and one neighbour seam, with lambdas that adapt each slot's
 * signature to this library's handlers. Where a handler takes Json, the lambda wraps the
 * std::string text as Json. Every lambda captures the pipeline's neighbours, its conversation
 * state or the pipeline itself by reference, so the pipeline must outlive its bound stages. The
 * four conversation stages share one handlers object. A troubleshooting dialogue started through a
 * self command therefore continues in the same object and conversation state as one reached
 * through the decision-tree slot.
 */
#include "assistant/chat/stages.h"

#include "assistant/chat/cloud_turn.h"
#include "assistant/chat/context_handlers.h"
#include "assistant/chat/conversation_handlers.h"
#include "assistant/chat/dispatcher.h"

#include <memory>

namespace vornel::assistant::chat {

void bind_program_stages(ChatPipeline& pipeline) {
    ChatStages& stages = pipeline.stages();
    ChatNeighbours& neighbours = pipeline.neighbours();
    conversation::ConversationState& conversation = pipeline.conversation();

    // The cloud turn, over the pipeline's neighbours and the knowledge base.
    stages.cloud_turn = [&neighbours, knowledge = program_knowledge_lookups()](
                            const std::string& text, const Json& context, const Json& history,
                            const permissions::AssistantPolicy& policy, bool force_people_cloud) {
        // The knowledge lookups are made once, at binding, and held by value inside the lambda.
        // The neighbours are read by reference at each call, so later changes to them are seen.
        return cloud_turn(neighbours, knowledge, text, context, history, policy,
                          force_people_cloud);
    };
    // The cloud turn's template-switch test is this library's own.
    neighbours._assistant_template_switch_requested = [](const Json& text) {
        return _assistant_template_switch_requested(text);
    };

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
    // ---- self commands, troubleshooting dialogue, correction and follow-up
    {
        // Built once and shared by the four slots below. The local pointer ends with this block,
        // and the copies held by the slots keep the handlers alive. The policy is not fixed here:
        // it is fetched from the pipeline whenever the handlers ask for it.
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
