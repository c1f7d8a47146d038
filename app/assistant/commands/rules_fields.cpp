// Field edits, printer choice, labelled lines, the custom-template words after the clean-up,
// check-box toggles, greetings, the print page, the tablet template switch and the
// confirmation words.
#include "assistant/commands/call.h"
#include "core/pyvalue.h"
#include "core/text.h"

#include <algorithm>
#include <exception>

namespace vornel::assistant::commands::detail {

namespace {

template <std::size_t N>
bool is_one_of(const Words<N>& list, std::string_view text) {
    return std::find(list.begin(), list.end(), text) != list.end();
}

template <std::size_t N>
bool holds_any(std::string_view text, const Words<N>& list) {
    return std::any_of(list.begin(), list.end(),
                       [&](std::string_view w) { return text.find(w) != std::string_view::npos; });
}

const core::Regex& edit_tail() {
    static const core::Regex pattern(EDIT_PATTERN_TAIL);
    return pattern;
}

constexpr std::string_view BA = "把";

// The labels longest first (code points); equal lengths keep the page's order.
std::vector<std::string_view> longest_first(const std::vector<std::string_view>& labels) {
    std::vector<std::pair<std::size_t, std::string_view>> sized;
    sized.reserve(labels.size());
    for (std::string_view l : labels) sized.emplace_back(core::length(l), l);
    std::stable_sort(sized.begin(), sized.end(),
                     [](const auto& a, const auto& b) { return a.first > b.first; });
    std::vector<std::string_view> out;
    out.reserve(sized.size());
    for (const auto& s : sized) out.push_back(s.second);
    return out;
}

// A label's aliases in the order they are tried: the label, then the name words when it
// holds "名称", then "住址" when it holds "地址".
struct Aliases {
    std::array<std::string_view, 4> items;
    std::size_t size = 0;
};
Aliases aliases_of(std::string_view label) {
    Aliases a;
    a.items[a.size++] = label;
    if (label.find("名称") != std::string_view::npos) {
        a.items[a.size++] = "姓名";
        a.items[a.size++] = "名字";
    }
    if (label.find("地址") != std::string_view::npos) a.items[a.size++] = "住址";
    return a;
}

// The printer names of the printing bridge in text form (views into list, or kept by the
// call); any failure gives none.
std::vector<std::string_view> available_printers(Call& call, Json& list) {
    std::vector<std::string_view> names;
    if (!call.services.get_printers) return names;
    try {
        list = call.services.get_printers();
        if (!list.is_object()) return names;
        const auto it = list.find("printers");
        if (it == list.end() || !it->is_array()) return names;
        for (const Json& p : *it) {
            names.push_back(p.is_string() ? std::string_view(p.get_ref<const std::string&>())
                                          : call.keep(core::text_or_empty(p)));
        }
    } catch (...) {
        names.clear();  // an unreadable list counts as no printers; the rule still answers
    }
    return names;
}

std::string first_joined(const std::vector<std::string_view>& names, std::size_t limit) {
    std::string out;
    for (std::size_t i = 0; i < names.size() && i < limit; ++i) {
        if (i) out += "、";
        out += names[i];
    }
    return out;
}

bool is_ascii(std::string_view s) {
    return std::all_of(s.begin(), s.end(),
                       [](char c) { return static_cast<unsigned char>(c) < 0x80; });
}

char ascii_lower(char c) {
    return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c;
}

// A printer name compared with the lower-cased name asked for, both in lower case: ASCII
// names without a copy, others through the toolkit's lower-casing.
struct LowerName {
    std::string_view name;
    std::string lowered;  // only for a name with non-ASCII characters
    bool ascii;
    explicit LowerName(std::string_view n) : name(n), ascii(is_ascii(n)) {
        if (!ascii) lowered = core::lower(n);
    }
    bool equals(std::string_view wanted) const {
        if (!ascii) return lowered == wanted;
        return name.size() == wanted.size() &&
               std::equal(name.begin(), name.end(), wanted.begin(),
                          [](char a, char b) { return ascii_lower(a) == b; });
    }
    bool contains(std::string_view wanted) const {
        if (!ascii) return lowered.find(wanted) != std::string::npos;
        return std::search(name.begin(), name.end(), wanted.begin(), wanted.end(),
                           [](char a, char b) { return ascii_lower(a) == b; }) != name.end();
    }
};

constexpr std::size_t MAX_LISTED_PRINTERS = 8;

// The toggle name matches a field label: a non-blank entry contains it or lies inside it.
bool known_option(Call& call, const std::string& name) {
    if (is_one_of(HOUSEHOLD_OPTIONS, name)) return true;
    // labels() are the non-blank entries: an empty label is inside every name.
    for (std::string_view field : call.labels()) {
        if (field.find(name) != std::string_view::npos ||
            std::string_view(name).find(field) != std::string_view::npos)
            return true;
    }
    return false;
}

}  // namespace

std::optional<std::string> edit_capture(std::string_view request, std::string_view alias) {
    // "^(?:把)?" + alias + tail: the optional 把 is taken first, as the pattern tries it.
    for (const std::size_t skip : {BA.size(), std::size_t{0}}) {
        if (skip != 0 && !request.starts_with(BA)) continue;
        const std::string_view rest = request.substr(skip);
        if (!rest.starts_with(alias)) continue;
        if (auto m = match_start(edit_tail(), rest.substr(alias.size()))) return m->group(1);
    }
    return std::nullopt;
}

std::optional<std::string> edit_capture_by_pattern(std::string_view request,
                                                   std::string_view alias) {
    try {
        const core::Regex pattern(std::string(EDIT_PATTERN_HEAD) + core::regex_escape(alias) +
                                  std::string(EDIT_PATTERN_TAIL));
        if (auto m = pattern.match(request)) return m->group(1);
    } catch (const core::RegexError&) {
    }
    return std::nullopt;
}

RuleResult field_edit(Call& call) {
    // A text that is not UTF-8 matches no pattern.
    if (call.labels().empty() || !call.request_is_utf8()) return std::nullopt;
    for (std::string_view label : longest_first(call.labels())) {
        const Aliases aliases = aliases_of(label);
        for (std::size_t i = 0; i < aliases.size; ++i) {
            const auto captured = edit_capture(call.request(), aliases.items[i]);
            if (!captured) continue;
            const std::string value = core::strip(*captured, VALUE_TRIM);
            if (!value.empty() && !holds_any(value, EDIT_QUESTION_WORDS)) {
                const std::string l(label);
                return fill_reply(l, value, "正在把「" + l + "」填为：" + value);
            }
            break;  // the first alias that matches decides for this label
        }
    }
    return std::nullopt;
}

RuleResult printer_choice(Call& call) {
    static const core::Regex choose(PRINTER_CHOOSE_PATTERN);
    static const core::Regex change(PRINTER_CHANGE_PATTERN);
    static constexpr std::array<std::string_view, 6> starts{"选择", "使用", "切换到",
                                                            "换成", "设置", "打印机"};
    const std::string_view request = call.request();
    if (std::none_of(starts.begin(), starts.end(),
                     [&](std::string_view s) { return request.starts_with(s); }))
        return std::nullopt;
    auto found = match_start(choose, request);
    if (!found) found = match_start(change, request);
    if (!found) return std::nullopt;
    const std::string name = core::strip(found->group(1), VALUE_TRIM);
    if (name.empty() || is_one_of(PRINTER_NON_NAMES, name)) return std::nullopt;

    Json list;
    const std::vector<std::string_view> available = available_printers(call, list);
    const std::string wanted = core::lower(name);
    std::vector<LowerName> lowered;
    lowered.reserve(available.size());
    for (std::string_view p : available) lowered.emplace_back(p);
    const auto chosen = [](std::string_view printer) {
        const std::string n(printer);
        return page_command("set_printer", Json{{"name", n}}, "正在选择打印机：" + n);
    };
    for (const LowerName& p : lowered) {
        if (p.equals(wanted)) return chosen(p.name);
    }
    std::vector<std::string_view> partial;
    for (const LowerName& p : lowered) {
        if (p.contains(wanted)) partial.push_back(p.name);
    }
    if (partial.size() == 1) return chosen(partial[0]);
    if (partial.size() >= 2) {
        return information("找到多个打印机，请说全名：" +
                           first_joined(partial, MAX_LISTED_PRINTERS));
    }
    const std::string listed =
        available.empty() ? std::string("未读取到") : first_joined(available, MAX_LISTED_PRINTERS);
    return information("没有找到打印机“" + name + "”。可用打印机：" + listed);
}

RuleResult labelled_lines(Call& call) {
    if (!call.services.structured_fields) return std::nullopt;
    // Errors of the reader are not caught: they end the resolver.
    return call.services.structured_fields(std::string(call.request()), call.context);
}

RuleResult custom_template_again(Call& call) {
    if (!call.any<CUSTOM_TEMPLATE_WORDS>()) return std::nullopt;
    return page_command("open_contact", Json::object(),
                        "正在打开联系方式二维码，可联系师傅定制模板或排版。");
}

RuleResult toggle(Call& call) {
    static const core::Regex pattern(TOGGLE_PATTERN);
    static constexpr std::array<std::string_view, 9> verbs{"取消", "关闭", "不要", "去掉", "打开",
                                                           "勾选", "开启", "要",   "打印"};
    const std::string_view request = call.request();
    if (std::none_of(verbs.begin(), verbs.end(),
                     [&](std::string_view v) { return request.starts_with(v); }))
        return std::nullopt;
    const auto found = match_start(pattern, request);
    if (!found) return std::nullopt;
    const std::string name = core::strip(found->group(2));
    const std::string verb = found->group(1);
    if (holds_any(name, TOGGLE_BLOCKED_WORDS) || holds_any(name, TOGGLE_BLOCKED_SCREEN_WORDS))
        return std::nullopt;
    if (verb == "打印" && !known_option(call, name)) return std::nullopt;
    const bool enabled = !is_one_of(TOGGLE_OFF_VERBS, verb);
    return toggle_reply(name, enabled,
                        std::string("正在") + (enabled ? "打开" : "取消") + "「" + name + "」。");
}

RuleResult greeting(Call& call) {
    // A greeting is at most a few characters; lower-casing shrinks a text at most threefold.
    if (call.request().size() > 3 * 6) return std::nullopt;
    if (!is_one_of(GREETINGS, call.lower())) return std::nullopt;
    return refusal();
}

RuleResult print_page(Call& call) {
    if (!call.any<PRINTING_PAGE_WORDS>() || !call.any<PAGE_VERBS>()) return std::nullopt;
    return page_command("open_tab", Json{{"tab", "edit"}}, "正在打开牌位打印页。");
}

RuleResult template_switch(Call& call) {
    if (!call.any<TEMPLATE_SWITCH_WORDS>() || !call.has<TABLET_WORD>() ||
        call.any<TEMPLATE_HOWTO_WORDS>())
        return std::nullopt;
    std::string_view name = call.request();
    bool separated = false;
    for (std::string_view sep : TEMPLATE_SEPARATORS) {
        const std::size_t at = name.find(sep);
        if (at != std::string_view::npos) {
            name = name.substr(at + sep.size());
            separated = true;
            break;
        }
    }
    // Without a separator nothing names a template ("切换牌位"): step aside.
    if (!separated) return std::nullopt;
    const std::string trimmed = core::strip(name, TEMPLATE_NAME_TRIM);
    if (trimmed.empty()) return std::nullopt;
    return page_command("select_template", Json{{"template_id", trimmed}}, "正在切换模板。");
}

RuleResult confirmation(Call& call) {
    if (!is_one_of(CONFIRMATION_WORDS, call.bare())) return std::nullopt;
    std::string last_assistant;
    const Json& history = call.history();
    for (auto it = history.rbegin(); it != history.rend(); ++it) {
        if (!it->is_object()) continue;
        const auto role = it->find("role");
        if (role == it->end() || *role != "assistant") continue;
        const auto content = it->find("content");
        last_assistant = content == it->end() ? std::string() : core::text_or_empty(*content);
        break;
    }
    if (holds_any(last_assistant, FILL_MARKERS))
        return information("已确认。内容已填入，请查看左侧预览；需要打印请说“打印当前”。");
    return information("好的，收到。需要查询、填写或打印时直接说。");
}

}  // namespace vornel::assistant::commands::detail
