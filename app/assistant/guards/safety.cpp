// The programming-question guard.
#include "assistant/guards/safety.h"

#include "core/regex.h"
#include "core/text.h"

#include <optional>
#include <vector>

namespace vornel::assistant::safety {

namespace {

// The patterns one by one, and all of them as one alternation: a text holds a match of one of
// them exactly when it holds a match of the alternation (no pattern has anchors or groups).
// The alternation costs one call and wins on short texts; on long ones it tries every
// alternative at nearly every character of a Chinese text, while each pattern alone skips
// ahead to its first character.
struct CompiledPatterns {
    std::vector<core::Regex> each;
    core::Regex any;
};

std::string alternation() {
    std::string out;
    for (std::string_view pattern : _PATTERNS) {
        if (!out.empty()) out += '|';
        out += "(?:";
        out += pattern;
        out += ')';
    }
    return out;
}

const CompiledPatterns& compiled_patterns() {
    static const CompiledPatterns patterns = [] {
        std::vector<core::Regex> each;
        each.reserve(_PATTERNS.size());
        for (std::string_view pattern : _PATTERNS) {
            each.emplace_back(pattern, core::Regex::IGNORECASE);
        }
        return CompiledPatterns{std::move(each),
                                core::Regex(alternation(), core::Regex::IGNORECASE)};
    }();
    return patterns;
}

// The measured break-even between the two forms, in bytes of text.
constexpr std::size_t ALTERNATION_LIMIT = 256;

}  // namespace

bool is_programming(std::string_view text) {
    std::string lowered = core::lower(core::strip_view(text));
    if (lowered.empty()) return false;
    // The pattern engine takes valid UTF-8 only; a bad byte cannot be part of any pattern.
    std::optional<core::CheckedText> checked = core::CheckedText::of(lowered);
    if (!checked) {
        lowered = core::decode_lossy(lowered);
        checked = core::CheckedText::of(lowered);
    }
    const CompiledPatterns& patterns = compiled_patterns();
    if (lowered.size() <= ALTERNATION_LIMIT) return patterns.any.test(*checked);
    for (const core::Regex& pattern : patterns.each) {
        if (pattern.test(*checked)) return true;
    }
    return false;
}

bool is_programming(const core::Json& text) {
    if (!text.is_string()) return false;
    return is_programming(std::string_view(text.get_ref<const std::string&>()));
}

}  // namespace vornel::assistant::safety
