// The adapter of the gateway's neighbours over the guard, safety and knowledge libraries.
#include "assistant/gateway/bindings/gateway_bindings.h"

#include "assistant/guards/cloud_guard.h"
#include "assistant/guards/safety.h"
#include "assistant/knowledge/knowledge.h"

namespace vornel::assistant::gateway {

// CloudGuard takes the kind as a JSON string, so the view is copied into one.
std::pair<bool, std::string> GuardAdmission::allow_cloud(std::string_view kind) {
    return guard_.allow_cloud(core::Json(std::string(kind)));
}

// Reports a failed cloud request of this kind to the wrapped guard.
void GuardAdmission::note_failure(std::string_view kind) {
    guard_.note_failure(core::Json(std::string(kind)));
}

// Reports a successful cloud request of this kind to the wrapped guard.
void GuardAdmission::note_success(std::string_view kind) {
    guard_.note_success(core::Json(std::string(kind)));
}

bool SafetyProgrammingCheck::is_programming(std::string_view text) const {
    return safety::is_programming(text);
}

std::string SafetyProgrammingCheck::refusal() const {
    return std::string(safety::REFUSAL);
}

std::string KnowledgeBaseExcerpt::prompt_text(std::string_view text, int max_chars) const {
    return knowledge::prompt_text(text, max_chars);
}

// The three function-local objects are built once and shared by every call. The returned
// neighbours point at them and keep guard by reference, so the caller must keep guard alive for as
// long as it uses the result.
GatewayNeighbours real_neighbours(CloudAdmission& guard) {
    static const SafetyProgrammingCheck programming;
    static const KnowledgeBaseExcerpt knowledge;
    static const LocalIntentHints intent;
    return GatewayNeighbours{guard, &programming, &knowledge, &intent};
}

GatewayNeighbours program_neighbours() {
    // Made on the first call and never destroyed, so the reference held by the neighbours stays
    // valid even during process exit. Every later call reuses this one adapter over
    // cloud_guard::instance().
    static GuardAdmission* const guard = new GuardAdmission(cloud_guard::instance());
    return real_neighbours(*guard);
}

const CloudRequests& program_requests() {
    // Built once from the process-wide gateway and the program's neighbours, and never destroyed;
    // the free functions below all send through it.
    static const CloudRequests* const requests =
        new CloudRequests(default_gateway(), program_neighbours());
    return *requests;
}

AssistantAction ask(std::string_view text, const core::Json& context,
                    const std::optional<AssistantConfig>& config, const core::Json& history) {
    // Forwards to the single process-wide CloudRequests, so each caller shares its gateway and
    // guard.
    return program_requests().ask(text, context, config, history);
}

std::string chat_text(const core::Json& text, const core::Json& context, const core::Json& history,
                      std::int64_t timeout) {
    return program_requests().chat_text(text, context, history, timeout);
}

std::optional<ExtractedTable> extract_table(const core::Json& text, const core::Json& fields,
                                            std::int64_t timeout) {
    return program_requests().extract_table(text, fields, timeout);
}

}  // namespace vornel::assistant::gateway
