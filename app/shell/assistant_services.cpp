#include "shell/assistant_services.h"

#include "assistant/intent/classifier.h"
#include "assistant/knowledge/knowledge.h"
#include "shell/context.h"

namespace vornel::shell {

core::Json AssistantIntentLookups::classify(std::string_view text) const {
    const std::optional<assistant::local_intent::IntentHit> hit =
        assistant::local_intent::classify(text);
    return hit ? hit->to_json() : core::Json();
}

std::string AssistantIntentLookups::answer(std::string_view text) const {
    return assistant::knowledge::answer(text);
}

const recognition::AssistantLookups& program_assistant_lookups() {
    static const AssistantIntentLookups lookups;
    return lookups;
}

void register_intent_classifier() {
    assistant::knowledge::set_intent_classifier(
        [](const std::string& text) -> std::optional<assistant::knowledge::IntentHitTitle> {
            const std::optional<assistant::local_intent::IntentHit> hit =
                assistant::local_intent::classify(text);
            if (!hit) return std::nullopt;
            return assistant::knowledge::IntentHitTitle{hit->title};
        });
}

}  // namespace vornel::shell

namespace vornel::shell {

const recognition::AssistantLookups& AppContext::assistant_lookups_ref() const {
    return assistant_lookups ? *assistant_lookups : recognition::no_assistant_lookups();
}

}  // namespace vornel::shell
