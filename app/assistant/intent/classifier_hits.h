// The local classifier as the developer commands call it: one sentence, the default minimum
// score, no page context, and the hit in its JSON form (null for none).
#pragma once

#include "assistant/intent/classifier.h"
#include "assistant/intent/intent_tools.h"

namespace vornel::assistant::intent_tools {

// classify over the given classifier.
HitClassifier hits_of(const local_intent::IntentClassifier& classifier);
// classify over the compiled-in tables and the shipped model.
HitClassifier default_hits();

}  // namespace vornel::assistant::intent_tools
