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

namespace {

// The order matters: Act numbers these rows, CONFIRM is built in the same order, and action_help
// prints them in it.
constexpr std::array<ActionEntry, 18> ACTION_TABLE = {{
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

// These and AUTO_TABLE are the only actions whose requires_confirm is false; every other action
// needs confirmation.
constexpr std::array<std::string_view, 5> READ_ONLY_TABLE = {
    "get_current_state", "answer", "list_templates", "search_records", "out_of_scope"};

constexpr std::array<std::string_view, 2> AUTO_TABLE = {"set_theme", "set_mobile_access"};

// The actions by their place in the table, for the rules to dispatch on.
enum class Act : std::uint8_t {
    // Each enumerator's value is its row in ACTION_TABLE, and allowed_action casts the row index
    // straight to Act. The two lists must change together, along with the 18 in the array sizes.
    search_records,
    list_templates,
    get_current_state,
    select_template,
    select_template_ordinal,
    fill_fields,
    add_batch_rows,
    open_batch,
    export_records,
    print_current,
    out_of_scope,
    answer,
    set_print_array,
    set_theme,
    set_mobile_access,
    toggle_field,
    app_command,
    plan,
};
// Spot checks at the first row, the last row and three rows between catch a shift between the
// enumeration and the table at compile time.
static_assert(ACTION_TABLE[static_cast<std::size_t>(Act::search_records)].name == "search_records");
static_assert(ACTION_TABLE[static_cast<std::size_t>(Act::open_batch)].name == "open_batch");
static_assert(ACTION_TABLE[static_cast<std::size_t>(Act::answer)].name == "answer");
static_assert(ACTION_TABLE[static_cast<std::size_t>(Act::toggle_field)].name == "toggle_field");
static_assert(ACTION_TABLE[static_cast<std::size_t>(Act::plan)].name == "plan");

// A linear scan, usable at compile time for CONFIRM and at run time for NOT_IN_PLAN.
template <std::size_t N>
constexpr bool one_of(std::string_view name, const std::array<std::string_view, N>& names) {
    return std::find(names.begin(), names.end(), name) != names.end();
}

// requires_confirm of each action: false for the read-only and the automatic ones.
constexpr std::array<bool, 18> CONFIRM = [] {
    // Computed at compile time: set_theme and search_records give false, print_current and plan
    // give true.
    std::array<bool, 18> confirm{};
    for (std::size_t i = 0; i < ACTION_TABLE.size(); ++i) {
        confirm[i] = !one_of(ACTION_TABLE[i].name, READ_ONLY_TABLE) &&
                     !one_of(ACTION_TABLE[i].name, AUTO_TABLE);
    }
    return confirm;
}();

}  // namespace

// Public copies of the tables, with the same content and order.
const std::array<ActionEntry, 18> ALLOWED_ACTIONS = ACTION_TABLE;
const std::array<std::string_view, 5> READ_ONLY_ACTIONS = READ_ONLY_TABLE;
const std::array<std::string_view, 2> AUTO_ACTIONS = AUTO_TABLE;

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
// Duplicates are also rejected at compile time, so each command appears once in action_help.
static_assert(std::adjacent_find(COMMAND_SET.begin(), COMMAND_SET.end()) == COMMAND_SET.end());

}  // namespace

const std::array<std::string_view, 52> APP_COMMANDS = COMMAND_SET;

// The detailed forms printed at the end of action_help, in this order.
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
// A refusal message is one of these followed by its detail. Examples are ACTION_NOT_ALLOWED
// followed by the refused name, or a field name followed by NOT_TEXT.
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

// --- Failures --------------------------------------------------------------------------------

// The first rule that failed. The rules report through it and return false instead of
// throwing, so that a refusal costs one throw at the top rather than an unwinding through
// every rule on the way (a reply the model got wrong is common, not exceptional).
class Verdict {
  public:
    // Always returns false, so a rule can end with return verdict.refuse(...). Each rule returns
    // at its first refusal, so the message kept is the first one met.
    bool refuse(std::string_view message, std::string_view detail = {}) {
        message_.assign(message);
        message_ += detail;
        return false;
    }
    // Marks the refusal as a value that gave no whole number, so raise throws ActionValueError
    // instead of ActionError.
    bool not_whole(std::string_view name) {
        not_whole_ = true;
        return refuse(name, NOT_WHOLE);
    }
    // The mark is never cleared; each public call makes a fresh Verdict.
    [[noreturn]] void raise() const {
        if (not_whole_) throw ActionValueError(message_);
        throw ActionError(message_);
    }

