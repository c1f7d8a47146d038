// The assistant's local services as the rest of the program reaches them: the photo-text
// understanding's lookups bound to the local intent classifier and the knowledge base, and
// the knowledge base's related-entries lookup falling back on the classifier.
#pragma once

#include "recognition/understanding.h"

namespace vornel::shell {

// classify: the local intent classifier's best hit at its default minimum score, without
// page context ({title, score, ...} or null); answer: the knowledge base's answer. Either
// may throw (the model file missing, for one); the understanding counts that as nothing.
class AssistantIntentLookups final : public recognition::AssistantLookups {
  public:
    core::Json classify(std::string_view text) const override;
    std::string answer(std::string_view text) const override;
};

// The program's lookups (one object, usable from any thread).
const recognition::AssistantLookups& program_assistant_lookups();

// Registers the local intent classifier with the knowledge base, so that its related-entries
// lookup falls back on it. The knowledge library cannot link the classifier (that library
// builds on it), so the start-up connects the two.
void register_intent_classifier();

}  // namespace vornel::shell
