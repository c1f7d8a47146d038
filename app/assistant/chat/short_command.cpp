// The contextual short-command rewrite: a bare open or close command, or one with a pronoun
// for its object, completed with the object of the last exchange (「打开」 after talk about the
// QR code becomes 「打开手机扫码」).
#include "assistant/chat/context_handlers.h"
#include "assistant/conversation/conversation.h"
#include "assistant/data_entry/text_work.h"
#include "assistant/knowledge/knowledge.h"
#include "core/pyvalue.h"
#include "core/text.h"

#include <algorithm>

namespace vornel::assistant::chat {

namespace de = data_entry::detail;

const std::array<std::string_view, 4> SHORT_COMMAND_FILLERS = {"再", "请", "帮我", "把它"};

const std::array<std::string_view, 6> SHORT_COMMAND_PRONOUNS = {
    "把刚才那个", "刚才那个", "这个东西", "这个", "它", "那个"};

const std::array<std::string_view, 8> BARE_CLOSING_COMMANDS = {
    "关闭", "关掉", "关一下", "关", "取消", "返回", "关闭窗口", "关闭弹窗"};

const std::array<std::string_view, 5> open_words = {"打开", "开启", "开一下", "开", "启动"};

const std::array<std::string_view, 6> close_words = {"关闭", "关掉", "关一下", "关", "停止", "停"};

const std::array<std::string_view, 22> EXPLICIT_TARGET_WORDS = {
    "二维码",       "手机扫码", "手机访问", "扫码打印", "手机端",   "手机",
    "批量打印",     "批量表格", "批量",     "打印阵列", "阵列",     "整列",
    "整体位置微调", "位置微调", "微调",     "历史记录", "打印记录", "记录",
    "打印机设置",   "系统设置", "设置",     "模板"};

const std::vector<ShortCommandTarget> targets = {
    {{"二维码", "手机扫码", "手机访问", "扫码打印", "手机端"}, "手机扫码"},
    {{"批量打印", "批量表格", "批量"}, "批量打印"},
    {{"打印阵列", "阵列", "整列"}, "打印阵列"},
    {{"历史记录", "打印记录", "记录"}, "历史记录"},
    {{"打印机设置", "打印机"}, "打印机设置"},
    {{"系统设置", "设置"}, "系统设置"},
    {{"模板"}, "模板"},
};

namespace detail {

LastExchange last_exchange(const Json& history) {
    LastExchange last;
    if (!history.is_array()) return last;
    for (const Json& entry : history) {
        if (!entry.is_object()) continue;
        std::string content = core::strip(de::text_arg(core::member(entry, "content")));
        if (content.empty()) continue;
        const std::string role = core::text_or_empty(core::member(entry, "role"));
        if (role == "user")
            last.user = std::move(content);
        else if (role == "assistant")
            last.assistant = std::move(content);
    }
    return last;
}

}  // namespace detail

namespace {

std::string removed(std::string_view text, std::string_view word) {
    return core::replace(text, word, "");
}

// The text the object is looked for in: the last user and assistant messages of the
// history, else the conversation's remembered last turn; blank when there is neither.
std::string last_exchange_text(const Json& history,
                               const conversation::ConversationState& conversation) {
    const detail::LastExchange last = detail::last_exchange(history);
    std::string search = last.user + " " + last.assistant;
    if (!core::strip_view(search).empty()) return search;
    const Json turn = conversation._assistant_last_turn();
    return de::text_arg(core::member(turn, "user")) + " " +
           de::text_arg(core::member(turn, "message"));
}

}  // namespace

std::optional<std::string> _assistant_contextual_short_command(
    const Json& text, const Json& history, const conversation::ConversationState& conversation) {
    std::string value = core::strip(core::strip(de::text_arg(text)), SHORT_COMMAND_TRIM);
    try {
        value = knowledge::correct_typos(value);
    } catch (...) {
        // Without the knowledge base the command is read as the user wrote it.
    }
    for (std::string_view filler : SHORT_COMMAND_FILLERS) value = removed(value, filler);
    value = core::strip(value);
    for (std::string_view pronoun : SHORT_COMMAND_PRONOUNS)
        value = core::strip(removed(value, pronoun));

    if (core::length(value) > SHORT_COMMAND_MAX_CHARS) return std::nullopt;
    if (detail::is_one_of(value, BARE_CLOSING_COMMANDS)) return std::nullopt;
    const bool is_open = de::contains_any(value, open_words);
    const bool is_close = de::contains_any(value, close_words);
    if (!is_open && !is_close) return std::nullopt;
    if (de::contains_any(value, EXPLICIT_TARGET_WORDS)) return std::nullopt;

    const std::string search = last_exchange_text(history, conversation);
    if (core::strip_view(search).empty()) return std::nullopt;
    for (const ShortCommandTarget& target : targets) {
        if (de::contains_any(search, target.words))
            return std::string(is_open ? "打开" : "关闭") + std::string(target.label);
    }
    return std::nullopt;
}

}  // namespace vornel::assistant::chat
