// Four handlers of the chat pipeline's local chain that keep a conversation going:
//
// - the self commands: the capability catalogue, an explicit knowledge-base search, an explicit
//   rewrite of a vague question by the cloud language model (followed by a local knowledge
//   answer) and an explicit request to start guided troubleshooting;
// - the guided troubleshooting dialogue, which walks the user through one of the knowledge
//   base's workflows over several turns, keeping its place in the conversation state;
// - the correction request (the user says the previous answer was wrong) and the follow-up
//   (「然后呢」「还是不行」), which ask the cloud model with a prompt of their own.
//
// Each handler gives an AssistantReply record built fresh for the call, or null when the turn
// is not its own. The handlers read their text already turned into text; the shell's bridge
// methods turn any JSON value into text first. None of them touches the turn's source
// marker: their replies go out marked "local" and are never cached.
//
// A correction passes four of the cloud's page actions on to the page, but only when the
// turn's role policy allows the action: a read-only assistant must not fill fields because
// the user said 「不对」.
//
// One ConversationHandlers serves every turn of its pipeline; turns run concurrently. It keeps
// nothing of its own: the troubleshooting dialogue lives in the conversation state's
// `_assistant_diag`, read once per call and replaced whole.
#pragma once

#include "assistant/chat/chat_neighbours.h"
#include "assistant/chat/knowledge_lookups.h"
#include "assistant/conversation/conversation.h"
#include "assistant/guards/permissions.h"
#include "assistant/knowledge/decision_tree.h"
#include "assistant/knowledge/knowledge.h"
#include "core/json.h"

#include <array>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace vornel::assistant::chat {

// ---- follow-up (tests on the text trimmed of white space, then of the end punctuation)
inline constexpr std::array<std::string_view, 4> NEXT_STEP_PHRASES = {"然后呢", "接着呢", "下面呢",
                                                                      "接下来呢"};
inline constexpr std::array<std::string_view, 4> STILL_BROKEN_PHRASES = {"还是不行", "还是不对",
                                                                         "还是没好", "没解决"};
// Whole text or prefix.
inline constexpr std::array<std::string_view, 18> triggers = {
    "还是不行",   "还是不对", "还是没好", "没解决", "那怎么办", "这个怎么办",
    "这个怎么弄", "然后呢",   "接着呢",   "下面呢", "怎么办",   "不行",
    "这个呢",     "那呢",     "搞不定",   "怎么弄", "咋办",     "咋整"};
inline constexpr std::string_view END_PUNCTUATION = "。！!？?，,";
inline constexpr std::string_view FOLLOWUP_PROMPT =
    "这是对上一轮问题的追问或反馈“%s”。请结合对话历史、当前页面、当前模板和最近动作，针对上一轮的"
    "具体问题继续分析下一步操作；不要返回泛泛教程，不要答非所问。";
inline constexpr std::string_view MESSAGE_NEXT_STEP =
    "请直接说下一步要做哪一项：填内容、换模板、生成批量预览、设置阵列还是打印。";
inline constexpr std::string_view STILL_BROKEN_PAGE = "当前在%s。";
inline constexpr std::string_view STILL_BROKEN_TIP = "请把具体报错或哪一步不行发我。";
inline constexpr std::string_view STILL_BROKEN_EXAMPLES =
    "可以说“打印不出纸”“模板保存失败”“批量预览没反应”。";
inline constexpr std::string_view MESSAGE_FOLLOWUP_OTHER_ACTION = "云端已收到追问，但返回动作：%s";
inline constexpr std::string_view MESSAGE_FOLLOWUP_FAILED = "暂时无法继续分析：%s";

// ---- correction (substring tests on the trimmed text unless said otherwise)
inline constexpr std::array<std::string_view, 6> LAYOUT_WORDS = {"上下排列", "横向", "纵向",
                                                                 "列",       "行",   "阵列"};
