// The assistant's permission policy for the whole machine. Every action the assistant is about
// to carry out, whether the cloud model proposed it or the local command rules produced it, is
// tested here against the role chosen in the settings; the model cannot get around the test.
//
// The policy has no state of its own: load_policy reads the two settings keys afresh through
// the reader it is given (so a changed role takes effect with the next chat turn), and the
// action tables are constant. Nothing here takes a lock or touches a file except through that
// reader, so the chat turn may build the policy before every answer-cache lookup. Any thread.
//
// Reading the role: a missing or empty value is a fresh installation and gives "admin"; a value
// that is present but names no role (a misspelt word, a number, true, a list) gives "readonly":
// a value that cannot be read must not grant every right, and "readonly" is the least role that
// keeps the assistant usable (the panel falls back on it too when the policy cannot be built).
// An action name outside the table needs "admin".
#pragma once

#include "core/json.h"

#include <array>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace vornel::assistant::permissions {

// ---- permission words; each action needs at most one of them
inline constexpr std::string_view READ = "read";
inline constexpr std::string_view WRITE = "write";
inline constexpr std::string_view BATCH = "batch";
inline constexpr std::string_view PRINT = "print";
inline constexpr std::string_view EXPORT = "export";
inline constexpr std::string_view SETTINGS = "settings";
inline constexpr std::string_view ADMIN = "admin";
inline constexpr std::array<std::string_view, 7> PERMISSION_WORDS = {READ,   WRITE,    BATCH, PRINT,
                                                                     EXPORT, SETTINGS, ADMIN};

// ---- roles
inline constexpr std::string_view ROLE_DISABLED = "disabled";
inline constexpr std::string_view ROLE_READONLY = "readonly";
inline constexpr std::string_view ROLE_OPERATOR = "operator";
inline constexpr std::string_view ROLE_ADMIN = "admin";
// The role of a missing or empty setting, and of one that names no role.
inline constexpr std::string_view DEFAULT_ROLE = ROLE_ADMIN;
inline constexpr std::string_view UNREADABLE_ROLE = ROLE_READONLY;

namespace detail {
inline constexpr std::array<std::string_view, 0> DISABLED_PERMISSIONS{};
inline constexpr std::array<std::string_view, 1> READONLY_PERMISSIONS = {READ};
inline constexpr std::array<std::string_view, 5> OPERATOR_PERMISSIONS = {READ, PRINT, WRITE, BATCH,
                                                                         EXPORT};
inline constexpr std::array<std::string_view, 7> ADMIN_PERMISSIONS = {
    READ, EXPORT, PRINT, SETTINGS, WRITE, BATCH, ADMIN};
}  // namespace detail

struct RolePermissions {
    std::string_view role;
    std::span<const std::string_view> permissions;  // a set; kept in the order given
};
inline constexpr std::array<RolePermissions, 4> ROLE_PERMISSIONS = {{
    {ROLE_DISABLED, detail::DISABLED_PERMISSIONS},
    {ROLE_READONLY, detail::READONLY_PERMISSIONS},
    {ROLE_OPERATOR, detail::OPERATOR_PERMISSIONS},
    {ROLE_ADMIN, detail::ADMIN_PERMISSIONS},
}};

struct RoleLabel {
    std::string_view role;
    std::string_view label;  // the name shown to the user
};
inline constexpr std::array<RoleLabel, 4> ROLE_LABELS = {{
    {ROLE_DISABLED, "已关闭"},
    {ROLE_READONLY, "只读"},
    {ROLE_OPERATOR, "操作员"},
    {ROLE_ADMIN, "管理员"},
}};

