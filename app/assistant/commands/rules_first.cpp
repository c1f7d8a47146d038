// The first rules: custom templates, the clean-up that forms the request, the page summary,
// starting entry, the input and layout checks, changing the template and a skewed print.
#include "assistant/commands/call.h"
#include "assistant/knowledge/knowledge.h"
#include "core/pyvalue.h"
#include "core/text.h"

#include <algorithm>
#include <exception>

namespace vornel::assistant::commands::detail {

namespace {

const core::Regex& polite_prefix() {
    static const core::Regex pattern(POLITE_PREFIX_PATTERN);
    return pattern;
}

// The openings the prefix pattern starts with, for a quick test before it runs.
constexpr std::array<std::string_view, 8> POLITE_OPENINGS{"谢谢", "感谢", "麻烦", "请",
                                                          "帮我", "帮忙", "劳驾", "辛苦了"};

bool starts_polite(std::string_view request) {
    return std::any_of(POLITE_OPENINGS.begin(), POLITE_OPENINGS.end(),
                       [&](std::string_view w) { return request.starts_with(w); });
}

// Applies the pairs in order to text, materialising it into out on the first change. A pair
// whose written form the scan did not find is skipped while nothing has changed (a change
// can bring a written form about, so after one every pair is tested).
template <std::size_t N>
void apply_pairs(const std::array<TypoPair, N>& pairs, const WordBits* present,
                 std::string_view& text, std::optional<std::string>& out) {
    static const std::vector<std::size_t>& ids = Vocabulary::get().ids(pairs.data());
    for (std::size_t i = 0; i < N; ++i) {
        const TypoPair& p = pairs[i];
        if (!out && present && !present->test(ids[i])) continue;
        if (text.find(p.written) == std::string_view::npos) continue;
        out = core::replace(text, p.written, p.becomes);
        text = *out;
    }
}

// The value of a page-state key in text form, or nothing when it is missing or false.
std::optional<std::string> shown(const Json& state, const char* key) {
    const auto it = state.find(key);
    if (it == state.end() || !core::truthy(*it)) return std::nullopt;
    return core::to_str(*it);
}

std::string array_part(const Json& array, const char* key, int absent) {
    const auto it = array.find(key);
    return it == array.end() ? std::to_string(absent) : core::to_str(*it);
}

constexpr std::size_t MAX_CONTROLS = 12;

}  // namespace

std::size_t polite_prefix_length(std::string_view request) {
    // Up to three stacked openings go; a pass that changes nothing ends the passes.
    std::size_t removed = 0;
    for (int pass = 0; pass < 3 && starts_polite(request.substr(removed)); ++pass) {
        const auto found = match_start(polite_prefix(), request.substr(removed));
        // The match starts at the first character, so its text is the part to remove.
        const std::size_t length = found ? found->group(0).size() : 0;
        if (length == 0) break;
        removed += length;
    }
    return removed;
}

std::string remove_polite_openings(std::string_view request) {
    return std::string(request.substr(polite_prefix_length(request)));
}

std::string apply_typo_tables(std::string request) {
    std::string_view text = request;
    std::optional<std::string> out;
    apply_pairs(TYPO_TABLE_FIRST, nullptr, text, out);
    apply_pairs(TYPO_TABLE_SECOND, nullptr, text, out);
    return out ? std::move(*out) : request;
}

RuleResult custom_template(Call& call) {
    static const WordBits& words = Vocabulary::get().mask(TEMPLATE_SERVICE_WORDS.data());
    if (!call.service_words().intersects(words)) return std::nullopt;
    return page_command("open_contact", Json::object(),
                        "正在打开联系方式二维码，可联系师傅定制模板或排版。");
}

RuleResult clean_up(Call& call) {
    const Vocabulary& vocabulary = Vocabulary::get();
    const std::string_view service_text = call.service_text();
    // The typo corrector; the knowledge module's by default, asked only when one of its
    // written forms occurs (else it gives the text back as it is).
    std::optional<std::string> corrected;
    try {
        if (call.services.correct_typos) {
            std::string c = call.services.correct_typos(std::string(service_text));
            if (c != service_text) corrected = std::move(c);
        } else if (static const WordBits& typos =
                       vocabulary.mask(Vocabulary::knowledge_typos_key());
                   call.service_words().intersects(typos)) {
            std::string c = knowledge::correct_typos(service_text);
            if (c != service_text) corrected = std::move(c);
        }
    } catch (...) {
        // The corrector is optional help: whatever it fails with, the request stays trimmed.
    }
    std::optional<WordBits> rescanned;
    if (corrected) rescanned = vocabulary.scan(*corrected);
    const WordBits& present = rescanned ? *rescanned : call.service_words();

    std::string_view text = corrected ? std::string_view(*corrected) : service_text;
    const std::size_t offset = polite_prefix_length(text);
    text = text.substr(offset);
    // A suffix holds no word that the whole did not, so the scan still rules words out.
    std::optional<std::string> tabled;
    apply_pairs(TYPO_TABLE_FIRST, &present, text, tabled);
    apply_pairs(TYPO_TABLE_SECOND, &present, text, tabled);

    if (tabled) {
        call.set_request(std::move(tabled), 0);
    } else if (corrected) {
        call.set_request(corrected->substr(offset), 0);
    } else {
        call.set_request(std::nullopt, offset);
    }
    return std::nullopt;
}

RuleResult page_state(Call& call) {
    if (!call.any<PAGE_QUESTION_WORDS>()) return std::nullopt;
    const Json& state = call.page_state();
    std::vector<std::string> lines;
    if (auto v = shown(state, "page")) lines.push_back("当前页面：" + *v);
    if (auto v = shown(state, "modal")) lines.push_back("当前窗口：" + *v);
    if (auto v = shown(state, "template")) lines.push_back("当前模板：" + *v);
    if (auto v = shown(state, "tag")) lines.push_back("当前标签：" + *v);
    const auto array = state.find("array");
    if (array != state.end() && array->is_object() && !array->empty()) {
        lines.push_back("打印阵列：" + array_part(*array, "cols", 1) + "×" +
                        array_part(*array, "rows", 1) + "，共 " + array_part(*array, "total", 0) +
                        " 格");
    }
    if (auto v = shown(state, "batch_rows")) lines.push_back("批量表格可见行数：" + *v);
    const auto controls = state.find("controls");
    if (controls != state.end() && controls->is_array()) {
        std::vector<std::string> labels;
        for (const Json& entry : *controls) {
            if (labels.size() == MAX_CONTROLS) break;
            std::string label = core::text_or_empty(entry);
            if (!core::strip(label).empty()) labels.push_back(std::move(label));
        }
        if (!labels.empty()) lines.push_back("可用按钮：" + core::join(labels, "、"));
    }
    if (lines.empty()) lines.emplace_back("当前没有读取到页面信息，可以刷新AI助手后重试。");
    return information_with_context(core::join(lines, "\n"), state);
}

RuleResult start_entry(Call& call) {
    const std::string_view t = call.trimmed();
    if (std::find(ENTRY_PHRASES.begin(), ENTRY_PHRASES.end(), t) == ENTRY_PHRASES.end())
        return std::nullopt;
    return answer(
        "请直接粘贴姓名和地址，或逐行写姓名。我会提取姓名、拆分多人，并填入当前模板；"
        "地址单独一列更稳。");
}

RuleResult review_input(Call& call) {
    if (!call.any<INPUT_CHECK_WORDS>() || call.any<INPUT_CHECK_HOWTO_WORDS>()) return std::nullopt;
    return page_command("review_input", Json::object(), "正在检查当前录入内容。");
}

RuleResult clean_input(Call& call) {
    if (!call.any<INPUT_CLEANUP_WORDS>()) return std::nullopt;
    return page_command("clean_input", Json::object(), "正在清理录入中的多余空格。");
}

RuleResult preflight_print(Call& call) {
    if (!call.any<PREPRINT_CHECK_WORDS>()) return std::nullopt;
    return page_command("preflight_print", Json::object(), "正在做打印前检查。");
}

RuleResult review_layout(Call& call) {
    if (!call.any<LAYOUT_CHECK_WORDS>()) return std::nullopt;
    return page_command("review_layout", Json::object(), "正在检查当前模板排版。");
}

RuleResult change_template(Call& call) {
    if (!call.any<TEMPLATE_CHANGE_WORDS>() || call.any<TEMPLATE_CHANGE_HOWTO_WORDS>())
        return std::nullopt;
    return page_command("open_template_select", Json::object(),
                        "正在打开模板选择，请选择要换成的模板。");
}

RuleResult skewed_print(Call& call) {
    if (!call.any<PREVIEW_FINE_WORDS>() || !call.any<SKEWED_PRINT_WORDS>()) return std::nullopt;
    return page_command(OFFSET_COMMAND, Json::object(), SKEWED_PRINT_MESSAGE);
}

}  // namespace vornel::assistant::commands::detail
