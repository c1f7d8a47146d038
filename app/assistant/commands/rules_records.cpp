// Saving to the batch, printing the current tablet, new and deleted templates, the printer
// by name, clearing the history, the statistics, the on-site diagnosis and the tag and
// record-deletion commands. The replies that delete, clear or print ask the page to confirm
// first; the two record-deletion rules only explain and never delete.
#include "assistant/commands/call.h"
#include "core/pyvalue.h"
#include "core/text.h"

#include <algorithm>

namespace vornel::assistant::commands::detail {

namespace {

Json command(std::string_view name, std::string_view message) {
    return page_command(name, Json::object(), message);
}

}  // namespace

RuleResult save_to_batch(Call& call) {
    const std::string_view request = call.request();
    if (std::find(SAVE_TO_BATCH_PHRASES.begin(), SAVE_TO_BATCH_PHRASES.end(), request) ==
        SAVE_TO_BATCH_PHRASES.end())
        return std::nullopt;
    return command("save_to_batch", SAVE_TO_BATCH_MESSAGE);
}

RuleResult print_current(Call& call) {
    if (!call.any<PRINT_CURRENT_WORDS>() || call.any<HOWTO_WORDS_NINE>()) return std::nullopt;
    return command("print_current", PRINT_CURRENT_MESSAGE);
}

RuleResult new_template(Call& call) {
    if (!call.has<NEW_TEMPLATE_WORD>() || call.any<TEMPLATE_HOWTO_WORDS>()) return std::nullopt;
    return command("new_template", NEW_TEMPLATE_MESSAGE);
}

RuleResult delete_template(Call& call) {
    if (!call.has<DELETE_TEMPLATE_WORD>() || call.any<HOWTO_WORDS_FOUR>()) return std::nullopt;
    return command("delete_template", DELETE_TEMPLATE_MESSAGE);
}

RuleResult printer_by_name(Call& call) {
    // "切换", "选择", "换成": the same verbs as the template switch.
    if (!call.has<PRINTER_WORD>() || !call.any<TEMPLATE_SWITCH_WORDS>() ||
        call.any<HOWTO_WORDS_NINE>())
        return std::nullopt;
    std::string_view name = call.request();
    for (std::string_view sep : PRINTER_NAME_SEPARATORS) {
        const std::size_t at = name.find(sep);
        if (at == std::string_view::npos) continue;
        name = name.substr(at + sep.size());
        break;
    }
    // The name goes to the page as spoken; it is not matched against the installed printers.
    const std::string printer =
        core::strip(core::replace(name, PRINTER_WORD, ""), PRINTER_NAME_TRIM);
    if (printer.empty()) return std::nullopt;
    return page_command("set_printer", Json{{"name", printer}}, SET_PRINTER_MESSAGE);
}

RuleResult clear_history(Call& call) {
    if (!call.any<CLEAR_HISTORY_WORDS>() || call.any<HOWTO_WORDS_NINE>()) return std::nullopt;
    return command("clear_history", CLEAR_HISTORY_MESSAGE);
}

RuleResult open_stats(Call& call) {
    if (!call.any<OPEN_STATS_WORDS>() || call.any<HOWTO_WORDS_NINE>()) return std::nullopt;
    return command("open_history_stats", OPEN_STATS_MESSAGE);
}

RuleResult diagnose(Call& call) {
    // How-to words play no part: '怎么诊断' runs the diagnosis; asking how to use does not.
    if (!call.any<DIAGNOSE_WORDS>() || call.any<USAGE_WORDS>()) return std::nullopt;
    return call.resolver._assistant_diagnose(Json(std::string(call.request())), call.context);
}

RuleResult stats_question(Call& call) {
    if (!call.has<STATS_WORD>() || !call.any<STATS_OPEN_QUESTIONS>()) return std::nullopt;
    return command("open_history_stats", STATS_QUESTION_MESSAGE);
}

RuleResult stats_report(Call& call) {
    if (!call.has<STATS_WORD>() || !call.any<STATS_REPORT_WORDS>()) return std::nullopt;
    return call.resolver._assistant_stats_report();
}

RuleResult add_tag(Call& call) {
    // The open tag manager plays no part: without "标签" nothing is added here.
    if (!call.any<ADD_TAG_VERBS>() || !call.has<TAG_WORD>() || call.any<HOWTO_WORDS_FOUR>())
        return std::nullopt;
    std::string tag(call.request());
    for (std::string_view prefix : ADD_TAG_PREFIXES) tag = core::replace(tag, prefix, "");
    tag = core::strip(core::replace(tag, TAG_WORD, ""), TAG_TRIM);
    if (tag.empty()) return std::nullopt;
    Json reply = Json::object();
    reply["ok"] = true;
    reply["action"] = "add_tag";
    reply["args"] = Json{{"tag", tag}};
    reply["message"] = core::replace(ADD_TAG_MESSAGE, "%s", tag);
    return reply;
}

RuleResult delete_tag(Call& call) {
    // With the tag manager open, a deletion without "标签" ('删除第一个') concerns a tag.
    const bool tag_context =
        call.context.is_object() &&
        core::text_or_empty(core::member(call.context, "modal")) == TAG_MANAGER_MODAL;
    if (!call.has<DELETE_WORD>() || !(call.has<TAG_WORD>() || tag_context) ||
        call.any<HOWTO_WORDS_FOUR>())
        return std::nullopt;
    return call.resolver._assistant_delete_tag(Json(std::string(call.request())), call.context);
}

RuleResult delete_by_date(Call& call) {
    if (!call.has<DELETE_WORD>() || !call.any<DELETE_BY_DATE_WORDS>()) return std::nullopt;
    return information(std::string(DELETE_BY_DATE_MESSAGE));
}

RuleResult delete_record(Call& call) {
    if (!call.has<DELETE_WORD>() || !call.any<DELETE_RECORD_WORDS>() ||
        call.any<HOWTO_WORDS_FOUR>())
        return std::nullopt;
    return information(std::string(DELETE_RECORD_MESSAGE));
}

}  // namespace vornel::assistant::commands::detail
