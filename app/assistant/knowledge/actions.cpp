// The action protocol's tables, validate_action and action_help.
#include "assistant/knowledge/actions.h"

#include "core/pyvalue.h"
#include "core/text.h"

#include <algorithm>
#include <cstdint>
#include <optional>
#include <unordered_map>
#include <utility>

namespace vornel::assistant::actions {

// --- Tables ----------------------------------------------------------------------------------

const std::array<ActionEntry, 18> ALLOWED_ACTIONS = {{
    {"search_records", "查询打印记录，只读"},
    {"list_templates", "列出模板，只读"},
    {"get_current_state", "读取当前模板和页面状态，只读"},
    {"select_template", "切换模板，需要确认"},
    {"select_template_ordinal", "按顺序选择模板，例如第一张或最后一张"},
    {"fill_fields", "填写当前打印页字段，需要确认"},
    {"add_batch_rows", "向当前批量表格追加内容，需要确认"},
    {"open_batch", "打开批量表格，需要确认"},
    {"export_records", "导出记录，需要确认"},
    {"print_current", "打印当前内容，必须确认"},
    {"out_of_scope", "与Vornel Suite无关的问题，直接拒绝"},
    {"answer", "用自然语言回答本软件相关问题，不执行操作"},
    {"set_print_array", "设置打印阵列横向/纵向数量"},
    {"set_theme", "切换深色/浅色模式"},
    {"set_mobile_access", "打开/关闭手机扫码打印"},
    {"toggle_field", "切换当前模板里的便捷勾选按钮，例如合家"},
    {"app_command", "执行主程序白名单命令（导航、设置、模板、历史、备份等）"},
    {"plan", "多步骤计划：一次返回 2～5 个连续动作，前端确认后执行"},
}};

const std::array<std::string_view, 5> READ_ONLY_ACTIONS = {
    "get_current_state", "answer", "list_templates", "search_records", "out_of_scope"};

const std::array<std::string_view, 2> AUTO_ACTIONS = {"set_theme", "set_mobile_access"};

namespace {

constexpr std::array<std::string_view, 52> COMMAND_SET = {
    "add_batch_rows",
    "add_tag",
    "backup",
    "batch_next_page",
    "batch_prev_page",
    "check_update",
    "clear_fields",
    "clear_history",
    "close_assistant",
    "close_dialog",
    "delete_record",
    "delete_tag",
    "delete_template",
    "edit_template",
    "editor_add_shape",
    "editor_back",
    "editor_delete_layer",
    "editor_duplicate_layer",
    "editor_fit",
    "editor_move_layer",
    "editor_open_properties",
    "editor_open_tool",
    "editor_right_tab",
    "editor_save",
    "editor_select_layer",
    "editor_set_field_option",
    "editor_set_image_color",
    "editor_toggle_lock",
    "editor_undo",
    "export_batch",
    "fill_fields",
    "history_refresh",
    "new_template",
    "open_batch",
    "open_contact",
    "open_history_stats",
    "open_layout",
    "open_model_selector",
    "open_online_images",
    "open_online_templates",
    "open_print_array",
    "open_tab",
    "open_tag_manager",
    "open_template_select",
    "print_current",
    "printer_diagnostics",
    "save_to_batch",
    "select_template",
    "set_mobile_access",
    "set_printer",
    "set_temple_name",
    "set_theme",
};
// Membership is a binary search, and action_help lists the set in this order.
static_assert(std::is_sorted(COMMAND_SET.begin(), COMMAND_SET.end()));
static_assert(std::adjacent_find(COMMAND_SET.begin(), COMMAND_SET.end()) == COMMAND_SET.end());

}  // namespace

const std::array<std::string_view, 52> APP_COMMANDS = COMMAND_SET;

const std::array<CommandHelp, 18> APP_COMMAND_HELP = {{
    {"editor_save", "保存当前模板，留在编辑器"},
    {"editor_back", "退出模板编辑器，有修改时由主程序提示保存"},
    {"editor_undo", "撤销模板编辑器的上一步"},
    {"editor_fit", "模板编辑器预览适应窗口"},
    {"editor_right_tab", "切换模板编辑器右侧页签，args.tab=content/props"},
    {"editor_select_layer", "按图层名称选中，args.name=完整或唯一名称"},
    {"editor_open_properties", "打开指定图层的属性面板，args.name=图层名"},
    {"editor_toggle_lock", "锁定/解锁图层，args.name=图层名，args.locked=true/false"},
    {"editor_move_layer", "上移/下移图层，args.name=图层名，args.direction=up/down"},
    {"editor_duplicate_layer", "复制图层，args.name=图层名"},
    {"editor_delete_layer", "删除图层，args.name=图层名，必须确认"},
    {"editor_open_tool",
     "打开模板编辑器左侧工具，args.tool=text/field/number/image/shape/bg/material"},
    {"editor_add_shape", "添加形状，args.kind=rect/roundRect/ellipse/line"},
    {"editor_set_field_option",
     "设置字段开关，args.name=图层名，args.option=print/editable/checkbox/numberHorizontal，"
     "args.enabled=true/false"},
    {"editor_set_image_color",
     "设置普通图片色相，args.name=图层名，args.color=#RRGGBB 或 original"},
    {"batch_next_page", "批量表格下一页"},
    {"batch_prev_page", "批量表格上一页"},
    {"history_refresh", "刷新历史记录"},
}};

namespace {

using core::Json;

// --- Messages --------------------------------------------------------------------------------

constexpr std::string_view NOT_AN_OBJECT = "返回内容必须是 JSON 对象";
constexpr std::string_view ACTION_NOT_ALLOWED = "不允许的动作：";
constexpr std::string_view ARGS_NOT_OBJECT = "args 必须是对象";
constexpr std::string_view NOT_TEXT = " 必须是文本";
constexpr std::string_view TOO_LONG = " 太长";
constexpr std::string_view NOT_WHOLE = " 必须是整数";
constexpr std::string_view EMPTY_NAME = "空";
constexpr std::string_view ANSWER_WITHOUT_TEXT = "answer 缺少 text";
constexpr std::string_view BAD_THEME = "主题必须是 light 或 dark";
constexpr std::string_view MOBILE_NOT_BOOLEAN = "手机扫码开关必须是布尔值";
constexpr std::string_view TOGGLE_WITHOUT_NAME = "toggle_field 缺少 name";
constexpr std::string_view OUT_OF_SCOPE_DEFAULT = "我只处理Vornel Suite相关操作。";
constexpr std::string_view SELECT_WITHOUT_ID = "select_template 缺少 template_id";
constexpr std::string_view FILL_WITHOUT_VALUES = "fill_fields 缺少 values";
constexpr std::string_view BAD_FIELD_NAME = "字段名不合法";
constexpr std::string_view FIELD_NOT_SIMPLE = "字段值必须是简单类型";
constexpr std::string_view BATCH_WITHOUT_ROWS = "add_batch_rows 缺少 rows";
constexpr std::string_view BATCH_ROW_NOT_OBJECT = "批量行必须是对象";
constexpr std::string_view BATCH_EMPTY = "批量行为空";
constexpr std::string_view ONLY_CSV = "当前只支持导出 CSV";
constexpr std::string_view COMMAND_NOT_ALLOWED = "不允许的命令：";
constexpr std::string_view COMMAND_ARGS_NOT_OBJECT = "命令参数必须是对象";
constexpr std::string_view PLAN_STEP_COUNT = "plan 需要 2～5 个步骤";
constexpr std::string_view PLAN_STEP_NOT_OBJECT = "计划步骤必须是对象";
constexpr std::string_view PLAN_STEP_NOT_AUTOMATIC = "计划中包含不允许自动执行的动作";
constexpr std::string_view PLAN_DANGEROUS_COMMAND = "计划中包含危险命令：";

[[noreturn]] void refuse(std::string_view message, std::string_view detail = {}) {
    std::string text(message);
    text += detail;
    throw ActionError(text);
}

// --- Limits ----------------------------------------------------------------------------------

constexpr std::size_t FIELD_ENTRIES = 30;  // fill_fields values read
constexpr std::size_t BATCH_ROWS = 20;     // add_batch_rows items read
constexpr std::size_t VALUE_KEY_CHARS = 120;
constexpr std::size_t VALUE_CHARS = 1000;
constexpr std::size_t COMMAND_ENTRIES = 20;  // an app_command's own arguments read
constexpr std::size_t COMMAND_KEY_CHARS = 40;
constexpr std::size_t COMMAND_VALUE_CHARS = 500;
constexpr std::size_t PLAN_MIN_STEPS = 2;
constexpr std::size_t PLAN_MAX_STEPS = 5;
// A non-text action is named in its refusal by its printed form; lists and maps deeper than
// the JSON reader ever gives are marked instead of written out.
constexpr std::size_t PRINTED_DEPTH = 1000;

// Page commands that a plan may not run unattended; as single actions they pass, with
// confirmation.
constexpr std::array<std::string_view, 3> DANGEROUS_PREFIXES = {"delete_", "clear_", "print_"};
constexpr std::array<std::string_view, 4> NOT_IN_PLAN = {"plan", "print_current", "export_records",
                                                         "out_of_scope"};

// --- Value conventions -----------------------------------------------------------------------

const Json& entry(const Json& object, const char* name) {
    static const Json NONE;
    const auto it = object.find(name);
    return it == object.end() ? NONE : *it;
}

template <std::size_t N>
bool one_of(std::string_view name, const std::array<std::string_view, N>& names) {
    return std::find(names.begin(), names.end(), name) != names.end();
}

bool is_allowed(std::string_view action) {
    return std::any_of(ALLOWED_ACTIONS.begin(), ALLOWED_ACTIONS.end(),
                       [action](const ActionEntry& e) { return e.name == action; });
}

bool is_app_command(std::string_view name) {
    return std::binary_search(COMMAND_SET.begin(), COMMAND_SET.end(), name);
}

// Text, an integer, a floating-point number or a boolean.
bool is_simple(const Json& value) {
    return value.is_string() || value.is_boolean() || value.is_number();
}

// The first max_chars code points. A text of no more bytes than that is never cut.
std::string cut(std::string text, std::size_t max_chars) {
    if (text.size() <= max_chars) return text;
    return core::slice(text, 0, static_cast<std::ptrdiff_t>(max_chars));
}

// A whole-number argument: the default for a false value, else the value converted (a whole
// number beyond 64 bits keeps its sign's bound), clamped to lo..hi.
std::int64_t whole_number(const Json& args, const char* name, std::int64_t fallback,
                          std::int64_t lo, std::int64_t hi) {
    const Json& value = entry(args, name);
    std::int64_t n = fallback;
    if (core::truthy(value)) {
        const std::optional<std::int64_t> converted = core::to_int_saturating(value);
        if (!converted) throw ActionValueError(std::string(name) + std::string(NOT_WHOLE));
        n = *converted;
    }
    return std::clamp(n, lo, hi);
}

// An object under construction with the cut keys of another: keys that become equal after
// the cut are one entry, in the place of the first and with the value of the last. The
// source's keys are distinct, so only keys that reach the cut length can meet; only those
// are indexed, which keeps a row of any width linear.
class CutKeyObject {
  public:
    explicit CutKeyObject(std::size_t key_chars) : key_chars_(key_chars) {}

