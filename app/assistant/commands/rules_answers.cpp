// The last rules of the chain: the knowledge answer with suggestions, the fixed how-to
// answers, the phone-access switch, the latest records and the closing answers. After them
// the resolver gives nothing.
#include "assistant/commands/call.h"
#include "assistant/knowledge/knowledge.h"
#include "core/pyvalue.h"

#include <exception>
#include <stdexcept>

namespace vornel::assistant::commands::detail {

namespace {

Json default_related(const std::string& text, int limit) {
    Json list = Json::array();
    for (const knowledge::KnowledgeEntry* entry : knowledge::related(text, limit)) {
        Json item = Json::object();
        item["title"] = entry->title;
        item["answer"] = entry->answer;
        list.push_back(std::move(item));
    }
    return list;
}

// A text member of a knowledge entry: missing or empty gives the empty text; an entry that
// is no record, or a member that is no text, cannot be read.
std::string entry_text(const Json& entry, const char* key) {
    if (!entry.is_object()) throw std::invalid_argument("a knowledge entry is not a record");
    const Json& value = core::member(entry, key);
    if (!core::truthy(value)) return {};
    if (!value.is_string()) throw std::invalid_argument("a knowledge entry's text is not text");
    return value.get<std::string>();
}

std::optional<Json> knowledge_reply(Call& call) {
    const std::string request(call.request());
    const Json entries = call.services.related
                             ? call.services.related(request, static_cast<int>(RELATED_LIMIT))
                             : default_related(request, static_cast<int>(RELATED_LIMIT));
    if (!entries.is_array()) throw std::invalid_argument("related entries are not a list");
    if (entries.empty()) return std::nullopt;
    const std::string message = entry_text(entries[0], "answer");
    // The second and third entries become suggestion chips; the first never does.
    Json suggestions = Json::array();
    for (std::size_t i = 1; i < entries.size() && i < RELATED_LIMIT; ++i) {
        std::string label = entry_text(entries[i], "title");
        if (label.empty()) label = SUGGESTION_LABEL;
        Json suggestion = Json::object();
        suggestion["label"] = label;
        suggestion["prompt"] = label + std::string(SUGGESTION_PROMPT_TAIL);
        suggestions.push_back(std::move(suggestion));
    }
    Json reply = information(message);
    reply["suggestions"] = std::move(suggestions);
    return reply;
}

RuleResult fixed(bool applies, std::string_view message) {
    if (!applies) return std::nullopt;
    return information(std::string(message));
}

std::string lines(std::initializer_list<std::string_view> parts) {
    std::string out;
    for (std::string_view part : parts) {
        if (!out.empty()) out += '\n';
        out += part;
    }
    return out;
}

}  // namespace

RuleResult knowledge_answer(Call& call) {
    // A request that names a fault is left to the fixed answers.
    if (call.any<DIAGNOSE_WORDS>()) return std::nullopt;
    try {
        return knowledge_reply(call);
    } catch (const std::exception&) {
        // A knowledge base that fails, or entries that cannot be read: as if nothing were
        // related.
        return std::nullopt;
    }
}

RuleResult array_answer(Call& call) {
    return fixed(call.has<ARRAY_WORD>() && call.any<WHERE_HOW_WORDS>(), ARRAY_ANSWER);
}

RuleResult position_answer(Call& call) {
    const bool position = call.has<POSITION_ADJUST_WORD>() ||
                          (call.has<POSITION_WORD>() && call.any<POSITION_ADJUST_WORDS>());
    return fixed(position && call.any<WHERE_HOW_WORDS>(), POSITION_ANSWER);
}

RuleResult save_to_batch_answer(Call& call) {
    // The how-to test first: the upper-case form is made only when it can matter.
    const bool applies = call.any<SAVE_TO_BATCH_HOWTO_WORDS>() &&
                         (call.has<SAVE_TO_BATCH_WORD>() || call.upper_holds_f("10"));
    return fixed(applies, SAVE_TO_BATCH_ANSWER);
}

RuleResult batch_answer(Call& call) {
    return fixed(call.has<BATCH_WORD>() && call.any<BATCH_HELP_WORDS>(), BATCH_ANSWER);
}

RuleResult template_answer(Call& call) {
    return fixed(call.has<TEMPLATE_WORD>() && call.any<TEMPLATE_HELP_WORDS>(), TEMPLATE_ANSWER);
}

RuleResult tag_answer(Call& call) {
    return fixed(call.has<TAG_WORD>() && call.any<WHERE_HOW_WORDS>(), TAG_ANSWER);
}

RuleResult export_answer(Call& call) {
    return fixed(call.has<EXPORT_WORD>() && call.any<EXPORT_HELP_WORDS>(), EXPORT_ANSWER);
}

RuleResult backup_answer(Call& call) {
    return fixed(call.any<BACKUP_RESTORE_WORDS>() && call.any<WHERE_HOW_WORDS>(), BACKUP_ANSWER);
}

RuleResult phone_switch(Call& call) {
    if (!call.any<PHONE_OR_QR_WORDS>() || !call.any<PHONE_SWITCH_VERBS>() ||
        call.any<HOWTO_WORDS_FOUR>())
        return std::nullopt;
    // `enabled` alone: this switch shows no code.
    return phone_access_reply(!call.any<PHONE_OFF_WORDS>(), false);
}

RuleResult phone_answer(Call& call) {
    return fixed(call.any<PHONE_OR_QR_WORDS>() && call.any<PHONE_HELP_WORDS>(), PHONE_ANSWER);
}

RuleResult history_answer(Call& call) {
    return fixed(call.has<HISTORY_WORD>() && call.any<HISTORY_HELP_WORDS>(), HISTORY_ANSWER);
}

RuleResult shortcut_answer(Call& call) {
    return fixed(call.has<SHORTCUT_WORD>() || call.upper_holds_f("8"), SHORTCUT_ANSWER);
}

RuleResult stats_answer(Call& call) {
    return fixed(call.has<STATS_WORD>() && call.any<WHERE_HOW_WORDS>(), STATS_ANSWER);
}

RuleResult update_answer(Call& call) {
    return fixed(call.any<UPDATE_WORDS>() && call.any<WHERE_HOW_WORDS>(), UPDATE_ANSWER);
}

RuleResult font_answer(Call& call) {
    return fixed(call.any<FONT_WORDS>(), FONT_ANSWER);
}

RuleResult settings_answer(Call& call) {
    return fixed(call.has<SETTINGS_WORD>() && call.any<WHERE_HOW_WORDS>(), SETTINGS_ANSWER);
}

RuleResult latest_records(Call& call) {
    if (!call.has<RECORD_WORD>() || !call.any<RECENT_RECORD_WORDS>()) return std::nullopt;
    return call.resolver._assistant_search_records(Json(""), Json(""), Json(LATEST_RECORDS_LIMIT));
}

RuleResult print_answer(Call& call) {
    return fixed(call.has<PRINT_WORD>() && call.any<PRINT_HELP_WORDS>(), PRINT_ANSWER);
}

RuleResult install_answer(Call& call) {
    if (!call.any<INSTALL_WORDS>() || !call.any<INSTALL_OBJECT_WORDS>()) return std::nullopt;
    return information(lines({std::string(INSTALL_ANSWER_FIRST) + std::string(DOWNLOAD_PAGE_URL),
                              INSTALL_ANSWER_SECOND}));
}

RuleResult tutorial_answer(Call& call) {
    if (!call.any<TUTORIAL_WORDS>()) return std::nullopt;
    return information(lines({std::string(TUTORIAL_ANSWER_FIRST) + std::string(DOWNLOAD_PAGE_URL),
                              TUTORIAL_ANSWER_SECOND}));
}

RuleResult help_answer(Call& call) {
    if (!call.any<HELP_WORDS>()) return std::nullopt;
    return information(lines({HELP_ANSWER_LINES[0], HELP_ANSWER_LINES[1], HELP_ANSWER_LINES[2]}));
}

}  // namespace vornel::assistant::commands::detail
