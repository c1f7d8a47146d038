// The gateway's neighbours bound to their real implementations: the cloud guard, the
// programming-question test, the knowledge base's excerpt and the local intent classifier.
// This library sits above the gateway and those libraries, so it is the only place that
// links them all; the action demo uses it now, and the chat pipeline reaches the gateway's
// requests through it.
#pragma once

#include "assistant/gateway/gateway_neighbours.h"
#include "assistant/gateway/requests.h"

#include <optional>
#include <string>
#include <string_view>

namespace vornel::assistant::cloud_guard {
class CloudGuard;
}

namespace vornel::assistant::gateway {

// A CloudGuard's admission and outcome reports.
class GuardAdmission final : public CloudAdmission {
  public:
    explicit GuardAdmission(cloud_guard::CloudGuard& guard) : guard_(guard) {}
    std::pair<bool, std::string> allow_cloud(std::string_view kind) override;
    void note_failure(std::string_view kind) override;
    void note_success(std::string_view kind) override;

  private:
    cloud_guard::CloudGuard& guard_;
};

// The safety module's is_programming and REFUSAL.
class SafetyProgrammingCheck final : public ProgrammingCheck {
  public:
    bool is_programming(std::string_view text) const override;
    std::string refusal() const override;
};

// The built-in knowledge base's prompt_text.
class KnowledgeBaseExcerpt final : public KnowledgeExcerpt {
  public:
    std::string prompt_text(std::string_view text, int max_chars) const override;
};

// The program's local intent classifier (its compiled-in tables and shipped model file).
class LocalIntentHints final : public IntentHints {
  public:
    std::optional<IntentHit> classify(std::string_view text,
                                      const core::Json& context) const override;
    core::Json extract_entities(std::string_view text, const core::Json& context) const override;
};

// The real programming check, knowledge excerpt and intent hints around the given guard.
GatewayNeighbours real_neighbours(CloudAdmission& guard);
// The same around the process-wide cloud guard.
GatewayNeighbours program_neighbours();

// The program's requests: the process-wide gateway with program_neighbours().
const CloudRequests& program_requests();

// The requests of the program, for callers given no other.
AssistantAction ask(std::string_view text, const core::Json& context = nullptr,
                    const std::optional<AssistantConfig>& config = std::nullopt,
                    const core::Json& history = nullptr);
std::string chat_text(const core::Json& text, const core::Json& context = nullptr,
                      const core::Json& history = nullptr,
                      std::int64_t timeout = CHAT_TEXT_TIMEOUT);
std::optional<ExtractedTable> extract_table(const core::Json& text, const core::Json& fields,
                                            std::int64_t timeout = EXTRACT_TIMEOUT);

}  // namespace vornel::assistant::gateway
