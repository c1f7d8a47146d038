// Opening a screen, the maintenance commands, the colour theme, the current template's field
// list, finding and counting records, phone access and three how-to answers.
#include "assistant/commands/call.h"
#include "core/pyvalue.h"
#include "core/text.h"

#include <array>

namespace vornel::assistant::commands::detail {

namespace {

Json command(std::string_view name, std::string_view message) {
    return page_command(name, Json::object(), message);
}

// The words of each navigation row, as sets of the vocabulary.
const std::array<WordBits, NAVIGATION.size()>& navigation_masks() {
    // The lambda runs once, on first use. Entry i holds the vocabulary set for the words of
    // NAVIGATION[i], so both arrays must keep the same order.
    static const auto masks = [] {
        std::array<WordBits, NAVIGATION.size()> out;
        for (std::size_t i = 0; i < NAVIGATION.size(); ++i)
            out[i] = Vocabulary::get().mask(NAVIGATION[i].words.data());
        return out;
    }();
    return masks;
}

}  // namespace

RuleResult open_screen(Call& call) {
    // A how-to word such as "怎么打开历史" leaves the request to other rules even when it holds an
    // opening word.
    if (!call.any<OPEN_WORDS>() || call.any<HOWTO_WORDS_FOUR>()) return std::nullopt;
    const auto& masks = navigation_masks();
    // Rows are tried in table order and the first that holds wins. "打开历史记录" hits row 1 ("历史") and
    // sends open_tab with tab "history". "查看版本" reaches row 3 and sends tab "about".
    for (std::size_t i = 0; i < NAVIGATION.size(); ++i) {
        const NavigationRow& row = NAVIGATION[i];
        // "设置" alone is no row word, so "打开设置" reaches the settings tab only through the
        // whole-text test on the trimmed request. "打开系统设置" is caught by the word test instead.
        const bool holds = call.request_words().intersects(masks[i]) ||
                           (!row.exact.empty() && call.trimmed() == row.exact);
        if (!holds) continue;
        Json args = Json::object();
        // Rows with no tab send an empty arguments record.
        if (!row.tab.empty()) args["tab"] = row.tab;
        return page_command(row.command, std::move(args), OPEN_SCREEN_MESSAGE);
    }
    // An opening word with no screen named ("打开浅色模式") is left to the later rules.
    return std::nullopt;
}

RuleResult save_to_batch_again(Call& call) {
    // Matches any request that contains "保存到批量", whereas save_to_batch needs the request to equal
    // one of its listed phrases.
    if (!call.has<SAVE_TO_BATCH_WORD>() || call.any<HOWTO_WORDS_NINE>()) return std::nullopt;
    return command("save_to_batch", SAVE_TO_BATCH_MESSAGE);
}

RuleResult check_update(Call& call) {
    // A block word keeps settings talk out: "关闭自动检查更新" holds "关闭" and "自动", so it returns nothing.
    if (!call.has<CHECK_UPDATE_WORD>() || call.any<HOWTO_WORDS_NINE>() ||
        call.any<UPDATE_CHECK_BLOCK_WORDS>())
        return std::nullopt;
    return command("check_update", "正在检查更新。");
}

RuleResult printer_check(Call& call) {
    if (!call.any<PRINTER_CHECK_WORDS>()) return std::nullopt;
    return command("printer_diagnostics", "正在检查打印机。");
}

RuleResult backup(Call& call) {
    if (!call.has<BACKUP_WORD>() || !call.any<BACKUP_VERBS>()) return std::nullopt;
    return command("backup", "正在准备备份。");
}

RuleResult export_history_answer(Call& call) {
    // "导出打印记录" holds words from both this list and EXPORT_WORDS ("记录"), so its reply depends on
    // which of the two rules is asked first.
    if (!call.has<EXPORT_WORD>() || !call.any<EXPORT_HISTORY_WORDS>()) return std::nullopt;
    return information(std::string(EXPORT_HISTORY_MESSAGE));
}

RuleResult export_command(Call& call) {
    if (!call.has<EXPORT_WORD>() || !call.any<EXPORT_WORDS>()) return std::nullopt;
    return command("export_batch", "正在导出。");
}

RuleResult theme(Call& call) {
    // "主题" passes the gate without naming a shade, so "换个主题" falls through to THEME_HINT.
    if (!call.any<THEME_WORDS>() || call.any<THEME_BLOCK_WORDS>()) return std::nullopt;
    // "浅色" is tested first: a request with both shades chooses the light one.
    std::string_view mode, shade;
    if (call.has<LIGHT_THEME_WORD>()) {
        mode = "light";
        shade = "浅色";
    } else if (call.any<DARK_THEME_WORDS>()) {
        mode = "dark";
        shade = "深色";
    }
    if (mode.empty()) return information(std::string(THEME_HINT));
    Json reply = Json::object();
    reply["ok"] = true;
    reply["action"] = "set_theme";
    reply["args"] = Json{{"mode", mode}};
    // "夜间模式" also yields the shade "深色", giving "正在切换为深色模式。".
    reply["message"] = core::replace(THEME_MESSAGE, "%s", shade);
    return reply;
}

RuleResult make_template_answer(Call& call) {
    if (!call.any<MAKE_TEMPLATE_WORDS>()) return std::nullopt;
    return information(std::string(MAKE_TEMPLATE_MESSAGE));
}

RuleResult field_list(Call& call) {
    // "当前模板有哪些字段" asks through "当前模板". "模板字段" asks through "模板" together with "字段".
    const bool asks = call.has<CURRENT_TEMPLATE_WORD>() ||
                      (call.has<TEMPLATE_WORD>() && call.any<FIELD_LIST_WORDS>());
    if (!asks || call.any<FIELD_LIST_BLOCK_WORDS>()) return std::nullopt;
    const std::vector<std::string_view>& labels = call.labels();
    if (labels.empty()) {
        // The page state as sent, or a new empty record when it is missing or empty.
        return information_with_context(std::string(PAGE_STATE_READ_MESSAGE),
                                        core::truthy(call.context) ? call.context : Json::object());
    }
    std::string message(FIELD_LIST_MESSAGE);
    // Labels are joined with "、" and capped at FIELD_LIST_LIMIT (20); any beyond that are left out
    // without notice. For example, labels 姓名 and 地址 give "当前模板字段：姓名、地址".
    for (std::size_t i = 0; i < labels.size() && i < FIELD_LIST_LIMIT; ++i) {
        if (i > 0) message += "、";
        message += labels[i];
    }
    return information_with_context(std::move(message), call.context);
}

RuleResult find_records(Call& call) {
    if (!call.any<FIND_WORDS>() || !call.any<FIND_OBJECT_WORDS>() || call.any<HOWTO_WORDS_NINE>())
        return std::nullopt;
    return call.resolver._assistant_find_records(Json(std::string(call.request())));
}

RuleResult count_records(Call& call) {
    // The block list turns away questions about name forms, such as "名字有几种写法", which hold "几种" but
    // ask for no count.
    if (!call.any<COUNT_WORDS>() || !call.any<COUNT_OBJECT_WORDS>() ||
        call.any<COUNT_BLOCK_WORDS>())
        return std::nullopt;
    return call.resolver._assistant_count_records(Json(std::string(call.request())));
}

RuleResult phone_access(Call& call) {
    // "二维码" appears in both PHONE_WORDS and PHONE_SWITCH_WORDS, so a bare "二维码" passes both tests
    // and is treated as turning access on.
    if (!call.any<PHONE_WORDS>() || !call.any<PHONE_SWITCH_WORDS>() ||
        call.any<PHONE_BLOCK_WORDS>())
        return std::nullopt;
    // A closing word wins over an opening one.
    return phone_access_reply(!call.any<PHONE_OFF_WORDS>(), true);
}

RuleResult array_contents_answer(Call& call) {
    // Both an each-position word and a different-content word are needed, e.g. "每格填不同内容".
    if (!call.any<EACH_POSITION_WORDS>() || !call.any<DIFFERENT_CONTENT_WORDS>())
        return std::nullopt;
    return information(std::string(ARRAY_CONTENTS_MESSAGE));
}

}  // namespace vornel::assistant::commands::detail