// ---- actions: the action protocol's names plus the local command rules' "set_temple_name"
struct ActionPermission {
    std::string_view action;
    std::optional<std::string_view> needs;  // nothing: the action needs no permission
};
inline constexpr std::array<ActionPermission, 18> ACTION_PERMISSION = {{
    {"search_records", READ},
    {"list_templates", READ},
    {"get_current_state", READ},
    {"out_of_scope", std::nullopt},
    {"answer", READ},
    {"set_print_array", WRITE},
    {"select_template", WRITE},
    {"select_template_ordinal", WRITE},
    {"fill_fields", WRITE},
    {"add_batch_rows", BATCH},
    {"open_batch", WRITE},
    {"print_current", PRINT},
    {"export_records", EXPORT},
    {"set_theme", WRITE},
    {"set_mobile_access", WRITE},
    {"toggle_field", WRITE},
    {"app_command", ADMIN},
    {"set_temple_name", SETTINGS},
}};
// What a name outside the table needs.
inline constexpr std::string_view UNKNOWN_ACTION_NEEDS = ADMIN;

// ---- the switch: these texts (trimmed, any case) in the enabled setting switch it off
inline constexpr std::array<std::string_view, 5> OFF_WORDS = {"0", "false", "off", "no",
                                                              "disabled"};
// What a missing or empty enabled setting counts as.
inline constexpr std::string_view DEFAULT_ENABLED = "1";

// ---- the user's message for a refused action, by the permission it needs
struct DenialMessage {
    std::string_view needs;
    std::string_view message;
};
inline constexpr std::array<DenialMessage, 3> DENIAL_MESSAGES = {{
    {READ, "当前AI助手没有查询权限，请在系统设置中调整AI助手权限。"},
    {PRINT, "当前AI助手没有打印权限，请在系统设置中调整AI助手权限。"},
    {EXPORT, "当前AI助手没有导出权限，请在系统设置中调整AI助手权限。"},
}};
// Every other permission, and an action that needs none.
inline constexpr std::string_view DENIAL_GENERAL =
    "当前AI助手权限不足，请在系统设置中调整AI助手权限。";

// The result of load_policy, sent to the page as {role, role_label, enabled, permissions}.
struct AssistantPolicy {
    std::string role;                      // one of the four role names
    std::string role_label;                // its label from ROLE_LABELS
    bool enabled = false;                  // false when switched off or the role is "disabled"
    std::vector<std::string> permissions;  // the role's words, sorted ascending

    // The page's JSON object, members in the order above.
    core::Json to_json() const;
    bool operator==(const AssistantPolicy&) const = default;
};

// The settings reader: the settings key in, the stored value out (null when there is none).
// The chat turn passes the settings service's get; whatever it throws reaches load_policy's
// caller unchanged.
using SettingsReader = std::function<core::Json(const std::string& key)>;

// Calls get_setting exactly twice: first with store::KEY_ASSISTANT_ROLE, then with
// store::KEY_ASSISTANT_ENABLED. A switched-off assistant keeps its role and that role's
// permission words; check_action refuses everything for it.
AssistantPolicy load_policy(const SettingsReader& get_setting);

// An action name as callers hold it: a text, or a JSON value taken from a reply record. A JSON
// null counts as the empty text; any other value that is not a text is a name outside the table.
// Names are matched exactly: no trimming, no case folding.
class ActionName {
  public:
    ActionName(std::string_view name) : name_(name) {}
    ActionName(const char* name) : name_(name ? std::string_view(name) : std::string_view()) {}
    ActionName(const std::string& name) : name_(name) {}
    ActionName(const core::Json& value);

    std::string_view text() const { return name_; }
    // False for a JSON value that is neither a text nor null.
    bool is_text() const { return is_text_; }

  private:
    std::string_view name_;
    bool is_text_ = true;
};

// The permission word the action needs, nothing for an action that needs none ("out_of_scope"),
// "admin" for a name outside the table.
std::optional<std::string_view> permission_for_action(ActionName action);

// True when the action may run under the policy. The JSON form takes a policy record as the
// page or another subsystem holds it: its "enabled" must be exactly true, and its "permissions"
// must be a list holding the needed word as a text (anything else counts as an empty list); a
// record that is not an object refuses. Never fails.
bool check_action(ActionName action, const AssistantPolicy& policy);
bool check_action(ActionName action, const core::Json& policy);

// The user's message for a refused action; it depends on the action alone. Never fails.
std::string_view denial_message(ActionName action);

}  // namespace vornel::assistant::permissions