inline constexpr std::array<std::string_view, 3> HOW_TO_WORDS = {"怎么", "如何", "为什么"};
inline constexpr std::array<std::string_view, 12> STRONG_COMPLAINT_WORDS = {
    "回答错", "答错",     "说错",         "你错", "答案错", "不正确",
    "有误",   "不是这样", "不是这个意思", "胡说", "乱说",   "瞎说"};
// Whole text.
inline constexpr std::array<std::string_view, 5> SHORT_COMPLAINTS = {"不对", "错", "错误", "错了",
                                                                     "不正确"};
inline constexpr std::string_view CORRECTION_PREFIX = "不对";
inline constexpr std::string_view CORRECTION_PROMPT =
    "用户认为上一轮助手回答错误。请结合对话历史和当前上下文，先指出原回答哪里不对，再给出正确、具体"
    "、"
    "可执行的答案；不要重复原回答，不要编造不存在的按钮。用户这次说的是：";
// The cloud's actions a correction hands on to the page (role-checked).
inline constexpr std::array<std::string_view, 4> PASS_ON_ACTIONS = {
    "fill_fields", "set_print_array", "toggle_field", "add_batch_rows"};
inline constexpr std::string_view MESSAGE_CORRECTION_DONE = "已按纠正执行，请查看界面。";
inline constexpr std::string_view MESSAGE_CORRECTION_OTHER_ACTION =
    "云端已收到纠正，但返回动作：%s";
inline constexpr std::string_view MESSAGE_CORRECTION_FAILED = "收到纠正，但云端暂时不可用：%s";

// ---- self commands (case-sensitive substring tests and removals)
inline constexpr std::array<std::string_view, 7> CATALOGUE_WORDS = {
    "能力清单", "哪些能力", "能调用什么", "可调用能力", "有什么能力", "你能做什么", "你会什么"};
inline constexpr std::array<std::string_view, 6> REWRITE_PREFIXES = {
    "DeepSeek改写", "DeepSeek理解", "语义改写", "问题改写", "规范化问题", "扩充问题"};
inline constexpr std::array<std::string_view, 4> KNOWLEDGE_SEARCH_PREFIXES = {
    "查知识库", "检索知识", "搜索知识", "查一下知识"};
inline constexpr std::array<std::string_view, 5> TROUBLESHOOTING_PREFIXES = {
    "用决策树排查", "用决策树", "开始排查", "排查一下", "进入排查"};
// Stripped from both ends of a query: full-width colon, colon, full-width comma, comma,
// ideographic full stop, space.
inline constexpr std::string_view QUERY_TRIM_CHARACTERS = "：:，,。 ";
inline constexpr std::string_view CAPABILITY_REWRITE = "deepseek_rewrite";
inline constexpr std::string_view CAPABILITY_KNOWLEDGE_SEARCH = "knowledge_search";
inline constexpr std::string_view CAPABILITY_DIAGNOSE = "diagnose";
inline constexpr std::string_view MESSAGE_EMPTY_REWRITE =
    "请在“DeepSeek改写”后面加上原话，例如“DeepSeek改写 那个打印位置歪了”。";
inline constexpr std::string_view MESSAGE_REWRITE_FAILED =
    "DeepSeek 暂时不可用，已保留原话。可以直接说具体现象，我会用本地知识库继续查。";
inline constexpr std::string_view REWRITE_HEADING = "DeepSeek 改写为：";
inline constexpr std::string_view REWRITE_LOCAL_HEADING = "本地知识：";
inline constexpr std::string_view MESSAGE_EMPTY_SEARCH =
    "知识库检索请在后面加上关键词，例如“查知识库 WebView2”“查知识库 打印偏移”。";
