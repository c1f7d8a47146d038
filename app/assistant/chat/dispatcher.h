// The chat turn pipeline: the entry of every chat turn (answer cache, joining of identical
// turns, message pass, source stamp, memory) and the turn dispatcher that decides who answers
// a turn the cache did not serve.
//
// The dispatcher runs, in a fixed order: the policy, the cloud-only route, the history, the
// public-answer, programming and operation guards, the short-command rewrite, the chain of
// fifteen local handlers, the five scope filters, the people test, the local command table
// (its reply role-checked), a confident knowledge answer, the local intent classifier (an
// ambiguous hit gives suggestions) and last the cloud turn. The stages this pipeline owns
// itself but that are built separately (ChatStages) are empty slots until bound: an empty
// handler gives null, an empty test false.
//
// One ChatPipeline serves every turn of its bridge object; turns run concurrently, each on
// its own thread with its own TurnContext. The pipeline keeps nothing between turns beyond the
// conversation memory and the cloud guard's cache and joins.
#pragma once

#include "assistant/chat/cache_context.h"
#include "assistant/chat/chat_neighbours.h"
#include "assistant/conversation/conversation.h"
#include "assistant/guards/permissions.h"
#include "core/json.h"

#include <array>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace vornel::assistant::cloud_guard {
class CloudGuard;
}

namespace vornel::assistant::chat {

// --- the dispatcher's own replies
inline constexpr std::string_view MESSAGE_COMPONENTS_MISSING = "助手模块未安装：%s";
inline constexpr std::string_view MESSAGE_SWITCHED_OFF = "AI助手已关闭，可在系统设置中开启。";
inline constexpr std::string_view MESSAGE_CLOUD_TEST_FAILED = "云端测试失败：%s";
inline constexpr std::string_view MESSAGE_OUT_OF_SCOPE = "请询问系统相关问题";
inline constexpr std::string_view MESSAGE_AMBIGUOUS = "我不太确定你指的是哪一项，请先选择一个：";
inline constexpr std::string_view MESSAGE_NO_CLOUD_TURN =
    "我在当前界面没有找到明确操作。可以说“打印偏了”“检查打印机”或“打开批量打印”。";

// --- the cloud test phrases (whole-text, case-sensitive) and their texts
inline constexpr std::array<std::string_view, 4> CLOUD_TEST_PHRASES = {"云端测试", "测试云端",
                                                                       "cloud test", "CLOUD TEST"};
inline constexpr std::string_view CLOUD_TEST_QUESTION = "请用一句话说明Vornel Suite的主要用途";
inline constexpr std::string_view CLOUD_TEST_ACTION = "云端已连接，返回动作：%s";
inline constexpr std::string_view CLOUD_TEST_MODEL = "云端已连接，模型：%s\n%s";

// --- the scope filters' word lists (substring tests)
extern const std::vector<std::string_view> REQUEST_TYPE_WORDS;  // filter 1 (5)
extern const std::vector<std::string_view> casual_words;        // filter 2 (22)
extern const std::vector<std::string_view> intent_words;        // filter 2's rescue (22)
extern const std::vector<std::string_view> injection;           // filter 3 (11)
extern const std::vector<std::string_view> CHIT_CHAT_PHRASES;   // filter 4 (4), unlowered text
extern const std::vector<std::string_view> off_topic;           // filter 5 (78)
extern const std::vector<std::string_view> app_words;           // filter 5's rescue (37)

// Whether a scope filter refuses the turn text (`lower_text` is made here).
bool out_of_scope(std::string_view turn_text);

inline constexpr std::size_t MAX_SUGGESTIONS = 3;

// The stages of this pipeline that are built beside the dispatcher. Empty: null / false /
// no rewrite; an empty cloud turn marks the turn "cloud" and gives the fixed reply
// {ok false, message MESSAGE_NO_CLOUD_TURN}.
struct ChatStages {
    std::function<Json(const std::string& text, const Json& context)> _assistant_elliptical_command;
    std::function<Json(const std::string& text, const Json& history)> _assistant_contextual_action;
    std::function<Json(const std::string& text, const Json& context, const Json& history)>
        _assistant_self_command;
    std::function<Json(const std::string& text)> _assistant_decision_tree;
    std::function<Json(const std::string& text, const Json& context, const Json& history)>
        _assistant_correction_request;
    std::function<Json(const std::string& text, const Json& context, const Json& history)>
        _assistant_followup;
    // A non-empty result becomes the turn text.
    std::function<std::optional<std::string>(const std::string& text, const Json& history)>
        _assistant_contextual_short_command;
    std::function<bool(const std::string& text, const Json& context)>
        _assistant_force_cloud_for_people;
    std::function<Json(const std::string& text, const Json& context, const Json& history,
                       const permissions::AssistantPolicy& policy, bool force_people_cloud)>
        cloud_turn;
};

// One position of the local handler chain: its handler's name and the call.
struct ChainPosition {
    std::string_view name;
    std::function<Json(const std::string& text, const Json& context, const Json& history)> run;
};

class ChatPipeline {
  public:
    ChatPipeline(ChatNeighbours neighbours, conversation::ConversationState& conversation,
                 cloud_guard::CloudGuard& guard, std::filesystem::path data_dir,
                 ChatStages stages = {});
    ChatPipeline(const ChatPipeline&) = delete;
    ChatPipeline& operator=(const ChatPipeline&) = delete;

    // One chat turn from the page. Returns the reply record (or the dispatcher's non-record
    // result unchanged); throws only what a direct dispatch or the memory update throws.
    Json assistant_chat(const Json& text, const Json& context = nullptr,
                        const Json& history = nullptr, const Json& force = false);

    // The dispatcher. Runs under the caller's TurnContext (set_source and the policy the
    // entry loaded); outside a turn it works on a marker of its own.
    Json _assistant_chat_impl(const Json& text, const Json& context = nullptr,
                              const Json& history = nullptr);

    Json _assistant_cache_context(const Json& context) const;
    void _assistant_remember_turn(const Json& text, const Json& context, const Json& result);

    // The chain, in its fixed order (15 positions).
    const std::vector<ChainPosition>& chain() const { return chain_; }

    ChatNeighbours& neighbours() { return neighbours_; }
    ChatStages& stages() { return stages_; }
    conversation::ConversationState& conversation() { return conversation_; }

    // The role policy of the running turn (the one the entry loaded), or, outside a turn or
    // for a turn without one, the policy read afresh through the settings reader.
    permissions::AssistantPolicy load_policy() const;

  private:
    Json dispatch(const Json& text, const Json& context, const Json& history);
    Json cloud_test(const Json& context, const Json& history);
    std::optional<Json> local_intent(const std::string& text, const Json& context);
    std::vector<ChainPosition> build_chain();

    ChatNeighbours neighbours_;
    conversation::ConversationState& conversation_;
    cloud_guard::CloudGuard& guard_;
    // The answer-cache key's template hashes of recent turns (mutable: the key's context is
    // built by a const member).
    mutable TemplateHashMemo template_hashes_;
    const std::string data_dir_;
    ChatStages stages_;
    std::vector<ChainPosition> chain_;
};

}  // namespace vornel::assistant::chat
