// The public-answer guard: fixed answers to questions about internals and photos, and the
// check of every finished answer for internal terms.
#include "assistant/guards/public_guard.h"

#include "assistant/guards/word_set.h"

#include "core/pyvalue.h"
#include "core/text.h"

#include <cstdint>

namespace vornel::assistant::public_guard {

namespace {

// The module's tables hold only lower-case words, so only the text is lower-cased here
// (_contains, which takes any words, lowers them too).
constexpr std::uint32_t DEV_ASK_GROUP = 1, IMAGE_GROUP = 2;

const detail::WordSet& question_words() {
    static const detail::WordSet words{_DEV_ASK, _IMAGE_TERMS};
    return words;
}

const detail::WordSet& dev_terms() {
    static const detail::WordSet words{_DEV_TERMS};
    return words;
}

bool contains_opening_word(std::string_view text) {
    for (std::string_view word : OPENING_WORDS) {
        if (text.find(word) != std::string_view::npos) return true;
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
    const std::string_view stripped = core::strip_view(user_text);
    if (stripped.empty()) return std::nullopt;
    // Internal words first: the scan stops at the first of them.
    const std::uint32_t found = question_words().find(core::lower(stripped), DEV_ASK_GROUP);
    if (found & DEV_ASK_GROUP) return INTERNAL_DEFLECTION;
    if (!(found & IMAGE_GROUP)) return std::nullopt;
    // The opening words are tested on the stripped text itself; they have no case.
    if (contains_opening_word(stripped)) return PHOTO_ENTRY_POINTER;
    return PHOTO_SENDING_POINTER;
}

std::optional<std::string_view> answer_public_query(const core::Json& user_text) {
    if (!user_text.is_string()) return std::nullopt;
    return answer_public_query(std::string_view(user_text.get_ref<const std::string&>()));
}

std::string sanitize_message(std::string_view message) {
    const std::string_view stripped = core::strip_view(message);
    if (stripped.empty() || starts_structured(stripped)) return std::string(message);
    if (dev_terms().find(core::lower(stripped), 1)) return std::string(UNAVAILABLE_SENTENCE);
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
