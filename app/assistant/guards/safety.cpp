// The programming-question guard.
#include "assistant/guards/safety.h"

#include "core/regex.h"
#include "core/text.h"

#include <vector>

namespace vornel::assistant::safety {

namespace {

const std::vector<core::Regex>& compiled_patterns() {
    static const std::vector<core::Regex> patterns = [] {
        std::vector<core::Regex> out;
        out.reserve(_PATTERNS.size());
        for (std::string_view pattern : _PATTERNS)
            out.emplace_back(pattern, core::Regex::IGNORECASE);
        return out;
    }();
    return patterns;
}

}  // namespace

bool is_programming(std::string_view text) {
    std::string lowered = core::lower(core::strip(text));
    if (lowered.empty()) return false;
    // The pattern engine takes valid UTF-8 only; a bad byte cannot be part of any pattern.
    if (!core::is_valid_utf8(lowered)) lowered = core::decode_lossy(lowered);
    for (const core::Regex& pattern : compiled_patterns()) {
        if (pattern.test(lowered)) return true;
    }
    return false;
}

bool is_programming(const core::Json& text) {
    if (!text.is_string()) return false;
    return is_programming(std::string_view(text.get_ref<const std::string&>()));
}

}  // namespace vornel::assistant::safety