  private:
    std::string message_;
    bool not_whole_ = false;
};

// --- Limits ----------------------------------------------------------------------------------

constexpr std::size_t FIELD_ENTRIES = 30;  // fill_fields values read
constexpr std::size_t BATCH_ROWS = 20;     // add_batch_rows items read
// Character limits count code points and are applied by cut and CutKeyObject. The entry limits
// count the members read, not those kept.
constexpr std::size_t VALUE_KEY_CHARS = 120;
constexpr std::size_t VALUE_CHARS = 1000;
constexpr std::size_t COMMAND_ENTRIES = 20;  // an app_command's own arguments read
constexpr std::size_t COMMAND_KEY_CHARS = 40;
constexpr std::size_t COMMAND_VALUE_CHARS = 500;
// A plan holds 2 to 5 steps, counted before any step is read.
constexpr std::size_t PLAN_MIN_STEPS = 2;
constexpr std::size_t PLAN_MAX_STEPS = 5;
// A non-text action is named in its refusal by its printed form; lists and maps deeper than
// the JSON reader ever gives are marked instead of written out.
constexpr std::size_t PRINTED_DEPTH = 1000;

// Page commands that a plan may not run unattended; as single actions they pass, with
// confirmation.
constexpr std::array<std::string_view, 3> DANGEROUS_PREFIXES = {"delete_", "clear_", "print_"};
// Actions that a plan may not hold as steps. A nested plan is taken by the chain in validate_plan
// before this list is consulted.
constexpr std::array<std::string_view, 4> NOT_IN_PLAN = {"plan", "print_current", "export_records",
                                                         "out_of_scope"};

// --- Value conventions -----------------------------------------------------------------------

// The entry of an object by name, or nullptr. A plain scan: the objects read are small, and
// the general lookup would measure the name again at every key.
const Json* lookup(const Json& object, std::string_view name) {
    // object must be a JSON object; every caller passes one, either checked first or the static
    // empty args. The first key equal to name wins.
    for (const auto& [key, value] : object.get_ref<const Json::object_t&>()) {
        if (key == name) return &value;
    }
    return nullptr;
}

// The entry of an object by name; null when it has none.
const Json& entry(const Json& object, std::string_view name) {
    // A static null, so the reference returned stays valid for callers that keep it.
    static const Json NONE;
    const Json* value = lookup(object, name);
    return value != nullptr ? *value : NONE;
}

// The action's place in the table, or nothing for a name outside it.
std::optional<Act> allowed_action(std::string_view name) {
    // The row index becomes the Act value, which relies on the enumeration's order.
    for (std::size_t i = 0; i < ACTION_TABLE.size(); ++i) {
        if (ACTION_TABLE[i].name == name) return static_cast<Act>(i);
    }
    return std::nullopt;
}

// Correct only because COMMAND_SET is sorted, which the static_assert guarantees.
bool is_app_command(std::string_view name) {
    return std::binary_search(COMMAND_SET.begin(), COMMAND_SET.end(), name);
}

// Text, an integer, a floating-point number or a boolean.
bool is_simple(const Json& value) {
    // Arrays, objects and null are not simple: fill_fields refuses them, while batch rows and
    // command arguments drop them.
    return value.is_string() || value.is_boolean() || value.is_number();
}

// The first max_chars code points. A text of no more bytes than that is never cut.
std::string cut(std::string text, std::size_t max_chars) {
    if (text.size() <= max_chars) return text;
    // slice still decides by code points. With a limit of 120, 200 bytes of three-byte characters
    // are about 66 code points, and all of them are kept.
    return core::slice(text, 0, static_cast<std::ptrdiff_t>(max_chars));
}

// A simple value's text form cut to max_chars, built in place: the values of the cleaned
// objects are the bulk of the work, so they are copied once.
Json text_form(const Json& simple, std::size_t max_chars) {
    // A string is copied only once, whether cut or whole. Numbers and booleans go through
    // core::to_str first and are cut afterwards.
    if (simple.is_string()) {
        const std::string& text = simple.get_ref<const std::string&>();
        if (text.size() <= max_chars) return Json(text);
        return Json(core::slice(text, 0, static_cast<std::ptrdiff_t>(max_chars)));
    }
    return Json(cut(core::to_str(simple), max_chars));
}

// A text argument, as _text: "" for null, refused when not text or too long once trimmed.
bool text_value(const Json& value, std::string_view name, std::size_t max_len, std::string& out,
                Verdict& verdict) {
    // A missing or null value is the empty text, not a refusal; callers that need a value check
    // for the empty text afterwards.
    if (value.is_null()) {
        out.clear();
        return true;
    }
    if (!value.is_string()) return verdict.refuse(name, NOT_TEXT);
    // The text is trimmed before it is measured, so surrounding blanks never count against the
    // limit.
    out = core::strip(value.get_ref<const std::string&>());
    // The byte count gates the slower code-point count. With a limit of 10, four Chinese
    // characters are 12 bytes but length 4 and pass, while twelve characters are refused.
    if (out.size() > max_len && core::length(out) > max_len) return verdict.refuse(name, TOO_LONG);
    return true;
}

bool text_arg(const Json& args, std::string_view name, std::size_t max_len, std::string& out,
              Verdict& verdict) {
    return text_value(entry(args, name), name, max_len, out, verdict);
}

// A whole-number argument: the default for a false value, else the value converted (a whole
// number beyond 64 bits keeps its sign's bound), clamped to lo..hi.
bool whole_number(const Json& args, std::string_view name, std::int64_t fallback, std::int64_t lo,
                  std::int64_t hi, std::int64_t& out, Verdict& verdict) {
    const Json& value = entry(args, name);
    std::int64_t n = fallback;
    // A value that core::truthy counts as false, absent or null among them, gives the fallback.
    // For cols, with bounds 1..10 and fallback 1: absent or 0 gives 1, 15 gives 10, and -3 is
    // converted and clamped to 1.
    if (core::truthy(value)) {
        const std::optional<std::int64_t> converted = core::to_int_saturating(value);
        // A value that yields no integer refuses with the not-whole mark.
        if (!converted) return verdict.not_whole(name);
        n = *converted;
    }
    out = std::clamp(n, lo, hi);
    return true;
}

// Cleaned objects are built member by member in their final order: the general interface
// would look every key up again and regrow the object as it goes.
Json new_object(std::size_t capacity) {
    Json object = Json::object();
    // Reserves room in the member list, so the adds that follow do not regrow it.
    object.get_ref<Json::object_t&>().reserve(capacity);
    return object;
}

void add(Json& object, std::string key, Json value) {
    // Appends without looking for an existing key. Each caller adds a given key once; CutKeyObject
    // handles its own collisions.
    object.get_ref<Json::object_t&>().emplace_back(std::move(key), std::move(value));
}

Json object_of(std::string key, Json value) {
    Json object = new_object(1);
    add(object, std::move(key), std::move(value));
    return object;
}

// An object under construction with the cut keys of another: keys that become equal after
// the cut are one entry, in the place of the first and with the value of the last. The
// source's keys are distinct, so only keys that reach the cut length can meet; only those
// are indexed, which keeps a row of any width linear.
class CutKeyObject {
  public:
    CutKeyObject(std::size_t key_chars, std::size_t capacity)
        : key_chars_(key_chars), object_(new_object(capacity)) {}

