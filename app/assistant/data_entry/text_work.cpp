/*
 * Turns JSON arguments into valid UTF-8 text and wraps core::Regex calls so that a
 * core::RegexError yields a no-match result instead of escaping to the caller. It also builds the
 * small JSON records the readers reply with. cut_at_first builds on search, relying on its empty
 * result to return the whole text.
 */
#include "assistant/data_entry/text_work.h"

#include "core/pyvalue.h"
#include "core/text.h"

namespace vornel::assistant::data_entry::detail {

std::string text_arg(const core::Json& value) {
    std::string text = core::text_or_empty(value);
    // Only invalid text takes the lossy pass; valid text is returned as read.
    if (!core::is_valid_utf8(text)) text = core::decode_lossy(text);
    return text;
}

std::optional<core::Match> search(const core::Regex& re, std::string_view text) {
    try {
        return re.search(text);
    } catch (const core::RegexError&) {
        return std::nullopt;
    }
}

bool full_match(const core::Regex& re, std::string_view text) {
    try {
        return re.full_match(text).has_value();
    } catch (const core::RegexError&) {
        return false;
    }
}

std::string sub(const core::Regex& re, std::string_view replacement, std::string_view text,
                int count) {
    try {
        return re.sub(replacement, text, count);
    } catch (const core::RegexError&) {
        return std::string(text);
    }
}

std::vector<std::string> split(const core::Regex& re, std::string_view text) {
    try {
        return re.split(text);
    } catch (const core::RegexError&) {
        // A single piece holding the whole text, as a split without a match would give.
        return {std::string(text)};
    }
}

std::string cut_at_first(const core::Regex& re, const std::string& text) {
    const std::optional<core::Match> found = search(re, text);
    if (!found) return text;
    // The part before the match's start; a match at offset 0 leaves the empty text.
    return core::slice(text, 0, found->start());
}

bool contains_any(std::string_view text, const std::vector<std::string_view>& words) {
    for (std::string_view word : words) {
        // The first hit returns at once; an empty word matches any text, since finding an empty
        // view gives 0.
        if (text.find(word) != std::string_view::npos) return true;
    }
    return false;
}

core::Json reply(std::string_view action) {
    core::Json out = core::Json::object();
    out["ok"] = true;
    out["action"] = action;
    return out;
}

core::Json chip(std::string_view label) {
    core::Json out = core::Json::object();
    out["label"] = label;
    // The same text fills both the label and the prompt.
    out["prompt"] = label;
    return out;
}

}  // namespace vornel::assistant::data_entry::detail
