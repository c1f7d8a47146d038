// The cloud context that goes with every structured or free-text cloud request, and the
// cloud-only route: one turn answered by the cloud model's action, checked against the
// user's role. The route carries out nothing: an action goes back to the page for the user
// to confirm.
#include "assistant/commands/call.h"
#include "assistant/gateway/bindings/gateway_bindings.h"
#include "assistant/gateway/gateway.h"
#include "assistant/guards/permissions.h"
#include "core/pyvalue.h"
#include "core/text.h"

#include <algorithm>
#include <array>
#include <stdexcept>

namespace vornel::assistant::commands {

namespace {

using core::Json;

// The page-state keys the cloud model may see, in the order they are sent.
constexpr Words<19> CLOUD_CONTEXT_KEYS{
    "page"sv,        "template"sv,      "template_id"sv,   "tag"sv,        "modal"sv,
    "modal_id"sv,    "modal_title"sv,   "modal_buttons"sv, "surface"sv,    "editor_open"sv,
    "editor"sv,      "focused_field"sv, "filled_count"sv,  "batch_page"sv, "batch_rows"sv,
    "last_action"sv, "last_user"sv,     "last_answer"sv,   "last_result"sv};
// Sent as text, cut to their first characters.
constexpr Words<3> CUT_KEYS{"last_user"sv, "last_answer"sv, "last_result"sv};
constexpr std::ptrdiff_t CUT_CHARACTERS = 800;
constexpr std::size_t MAX_FIELDS = 30, MAX_CONTROLS = 15, MAX_EDITOR_TOOLS = 15;
constexpr Words<3> ARRAY_KEYS{"cols"sv, "rows"sv, "total"sv};

// A request that the model calls off-topic is given a second chance when it names one of
// these.
constexpr Words<17> APP_WORDS{"牌位"sv, "打印"sv, "模板"sv, "记录"sv, "标签"sv,   "批量"sv,
                              "导出"sv, "备份"sv, "设置"sv, "手机"sv, "二维码"sv, "阵列"sv,
                              "字体"sv, "纸张"sv, "驱动"sv, "升级"sv, "启动"sv};

constexpr std::string_view MODULE_MISSING = "助手模块未安装：%s";
constexpr std::string_view ASK_NOT_LOADED = "云端请求接口未加载";
constexpr std::string_view ACTION_TO_CONFIRM = "云端已返回动作，请按界面提示确认。";

// What the cloud context leaves out: false, the empty text, null, an empty list or record.
// Numbers, 0 among them, are sent.
bool is_blank_value(const Json& value) {
    if (value.is_null()) return true;
    if (value.is_boolean()) return !value.get<bool>();
    if (value.is_string()) return value.get_ref<const std::string&>().empty();
    if (value.is_array() || value.is_object()) return value.empty();
    return false;
}

std::string text_form(const Json& value) {
    return value.is_string() ? value.get<std::string>() : core::to_str(value);
}

// The entries of a list value in text form, trimmed, blank ones dropped, at most `limit`.
// A value that is not a list has none.
Json labels(const Json& list, std::size_t limit) {
    Json out = Json::array();
    if (!list.is_array()) return out;
    for (const Json& entry : list) {
        if (out.size() >= limit) break;
        std::string label = core::strip(text_form(entry));
        if (!label.empty()) out.push_back(std::move(label));
    }
    return out;
}

std::string format_one(std::string_view pattern, std::string_view value) {
    return core::replace(pattern, "%s", value, 1);
}

bool names_the_app(std::string_view text) {
    return std::any_of(APP_WORDS.begin(), APP_WORDS.end(),
                       [&](std::string_view word) { return core::contains(text, word); });
}

std::optional<Json> freeform(const CommandServices& services, const std::string& text,
                             const Json& context, const Json& history) {
    if (!services.freeform_answer) return std::nullopt;
    return services.freeform_answer(text, context, history);
}

}  // namespace

Json program_ask(const std::string& text, const Json& context, const Json& history) {
    return gateway::ask(text, context, std::nullopt, history);
}

Json _assistant_cloud_context(const Json& context, const Json& /*text*/) {
    static const Json no_state = Json::object();
    const Json& state = context.is_object() ? context : no_state;
    Json result = Json::object();

    for (std::string_view key : CLOUD_CONTEXT_KEYS) {
        const Json& value = core::member(state, key);
        if (is_blank_value(value)) continue;
        const bool cut = std::find(CUT_KEYS.begin(), CUT_KEYS.end(), key) != CUT_KEYS.end();
        if (cut) {
            result[std::string(key)] = core::slice(text_form(value), 0, CUT_CHARACTERS);
        } else {
            result[std::string(key)] = value;
        }
    }
    if (Json fields = labels(core::member(state, "fields"), MAX_FIELDS); !fields.empty()) {
        result["fields"] = std::move(fields);
    }
    if (Json controls = labels(core::member(state, "controls"), MAX_CONTROLS); !controls.empty()) {
        result["controls"] = std::move(controls);
    }
    if (const Json& array = core::member(state, "array"); array.is_object()) {
        Json size = Json::object();
        for (std::string_view key : ARRAY_KEYS) {
            const auto it = array.find(std::string(key));
            if (it != array.end()) size[std::string(key)] = *it;
        }
        result["array"] = std::move(size);
    }
    if (core::truthy(core::member(state, "editor_open")) ||
        core::truthy(core::member(state, "editor"))) {
        for (std::string_view key : {"right_tab"sv, "selected_layer"sv}) {
            const Json& value = core::member(state, key);
            if (core::truthy(value)) result[std::string(key)] = value;
        }
        if (Json tools = labels(core::member(state, "editor_tools"), MAX_EDITOR_TOOLS);
            !tools.empty()) {
            result["editor_tools"] = std::move(tools);
        }
    }
    return result;
}

Json _assistant_cloud_only(const CommandServices& services, const Json& text, const Json& context,
                           const Json& history, const Json& policy) {
    // The turn is the cloud's whatever happens next.
    if (services.set_source) services.set_source("cloud");
    if (!services.ask) return detail::failure(format_one(MODULE_MISSING, ASK_NOT_LOADED));

    const std::string request =
        text.is_string() ? text.get<std::string>() : core::text_or_empty(text);
    const Json cloud_context = _assistant_cloud_context(context, text);
    Json result;
    try {
        result = services.ask(request, cloud_context, history);
    } catch (const gateway::AssistantError& e) {
        return detail::failure(e.what());
    }
    // The gateway gives a validated record; anything else is a fault of the request that
    // leaves the route, like any error while reading the result.
    if (!result.is_object()) throw std::runtime_error("the cloud request gave no action record");

    const Json action = core::member(result, "action");
    const Json& given_args = core::member(result, "args");
    Json args = given_args.is_object() ? given_args : Json::object();

    if (!permissions::check_action(action, policy)) {
        return detail::failure(std::string(permissions::denial_message(action)));
    }
    const bool is_text = action.is_string();
    const std::string_view name =
        is_text ? std::string_view(action.get_ref<const std::string&>()) : std::string_view();
    if (is_text && name == "answer") {
        std::string answer = core::strip(core::text_or_empty(core::member(args, "text")));
        if (!answer.empty()) return detail::answer(std::move(answer));
        if (auto reply = freeform(services, request, context, history)) return std::move(*reply);
        return detail::answer(std::move(answer));
    }
    if (is_text && name == "out_of_scope") {
        if (!names_the_app(request)) return detail::refusal();
        if (auto reply = freeform(services, request, context, history)) return std::move(*reply);
        return detail::refusal();
    }
    Json reply = Json::object();
    reply["ok"] = true;
    reply["action"] = action;
    reply["args"] = std::move(args);
    reply["message"] = ACTION_TO_CONFIRM;
    return reply;
}

Json CommandResolver::_assistant_cloud_context(const Json& context, const Json& text) const {
    return commands::_assistant_cloud_context(context, text);
}

Json CommandResolver::_assistant_cloud_only(const Json& text, const Json& context,
                                            const Json& history, const Json& policy) const {
    return commands::_assistant_cloud_only(services_, text, context, history, policy);
}

}  // namespace vornel::assistant::commands
