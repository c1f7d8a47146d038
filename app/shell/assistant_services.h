// The assistant's local services as the rest of the program reaches them: the photo-text
// understanding's lookups bound to the local intent classifier and the knowledge base, and
// the knowledge base's related-entries lookup falling back on the classifier.
#pragma once

#include "assistant/data_entry/photo_recognition.h"
#include "recognition/cloud_client.h"
#include "recognition/understanding.h"

#include <memory>
#include <optional>
#include <string>

namespace vornel::assistant::cloud_guard {
class CloudGuard;
}
namespace vornel::assistant::gateway {
class CloudRequests;
}
namespace vornel::assistant::local_intent {
struct IntentHit;
}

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
// The title that the registered classifier names for the knowledge base from one of its hits:
// that of any hit but an ambiguous one.
std::optional<std::string> related_title(const assistant::local_intent::IntentHit& hit);

struct AppContext;

// The store's templates of the context: its database's get_templates, read at each call (a
// context without a database fails the call).
assistant::data_entry::TemplateListing program_template_listing(AppContext& context);

// The cloud recognition's services over the context's environment (none without one), its
// assistant configuration reader (else the configuration file), HTTP client and clock.
recognition::CloudOcrServices cloud_ocr_services(AppContext& context);

// The photo services bound to the recognition library over cloud_ocr_services and the
// context's lookups, to the table extraction of the given requests (null: the program's,
// reached at each call) and to the given cloud guard.
assistant::data_entry::PhotoServices photo_services(
    AppContext& context, assistant::cloud_guard::CloudGuard& guard,
    const assistant::gateway::CloudRequests* requests = nullptr);

// The program's photo object: the photo services over the process-wide cloud guard and the
// program's gateway requests, the context's template listing and data folder.
std::unique_ptr<assistant::data_entry::PhotoRecognition> make_program_photo_recognition(
    AppContext& context);

}  // namespace vornel::shell
