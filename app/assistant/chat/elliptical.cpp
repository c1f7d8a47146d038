// Elliptical commands: paging and row commands of the batch table, a template by its
// ordinal and three questions about the current screen, each a whole short utterance.
#include "assistant/chat/replies.h"
#include "assistant/chat/context_handlers.h"
#include "assistant/conversation/conversation.h"
#include "assistant/data_entry/number.h"
#include "assistant/data_entry/text_work.h"
#include "core/pyvalue.h"
#include "core/regex.h"
#include "core/text.h"

#include <algorithm>
#include <cstdint>
#include <vector>

namespace vornel::assistant::chat {

namespace {

using replies::state_reply;

namespace de = data_entry::detail;

// The batch rules (only in the batch context) and the rules for any context. The patterns
// must match the whole normalised text.
const core::Regex B1_GOTO_PAGE(R"((?:批量)?第\s*([0-9一二三四五六七八九十两]+)\s*页)");
// The page and row word lists are compared with the whole trimmed text, so "上一页吧" matches none of
// them.
const std::vector<std::string_view> B2_PREVIOUS_PAGE = {"上一页", "前一页", "上页"};
const std::vector<std::string_view> B3_NEXT_PAGE = {"下一页", "后一页", "下页"};
// The verb is optional, so a bare "第3条" also deletes a row; only Arabic digits are captured,
// unlike the page and template rules.
const core::Regex B4_DELETE_ROW(R"((?:删除|删掉|去掉)?\s*第\s*(\d+)\s*(?:条|行))");
// A delete without a row number gets the hint reply below instead of a command, so nothing is
// deleted on a guess.
const std::vector<std::string_view> B5_WHICH_ROW = {"删除它", "删掉它", "去掉它"};
// The template rule is tried in every context; "个" and the spaces are optional, so "第2模板" and "第 2
// 个模板" both match.
const core::Regex T1_TEMPLATE_ORDINAL(R"(第\s*([0-9一二三四五六七八九十两]+)\s*个?\s*模板)");
const std::vector<std::string_view> Q1_SELECTED_FIELD = {"当前字段是什么", "这个字段是什么",
                                                         "这个字段叫什么", "当前字段叫什么"};
const std::vector<std::string_view> Q2_TEMPLATE_FIELDS = {"当前模板有哪些字段",
                                                          "这个模板有哪些字段", "模板字段有哪些"};
const std::vector<std::string_view> Q3_BATCH_PAGE = {"现在批量第几页", "批量第几页",
                                                     "当前批量第几页"};

constexpr std::string_view MESSAGE_GOTO_PAGE = "正在打开批量第 %d 页。";
constexpr std::string_view MESSAGE_PREVIOUS_PAGE = "正在翻到上一页。";
constexpr std::string_view MESSAGE_NEXT_PAGE = "正在翻到下一页。";
constexpr std::string_view MESSAGE_DELETE_ROW = "正在删除批量第 %d 条。";
constexpr std::string_view MESSAGE_WHICH_ROW =
    "请说是第几条或第几行，例如“删除第3条”；删除前会再次确认。";
constexpr std::string_view MESSAGE_TEMPLATE_ORDINAL = "正在选择第 %d 个模板。";
constexpr std::string_view MESSAGE_FIELD = "当前字段：%s";
constexpr std::string_view MESSAGE_NO_FIELD = "当前没有选中字段。";
constexpr std::string_view MESSAGE_FIELDS = "当前模板字段：";
constexpr std::string_view MESSAGE_NO_FIELDS = "当前没有读取到模板字段。";
constexpr std::string_view MESSAGE_BATCH_PAGE = "当前批量页码：%s";
constexpr std::string_view MESSAGE_NO_BATCH_PAGE = "当前没有打开批量表格。";

// A message with its one placeholder ("%d" or "%s") filled.
std::string fill(std::string_view pattern, std::string_view value) {
    // Only the first placeholder is replaced, and the numeric overload passes its number as text,
    // so "%d" is filled by plain text substitution.
    return core::replace(pattern, pattern.find("%d") != std::string_view::npos ? "%d" : "%s", value,
                         1);
}

std::string fill(std::string_view pattern, std::int64_t value) {
    return fill(pattern, std::to_string(value));
}

// The number the captured text writes, 1 when it writes none or zero.
std::int64_t ordinal(const std::string& number_text) {
    // A missing or zero number becomes 1, so "第0页" opens the first page rather than index -1.
    const std::optional<std::int64_t> n = data_entry::_assistant_number(Json(number_text));
    return !n || *n == 0 ? 1 : *n;
}

std::optional<std::string> captured(const core::Regex& pattern, std::string_view text) {
    try {
        // A regex error such as a matching limit is treated as no match, so the next rule is still
        // tried.
        if (auto m = pattern.full_match(text)) return m->group(1);
    } catch (const core::RegexError&) {
        // A matching limit counts as no match.
    }
    return std::nullopt;
}

// Every batch rule answers with the generic "app_command" action, which nests the page command's
// own name and arguments under "args".
Json page_command(std::string_view name, Json args, std::string message) {
    return Json{{"ok", true},
                {"action", "app_command"},
                {"args", {{"name", name}, {"args", std::move(args)}}},
                {"message", std::move(message)}};
}

// The batch rules apply when the conversation topic is batch, when the context carries a truthy
// batch_page or batch_rows, or when the open modal's text contains "批量".
bool batch_context(const Json& context, std::string_view topic) {
    return topic == conversation::TOPIC_BATCH ||
           core::truthy(core::member(context, "batch_page")) ||
           core::truthy(core::member(context, "batch_rows")) ||
           core::contains(de::text_arg(core::member(context, "modal")), "批量");
}

// The context's field labels: each entry as trimmed text, empty ones left out.
std::vector<std::string> field_labels(const Json& context) {
    // A missing or non-array "fields" gives an empty list, which the questions below turn into
    // their "nothing read" replies.
    std::vector<std::string> labels;
    const Json& fields = core::member(context, "fields");
    if (!fields.is_array()) return labels;
    for (const Json& entry : fields) {
        std::string label = core::strip(de::text_arg(entry));
        if (!label.empty()) labels.push_back(std::move(label));
    }
    return labels;
}

std::optional<Json> batch_rule(std::string_view text) {
    if (auto number = captured(B1_GOTO_PAGE, text)) {
        const std::int64_t n = ordinal(*number);
        // The page argument is zero-based and the message is one-based: "第3页" sends page 2 and
        // says page 3.
        return page_command("batch_goto_page", Json{{"page", n - 1}}, fill(MESSAGE_GOTO_PAGE, n));
    }
    if (detail::is_one_of(text, B2_PREVIOUS_PAGE))
        return page_command("batch_prev_page", Json::object(), std::string(MESSAGE_PREVIOUS_PAGE));
    if (detail::is_one_of(text, B3_NEXT_PAGE))
        return page_command("batch_next_page", Json::object(), std::string(MESSAGE_NEXT_PAGE));
    if (auto number = captured(B4_DELETE_ROW, text)) {
        // The row index is zero-based and clamped at 0; "删除第3条" sends index 2, and the message
        // adds 1 back to show row 3.
        const std::int64_t index = std::max<std::int64_t>(ordinal(*number) - 1, 0);
        return page_command("batch_delete_row", Json{{"index", index}},
                            fill(MESSAGE_DELETE_ROW, index + 1));
    }
    if (detail::is_one_of(text, B5_WHICH_ROW)) return state_reply(std::string(MESSAGE_WHICH_ROW));
    return std::nullopt;
}

}  // namespace

Json _assistant_elliptical_command(const Json& text, const Json& context,
                                   const conversation::ConversationState& conversation) {
    // Surrounding whitespace is stripped first, then the ELLIPTICAL_TRIM characters; empty or
    // over-long text returns null so the longer handlers get it.
    const std::string value = core::strip(core::strip(de::text_arg(text)), ELLIPTICAL_TRIM);
    if (value.empty() || core::length(value) > ELLIPTICAL_MAX_CHARS) return nullptr;

    // Batch rules run first, only in a batch context; outside one, "下一页" falls through to the
    // rules below and then to null.
    if (batch_context(context, conversation._assistant_topic()))
        if (auto reply = batch_rule(value)) return std::move(*reply);

    if (auto number = captured(T1_TEMPLATE_ORDINAL, value)) {
        const std::int64_t n = ordinal(*number);
        // Unlike the page and row rules, the template ordinal stays one-based: "第2个模板" sends index
        // 2.
        return Json{{"ok", true},
                    {"action", "select_template_ordinal"},
                    {"args", {{"index", n}, {"last", false}}},
                    {"message", fill(MESSAGE_TEMPLATE_ORDINAL, n)}};
    }
    if (detail::is_one_of(value, Q1_SELECTED_FIELD)) {
        // When no field is focused, the first non-empty label from the context's field list is
        // reported instead.
        std::string field = core::strip(de::text_arg(core::member(context, "focused_field")));
        if (field.empty()) {
            const std::vector<std::string> labels = field_labels(context);
            if (!labels.empty()) field = labels.front();
        }
        return state_reply(field.empty() ? std::string(MESSAGE_NO_FIELD)
                                         : fill(MESSAGE_FIELD, field));
    }
    if (detail::is_one_of(value, Q2_TEMPLATE_FIELDS)) {
        std::vector<std::string> labels = field_labels(context);
        if (labels.empty()) return state_reply(std::string(MESSAGE_NO_FIELDS));
        // The list is cut to ELLIPTICAL_MAX_LABELS labels before it is joined with "、".
        if (labels.size() > ELLIPTICAL_MAX_LABELS) labels.resize(ELLIPTICAL_MAX_LABELS);
        return state_reply(std::string(MESSAGE_FIELDS) + core::join(labels, "、"));
    }
    if (detail::is_one_of(value, Q3_BATCH_PAGE)) {
        // The batch page is reported as the context gives it, with no conversion from a zero-based
        // index.
        const std::string batch_page =
            core::strip(de::text_arg(core::member(context, "batch_page")));
        return state_reply(batch_page.empty() ? std::string(MESSAGE_NO_BATCH_PAGE)
                                              : fill(MESSAGE_BATCH_PAGE, batch_page));
    }
    // Null means this handler did not recognise the text.
    return nullptr;
}

}  // namespace vornel::assistant::chat
