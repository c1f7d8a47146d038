// Small talk: greetings, thanks, goodbyes, apologies, praise, insults, impatience, "what
// now", "continue" and "say that again", answered with fixed replies that steer back to a
// task, a few of them built from the previous turn, the history or the page state.
#include "assistant/reply_tables/detail.h"
#include "assistant/reply_tables/reply_tables.h"
#include "core/pyvalue.h"
#include "core/text.h"

#include <algorithm>

namespace vornel::assistant::reply_tables {

namespace {

using core::Json;
using detail::contains_any;

// The text as the rules see it: trimmed of white space, then of the closing punctuation;
// `lower` is for the whole-text comparisons, which ignore letter case.
struct Utterance {
    std::string value;
    std::string lower;
};

// The lower-cased phrases of each rule, made once: an equals test compares whole texts
// without letter case.
const std::vector<std::vector<std::string>>& lowered_phrases() {
    static const std::vector<std::vector<std::string>> lowered = [] {
        std::vector<std::vector<std::string>> all;
        for (const SmalltalkRule& rule : SMALLTALK_RULES) {
            std::vector<std::string> phrases;
            if (rule.test == SmalltalkTest::equals) {
                for (const std::string_view phrase : rule.phrases)
                    phrases.push_back(core::lower(phrase));
            }
            all.push_back(std::move(phrases));
        }
        return all;
    }();
    return lowered;
}

bool rule_applies(const SmalltalkRule& rule, const std::vector<std::string>& lowered,
                  const Utterance& u) {
    switch (rule.test) {
        case SmalltalkTest::exact:
            return std::find(rule.phrases.begin(), rule.phrases.end(), u.value) !=
                   rule.phrases.end();
        case SmalltalkTest::equals:
            return std::find(lowered.begin(), lowered.end(), u.lower) != lowered.end();
        case SmalltalkTest::contains:
            return contains_any(u.value, rule.phrases);
        case SmalltalkTest::contains_short:
            return contains_any(u.value, rule.phrases) &&
                   core::length(u.value) <= SHORT_PRAISE_CHARS;
    }
    return false;
}

void add_line(std::vector<std::string>& lines, std::string_view head, const Json& value,
              std::size_t max_chars = 0) {
    if (!core::truthy(value)) return;
    std::string text = detail::text_of(value);
    if (max_chars > 0) text = core::slice(text, 0, static_cast<std::ptrdiff_t>(max_chars));
    lines.push_back(std::string(head) + text);
}

// What the previous turn was; nothing of it runs again.
std::string last_turn_summary(const Utterance& u, const Json& last_turn) {
    std::vector<std::string> lines;
    add_line(lines, LAST_USER, core::member(last_turn, "user"), LAST_USER_CHARS);
    add_line(lines, LAST_PAGE, core::member(last_turn, "page"));
    add_line(lines, LAST_TEMPLATE, core::member(last_turn, "template"));
    add_line(lines, LAST_ACTION, core::member(last_turn, "action"));
    add_line(lines, LAST_RESULT, core::member(last_turn, "message"), LAST_RESULT_CHARS);
    const bool retry =
        std::find(RETRY_PHRASES.begin(), RETRY_PHRASES.end(), u.value) != RETRY_PHRASES.end();
    lines.emplace_back(retry ? RETRY_CLOSING : CONTINUE_CLOSING);
    return detail::join_lines(lines);
}

std::string what_now(const Json& context) {
    const Json& page = core::member(context, "page");
    if (!core::truthy(page)) return std::string(WHAT_NOW_NO_PAGE);
    return std::string(WHAT_NOW_HEAD) + detail::text_of(page) + std::string(WHAT_NOW_TAIL);
}

// An array value, 1 when the record lacks it.
std::string array_size(const Json& array, std::string_view key) {
    const auto it = array.find(key);
    if (it == array.end()) return "1";
    return it->is_string() ? it->get<std::string>() : core::to_str(*it);
}

std::string page_state(const Json& context) {
    std::vector<std::string> lines;
    add_line(lines, STATE_PAGE, core::member(context, "page"));
    add_line(lines, STATE_TEMPLATE, core::member(context, "template"));
    const Json& array = core::member(context, "array");
    if (array.is_object() && !array.empty()) {
        lines.push_back(std::string(STATE_ARRAY) + array_size(array, "cols") +
                        std::string(STATE_ARRAY_BY) + array_size(array, "rows"));
    }
    add_line(lines, STATE_BATCH_ROWS, core::member(context, "batch_rows"));
    if (lines.empty()) return std::string(STATE_NONE);
    lines.emplace_back(STATE_CLOSING);
    return detail::join_lines(lines);
}

std::string examples() {
    std::string message(EXAMPLES_HEAD);
    for (const std::string_view example : EXAMPLE_REQUESTS) {
        message += "“";
        message += example;
        message += "”";
    }
    message += EXAMPLES_TAIL;
    return message;
}

// The newest assistant answer of the history; the search stops at the first one.
std::string repeat_answer(const Json& history) {
    if (history.is_array()) {
        for (auto it = history.rbegin(); it != history.rend(); ++it) {
            if (!it->is_object()) continue;
            const Json& role = core::member(*it, "role");
            if (!role.is_string() || role.get_ref<const std::string&>() != "assistant") continue;
            const std::string answer = detail::trimmed_text_of(core::member(*it, "content"));
            if (answer.empty()) break;
            return std::string(REPEAT_HEAD) + answer;
        }
    }
    return std::string(REPEAT_NONE);
}

}  // namespace

std::optional<Json> _assistant_smalltalk(const Json& text, const Json& history, const Json& context,
                                         const Json& last_turn) {
    Utterance u;
    u.value = core::strip(detail::trimmed_text_of(text), SMALLTALK_TRIM);
    u.lower = core::lower(u.value);
    // A task request that happens to hold an insult or a filler word is no small talk.
    const bool actionish =
        contains_any(u.value, ACTION_WORDS) || contains_any(u.value, SMALLTALK_HOWTO_WORDS);

    const auto& lowered = lowered_phrases();
    for (std::size_t i = 0; i < SMALLTALK_RULES.size(); ++i) {
        const SmalltalkRule& rule = SMALLTALK_RULES[i];
        if (rule.task_gated && actionish) continue;
        if (!rule_applies(rule, lowered[i], u)) continue;
        switch (rule.reply) {
            case SmalltalkReply::fixed:
                return detail::message_reply("get_current_state", std::string(rule.message));
            case SmalltalkReply::last_turn:
                return detail::message_reply("get_current_state", last_turn_summary(u, last_turn));
            case SmalltalkReply::what_now:
                return detail::message_reply("get_current_state", what_now(context));
            case SmalltalkReply::page_state:
                return detail::message_reply("get_current_state", page_state(context));
            case SmalltalkReply::examples:
                return detail::message_reply("get_current_state", examples());
            case SmalltalkReply::repeat_answer:
                return detail::message_reply("get_current_state", repeat_answer(history));
        }
    }
    return std::nullopt;
}

}  // namespace vornel::assistant::reply_tables
