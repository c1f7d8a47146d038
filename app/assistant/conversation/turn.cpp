/*
 * Keeps the calling thread's turn in a thread-local pointer. Bindings nest by saving the pointer
 * they replace and restoring it on destruction, and every setter does nothing while no turn is
 * bound.
 */
#include "assistant/conversation/turn.h"

namespace vornel::assistant::conversation {

namespace {
thread_local TurnContext* bound_turn = nullptr;
}

// Bindings must end in the reverse order of their creation, which scoped objects give.
TurnBinding::TurnBinding(TurnContext& turn) : previous_(bound_turn) {
    bound_turn = &turn;
}

TurnBinding::~TurnBinding() {
    bound_turn = previous_;
}

TurnContext* current_turn() {
    return bound_turn;
}

void set_source(std::string_view source) {
    if (bound_turn != nullptr) bound_turn->source = std::string(source);
}

std::string source() {
    return bound_turn != nullptr ? bound_turn->source : std::string(SOURCE_LOCAL);
}

void disallow_cache() {
    if (bound_turn != nullptr) bound_turn->cache_allowed = false;
}

void mark_as_written(std::string leading_text) {
    if (bound_turn != nullptr) bound_turn->as_written = std::move(leading_text);
}

}  // namespace vornel::assistant::conversation
