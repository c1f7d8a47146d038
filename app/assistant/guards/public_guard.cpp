// The public-answer guard: fixed answers to questions about internals and photos, and the
// check of every finished answer for internal terms.
#include "assistant/guards/public_guard.h"

#include "core/pyvalue.h"
#include "core/text.h"

namespace vornel::assistant::public_guard {

namespace {

// The module's tables hold only lower-case words, so the words need no lower-casing of their
// own here (_contains, which takes any words, lowers them).
template <std::size_t N>
bool contains_any(std::string_view lowered_text, const std::array<std::string_view, N>& words) {
    for (std::string_view word : words) {
        if (!word.empty() && lowered_text.find(word) != std::string_view::npos) return true;
    }
    return false;
}

bool starts_structured(std::string_view stripped) {
    for (std::string_view marker : CODE_START_MARKERS) {
        if (stripped.starts_with(marker)) return true;
    }
    return false;
}

}  // namespace

bool _contains(std::string_view text, std::span<const std::string_view> words) {
    const std::string lowered = core::lower(text);
    for (std::string_view word : words) {
        if (word.empty()) continue;
        if (lowered.find(core::lower(word)) != std::string::npos) return true;
    }
    return false;
}

std::optional<std::string_view> answer_public_query(std::string_view user_text) {
    const std::string stripped = core::strip(user_text);
    if (stripped.empty()) return std::nullopt;
    const std::string lowered = core::lower(stripped);
    if (contains_any(lowered, _DEV_ASK)) return INTERNAL_DEFLECTION;
    if (!contains_any(lowered, _IMAGE_TERMS)) return std::nullopt;
    // The opening words are tested on the stripped text itself; they have no case.
    if (contains_any(stripped, OPENING_WORDS)) return PHOTO_ENTRY_POINTER;
    return PHOTO_SENDING_POINTER;
}

std::optional<std::string_view> answer_public_query(const core::Json& user_text) {
    if (!user_text.is_string()) return std::nullopt;
    return answer_public_query(std::string_view(user_text.get_ref<const std::string&>()));
}

std::string sanitize_message(std::string_view message) {
    const std::string stripped = core::strip(message);
    if (stripped.empty() || starts_structured(stripped)) return std::string(message);
    if (contains_any(core::lower(stripped), _DEV_TERMS)) return std::string(UNAVAILABLE_SENTENCE);
    return std::string(message);
}

std::string sanitize_message(const core::Json& message) {
    if (message.is_null()) return {};
    if (message.is_string()) {
        return sanitize_message(std::string_view(message.get_ref<const std::string&>()));
    }
    return sanitize_message(std::string_view(core::to_str(message)));
}

}  // namespace vornel::assistant::public_guard