    void put(const std::string& key, Json value) {
        Json::object_t& members = object_.get_ref<Json::object_t&>();
        // Fewer bytes than the limit means fewer code points, so the key is kept whole. It differs
        // from every other source key and from every cut key, which have exactly key_chars code
        // points.
        if (key.size() < key_chars_) {
            members.emplace_back(key, std::move(value));
            return;
        }
        std::string cut_key = cut(key, key_chars_);
        // A cut key shorter than the limit was not cut at all, so it is still distinct.
        if (core::length(cut_key) < key_chars_) {
            members.emplace_back(std::move(cut_key), std::move(value));
            return;
        }
        // Only keys with exactly key_chars code points after the cut can meet. With a limit of 40,
        // two keys sharing their first 40 characters become one member, at the first key's place
        // and holding the second key's value.
        const auto [at, fresh] = full_length_keys_.try_emplace(cut_key, members.size());
        if (fresh) {
            members.emplace_back(std::move(cut_key), std::move(value));
        } else {
            (members.begin() + static_cast<std::ptrdiff_t>(at->second))->second = std::move(value);
        }
    }

    bool empty() const { return object_.empty(); }
    // Moves the object out; the CutKeyObject is not used afterwards.
    Json take() { return std::move(object_); }

  private:
    std::size_t key_chars_;
    Json object_;
    std::unordered_map<std::string, std::size_t> full_length_keys_;
};

// --- The payload, its action and its args ----------------------------------------------------

struct Proposal {
    std::string action;
    // act starts as plan, and read_proposal overwrites it on success. args points into the payload
    // or at the static empty object, so the payload must outlive the proposal.
    Act act = Act::plan;
    const Json* args = nullptr;
};

bool read_proposal(const Json& payload, Proposal& proposal, Verdict& verdict) {
    if (!payload.is_object()) return verdict.refuse(NOT_AN_OBJECT);
    const Json& raw_action = entry(payload, "action");
    proposal.action.clear();
    // An action that core::truthy counts as false gives the empty name, which is refused as 空. A
    // true non-text action is trimmed in its printed form, and that form names it in the refusal.
    if (core::truthy(raw_action)) {
        proposal.action = raw_action.is_string()
                              ? core::strip(raw_action.get_ref<const std::string&>())
                              : core::strip(core::to_str(raw_action, PRINTED_DEPTH));
    }
    const std::optional<Act> act = allowed_action(proposal.action);
    if (!act) {
        return verdict.refuse(ACTION_NOT_ALLOWED,
                              proposal.action.empty() ? EMPTY_NAME : proposal.action);
    }
    proposal.act = *act;
    static const Json NO_ARGS = Json::object();
    const Json& raw_args = entry(payload, "args");
    // An args value counted as false, such as null or absent, becomes the shared empty object; a
    // true value that is not an object is refused.
    if (!core::truthy(raw_args)) {
        proposal.args = &NO_ARGS;
    } else if (raw_args.is_object()) {
        proposal.args = &raw_args;
    } else {
        return verdict.refuse(ARGS_NOT_OBJECT);
    }
    return true;
}

// The record holds action, args and requires_confirm in that order. proposal.action is moved out,
// so the proposal is spent afterwards.
AssistantAction make_action(Proposal& proposal, Json args) {
    AssistantAction out = new_object(4);  // room for the gateway's "_model"
    add(out, "action", std::move(proposal.action));
    add(out, "args", std::move(args));
    add(out, "requires_confirm", CONFIRM[static_cast<std::size_t>(proposal.act)]);
    return out;
}

// --- The rules of the actions ----------------------------------------------------------------

bool clean_print_array(const Json& args, Json& out, Verdict& verdict) {
    std::int64_t cols = 0;
    std::int64_t rows = 0;
    // Each count defaults to 1 and is clamped to 1..10. reset is the truthiness of its value, and
    // absent counts as false.
    if (!whole_number(args, "cols", 1, 1, 10, cols, verdict)) return false;
    if (!whole_number(args, "rows", 1, 1, 10, rows, verdict)) return false;
    out = new_object(3);
    add(out, "cols", cols);
    add(out, "rows", rows);
    add(out, "reset", core::truthy(entry(args, "reset")));
    return true;
}

bool clean_answer(const Json& args, Json& out, Verdict& verdict) {
    const Json& text = entry(args, "text");
    std::string cleaned;
    // message stands in when text is false. In both cases the limit is 800, errors name text, and
    // a value that is blank after trimming is refused.
    if (!text_value(core::truthy(text) ? text : entry(args, "message"), "text", 800, cleaned,
                    verdict)) {
        return false;
    }
    if (cleaned.empty()) return verdict.refuse(ANSWER_WITHOUT_TEXT);
    out = object_of("text", std::move(cleaned));
    return true;
}

bool clean_theme(const Json& args, Json& out, Verdict& verdict) {
    std::string mode;
    if (!text_arg(args, "mode", 10, mode, verdict)) return false;
    // Lowered after the length check, so DARK and Dark pass as dark.
    mode = core::lower(mode);
    if (mode != "light" && mode != "dark") return verdict.refuse(BAD_THEME);
    out = object_of("mode", std::move(mode));
    return true;
}

bool clean_mobile_access(const Json& args, Json& out, Verdict& verdict) {
    const Json& enabled = entry(args, "enabled");
    // Only a real boolean is accepted, not 1 or "true". show_qr follows enabled when absent; when
    // present, even as null, it becomes its truthiness, so null gives false.
    if (!enabled.is_boolean()) return verdict.refuse(MOBILE_NOT_BOOLEAN);
    const Json* show_qr = lookup(args, "show_qr");
    out = new_object(2);
    add(out, "enabled", enabled.get<bool>());
    add(out, "show_qr", show_qr == nullptr ? enabled.get<bool>() : core::truthy(*show_qr));
    return true;
}

bool clean_toggle_field(const Json& args, Json& out, Verdict& verdict) {
    std::string name;
    if (!text_arg(args, "name", 80, name, verdict)) return false;
    if (name.empty()) return verdict.refuse(TOGGLE_WITHOUT_NAME);
    const Json* enabled = lookup(args, "enabled");
    out = new_object(2);
    add(out, "name", std::move(name));
    // An absent enabled means true, while a present null means false.
    add(out, "enabled", enabled == nullptr || core::truthy(*enabled));
    return true;
}

bool clean_out_of_scope(const Json& args, Json& out, Verdict& verdict) {
    std::string message;
    if (!text_arg(args, "message", 300, message, verdict)) return false;
    // A blank or missing message becomes the fixed default.
    if (message.empty()) message = OUT_OF_SCOPE_DEFAULT;
    out = object_of("message", std::move(message));
    return true;
}

bool clean_search_records(const Json& args, Json& out, Verdict& verdict) {
    std::string query;
    std::string tag;
    std::int64_t limit = 0;
    if (!text_arg(args, "query", 200, query, verdict)) return false;
    if (!text_arg(args, "tag", 60, tag, verdict)) return false;
    // query is trimmed to at most 200 characters and tag to at most 60, and either may be empty.
    // limit defaults to 20 and is clamped to 1..50.
    if (!whole_number(args, "limit", 20, 1, 50, limit, verdict)) return false;
    out = new_object(3);
    add(out, "query", std::move(query));
    add(out, "tag", std::move(tag));
    add(out, "limit", limit);
    return true;
}

bool clean_select_template(const Json& args, Json& out, Verdict& verdict) {
    std::string id;
    if (!text_arg(args, "template_id", 120, id, verdict)) return false;
    if (id.empty()) return verdict.refuse(SELECT_WITHOUT_ID);
    out = object_of("template_id", std::move(id));
    return true;
}

bool clean_select_ordinal(const Json& args, Json& out, Verdict& verdict) {
    const bool last = core::truthy(entry(args, "last"));
    std::int64_t index = 0;
    // index defaults to 1 and is clamped to 1..100; last is read independently, and both are
    // returned.
    if (!whole_number(args, "index", 1, 1, 100, index, verdict)) return false;
    out = new_object(2);
    add(out, "index", index);
    add(out, "last", last);
    return true;
}

bool clean_fill_fields(const Json& args, Json& out, Verdict& verdict) {
    const Json& values = entry(args, "values");
    // values must be a non-empty object.
    if (!values.is_object() || values.empty()) return verdict.refuse(FILL_WITHOUT_VALUES);
    CutKeyObject cleaned(VALUE_KEY_CHARS, std::min(values.size(), FIELD_ENTRIES));
    std::size_t read = 0;
    // Only the first 30 entries are read and checked. An empty key or a non-simple value among
    // them refuses the whole action, while entries after them are dropped unseen. Keys are cut to
    // 120 characters and values to 1000 after conversion to text.
    for (auto it = values.begin(); it != values.end() && read < FIELD_ENTRIES; ++it, ++read) {
        if (it.key().empty()) return verdict.refuse(BAD_FIELD_NAME);
        if (!is_simple(it.value())) return verdict.refuse(FIELD_NOT_SIMPLE);
        cleaned.put(it.key(), text_form(it.value(), VALUE_CHARS));
    }
    out = object_of("values", cleaned.take());
    return true;
}

bool clean_batch_rows(const Json& args, Json& out, Verdict& verdict) {
    const Json& rows = entry(args, "rows");
    if (!rows.is_array() || rows.empty()) return verdict.refuse(BATCH_WITHOUT_ROWS);
    // Only the first 20 rows are read, and a non-object among them refuses the action.
    const std::size_t read = std::min(rows.size(), BATCH_ROWS);
    Json cleaned = Json::array();
    cleaned.get_ref<Json::array_t&>().reserve(read);
    for (std::size_t i = 0; i < read; ++i) {
        const Json& item = rows[i];
        if (!item.is_object()) return verdict.refuse(BATCH_ROW_NOT_OBJECT);
        CutKeyObject row(VALUE_KEY_CHARS, item.size());
        for (auto it = item.begin(); it != item.end(); ++it) {
            // Unlike fill_fields, non-simple values are dropped, not refused, and a row left with
            // nothing is omitted. If every row is omitted, the action is refused.
            if (is_simple(it.value())) row.put(it.key(), text_form(it.value(), VALUE_CHARS));
        }
        if (!row.empty()) cleaned.get_ref<Json::array_t&>().push_back(row.take());
    }
    if (cleaned.empty()) return verdict.refuse(BATCH_EMPTY);
    out = object_of("rows", std::move(cleaned));
    return true;
}

bool clean_export(const Json& args, Json& out, Verdict& verdict) {
    std::string format;
    if (!text_arg(args, "format", 10, format, verdict)) return false;
    if (format.empty()) format = "csv";
    // An empty format means csv. The check ignores case, and the output always reads csv in lower
    // case.
    if (core::lower(format) != "csv") return verdict.refuse(ONLY_CSV);
    out = object_of("format", "csv");
    return true;
}

bool clean_app_command(const Json& args, Json& out, Verdict& verdict) {
    std::string name;
    if (!text_arg(args, "name", 64, name, verdict)) return false;
    // The trimmed name, at most 64 characters, must be in COMMAND_SET; an empty name is reported
    // as 空.
    if (!is_app_command(name)) {
        return verdict.refuse(COMMAND_NOT_ALLOWED, name.empty() ? EMPTY_NAME : name);
    }
    const Json& own = entry(args, "args");
    const bool has_own = core::truthy(own);
    if (has_own && !own.is_object()) return verdict.refuse(COMMAND_ARGS_NOT_OBJECT);
    // The command's own args, when true, must be an object. Its first 20 entries are read,
    // non-simple values are dropped, keys are cut to 40 and values to 500. The result always
    // carries an args object, which is empty when none were given.
    CutKeyObject kept(COMMAND_KEY_CHARS, has_own ? std::min(own.size(), COMMAND_ENTRIES) : 0);
    if (has_own) {
        std::size_t read = 0;
        for (auto it = own.begin(); it != own.end() && read < COMMAND_ENTRIES; ++it, ++read) {
            if (is_simple(it.value())) {
                kept.put(it.key(), text_form(it.value(), COMMAND_VALUE_CHARS));
            }
        }
    }
    out = new_object(2);
    add(out, "name", std::move(name));
    add(out, "args", kept.take());
    return true;
}

// The cleaned args of every action but plan.
bool clean_args(Act act, const Json& args, Json& out, Verdict& verdict) {
    // Actions without arguments get an empty object, whatever args were sent.
    switch (act) {
        case Act::list_templates:
        case Act::get_current_state:
        case Act::open_batch:
        case Act::print_current:
        case Act::plan:  // never here: validate_plan takes it
            out = Json::object();
            return true;
        case Act::set_print_array:
            return clean_print_array(args, out, verdict);
        case Act::answer:
            return clean_answer(args, out, verdict);
        case Act::set_theme:
            return clean_theme(args, out, verdict);
        case Act::set_mobile_access:
            return clean_mobile_access(args, out, verdict);
        case Act::toggle_field:
            return clean_toggle_field(args, out, verdict);
        case Act::out_of_scope:
            return clean_out_of_scope(args, out, verdict);
        case Act::search_records:
            return clean_search_records(args, out, verdict);
        case Act::select_template:
            return clean_select_template(args, out, verdict);
        case Act::select_template_ordinal:
            return clean_select_ordinal(args, out, verdict);
        case Act::fill_fields:
            return clean_fill_fields(args, out, verdict);
        case Act::add_batch_rows:
            return clean_batch_rows(args, out, verdict);
        case Act::export_records:
            return clean_export(args, out, verdict);
        case Act::app_command:
            return clean_app_command(args, out, verdict);
    }
    // Reached only with a value outside the enumeration.
    return clean_app_command(args, out, verdict);
}

bool dangerous_command(std::string_view name) {
    // A prefix test on the cleaned command name: delete_tag, clear_history and print_current
    // match, while backup and select_template do not.
    return std::any_of(DANGEROUS_PREFIXES.begin(), DANGEROUS_PREFIXES.end(),
                       [name](std::string_view prefix) { return core::starts_with(name, prefix); });
}

// A plan. Each step is validated whole before the plan's own refusals apply to it. A step
// that is itself a plan is validated as one, and then refused however that ends, so nothing
// after it is read: the nested plans form one chain, walked here level by level rather than
// by recursion, which keeps a payload nested without bound off the stack.
bool validate_plan(const Json& plan_args, AssistantAction& out, Verdict& verdict) {
    const Json* args = &plan_args;
    for (bool nested = false;; nested = true) {
        const Json& steps = entry(*args, "steps");
        // Checked before any step is read, so 1 or 6 steps are refused even if each step is valid.
        if (!steps.is_array() || steps.size() < PLAN_MIN_STEPS || steps.size() > PLAN_MAX_STEPS) {
            return verdict.refuse(PLAN_STEP_COUNT);
        }
        Json validated = Json::array();
        validated.get_ref<Json::array_t&>().reserve(steps.size());
        const Json* inner_plan = nullptr;
        for (const Json& step : steps) {
            if (!step.is_object()) return verdict.refuse(PLAN_STEP_NOT_OBJECT);
            Proposal proposal;
            if (!read_proposal(step, proposal, verdict)) return false;
            // The rest of this level is not read: args moves to the inner plan, and its outcome
            // decides.
            if (proposal.act == Act::plan) {
                inner_plan = proposal.args;
                break;
            }
            Json cleaned;
            if (!clean_args(proposal.act, *proposal.args, cleaned, verdict)) return false;
            // Checked after the step's arguments are cleaned, so a bad step reports its argument
            // error first. An export_records step with format xlsx reports ONLY_CSV, not
            // PLAN_STEP_NOT_AUTOMATIC.
            if (one_of(proposal.action, NOT_IN_PLAN))
                return verdict.refuse(PLAN_STEP_NOT_AUTOMATIC);
            if (proposal.act == Act::app_command) {
                // A cleaned app_command always has a text name, so this read always finds one.
                const std::string& command = cleaned["name"].get_ref<const std::string&>();
                if (dangerous_command(command))
                    return verdict.refuse(PLAN_DANGEROUS_COMMAND, command);
            }
            // Each step keeps its own requires_confirm from CONFIRM.
            validated.get_ref<Json::array_t&>().push_back(
                make_action(proposal, std::move(cleaned)));
        }
        if (inner_plan != nullptr) {
            args = inner_plan;
            continue;
        }
        std::string summary;
        // summary may be absent, which gives the empty text. It is read only at the level where
        // the chain ends.
        if (!text_arg(*args, "summary", 300, summary, verdict)) return false;
        // A plan inside a plan that passed its own rules is refused by the plan around it.
        if (nested) return verdict.refuse(PLAN_STEP_NOT_AUTOMATIC);
        Json cleaned = new_object(2);
        add(cleaned, "steps", std::move(validated));
        add(cleaned, "summary", std::move(summary));
        // make_action reads only the name and act of this proposal.
        Proposal plan{"plan", Act::plan, args};
        out = make_action(plan, std::move(cleaned));
        return true;
    }
}

}  // namespace

