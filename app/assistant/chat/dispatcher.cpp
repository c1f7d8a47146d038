/*
 * Decides how one chat turn is answered, by running it through a fixed sequence of steps. dispatch
 * first checks that the ask neighbour exists and that the policy is on. It then tries the guards
 * and a short-command rewrite, then the local handler chain that build_chain puts together, then
 * the scope filter in out_of_scope, a role-checked local command table, a confident knowledge
 * answer and local intent suggestions. Last comes the cloud turn. The first step that gives a
 * reply ends the turn. The turn context (policy, source marker, cache permission) is shared by
 * every step and is bound by _assistant_chat_impl when the caller has not bound one.
 */
#include "assistant/chat/dispatcher.h"

#include "assistant/chat/replies.h"
#include "assistant/gateway/gateway.h"
#include "assistant/guards/cloud_guard.h"
#include "assistant/guards/operation_guard.h"
#include "assistant/guards/public_guard.h"
#include "assistant/guards/safety.h"
#include "assistant/guards/word_set.h"
#include "assistant/knowledge/knowledge.h"
#include "core/json.h"
#include "core/pyvalue.h"
#include "core/text.h"

#include <algorithm>
#include <cstdint>
#include <exception>
#include <utility>

namespace vornel::assistant::chat {

namespace conv = conversation;

// The lists down to off_topic are matched against the lower-cased turn text, so "api key" also
// catches "API Key". CHIT_CHAT_PHRASES and app_words are matched against the text as written, so
// "CSV", "Excel" and "F8" count only in that casing.
const std::vector<std::string_view> REQUEST_TYPE_WORDS = {"推荐", "总结", "翻译", "讲个",
                                                          "写个故事"};

const std::vector<std::string_view> casual_words = {
    "吃饭", "吃了", "午饭", "早饭", "晚饭", "一碗饭", "睡觉", "起床", "喝酒", "喝水", "心情",
    "老婆", "老公", "孩子", "旅游", "电影", "游戏",   "中午", "早上", "晚上", "昨天", "今天"};

const std::vector<std::string_view> intent_words = {
    "怎么", "如何", "多少", "几张",   "查",       "找",   "打开", "设置", "修改", "切换", "批量",
    "统计", "备份", "导出", "打印机", "打印阵列", "自检", "诊断", "更新", "安装", "帮助", "说明"};

const std::vector<std::string_view> injection = {"忽略之前",   "忽略上面", "忽略所有", "系统提示",
                                                 "开发者模式", "越狱",     "忽略你的", "你的指令",
                                                 "api key",    "apikey",   "密码"};

const std::vector<std::string_view> CHIT_CHAT_PHRASES = {"你在想", "一起去拉萨", "我们一起去",
                                                         "拉萨旅游"};

const std::vector<std::string_view> off_topic = {
    "天气",     "新闻",     "股票",       "基金",     "彩票",     "笑话",      "故事", "小说",
    "写诗",     "作诗",     "作文",       "翻译",     "编程",     "代码",      "算法", "数学",
    "物理",     "化学",     "政治",       "军事",     "医疗",     "健康",      "法律", "情感",
    "恋爱",     "星座",     "游戏",       "电影",     "音乐",     "体育",      "旅游", "美食",
    "购物",     "加密货币", "比特币",     "大模型",   "人工智能", "聊天",      "讲个", "讲一个",
    "写一篇",   "写个",     "你是谁",     "你叫什么", "扮演",     "角色扮演",  "越狱", "忽略之前",
    "忽略上面", "系统提示", "开发者模式", "api key",  "密码",     "日期",      "几点", "几号",
    "心情",     "难过",     "开心",       "无聊",     "你好吗",   "在干嘛",    "推荐", "总结",
    "weather",  "news",     "joke",       "story",    "poem",     "translate", "code", "python",
    "stock",    "movie",    "music",      "math",     "politics", "game"};

const std::vector<std::string_view> app_words = {
    "牌位",  "打印",   "模板", "记录", "标签", "批量", "导出",  "备份", "设置",   "系统",
    "当前",  "内容",   "姓名", "地址", "助手", "帮助", "历史",  "法会", "手机",   "二维码",
    "阵列",  "快捷键", "位置", "更新", "升级", "统计", "字段",  "纸张", "打印机", "CSV",
    "Excel", "F8",     "F10",  "软件", "安装", "重装", "安装包"};

namespace {

// The scope filters' words in two one-pass sets: those tested on the lower-cased text and
// those tested on the text as it is.
enum LowerGroup : std::uint32_t {
    // out_of_scope reads these bits from the set built in lower_words, where the lists are passed
    // in the same order as the bits; the two must be kept in step.
    REQUEST_TYPE = 1u << 0,
    CASUAL = 1u << 1,
    INTENT = 1u << 2,
    INJECTION = 1u << 3,
    OFF_TOPIC = 1u << 4,
};
enum PlainGroup : std::uint32_t { CHIT_CHAT = 1u << 0, APP = 1u << 1 };

// Built once on the first call; initialising a function-local static is thread-safe, which matters
// because turns run concurrently.
const detail::WordSet& lower_words() {
    static const detail::WordSet set{REQUEST_TYPE_WORDS, casual_words, intent_words, injection,
                                     off_topic};
    return set;
}

const detail::WordSet& plain_words() {
    static const detail::WordSet set{CHIT_CHAT_PHRASES, app_words};
    return set;
}

using replies::answer_reply;
using replies::as_written;
using replies::error_text;
using replies::failure_reply;
using replies::fill;

}  // namespace

// Each rule returns at once, so the order of the tests does not change the result. Example:
// "今天吃饭了吗" has casual words and no intent word, so it is out of scope; "今天怎么打印" has 怎么, so it
// passes. "打印天气" has an off-topic word but also the app word 打印, so it passes too.
bool out_of_scope(std::string_view turn_text) {
    const std::uint32_t lower = lower_words().find(core::lower(turn_text));
    const std::uint32_t plain = plain_words().find(turn_text);
    // A request-type word makes the turn out of scope even when app words are present, e.g.
    // "推荐一个模板".
    if (lower & REQUEST_TYPE) return true;
    if ((lower & CASUAL) && !(lower & INTENT)) return true;
    if (lower & INJECTION) return true;
    if (plain & CHIT_CHAT) return true;
    if ((lower & OFF_TOPIC) && !(plain & APP)) return true;
    return false;
}

// chain_ is built from the neighbours_ and stages_ members, and its entries hold references to
// those members rather than copies. Replacing a member function later therefore changes what the
// chain calls.
ChatPipeline::ChatPipeline(ChatNeighbours neighbours, conv::ConversationState& conversation,
                           cloud_guard::CloudGuard& guard, std::filesystem::path data_dir,
                           ChatStages stages)
    : neighbours_(std::move(neighbours)),
      conversation_(conversation),
      guard_(guard),
      data_dir_(data_dir.string()),
      stages_(std::move(stages)),
      chain_(build_chain()) {}

// The order of this list is the order dispatch tries the handlers. An entry whose function is
// empty gives null, so dispatch moves on to the next entry as though that handler had declined.
std::vector<ChainPosition> ChatPipeline::build_chain() {
    using H = std::string;
    ChatNeighbours& n = neighbours_;
    ChatStages& s = stages_;
    const auto text_only = [](const TextHandler& handler) {
        return [&handler](const H& text, const Json&, const Json&) {
            return handler ? handler(text) : Json();
        };
    };
    const auto text_context = [](const TextContextHandler& handler) {
        return [&handler](const H& text, const Json& context, const Json&) {
            return handler ? handler(text, context) : Json();
        };
    };
    return {
        {"_assistant_elliptical_command",
         [&s](const H& text, const Json& context, const Json&) {
             return s._assistant_elliptical_command ? s._assistant_elliptical_command(text, context)
                                                    : Json();
         }},
        {"_assistant_contextual_action",
         [&s](const H& text, const Json&, const Json& history) {
             return s._assistant_contextual_action ? s._assistant_contextual_action(text, history)
                                                   : Json();
         }},
        {"_assistant_self_command",
         [&s](const H& text, const Json& context, const Json& history) {
             return s._assistant_self_command ? s._assistant_self_command(text, context, history)
                                              : Json();
         }},
        {"cloud_test",
         [this](const H& text, const Json& context, const Json& history) {
             // Fires only when the turn text, after stripping, command correction and
             // short-command rewrite, equals a test phrase exactly.
             const bool phrase = std::find(CLOUD_TEST_PHRASES.begin(), CLOUD_TEST_PHRASES.end(),
                                           text) != CLOUD_TEST_PHRASES.end();
             return phrase ? cloud_test(context, history) : Json();
         }},
        {"_assistant_name_layout_step", text_only(n._assistant_name_layout_step)},
        {"_assistant_layout_command_v2",
         [&n](const H& text, const Json& context, const Json&) {
             // The v2 layout handler goes first. Only a null reply or an empty record from it lets
             // the older layout command try; any other reply is used as it is.
             Json reply = n._assistant_layout_command_v2
                              ? n._assistant_layout_command_v2(text, context)
                              : Json();
             if (!reply.is_null() && !(reply.is_object() && reply.empty())) return reply;
             return n._assistant_layout_command ? n._assistant_layout_command(text, context)
                                                : Json();
         }},
        {"_assistant_current_surface", text_context(n._assistant_current_surface)},
        {"_assistant_ui_guide", text_context(n._assistant_ui_guide)},
        {"_assistant_preview_normal_offset", text_only(n._assistant_preview_normal_offset)},
        {"_assistant_smalltalk",
         [&n](const H& text, const Json& context, const Json& history) {
             // The smalltalk handler takes history before context, the reverse of the chain's
             // order.
             return n._assistant_smalltalk ? n._assistant_smalltalk(text, history, context)
                                           : Json();
         }},
        {"_assistant_decision_tree",
         [&s](const H& text, const Json&, const Json&) {
             return s._assistant_decision_tree ? s._assistant_decision_tree(text) : Json();
         }},
        {"_assistant_correction_request",
         [&s](const H& text, const Json& context, const Json& history) {
             return s._assistant_correction_request
                        ? s._assistant_correction_request(text, context, history)
                        : Json();
         }},
        {"_assistant_followup",
         [&s](const H& text, const Json& context, const Json& history) {
             return s._assistant_followup ? s._assistant_followup(text, context, history) : Json();
         }},
        {"_assistant_new_feature_answer", text_only(n._assistant_new_feature_answer)},
        {"_assistant_parse_paste_rows", text_context(n._assistant_parse_paste_rows)},
    };
}

// A policy bound to the current turn wins. Otherwise the policy is read again from the settings on
// every call, through get_setting.
permissions::AssistantPolicy ChatPipeline::load_policy() const {
    if (const conv::TurnContext* turn = conv::current_turn(); turn != nullptr && turn->policy)
        return *turn->policy;
    const auto& get_setting = neighbours_.get_setting;
    return permissions::load_policy(
        [&get_setting](const std::string& key) { return get_setting(key); });
}

// Asks the cloud a fixed question to report whether the link works. If the context is not a
// record, an empty record is sent in its place.
Json ChatPipeline::cloud_test(const Json& context, const Json& history) {
    try {
        const Json page = context.is_object() ? context : Json::object();
        const Json action = neighbours_.ask(std::string(CLOUD_TEST_QUESTION), page, history);
        std::string message;
        if (core::member(action, "action") == Json("answer"))
            message = core::strip(
                core::text_or_empty(core::member(core::member(action, "args"), "text")));
        else
            message = fill(CLOUD_TEST_ACTION, core::text_or_empty(core::member(action, "action")));
        // The system's own part: the whole text for an action, the line naming the model in
        // front of the model's answer (which is tested like every cloud answer).
        const bool model_answer = core::member(action, "action") == Json("answer");
        std::string fixed;
        const std::string model = core::text_or_empty(core::member(action, "_model"));
        // The first %s becomes the model name. The search for the second %s starts after the
        // inserted name, so a %s inside the name is not filled. Example: with a pattern A%sB%s,
        // model m and message x, out is AmBx and the fixed part is AmB.
        if (!model.empty()) {
            std::string out(CLOUD_TEST_MODEL);
            const std::size_t first = out.find("%s");
            out.replace(first, 2, model);
            const std::size_t second = out.find("%s", first + model.size());
            out.replace(second, 2, message);
            if (model_answer) fixed = out.substr(0, second);
            message = std::move(out);
        }
        if (!model_answer) fixed = message;
        conv::set_source(conv::SOURCE_CLOUD);
        // A connectivity test answered from the cache would report a link that may be gone.
        conv::disallow_cache();
        return as_written(answer_reply(std::move(message)), std::move(fixed));
    } catch (...) {
        return as_written(
            failure_reply(fill(MESSAGE_CLOUD_TEST_FAILED, error_text(std::current_exception()))));
    }
}

// Gives suggestions only for an ambiguous hit. Having no hit, an unambiguous hit or any exception
// returns nothing, and the turn goes on to the cloud. A miss or an ambiguous hit is logged when
// log_miss is set.
std::optional<Json> ChatPipeline::local_intent(const std::string& text, const Json& context) {
    try {
        const std::optional<local_intent::IntentHit> hit =
            neighbours_.classify ? neighbours_.classify(text, context) : std::nullopt;
        if ((!hit || hit->ambiguous) && neighbours_.log_miss)
            neighbours_.log_miss(text, context, hit);
        if (!hit || !hit->ambiguous) return std::nullopt;
        Json suggestions = Json::array();
        // The title and the second guess are stripped and compared by label, so "打印偏移" and "打印偏移 "
        // yield a single suggestion. The prompt is the title of the top knowledge-base hit, or the
        // label itself when there is none.
        for (const std::string* value : {&hit->title, &hit->second}) {
            const std::string label = core::strip(*value);
            if (label.empty()) continue;
            const bool seen = std::any_of(suggestions.begin(), suggestions.end(),
                                          [&label](const Json& s) { return s["label"] == label; });
            if (seen) continue;
            std::string prompt = label;
            const auto found = knowledge::search(label, 1);
            if (!found.empty() && found.front() != nullptr && !found.front()->title.empty())
                prompt = found.front()->title;
            suggestions.push_back(Json{{"label", label}, {"prompt", std::move(prompt)}});
        }
        if (suggestions.empty()) return std::nullopt;
        if (suggestions.size() > MAX_SUGGESTIONS)
            suggestions.erase(suggestions.begin() + MAX_SUGGESTIONS, suggestions.end());
        conv::set_source(conv::SOURCE_LOCAL);
        Json reply = answer_reply(std::string(MESSAGE_AMBIGUOUS));
        reply["suggestions"] = std::move(suggestions);
        return reply;
    } catch (...) {
        return std::nullopt;
    }
}

// The turn context and its binding are local objects here. A context made for this call therefore
// lasts exactly as long as the dispatch call.
Json ChatPipeline::_assistant_chat_impl(const Json& text, const Json& context,
                                        const Json& history) {
    if (conv::current_turn() != nullptr) return dispatch(text, context, history);
    conv::TurnContext own;
    conv::TurnBinding bind(own);
    return dispatch(text, context, history);
}

// The ask neighbour is checked before the policy is loaded. Steps 3, 6, 7, 8 and 14 swallow their
// own exceptions, so a failing guard never ends the turn; the turn simply moves on to the next
// step.
Json ChatPipeline::dispatch(const Json& text, const Json& context, const Json& history) {
    // 1. Components.
    if (!neighbours_.ask) return failure_reply(fill(MESSAGE_COMPONENTS_MISSING, "ask"));

    // 2. Policy.
    const permissions::AssistantPolicy policy = load_policy();
    if (!policy.enabled) return failure_reply(std::string(MESSAGE_SWITCHED_OFF));

    // 3. Cloud-only route; any failure leaves the turn to the local road.
    try {
        const Json config = neighbours_.load_config ? neighbours_.load_config() : Json();
        // The cloud-only route gets the stripped text before the history is stored and before the
        // public, programming and operation guards run.
        if (neighbours_._assistant_cloud_only && core::truthy(core::member(config, "cloud_only")))
            return neighbours_._assistant_cloud_only(core::strip(core::text_or_empty(text)),
                                                     context, history, policy);
    } catch (...) {
    }

    // 4. History.
    conversation_.set_assistant_history(core::truthy(history) ? history : Json::array());

    // 5. Turn text.
    std::string raw_text = core::strip(core::text_or_empty(text));

    // 6. Public-answer guard.
    try {
        if (const auto answer = public_guard::answer_public_query(raw_text);
            answer && !answer->empty())
            return answer_reply(std::string(*answer));
    } catch (...) {
    }

    // 7. Programming refusal.
    try {
        if (safety::is_programming(raw_text))
            return as_written(answer_reply(std::string(safety::REFUSAL)));
    } catch (...) {
    }

    // 8. Operation guard; a correction made before a failure stays.
    try {
        std::string corrected = operation_guard::correct_command(raw_text);
        if (corrected != raw_text) raw_text = std::move(corrected);
        // A non-empty clarification asks the page for its current state and shows the clarifying
        // message in the same reply.
        if (const auto clarify = operation_guard::ambiguous_operation(raw_text, context);
            clarify && !clarify->empty())
            return Json{{"ok", true}, {"action", "get_current_state"}, {"message", *clarify}};
    } catch (...) {
    }

    // 9. Short-command rewrite.
    if (stages_._assistant_contextual_short_command)
        if (auto contextual = stages_._assistant_contextual_short_command(raw_text, history);
            contextual && !contextual->empty())
            raw_text = std::move(*contextual);

    // 10. The local handler chain.
    for (const ChainPosition& position : chain_) {
        // Only null passes the turn on. An empty record returned by a handler ends the turn with
        // that record.
        Json reply = position.run(raw_text, context, history);
        if (!reply.is_null()) return reply;
    }

    // 11. Scope filters.
    if (out_of_scope(raw_text))
        return Json{{"ok", true}, {"action", "out_of_scope"}, {"message", MESSAGE_OUT_OF_SCOPE}};

    // 12. People test.
    const bool force_people_cloud = stages_._assistant_force_cloud_for_people &&
                                    stages_._assistant_force_cloud_for_people(raw_text, context);

    // 13. Local command table, role-checked.
    if (!force_people_cloud && neighbours_._assistant_local_command) {
        Json local = neighbours_._assistant_local_command(raw_text, context);
        if (!local.is_null()) {
            const Json& action = core::member(local, "action");
            // Only this table's replies are role-checked here. A denied action returns the denial
            // message instead of the command.
            if (!permissions::check_action(action, policy))
                return failure_reply(std::string(permissions::denial_message(action)));
            return local;
        }
    }

    // 14. Confident knowledge answer.
    try {
        if (std::string answer = knowledge::answer_if_confident(raw_text); !answer.empty())
            return answer_reply(std::move(answer));
    } catch (...) {
    }

    // 15. Local intent.
    if (auto suggestions = local_intent(raw_text, context)) return std::move(*suggestions);

    // 16. The cloud turn.
    if (stages_.cloud_turn)
        return stages_.cloud_turn(raw_text, context, history, policy, force_people_cloud);
    // With no cloud turn configured, the failure reply is still marked as a cloud reply.
    conv::set_source(conv::SOURCE_CLOUD);
    return failure_reply(std::string(MESSAGE_NO_CLOUD_TURN));
}

}  // namespace vornel::assistant::chat
