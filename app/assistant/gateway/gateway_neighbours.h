// What the gateway's cloud requests use of the assistant's other libraries, as four small
// interfaces: the cloud guard's admission and outcome reports, the programming-question test,
// the knowledge excerpt for the system prompt, and the local intent model's hints.
//
// The gateway library links none of those libraries (they sit above it, and some of them
// will call the gateway), so no library cycle forms. One adapter (gateway_bindings.h) binds
// the real implementations for the program; tests bind fakes.
//
// The guard is required: nothing admits every request. The other three may be left unbound:
// a step whose neighbour is missing takes the path of a neighbour that cannot be loaded or
// finds nothing (no refusal test, no knowledge section, no hint lines).
#pragma once

#include "core/json.h"

#include <optional>
#include <string>
#include <string_view>
#include <utility>

namespace vornel::assistant::gateway {

// Admission of a cloud request of a kind ("text" or "ocr") and the reports of its outcome.
// Implementations are shared by threads and lock inside.
class CloudAdmission {
  public:
    virtual ~CloudAdmission() = default;
    // (allowed, reason): the reason is the user's sentence of a refusal, "" when allowed.
    virtual std::pair<bool, std::string> allow_cloud(std::string_view kind) = 0;
    virtual void note_failure(std::string_view kind) = 0;
    virtual void note_success(std::string_view kind) = 0;
};

// The programming-question test and the fixed answer that stands in for one.
class ProgrammingCheck {
  public:
    virtual ~ProgrammingCheck() = default;
    virtual bool is_programming(std::string_view text) const = 0;
    virtual std::string refusal() const = 0;
};

// The knowledge base's excerpt for a request: "【title】answer" lines of the best entries,
// at most max_chars code points; empty when nothing matches.
class KnowledgeExcerpt {
  public:
    virtual ~KnowledgeExcerpt() = default;
    virtual std::string prompt_text(std::string_view text, int max_chars) const = 0;
};

// What the gateway reads of the local intent classifier's hit.
struct IntentHit {
    std::string title;
    double score = 0.0;
    std::string second;  // the runner-up title; "" for a rule hit
    bool ambiguous = false;
};

// The local intent model: the classifier (with its default minimum score) and the entity
// extractor. classify may fail (an intent model that cannot be loaded); the gateway then
// sends no hints.
class IntentHints {
  public:
    virtual ~IntentHints() = default;
    virtual std::optional<IntentHit> classify(std::string_view text,
                                              const core::Json& context) const = 0;
    // The entities record: only the keys that found something, an empty object for none.
    virtual core::Json extract_entities(std::string_view text, const core::Json& context) const = 0;
};

// The neighbours of one set of cloud requests. The pointed-to objects must outlive it.
struct GatewayNeighbours {
    CloudAdmission& guard;
    const ProgrammingCheck* programming = nullptr;
    const KnowledgeExcerpt* knowledge = nullptr;
    const IntentHints* intent = nullptr;
};

}  // namespace vornel::assistant::gateway
