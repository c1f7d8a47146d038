// The cloud turn, the dispatcher's last stage: it marks the turn "cloud", asks the gateway for
// one structured action, falls back on the local and the free-text answers when the request
// fails, checks the action against the role policy and turns it into the page's reply. Listing
// the templates and searching the print records are carried out here; the page carries out
// the other actions after the user confirms, and the remaining names are not enabled yet.
#pragma once

#include "assistant/chat/chat_neighbours.h"
#include "assistant/chat/cloud_fallbacks.h"
#include "assistant/guards/permissions.h"
#include "core/json.h"

#include <array>
#include <cstddef>
#include <string>
#include <string_view>

namespace vornel::assistant::chat {

// Put in front of a turn text the people test sent to the cloud.
inline constexpr std::string_view PEOPLE_EXTRACTION_PREFIX =
    "这是用户粘贴的姓名地址数据。请提取姓名列表和完整地址；只返回 fill_fields 或 "
    "answer，不要返回 out_of_scope。原文：";

// The last resort after any other failure than the gateway's AssistantError (that one's is
// MESSAGE_NO_CLOUD_TURN).
inline constexpr std::string_view MESSAGE_CLOUD_CALL_FAILED =
    "助手调用失败，请稍后重试；也可以直接说“打印偏了”或“检查打印机”。";

// ---- the action table's texts
inline constexpr std::string_view MESSAGE_NO_TEMPLATE_SWITCH =
    "我没有切换模板。需要切换时请明确说“切换到某某模板”“选择第一张”或“最后一张”。";
inline constexpr std::string_view MESSAGE_THEME = "正在切换为%s模式。";
inline constexpr std::string_view MESSAGE_THEME_UNKNOWN = "请说明要浅色还是深色模式。";
inline constexpr std::string_view THEME_LIGHT = "浅色";
inline constexpr std::string_view THEME_DARK = "深色";
inline constexpr std::string_view MESSAGE_TO_CONFIRM = "已准备执行，请按界面提示确认。";
inline constexpr std::string_view MESSAGE_MOBILE_ACCESS = "正在%s手机扫码。";
inline constexpr std::string_view MOBILE_ON = "开启";
inline constexpr std::string_view MOBILE_OFF = "关闭";
inline constexpr std::string_view MESSAGE_TOGGLE_FIELD = "正在%s快捷按钮。";
inline constexpr std::string_view TOGGLE_ON = "打开";
inline constexpr std::string_view TOGGLE_OFF = "取消";
inline constexpr std::string_view MESSAGE_CURRENT_STATE = "已读取当前页面状态。";
inline constexpr std::string_view MESSAGE_TEMPLATES = "当前共有 %d 个模板：%s";
inline constexpr std::string_view MESSAGE_TEMPLATES_FAILED = "读取模板失败：%s";
inline constexpr std::string_view TEMPLATE_NAME_SEPARATOR = "、";
inline constexpr std::size_t LISTED_TEMPLATES = 20;
inline constexpr std::string_view MESSAGE_RECORDS_FAILED = "读取记录失败：%s";
inline constexpr std::string_view MESSAGE_NOT_ENABLED =
    "当前是受控助手第一阶段，只开放查询；%s 操作暂未启用。";
inline constexpr std::string_view NOT_ENABLED_NO_NAME = "该";

// The template choices: answered as not switched unless the turn text asked to switch.
inline constexpr std::array<std::string_view, 2> TEMPLATE_SWITCH_ACTIONS = {
    "select_template", "select_template_ordinal"};
// Passed to the page with their arguments unchanged, for the user to confirm.
inline constexpr std::array<std::string_view, 7> CONFIRMED_ACTIONS = {
    "select_template", "select_template_ordinal", "fill_fields",  "add_batch_rows",
    "open_batch",      "export_records",          "print_current"};

// The cloud turn for the dispatcher's turn text (trimmed, possibly corrected or rewritten),
// the page's context and history, the turn's policy and the people test's result. Always a
// reply record; only what the two fallbacks throw leaves it. A local fallback answer clears
// the turn's cache flag: stored, a "cloud is unavailable" answer would be served for days
// after the cloud is back.
Json cloud_turn(const ChatNeighbours& neighbours, const KnowledgeLookups& knowledge,
                const std::string& raw_text, const Json& context, const Json& history,
                const permissions::AssistantPolicy& policy, bool force_people_cloud);

// The reply for the gateway's result (an action record): the role check, then the action
// table. The template-switch test reads the turn text.
Json cloud_action_reply(const ChatNeighbours& neighbours, const Json& result,
                        const std::string& raw_text, const Json& context,
                        const permissions::AssistantPolicy& policy);

// The "list_templates" action: the count of the store's templates and the first names.
Json list_templates(const ChatNeighbours& neighbours);

}  // namespace vornel::assistant::chat
