// The operation guard: typo corrections and the clarifying question.
#include "assistant/guards/operation_guard.h"

#include "core/pyvalue.h"
#include "core/regex.h"
#include "core/text.h"

namespace vornel::assistant::operation_guard {

namespace {

template <std::size_t N>
bool contains_any(std::string_view text, const std::array<std::string_view, N>& words) {
    for (std::string_view word : words) {
        if (text.find(word) != std::string_view::npos) return true;
    }
    return false;
}

bool has_ordinal(std::string_view value) {
    static const core::Regex ordinal(ORDINAL_PATTERN);
    // The pattern engine takes valid UTF-8 only; a bad byte cannot be part of a numbered item.
    if (!core::is_valid_utf8(value)) return ordinal.test(core::decode_lossy(value));
    return ordinal.test(value);
}

}  // namespace

std::string correct_command(std::string_view text) {
    std::string out(text);
    for (const Correction& row : CORRECTIONS) {
        if (out.find(row.mistyped) != std::string::npos) {
            out = core::replace(out, row.mistyped, row.replacement);
        }
    }
    return out;
}

std::string correct_command(const core::Json& text) {
    if (text.is_null()) return {};
    if (!text.is_string()) return core::to_str(text);
    return correct_command(std::string_view(text.get_ref<const std::string&>()));
}

bool _has_specific_object(std::string_view value) {
    return contains_any(value, _OBJECT_WORDS) || has_ordinal(value);
}

std::optional<std::string_view> ambiguous_operation(std::string_view text,
                                                    const core::Json& /*context*/) {
    const std::string command = core::strip(correct_command(text));
    if (command.empty() || core::length(command) > LENGTH_LIMIT) return std::nullopt;
    if (contains_any(command, _QUESTION_WORDS)) return std::nullopt;
    if (!contains_any(command, _DESTRUCTIVE)) return std::nullopt;
    if (_has_specific_object(command)) return std::nullopt;
    return CLARIFYING_QUESTION;
}

std::optional<std::string_view> ambiguous_operation(const core::Json& text,
                                                    const core::Json& context) {
    if (!text.is_string()) return std::nullopt;
    return ambiguous_operation(std::string_view(text.get_ref<const std::string&>()), context);
}

}  // namespace vornel::assistant::operation_guard
