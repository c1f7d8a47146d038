// The contextual action (a go-ahead that carries out what the last exchange was about) and
// the test whether the user's own words ask for another template.
#include "assistant/chat/context_handlers.h"
#include "assistant/data_entry/text_work.h"
#include "core/regex.h"
#include "core/text.h"

namespace vornel::assistant::chat {

namespace de = data_entry::detail;

const std::array<std::string_view, 12> contextual_action::triggers = {
    "检查一下", "检查下",   "帮我检查", "试一下",   "试试",     "检测一下",
    "查一下",   "运行一下", "现在检查", "那就检查", "好的检查", "可以检查"};

const std::array<std::string_view, 8> TEMPLATE_QUESTION_WORDS = {"怎么",   "如何", "哪个", "哪些",
                                                                 "为什么", "区别", "推荐", "介绍"};

const std::array<std::string_view, 13> template_switch::phrases = {
    "切换模板", "选择模板", "更换模板",   "改用模板",     "换成模板",     "切换到", "切换为",
    "换成",     "选择第",   "第一张模板", "最后一张模板", "打开模板选择", "用模板"};

namespace {

// The subject table: the first row whose words the last exchange holds (and, for the backup,
// whose go-ahead words the turn holds) names the page command.
struct SubjectRow {
    std::vector<std::string_view> subject_words;
    std::vector<std::string_view> turn_words;  // none: any go-ahead
    std::string_view command;
    std::string_view message;
};

const std::vector<SubjectRow> SUBJECTS = {
    {{"打印机自检", "检查打印机", "打印机诊断", "诊断打印机", "自检"},
     {},
     "printer_diagnostics",
     "正在检查打印机。"},
    {{"备份"}, {"检查", "试", "做", "运行"}, "backup", "正在准备备份。"},
    {{"检查更新", "新版本", "升级"}, {}, "check_update", "正在检查更新。"},
};

}  // namespace

Json _assistant_contextual_action(const Json& text, const Json& history) {
    const std::string value = core::strip(core::strip(de::text_arg(text)), CONTEXTUAL_ACTION_TRIM);
    if (!de::contains_any(value, contextual_action::triggers)) return nullptr;
    const detail::LastExchange last = detail::last_exchange(history);
    const std::string blob = last.assistant + " " + last.user;
    if (core::strip_view(blob).empty()) return nullptr;
    for (const SubjectRow& row : SUBJECTS) {
        if (!de::contains_any(blob, row.subject_words)) continue;
        if (!row.turn_words.empty() && !de::contains_any(value, row.turn_words)) continue;
        return Json{{"ok", true},
                    {"action", "app_command"},
                    {"args", {{"name", row.command}, {"args", Json::object()}}},
                    {"message", row.message}};
    }
    return nullptr;
}

bool _assistant_template_switch_requested(const Json& text) {
    static const core::Regex switch_pattern(TEMPLATE_SWITCH_PATTERN);
    const std::string value = core::strip(de::text_arg(text));
    if (value.empty()) return false;
    if (de::contains_any(value, TEMPLATE_QUESTION_WORDS)) return false;
    if (de::contains_any(value, template_switch::phrases)) return true;
    return de::search(switch_pattern, value).has_value();
}

}  // namespace vornel::assistant::chat
