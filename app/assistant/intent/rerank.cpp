// Page-context reranking: the state of the page moves the model's ranking by a small,
// bounded amount towards titles that echo what the page shows and the area the user is in.
#include "assistant/intent/classifier.h"

#include "assistant/intent/context_values.h"
#include "core/pyvalue.h"
#include "core/text.h"

#include <algorithm>

namespace vornel::assistant::local_intent {

// Maps each page kind to terms; a label containing any of them gets PAGE_TERM_BOOST. Lookup takes
// the first entry with a matching name.
const std::vector<std::pair<std::string, std::vector<std::string>>> _PAGE_HINTS = {
    {"history", {"记录", "历史", "批量"}},
    {"editor", {"模板", "字段", "排版", "字体", "图层", "阵列", "位置"}},
    {"settings", {"设置", "打印机", "手机", "备份", "更新", "系统", "标签"}},
    {"update", {"更新", "升级", "备份", "安装"}},
    {"mobile", {"手机", "扫码", "二维码", "访问"}},
};

namespace {

// The context members that make up the hint text, joined in this order.
constexpr const char* HINT_KEYS[] = {
    "page",          "template",  "template_id", "tag",   "selected_layer",
    "focused_field", "last_user", "last_answer", "modal", "surface",
};

constexpr double HINT_CONTAINED_BOOST = 0.035;
constexpr double HINT_CHARACTER_BOOST = 0.003;
constexpr double HINT_CHARACTER_CAP = 0.02;
constexpr double PAGE_TERM_BOOST = 0.12;

// An unknown kind yields an empty list, so no label gets the page-term boost.
const std::vector<std::string>& page_hint_terms(std::string_view kind) {
    for (const auto& [name, terms] : _PAGE_HINTS) {
        if (name == kind) return terms;
    }
    static const std::vector<std::string> none;
    return none;
}

// The page kind that the normalised page text names, tested in this order, or "".
std::string_view page_kind(std::string_view page_text) {
    // Order decides overlaps: a page text holding both "设置" and "记录" counts as history.
    auto holds = [&](std::initializer_list<std::string_view> words) {
        return std::any_of(words.begin(), words.end(),
                           [&](std::string_view w) { return core::contains(page_text, w); });
    };
    if (holds({"历史", "记录"})) return "history";
    if (holds({"模板", "编辑", "template"})) return "editor";
    if (holds({"设置", "系统"})) return "settings";
    if (holds({"更新", "升级"})) return "update";
    if (holds({"手机", "扫码"})) return "mobile";
    return {};
}

// The number of distinct characters of label that occur anywhere in hint.
int shared_characters(std::string_view label, const std::u32string& hint) {
    // Repeated characters of the label count once. Label "打印打印机" against a hint holding "印" and
    // "机" gives 2.
    std::u32string seen;
    int common = 0;
    for (char32_t c : core::decode_utf8(label)) {
        if (seen.find(c) != std::u32string::npos) continue;
        seen.push_back(c);
        if (hint.find(c) != std::u32string::npos) ++common;
    }
    return common;
}

}  // namespace

// The hint text is built from the HINT_KEYS members. An object member contributes its item values
// joined by spaces, and an empty one adds nothing. A false scalar is skipped, and every other
// value adds its text form. The joined result is normalised with _norm.
std::string _context_text(const PageContext& context) {
    if (!context.is_object()) return {};
    std::vector<std::string> parts;
    for (const char* key : HINT_KEYS) {
        const core::Json& value = core::member(context, key);
        if (value.is_object()) {
            std::vector<std::string> values;
            for (const core::Json& item : value) values.push_back(detail::text_form(item));
            const std::string joined = core::join(values, " ");
            if (!joined.empty()) parts.push_back(joined);
            continue;
        }
        if (!core::truthy(value)) continue;
        parts.push_back(detail::text_form(value));
    }
    return _norm(core::join(parts, " "));
}

std::vector<std::string> _page_terms(const PageContext& context) {
    if (!context.is_object()) return {};
    // Both page and surface feed the kind test, so either one can name the area.
    const std::string page_text = _norm(detail::text_or_empty(core::member(context, "page")) + " " +
                                        detail::text_or_empty(core::member(context, "surface")));
    if (page_text.empty()) return {};
    const std::string_view kind = page_kind(page_text);
    if (kind.empty()) return {};
    return page_hint_terms(kind);
}

namespace detail {

RankedList rerank_with(RankedList scores, const PageContext& context,
                       const std::function<const std::string&(const std::string&)>& label_norm) {
    // With no scores or no hint, the list comes back unchanged and is not re-sorted.
    if (scores.empty()) return scores;
    const std::string hint = _context_text(context);
    if (hint.empty()) return scores;
    const std::u32string hint_chars = core::decode_utf8(hint);
    const std::vector<std::string> terms = _page_terms(context);

    RankedList boosted;
    boosted.reserve(scores.size());
    for (auto& [score, label] : scores) {
        const std::string& text = label_norm(label);
        double boost = 0.0;
        // A label found whole in the hint gets the fixed boost; only otherwise are shared
        // characters counted.
        if (!text.empty() && core::contains(hint, text)) {
            boost += HINT_CONTAINED_BOOST;
        } else if (!text.empty()) {
            const int common = shared_characters(text, hint_chars);
            boost += std::min(HINT_CHARACTER_CAP, common * HINT_CHARACTER_BOOST);
        }
        // Page terms are searched in the normalised label text, not the raw label.
        if (!terms.empty() && std::any_of(terms.begin(), terms.end(), [&](const std::string& term) {
                return core::contains(text, term);
            })) {
            boost += PAGE_TERM_BOOST;
        }
        // Labels are moved out of the consumed input list, which this function took by value.
        boosted.emplace_back(score + boost, std::move(label));
    }
    // The boosts can reorder labels, so the list is sorted again with the same stable, NaN-last
    // order.
    sort_ranked(boosted);
    return boosted;
}

}  // namespace detail

RankedList _rerank(RankedList scores, const PageContext& context) {
    return detail::rerank_with(
        std::move(scores), context,
        [scratch = std::string()](const std::string& label) mutable -> const std::string& {
            scratch = _norm(label);
            return scratch;
        });
}

}  // namespace vornel::assistant::local_intent
