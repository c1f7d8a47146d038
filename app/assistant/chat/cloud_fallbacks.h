// The two answers a cloud turn falls back on when its structured cloud request fails: the
// local knowledge base's answer (tried first, no network) and one plain free-text request to
// the cloud model. Both give a fresh answer record or null for none; neither keeps state.
#pragma once

#include "assistant/chat/chat_neighbours.h"
#include "assistant/chat/knowledge_lookups.h"
#include "core/json.h"

#include <array>
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>

namespace vornel::assistant::chat {

// ---- the free-text answer
inline constexpr std::int64_t FREEFORM_TIMEOUT = 15;  // seconds, handed to chat_text

// One free-text request (chat_text over the cloud context of the page, the history and
// FREEFORM_TIMEOUT): {ok true, action "answer", message the trimmed answer}, or null when the
// answer is blank. Every error (the guard's refusal, no key, a failed request, a cloud context
// that cannot be built) is swallowed and gives null.
Json _assistant_freeform_answer(const ChatNeighbours& neighbours, const Json& text,
                                const Json& context = nullptr, const Json& history = nullptr);

// ---- the local fallback answer
// A question containing one of these is a follow-up: the user's previous question is tried
// with it and alone.
inline constexpr std::array<std::string_view, 9> FOLLOW_UP_WORDS = {
    "还是不行", "怎么办", "这个", "那个", "然后呢", "继续", "再试", "怎么弄", "不会"};
inline constexpr std::string_view LOCAL_FALLBACK_PREFIX = "云端暂时不可用，以下为本地知识回答：\n";
inline constexpr int LOCAL_FALLBACK_RELATED = 3;

// The knowledge base's answer for the question, else (for a follow-up) for the previous user
// question joined to it, else for the previous question alone: {ok true, action "answer",
// message LOCAL_FALLBACK_PREFIX + the answer, suggestions at most three {label, prompt} of
// related titles}, or null when no candidate has an answer or the lookups are not bound. An
// error of `answer` passes on; one while gathering suggestions leaves them empty.
Json _assistant_local_fallback(const KnowledgeLookups& knowledge, const Json& text,
                               const Json& history = nullptr);

}  // namespace vornel::assistant::chat
