// The print array, the online libraries and the template choice: by position, by a stored
// template's name, and by the words after "模板".
#include "assistant/commands/call.h"
#include "assistant/data_entry/number.h"
#include "core/pyvalue.h"
#include "core/text.h"
#include "store/database.h"

#include <algorithm>
#include <exception>

namespace vornel::assistant::commands::detail {

namespace {

bool contains(std::string_view text, std::string_view word) {
    return text.find(word) != std::string_view::npos;
}

// A count of the array: nothing or 0 reads as 1, then clamped to 1..10.
std::int64_t array_count(const std::string& group) {
    std::int64_t n = data_entry::_assistant_number(group).value_or(0);
    if (n == 0) n = 1;
    // For example, 15 becomes 10, -3 becomes 1, and an unreadable group gives 0 and then 1.
    return std::max<std::int64_t>(std::min<std::int64_t>(n, 10), 1);
}

// The reset flag is true only for the cancel reply, which is sent as a 1 × 1 array.
Json print_array_reply(std::int64_t cols, std::int64_t rows, bool reset, std::string message) {
    Json reply = Json::object();
    reply["ok"] = true;
    reply["action"] = "set_print_array";
    Json args = Json::object();
    args["cols"] = cols;
    args["rows"] = rows;
    args["reset"] = reset;
    reply["args"] = std::move(args);
    reply["message"] = std::move(message);
    return reply;
}

Json array_size_reply(std::int64_t cols, std::int64_t rows) {
    return print_array_reply(
        cols, rows, false,
        "正在设置打印阵列：" + std::to_string(cols) + " 列 × " + std::to_string(rows) + " 行。");
}

}  // namespace

// The patterns are compiled once. The rule checks cancellation first, then a columns-rows pair,
// then a times pair, then a rows-columns pair, and last a single number. The first that matches
// gives the reply.
RuleResult print_array(Call& call) {
    static const core::Regex cols_rows(ARRAY_COLS_ROWS_PATTERN);
    static const core::Regex times(ARRAY_TIMES_PATTERN);
    static const core::Regex rows_cols(ARRAY_ROWS_COLS_PATTERN);
    static const core::Regex single(ARRAY_SINGLE_PATTERN);
    const std::string_view request = call.request();
    const bool array_word = contains(request, ARRAY_WORD);
    // A size written with the letter x alone ('3x2') is no trigger.
    const bool triggered = array_word || call.any<ARRAY_LAYOUT_WORDS>() ||
                           (contains(request, "列") && contains(request, "行")) ||
                           contains(request, TIMES_SIGN);
    // How-to words stop the rule even when the request is triggered, leaving questions about
    // arrays to other rules.
    if (!triggered || call.any<HOWTO_WORDS_FIVE>()) return std::nullopt;
    if (array_word && call.any<ARRAY_CANCEL_WORDS>())
        return print_array_reply(1, 1, true, "正在取消打印阵列。");

    // Both of the first two patterns give columns in group 1 and rows in group 2. The cols_rows
    // pattern is tried before times.
    auto pair = search(cols_rows, request);
    if (!pair) pair = search(times, request);
    if (pair) return array_size_reply(array_count(pair->group(1)), array_count(pair->group(2)));
    // This pattern captures rows in group 1 and columns in group 2, so the groups are swapped when
    // building the reply.
    if (const auto pair_rows = search(rows_cols, request))
        return array_size_reply(array_count(pair_rows->group(2)), array_count(pair_rows->group(1)));

    // Unlike array_count, an unreadable number or 0 here ends the rule instead of reading as 1.
    // The value is clamped to 1..10, so 12 gives 10.
    const auto number_match = search(single, request);
    if (!number_match) return std::nullopt;
    const auto number = data_entry::_assistant_number(number_match->group(1));
    if (!number || *number == 0) return std::nullopt;
    const std::int64_t n = std::max<std::int64_t>(std::min<std::int64_t>(*number, 10), 1);
    // Vertical words give 1 column × n rows; otherwise the array is n columns × 1 row.
    if (call.any<ARRAY_VERTICAL_WORDS>()) return array_size_reply(1, n);
    return array_size_reply(n, 1);
}

RuleResult online_library(Call& call) {
    if (!call.any<ONLINE_LIBRARY_WORDS>() || !call.any<ONLINE_LIBRARY_VERBS>() ||
        call.any<HOWTO_WORDS_NINE>())
        return std::nullopt;
    // "在线图片" anywhere in the request chooses images; any other request opens the templates. The
    // command is then derived from the chosen label.
    const std::string_view which =
        contains(call.request(), "在线图片") ? "在线图片"sv : "在线模板"sv;
    const std::string_view command =
        contains(which, "图片") ? "open_online_images"sv : "open_online_templates"sv;
    return page_command(command, Json::object(), "正在打开" + std::string(which) + "。");
}

RuleResult template_ordinal(Call& call) {
    static const core::Regex pattern(TEMPLATE_ORDINAL_PATTERN);
    const std::string_view request = call.request();
    // A deletion by position ('删除第一个') belongs to the tag deletion further on.
    if (contains(request, "删除")) return std::nullopt;
    const auto ordinal = search(pattern, request);
    // The rule needs either an ordinal match or a last-template word.
    if ((!ordinal && !call.any<LAST_TEMPLATE_WORDS>()) || call.any<HOWTO_WORDS_FIVE>())
        return std::nullopt;
    std::int64_t index = 1;
    if (ordinal) {
        // An unreadable or zero ordinal reads as the first template.
        index = data_entry::_assistant_number(ordinal->group(1)).value_or(0);
        if (index == 0) index = 1;
    }
    Json reply = Json::object();
    reply["ok"] = true;
    reply["action"] = "select_template_ordinal";
    Json args = Json::object();
    args["index"] = index;
    // The last flag is set whenever "最后" appears, even alongside an ordinal, so the page receives
    // both values.
    args["last"] = contains(request, "最后");
    reply["args"] = std::move(args);
    reply["message"] = "正在选择模板。";
    return reply;
}

// The first stored template, in the order get_templates returns them, whose full or short name
// appears in the request is selected. Entries with a blank name are skipped.
RuleResult template_by_name(Call& call) {
    static const core::Regex short_name_end(SHORT_NAME_END_PATTERN);
    if (!call.any<TEMPLATE_NAME_VERBS>() || call.any<HOWTO_WORDS_FIVE>()) return std::nullopt;
    const std::string_view request = call.request();
    try {
        if (call.services.db == nullptr) return std::nullopt;  // no store: nothing to match
        const Json templates = call.services.db->get_templates();
        if (!templates.is_array()) return std::nullopt;
        for (const Json& item : templates) {
            const std::string template_name =
                core::strip(core::text_or_empty(core::member(item, "name")));
            if (template_name.empty()) continue;
            std::string short_name = template_name;
            // The short name is the part of the name before the pattern's first match; with no
            // match it is the whole name. It counts only when it is at least two code points long.
            if (const auto end = short_name_end.search(template_name))
                short_name = core::slice(template_name, 0, end->start());
            const bool matches = contains(request, template_name) ||
                                 (core::length(short_name) >= 2 && contains(request, short_name));
            if (!matches) continue;
            // The stored id member is passed on as found, even if it is missing or not text.
            return page_command("select_template", Json{{"template_id", core::member(item, "id")}},
                                "正在切换到「" + short_name + "」。");
        }
    } catch (const std::exception&) {
        // A store that fails, or a template that cannot be matched, lets the next rule try.
    }
    return std::nullopt;
}

// The name is everything after the first "模板", trimmed, and it is sent as template_id text rather
// than a stored id.
RuleResult template_after_word(Call& call) {
    if (!call.any<TEMPLATE_SWITCH_WORDS>() || call.any<TEMPLATE_HOWTO_WORDS>()) return std::nullopt;
    const std::string_view request = call.request();
    const std::size_t at = request.find("模板");
    if (at == std::string_view::npos) return std::nullopt;
    const std::string name =
        core::strip(request.substr(at + std::string_view("模板").size()), TEMPLATE_NAME_TRIM);
    if (name.empty()) return std::nullopt;
    return page_command("select_template", Json{{"template_id", name}}, "正在切换模板。");
}

}  // namespace vornel::assistant::commands::detail
