// The adapter of the gateway's intent hints over the local intent classifier.
#include "assistant/gateway/bindings/gateway_bindings.h"

#include "assistant/intent/classifier.h"

namespace vornel::assistant::gateway {

std::optional<IntentHit> LocalIntentHints::classify(std::string_view text,
                                                    const core::Json& context) const {
    // Always passes the classifier's default minimum score; the gateway cannot choose another.
    const std::optional<local_intent::IntentHit> hit =
        local_intent::classify(text, local_intent::DEFAULT_MIN_SCORE, context);
    // When the classifier finds no intent, the gateway gets no hint.
    if (!hit) return std::nullopt;
    // Copies the four fields across, so the gateway only ever sees its own IntentHit type.
    return IntentHit{hit->title, hit->score, hit->second, hit->ambiguous};
}

core::Json LocalIntentHints::extract_entities(std::string_view text,
                                              const core::Json& context) const {
    return local_intent::extract_entities(text, context);
}

}  // namespace vornel::assistant::gateway
