// The per-turn marker of a chat turn: where its reply comes from, the role policy the entry
// loaded for it and whether its answer may be stored in the answer cache.
//
// The chat turn entry makes one TurnContext per turn and binds it to its thread for the
// turn's lifetime (TurnBinding); everything the turn calls on that thread (the dispatcher, the
// cloud-only route through its seam) reaches it with current_turn(), set_source() and
// source(). A turn never sees another turn's marker: concurrent turns run on their own
// threads, and the joined turn's job runs on the leading turn's thread under its binding.
#pragma once

#include "assistant/guards/permissions.h"

#include <optional>
#include <string>
#include <string_view>

namespace vornel::assistant::conversation {

inline constexpr std::string_view SOURCE_LOCAL = "local";
inline constexpr std::string_view SOURCE_CLOUD = "cloud";
inline constexpr std::string_view SOURCE_CACHE = "cache";

struct TurnContext {
    std::string source{SOURCE_LOCAL};
    // The role policy the entry loaded before its cache lookup; nothing when it did not.
    std::optional<permissions::AssistantPolicy> policy;
    // False for an answer that must not be served again from the cache (the cloud test's).
    bool cache_allowed = true;
    // The leading text of the reply's message that is the system's own fixed text, shown as
    // written (the sanitiser tests only what follows it); nothing: the whole message is tested.
    std::optional<std::string> as_written;
};

// Binds a turn to the calling thread until destroyed; the previous binding (normally none)
// comes back then.
class TurnBinding {
  public:
    explicit TurnBinding(TurnContext& turn);
    ~TurnBinding();
    TurnBinding(const TurnBinding&) = delete;
    TurnBinding& operator=(const TurnBinding&) = delete;

  private:
    TurnContext* previous_;
};

// The turn bound to the calling thread, or null.
TurnContext* current_turn();
// Sets the marker of the calling thread's turn; nothing without one.
void set_source(std::string_view source);
// The marker of the calling thread's turn; "local" without one.
std::string source();
// Marks the calling thread's turn as one whose answer is not cached; nothing without one.
void disallow_cache();
// Marks the leading text of this turn's reply message as the system's own (the latest mark
// wins). Outside a turn nothing happens.
void mark_as_written(std::string leading_text);

}  // namespace vornel::assistant::conversation
