// The batch commands, the short-command table, contact, the temple name and the update
// check.
#include "assistant/commands/call.h"
#include "assistant/data_entry/number.h"
#include "core/text.h"

#include <algorithm>
#include <unordered_map>

namespace vornel::assistant::commands::detail {

namespace {

// The index is built once, on the first call, from short_commands() and keeps pointers and views
// into its entries, so that table must stay alive and unchanged afterwards. When two entries share
// a phrase, emplace keeps the first one. Only an exact match of the whole bare request is found;
// otherwise nullptr.
const ShortCommand* find_short_command(std::string_view bare) {
    static const auto index = [] {
        std::unordered_map<std::string_view, const ShortCommand*> by_phrase;
        for (const ShortCommand& c : short_commands()) by_phrase.emplace(c.phrase, &c);
        return by_phrase;
    }();
    const auto it = index.find(bare);
    return it == index.end() ? nullptr : it->second;
}

}  // namespace

// Preview words trigger this rule, but a request that also holds a batch how-to word is left to
// later rules, so questions about previews are not executed.
RuleResult batch_preview(Call& call) {
    if (!call.any<BATCH_PREVIEW_WORDS>() || call.any<BATCH_HOWTO_WORDS>()) return std::nullopt;
    return page_command("generate_batch_preview", Json::object(), "正在生成批量预览。");
}

RuleResult open_batch_preview(Call& call) {
    if (!call.any<OPEN_BATCH_PREVIEW_WORDS>() || call.any<BATCH_HOWTO_WORDS>()) return std::nullopt;
    return page_command("open_batch_preview", Json::object(), "正在打开批量预览。");
}

RuleResult save_batch(Call& call) {
    if (!call.any<SAVE_BATCH_WORDS>() || call.any<BATCH_HOWTO_WORDS>()) return std::nullopt;
    return page_command("save_batch", Json::object(), "正在保存批量表格。");
}

// Clearing uses its own how-to list, CLEARING_HOWTO_WORDS, rather than the batch how-to list of
// the three rules above.
RuleResult clear_batch(Call& call) {
    if (!call.any<CLEAR_BATCH_WORDS>() || call.any<CLEARING_HOWTO_WORDS>()) return std::nullopt;
    return page_command("clear_batch", Json::object(), "正在清空批量表格。");
}

RuleResult batch_delete_row(Call& call) {
    static const core::Regex pattern(BATCH_ROW_PATTERN);
    // The pattern needs a delete verb and "批量" somewhere in the request.
    if (!call.any<ROW_DELETE_VERBS>() || !call.has<BATCH_WORD>()) return std::nullopt;
    const auto found = search(pattern, call.request());
    if (!found) return std::nullopt;
    // A missing, unreadable or zero number reads as row 1, so a request without a usable row
    // deletes the first row.
    std::int64_t row = data_entry::_assistant_number(found->group(1)).value_or(0);
    if (row == 0) row = 1;
    // The page counts rows from 0, the request from 1; no index below 0.
    const std::int64_t index = std::max<std::int64_t>(row - 1, 0);
    // The message reports index + 1, not the requested row. For example, a request for row 3 gives
    // index 2 and "第 3 条", while a row of -2 clamps to index 0 and is reported as "第 1 条".
    return page_command("batch_delete_row", Json{{"index", index}},
                        "正在删除批量第 " + std::to_string(index + 1) + " 条。");
}

// The table entry supplies both the command and its arguments. A request that only contains a
// phrase, rather than equalling it, does not match.
RuleResult short_command(Call& call) {
    const ShortCommand* entry = find_short_command(call.bare());
    if (!entry) return std::nullopt;
    return page_command(entry->command, entry->args, "正在执行。");
}

// A request that also holds a contact-phone word is not taken here.
RuleResult contact(Call& call) {
    if (!call.any<CONTACT_WORDS>() || call.any<CONTACT_PHONE_WORDS>()) return std::nullopt;
    return page_command("open_contact", Json::object(), "正在打开联系方式二维码。");
}

RuleResult temple_name(Call& call) {
    if (!call.any<TEMPLE_NAME_WORDS>() || !call.any<TEMPLE_CHANGE_VERBS>() ||
        call.any<STEP_HOWTO_WORDS>())
        return std::nullopt;
    const std::string_view request = call.request();
    // Separators are tried in list order, and the first one found in the request decides. An empty
    // name after that separator ends the rule without trying the remaining separators.
    for (std::string_view sep : TEMPLE_SEPARATORS) {
        const std::size_t at = request.find(sep);
        if (at == std::string_view::npos) continue;
        const std::string name = core::strip(request.substr(at + sep.size()), TEMPLE_NAME_TRIM);
        if (name.empty()) return std::nullopt;
        return temple_name_reply(name, "正在修改寺院名称。");
    }
    // Without a separator nothing names the temple ("修改寺院名称"): step aside.
    return std::nullopt;
}

RuleResult update_question(Call& call) {
    if (!call.any<UPDATE_QUESTION_WORDS>() || call.any<STEP_HOWTO_WORDS>()) return std::nullopt;
    return page_command("check_update", Json::object(), "正在检查更新。");
}

// Unlike update_question, which looks for words anywhere, this rule needs the whole trimmed
// request to equal one entry of UPDATE_COMMANDS.
RuleResult update_command(Call& call) {
    const std::string_view t = call.trimmed();
    if (std::find(UPDATE_COMMANDS.begin(), UPDATE_COMMANDS.end(), t) == UPDATE_COMMANDS.end())
        return std::nullopt;
    return page_command("check_update", Json::object(), "正在检查更新。");
}

}  // namespace vornel::assistant::commands::detail
