// The operation guard: typo corrections and the clarifying question.
#include "assistant/guards/operation_guard.h"

#include "assistant/guards/word_set.h"

#include "core/pyvalue.h"
#include "core/regex.h"
#include "core/text.h"

#include <span>

namespace vornel::assistant::operation_guard {

namespace {

template <std::size_t N>
bool contains_any(std::string_view text, const std::array<std::string_view, N>& words) {
    for (std::string_view word : words) {
        if (text.find(word) != std::string_view::npos) return true;
    }
    return false;
}

// A correction never changes the number of code points nor touches white space, so the length
// limit can be tested before correcting: a long text then costs no correction at all.
constexpr std::size_t code_points(std::string_view text) {
    std::size_t n = 0;
    for (char c : text) n += (static_cast<unsigned char>(c) & 0xC0) != 0x80;
    return n;
}
constexpr bool corrections_keep_length() {
    for (const Correction& row : CORRECTIONS) {
        if (code_points(row.mistyped) != code_points(row.replacement)) return false;
    }
    return true;
}
static_assert(corrections_keep_length());

// More than `limit` code points. Each code point (or invalid part, which counts as one) takes
// one to four bytes, so most texts are decided by their size alone.
bool longer_than(std::string_view text, std::size_t limit) {
    if (text.size() <= limit) return false;
    if (text.size() > 4 * limit) return true;
    return core::length(text) > limit;
}

const detail::WordSet& mistyped_words() {
    static const detail::WordSet words{[] {
        static std::array<std::string_view, CORRECTIONS.size()> mistyped{};
        for (std::size_t i = 0; i < CORRECTIONS.size(); ++i) mistyped[i] = CORRECTIONS[i].mistyped;
        return std::span<const std::string_view>(mistyped);
    }()};
    return words;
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
    if (!mistyped_words().find(text, 1)) return out;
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
    const std::string_view stripped = core::strip_view(text);
    if (stripped.empty() || longer_than(stripped, LENGTH_LIMIT)) return std::nullopt;
    const std::string command = correct_command(stripped);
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
