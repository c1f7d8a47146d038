// The guided troubleshooting dialogue over the knowledge base's workflows. The workflows
// decide what a text matches and which option it picks; this file decides when a dialogue
// opens, continues, switches to another workflow and ends, and keeps its place between turns
// in the conversation state's `_assistant_diag` {workflow, node, options}, read once per call
// and replaced whole.
#include "assistant/chat/replies.h"
#include "assistant/chat/conversation_handlers.h"

#include "assistant/chat/context_handlers.h"

#include "core/pyvalue.h"
#include "core/text.h"

#include <algorithm>
#include <utility>

namespace vornel::assistant::chat {

namespace {

using replies::state_reply;

using core::Json;
using decision_tree::DecisionTreeStep;

// The record of the question just asked; only workflow and node are read back.
Json dialogue_record(const DecisionTreeStep& step) {
    return Json{{"workflow", step.workflow}, {"node", step.node}, {"options", step.options}};
}

Json question_reply(const DecisionTreeStep& step) {
    std::string message(QUESTION_MESSAGE);
    const std::size_t first = message.find("%s");
    const std::string_view title =
        step.title.empty() ? DEFAULT_DIALOGUE_TITLE : std::string_view(step.title);
    message.replace(first, 2, title);
    message.replace(message.find("%s", first + title.size()), 2, step.question);
    Json reply = replies::as_written(state_reply(std::move(message)));
    Json suggestions = Json::array();
    for (const std::string& label : step.options)
        suggestions.push_back(Json{{"label", label}, {"prompt", label}});
    reply["suggestions"] = std::move(suggestions);
    return reply;
}

}  // namespace

DecisionTreeFunctions program_decision_tree() {
    return DecisionTreeFunctions{
        [](std::string_view text) { return decision_tree::match(text); },
        [](std::string_view id) { return decision_tree::start(id); },
        [](std::string_view workflow_id, std::string_view node_id, std::string_view text) {
            return decision_tree::answer(workflow_id, node_id, text);
        },
    };
}

Json ConversationHandlers::_assistant_decision_tree(std::string_view text) const {
    if (!workflows.match || !workflows.start || !workflows.answer) return Json();
    const std::string_view value = core::strip_view(text);
    const Json state = conversation_._assistant_diag();

    std::optional<std::string> matched;
    bool matched_known = false;
    if (core::truthy(state)) {
        if (detail::is_one_of(value, CANCEL_WORDS)) {
            conversation_.set_assistant_diag(Json());
            return replies::as_written(state_reply(std::string(MESSAGE_DIALOGUE_CANCELLED)));
        }
        matched = workflows.match(value);
        matched_known = true;
        const std::string workflow = core::text_or_empty(core::member(state, "workflow"));
        // A text naming another problem switches to that workflow; one matching this workflow
        // counts as an answer.
        if (!matched || matched->empty() || *matched == workflow) {
            const std::string node = core::text_or_empty(core::member(state, "node"));
            if (const std::optional<DecisionTreeStep> step =
                    workflows.answer(workflow, node, value)) {
                if (step->kind == DecisionTreeStep::Kind::final) {
                    conversation_.set_assistant_diag(Json());
                    return replies::as_written(
                        state_reply(step->message.empty() ? std::string(MESSAGE_DIALOGUE_DONE)
                                                          : step->message));
                }
                if (step->kind == DecisionTreeStep::Kind::invalid) {
                    // The text picked no option: the dialogue closes and the chain goes on.
                    conversation_.set_assistant_diag(Json());
                    return Json();
                }
                conversation_.set_assistant_diag(dialogue_record(*step));
                return question_reply(*step);
            }
            // A record naming no workflow or node: start afresh from the text.
        }
    }

    if (!matched_known) matched = workflows.match(value);
    if (!matched || matched->empty()) return Json();
    const std::optional<DecisionTreeStep> step = workflows.start(*matched);
    if (!step) return Json();
    conversation_.set_assistant_diag(dialogue_record(*step));
    return question_reply(*step);
}

}  // namespace vornel::assistant::chat