    void put(const std::string& key, std::string value) {
        Json::object_t& members = object_.get_ref<Json::object_t&>();
        if (key.size() < key_chars_) {
            members.emplace_back(key, Json(std::move(value)));
            return;
        }
        std::string cut_key = cut(key, key_chars_);
        if (core::length(cut_key) < key_chars_) {
            members.emplace_back(std::move(cut_key), Json(std::move(value)));
            return;
        }
        const auto [at, fresh] = full_length_keys_.try_emplace(cut_key, members.size());
        if (fresh) {
            members.emplace_back(std::move(cut_key), Json(std::move(value)));
        } else {
            (members.begin() + static_cast<std::ptrdiff_t>(at->second))->second = std::move(value);
        }
    }

    bool empty() const { return object_.empty(); }
    Json take() { return std::move(object_); }

  private:
    std::size_t key_chars_;
    Json object_ = Json::object();
    std::unordered_map<std::string, std::size_t> full_length_keys_;
};

// --- Steps 1 to 3: the payload, its action and its args ---------------------------------------

struct Proposal {
    std::string action;
    const Json* args;
};

Proposal read_proposal(const Json& payload) {
    if (!payload.is_object()) refuse(NOT_AN_OBJECT);
    const Json& raw_action = entry(payload, "action");
    std::string action;
    if (core::truthy(raw_action)) action = core::strip(core::to_str(raw_action, PRINTED_DEPTH));
    if (!is_allowed(action)) refuse(ACTION_NOT_ALLOWED, action.empty() ? EMPTY_NAME : action);
    static const Json NO_ARGS = Json::object();
    const Json& raw_args = entry(payload, "args");
    const Json* args = core::truthy(raw_args) ? &_as_dict(raw_args) : &NO_ARGS;
    return {std::move(action), args};
}

bool requires_confirm(std::string_view action) {
    return !one_of(action, READ_ONLY_ACTIONS) && !one_of(action, AUTO_ACTIONS);
}

AssistantAction make_action(std::string action, Json args) {
    const bool confirm = requires_confirm(action);
    AssistantAction out = Json::object();
    out["action"] = std::move(action);
    out["args"] = std::move(args);
    out["requires_confirm"] = confirm;
    return out;
}

std::string text_arg(const Json& args, const char* name, std::size_t max_len) {
    return _text(entry(args, name), name, max_len);
}

// --- The rules of the actions ----------------------------------------------------------------

Json clean_print_array(const Json& args) {
    Json out = Json::object();
    out["cols"] = whole_number(args, "cols", 1, 1, 10);
    out["rows"] = whole_number(args, "rows", 1, 1, 10);
    out["reset"] = core::truthy(entry(args, "reset"));
    return out;
}

Json clean_answer(const Json& args) {
    const Json& text = entry(args, "text");
    std::string cleaned = _text(core::truthy(text) ? text : entry(args, "message"), "text", 800);
    if (cleaned.empty()) refuse(ANSWER_WITHOUT_TEXT);
    return {{"text", std::move(cleaned)}};
}

Json clean_theme(const Json& args) {
    const std::string mode = core::lower(text_arg(args, "mode", 10));
    if (mode != "light" && mode != "dark") refuse(BAD_THEME);
    return {{"mode", mode}};
}

Json clean_mobile_access(const Json& args) {
    const Json& enabled = entry(args, "enabled");
    if (!enabled.is_boolean()) refuse(MOBILE_NOT_BOOLEAN);
    const auto show_qr = args.find("show_qr");
    Json out = Json::object();
    out["enabled"] = enabled.get<bool>();
    out["show_qr"] = show_qr == args.end() ? enabled.get<bool>() : core::truthy(*show_qr);
    return out;
}

Json clean_toggle_field(const Json& args) {
    std::string name = text_arg(args, "name", 80);
    if (name.empty()) refuse(TOGGLE_WITHOUT_NAME);
    const auto enabled = args.find("enabled");
    Json out = Json::object();
    out["name"] = std::move(name);
    out["enabled"] = enabled == args.end() || core::truthy(*enabled);
    return out;
}

Json clean_out_of_scope(const Json& args) {
    std::string message = text_arg(args, "message", 300);
    if (message.empty()) message = OUT_OF_SCOPE_DEFAULT;
    return {{"message", std::move(message)}};
}

Json clean_search_records(const Json& args) {
    Json out = Json::object();
    out["query"] = text_arg(args, "query", 200);
    out["tag"] = text_arg(args, "tag", 60);
    out["limit"] = whole_number(args, "limit", 20, 1, 50);
    return out;
}

Json clean_select_template(const Json& args) {
    std::string id = text_arg(args, "template_id", 120);
    if (id.empty()) refuse(SELECT_WITHOUT_ID);
    return {{"template_id", std::move(id)}};
}

Json clean_select_ordinal(const Json& args) {
    const bool last = core::truthy(entry(args, "last"));
    Json out = Json::object();
    out["index"] = whole_number(args, "index", 1, 1, 100);
    out["last"] = last;
    return out;
}

Json clean_fill_fields(const Json& args) {
    const Json& values = entry(args, "values");
    if (!values.is_object() || values.empty()) refuse(FILL_WITHOUT_VALUES);
    CutKeyObject cleaned(VALUE_KEY_CHARS);
    std::size_t read = 0;
    for (auto it = values.begin(); it != values.end() && read < FIELD_ENTRIES; ++it, ++read) {
        if (it.key().empty()) refuse(BAD_FIELD_NAME);
        if (!is_simple(it.value())) refuse(FIELD_NOT_SIMPLE);
        cleaned.put(it.key(), cut(core::to_str(it.value()), VALUE_CHARS));
    }
    Json out = Json::object();
    out["values"] = cleaned.take();
    return out;
}

Json clean_batch_rows(const Json& args) {
    const Json& rows = entry(args, "rows");
    if (!rows.is_array() || rows.empty()) refuse(BATCH_WITHOUT_ROWS);
    Json cleaned = Json::array();
    const std::size_t read = std::min(rows.size(), BATCH_ROWS);
    for (std::size_t i = 0; i < read; ++i) {
        const Json& item = rows[i];
        if (!item.is_object()) refuse(BATCH_ROW_NOT_OBJECT);
        CutKeyObject row(VALUE_KEY_CHARS);
        for (auto it = item.begin(); it != item.end(); ++it) {
            if (is_simple(it.value()))
                row.put(it.key(), cut(core::to_str(it.value()), VALUE_CHARS));
        }
        if (!row.empty()) cleaned.push_back(row.take());
    }
    if (cleaned.empty()) refuse(BATCH_EMPTY);
    return {{"rows", std::move(cleaned)}};
}

Json clean_export(const Json& args) {
    std::string format = text_arg(args, "format", 10);
    if (format.empty()) format = "csv";
    if (core::lower(format) != "csv") refuse(ONLY_CSV);
    return {{"format", "csv"}};
}

Json clean_app_command(const Json& args) {
    std::string name = text_arg(args, "name", 64);
    if (!is_app_command(name)) refuse(COMMAND_NOT_ALLOWED, name.empty() ? EMPTY_NAME : name);
    const Json& own = entry(args, "args");
    CutKeyObject kept(COMMAND_KEY_CHARS);
    if (core::truthy(own)) {
        if (!own.is_object()) refuse(COMMAND_ARGS_NOT_OBJECT);
        std::size_t read = 0;
        for (auto it = own.begin(); it != own.end() && read < COMMAND_ENTRIES; ++it, ++read) {
            if (is_simple(it.value())) {
                kept.put(it.key(), cut(core::to_str(it.value()), COMMAND_VALUE_CHARS));
            }
        }
    }
    Json out = Json::object();
    out["name"] = std::move(name);
    out["args"] = kept.take();
    return out;
}

// The cleaned args of every action but plan.
Json clean_args(std::string_view action, const Json& args) {
    if (action == "list_templates" || action == "get_current_state" || action == "open_batch" ||
        action == "print_current") {
        return Json::object();
    }
    if (action == "set_print_array") return clean_print_array(args);
    if (action == "answer") return clean_answer(args);
    if (action == "set_theme") return clean_theme(args);
    if (action == "set_mobile_access") return clean_mobile_access(args);
    if (action == "toggle_field") return clean_toggle_field(args);
    if (action == "out_of_scope") return clean_out_of_scope(args);
    if (action == "search_records") return clean_search_records(args);
    if (action == "select_template") return clean_select_template(args);
    if (action == "select_template_ordinal") return clean_select_ordinal(args);
    if (action == "fill_fields") return clean_fill_fields(args);
    if (action == "add_batch_rows") return clean_batch_rows(args);
    if (action == "export_records") return clean_export(args);
    return clean_app_command(args);
}

bool dangerous_command(std::string_view name) {
    return std::any_of(DANGEROUS_PREFIXES.begin(), DANGEROUS_PREFIXES.end(),
                       [name](std::string_view prefix) { return core::starts_with(name, prefix); });
}

// A plan. Each step is validated whole before the plan's own refusals apply to it. A step
// that is itself a plan is validated as one, and then refused however that ends, so nothing
// after it is read: the nested plans form one chain, walked here level by level rather than
// by recursion, which keeps a payload nested without bound off the stack.
AssistantAction validate_plan(const Json& plan_args) {
    const Json* args = &plan_args;
    for (bool nested = false;; nested = true) {
        const Json& steps = entry(*args, "steps");
        if (!steps.is_array() || steps.size() < PLAN_MIN_STEPS || steps.size() > PLAN_MAX_STEPS) {
            refuse(PLAN_STEP_COUNT);
        }
        Json validated = Json::array();
        const Json* inner_plan = nullptr;
        for (const Json& step : steps) {
            if (!step.is_object()) refuse(PLAN_STEP_NOT_OBJECT);
            Proposal proposal = read_proposal(step);
            if (proposal.action == "plan") {
                inner_plan = proposal.args;
                break;
            }
            AssistantAction action =
                make_action(proposal.action, clean_args(proposal.action, *proposal.args));
            if (one_of(proposal.action, NOT_IN_PLAN)) refuse(PLAN_STEP_NOT_AUTOMATIC);
            if (proposal.action == "app_command") {
                const std::string& command = action["args"]["name"].get_ref<const std::string&>();
                if (dangerous_command(command)) refuse(PLAN_DANGEROUS_COMMAND, command);
            }
            validated.push_back(std::move(action));
        }
        if (inner_plan != nullptr) {
            args = inner_plan;
            continue;
        }
        std::string summary = text_arg(*args, "summary", 300);
        // A plan inside a plan that passed its own rules is refused by the plan around it.
        if (nested) refuse(PLAN_STEP_NOT_AUTOMATIC);
        Json cleaned = Json::object();
        cleaned["steps"] = std::move(validated);
        cleaned["summary"] = std::move(summary);
        return make_action("plan", std::move(cleaned));
    }
}

}  // namespace

// --- Interfaces ------------------------------------------------------------------------------

std::string _text(const Json& value, std::string_view name, std::size_t max_len) {
    if (value.is_null()) return {};
    if (!value.is_string()) refuse(name, NOT_TEXT);
    std::string text = core::strip(value.get_ref<const std::string&>());
    if (text.size() > max_len && core::length(text) > max_len) refuse(name, TOO_LONG);
    return text;
}

const Json& _as_dict(const Json& value) {
    if (!value.is_object()) refuse(ARGS_NOT_OBJECT);
    return value;
}

AssistantAction validate_action(const Json& payload) {
    const Proposal proposal = read_proposal(payload);
    if (proposal.action == "plan") return validate_plan(*proposal.args);
    return make_action(proposal.action, clean_args(proposal.action, *proposal.args));
}

std::string action_help() {
    std::string text;
    for (const ActionEntry& action : ALLOWED_ACTIONS) {
        text += "- ";
        text += action.name;
        text += ": ";
        text += action.description;
        text += '\n';
    }
    text += "- app_command 可用命令：";
    for (std::size_t i = 0; i < APP_COMMANDS.size(); ++i) {
        if (i > 0) text += ", ";
        text += APP_COMMANDS[i];
    }
    text += "\n编辑器/批量精准操作：";
    for (const CommandHelp& command : APP_COMMAND_HELP) {
        text += "\n  - ";
        text += command.name;
        text += ": ";
        text += command.help;
    }
    return text;
}

}  // namespace vornel::assistant::actions