inline constexpr std::string_view SEARCH_ANSWER_OPEN = "知识库「";
inline constexpr std::string_view SEARCH_ANSWER_CLOSE = "」：";
inline constexpr std::string_view SEARCH_MISS_OPEN = "知识库暂时没有直接匹配「";
inline constexpr std::string_view SEARCH_MISS_CLOSE = "」。可以换个关键词，或说“用决策树排查”。";
inline constexpr std::string_view MESSAGE_EMPTY_TROUBLESHOOTING =
    "要排查什么现象？例如“打印偏移”“模板保存失败”“启动卡80”。";
inline constexpr std::string_view TROUBLESHOOTING_MISS_OPEN = "决策树还没有匹配「";
inline constexpr std::string_view TROUBLESHOOTING_MISS_CLOSE =
    "」。可以直接描述现象，例如“打印空白”“打印机脱机”“二维码打不开”。";
inline constexpr int RELATED_LIMIT = 3;

// ---- troubleshooting dialogue
// Whole trimmed text.
inline constexpr std::array<std::string_view, 5> CANCEL_WORDS = {"取消排查", "退出排查", "不查了",
                                                                 "结束排查", "算了"};
inline constexpr std::string_view QUESTION_MESSAGE = "【%s】%s";
inline constexpr std::string_view DEFAULT_DIALOGUE_TITLE = "排查";
inline constexpr std::string_view MESSAGE_DIALOGUE_DONE = "排查完成。";
inline constexpr std::string_view MESSAGE_DIALOGUE_CANCELLED = "已退出排查。";

// The workflow functions of the troubleshooting dialogue. program_decision_tree binds the
// knowledge base's workflows; a function left empty counts as workflows that cannot be had.
struct DecisionTreeFunctions {
    std::function<std::optional<std::string>(std::string_view text)> match;
    std::function<std::optional<decision_tree::DecisionTreeStep>(std::string_view workflow_id)>
        start;
    std::function<std::optional<decision_tree::DecisionTreeStep>(
        std::string_view workflow_id, std::string_view node_id, std::string_view text)>
        answer;
};
DecisionTreeFunctions program_decision_tree();

class ConversationHandlers {
  public:
    // The role policy the correction checks the cloud's action against: the turn's.
    using PolicySource = std::function<permissions::AssistantPolicy()>;

    // The neighbours (ask, the cloud context, the rewriter) and the conversation state must
    // outlive the handlers; they are read on every call, so a neighbour replaced later is used.
    ConversationHandlers(const ChatNeighbours& neighbours,
                         conversation::ConversationState& conversation, PolicySource policy);

    // Capability catalogue, knowledge search, rewrite, troubleshooting request; `history` is
    // not used. Errors of a knowledge search after the base was had and of the dialogue leave.
    core::Json _assistant_self_command(std::string_view text, const core::Json& context = nullptr,
                                       const core::Json& history = nullptr) const;
    // One turn of the troubleshooting dialogue: open, continue, switch, finish or cancel it.
    // Errors of the workflow functions leave with the dialogue record as it was.
    core::Json _assistant_decision_tree(std::string_view text = {}) const;
    // A complaint about the previous answer, sent to the cloud with the correction prompt.
    // Every failure of the cloud call gives the failure reply; nothing leaves.
    core::Json _assistant_correction_request(std::string_view text,
                                             const core::Json& context = nullptr,
                                             const core::Json& history = nullptr) const;
    // A vague follow-up: two kinds answered at once, the others sent to the cloud with the
    // follow-up prompt. Every failure of the cloud call gives the failure reply.
    core::Json _assistant_followup(std::string_view text, const core::Json& context = nullptr,
                                   const core::Json& history = nullptr) const;

    // Replaceable (tests): what the self commands and the dialogue use of the knowledge base.
    KnowledgeLookups knowledge = program_knowledge_lookups();
    DecisionTreeFunctions workflows = program_decision_tree();

  private:
    const ChatNeighbours& neighbours_;
    conversation::ConversationState& conversation_;
    PolicySource policy_;
};

}  // namespace vornel::assistant::chat