// --- Interfaces ------------------------------------------------------------------------------

std::string _text(const Json& value, std::string_view name, std::size_t max_len) {
    // The throwing form of text_value. A refusal raises ActionError, since text_value never sets
    // the not-whole mark.
    std::string text;
    Verdict verdict;
    if (!text_value(value, name, max_len, text, verdict)) verdict.raise();
    return text;
}

const Json& _as_dict(const Json& value) {
    if (!value.is_object()) throw ActionError(std::string(ARGS_NOT_OBJECT));
    return value;
}

// Reads the action and its args, cleans them by action and builds the record, or throws at the
// first refusal. A plan returns its cleaned steps, each with its own flag, and the plan itself
// requires confirmation.
AssistantAction validate_action(const Json& payload) {
    Verdict verdict;
    Proposal proposal;
    if (!read_proposal(payload, proposal, verdict)) verdict.raise();
    AssistantAction out;
    if (proposal.act == Act::plan) {
        if (!validate_plan(*proposal.args, out, verdict)) verdict.raise();
        return out;
    }
    Json cleaned;
    if (!clean_args(proposal.act, *proposal.args, cleaned, verdict)) verdict.raise();
    return make_action(proposal, std::move(cleaned));
}

std::string action_help() {
    std::string text;
    // Each action gives a line such as "- search_records: 查询打印记录，只读". The text ends with the last
    // help line and no line break.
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
