/*
 * Wraps the local classifier as the developer commands' HitClassifier: each returned function
 * classifies one text with the default minimum score and no page context, giving the hit's JSON or
 * null.
 */
#include "assistant/intent/classifier_hits.h"

namespace vornel::assistant::intent_tools {

HitClassifier hits_of(const local_intent::IntentClassifier& classifier) {
    // The classifier is captured by reference, so it must outlive the returned function.
    return [&classifier](const std::string& text) -> core::Json {
        const auto hit = classifier.classify(text);
        return hit ? hit->to_json() : core::Json(nullptr);
    };
}

HitClassifier default_hits() {
    return [](const std::string& text) -> core::Json {
        const auto hit = local_intent::classify(text);
        return hit ? hit->to_json() : core::Json(nullptr);
    };
}

}  // namespace vornel::assistant::intent_tools
