// The permission policy: the role read from the settings, and the action tables.
#include "assistant/guards/permissions.h"

#include "core/pyvalue.h"
#include "core/text.h"
#include "store/settings.h"

#include <algorithm>

namespace vornel::assistant::permissions {

namespace {

// Linear scan of the four roles by exact, case-sensitive name, so callers trim and lower-case
// first; null when no row matches.
const RolePermissions* find_role(std::string_view role) {
    for (const RolePermissions& row : ROLE_PERMISSIONS) {
        if (row.role == role) return &row;
    }
    return nullptr;
}

// Gives an empty view for a role without a label row; every role in ROLE_PERMISSIONS has one.
std::string_view label_of(std::string_view role) {
    for (const RoleLabel& row : ROLE_LABELS) {
        if (row.role == role) return row.label;
    }
    return {};
}

// A missing or empty value is a fresh installation: every right. Only a text can name a role;
// anything else present, or a text naming no role, is read as the least usable role.
std::string_view role_from_setting(const core::Json& value) {
    // A value that is not truthy counts as a fresh installation.
    if (!core::truthy(value)) return DEFAULT_ROLE;
    if (!value.is_string()) return UNREADABLE_ROLE;
    // For example, " Operator " becomes "operator" and matches, while "Admin1" matches no row and
    // gives readonly.
    const std::string name = core::lower(core::strip(value.get_ref<const std::string&>()));
    const RolePermissions* row = find_role(name);
    return row ? row->role : UNREADABLE_ROLE;
}

bool enabled_from_setting(const core::Json& value) {
    // Unlike the role, any present value is read through its text form: " OFF " lowers to "off"
    // and switches off, while "yes" stays on. A missing value uses "1", which is not an off word.
    const std::string text = core::truthy(value) ? core::lower(core::strip(core::to_str(value)))
                                                 : std::string(DEFAULT_ENABLED);
    return std::find(OFF_WORDS.begin(), OFF_WORDS.end(), text) == OFF_WORDS.end();
}

}  // namespace

core::Json AssistantPolicy::to_json() const {
    core::Json out = core::Json::object();
    out["role"] = role;
    out["role_label"] = role_label;
    out["enabled"] = enabled;
    out["permissions"] = permissions;
    return out;
}

AssistantPolicy load_policy(const SettingsReader& get_setting) {
    // The role is read before the enabled switch, the order the header promises to callers of
    // load_policy.
    const std::string_view role = role_from_setting(get_setting(store::KEY_ASSISTANT_ROLE));
    const bool switched_on = enabled_from_setting(get_setting(store::KEY_ASSISTANT_ENABLED));

    AssistantPolicy policy;
    policy.role = std::string(role);
    policy.role_label = std::string(label_of(role));
    // The disabled role is never enabled, whatever the switch says.
    policy.enabled = switched_on && role != ROLE_DISABLED;
    // role_from_setting returns only names from ROLE_PERMISSIONS, so find_role cannot give null
    // here.
    for (std::string_view word : find_role(role)->permissions)
        policy.permissions.emplace_back(word);
    // Sorting makes the list independent of table order; operator gives batch, export, print,
    // read, write.
    std::sort(policy.permissions.begin(), policy.permissions.end());
    return policy;
}

// name_ views the JSON's own string, so this ActionName must not outlive value. A null keeps the
// empty name, which matches no row and needs admin.
ActionName::ActionName(const core::Json& value) {
    if (value.is_string()) {
        name_ = value.get_ref<const std::string&>();
    } else if (!value.is_null()) {
        is_text_ = false;
    }
}

std::optional<std::string_view> permission_for_action(ActionName action) {
    if (!action.is_text()) return UNKNOWN_ACTION_NEEDS;
    for (const ActionPermission& row : ACTION_PERMISSION) {
        if (row.action == action.text()) return row.needs;
    }
    return UNKNOWN_ACTION_NEEDS;
}

bool check_action(ActionName action, const AssistantPolicy& policy) {
    if (!policy.enabled) return false;
    const std::optional<std::string_view> needed = permission_for_action(action);
    // Only "out_of_scope" needs nothing; it runs whenever the policy is enabled.
    if (!needed) return true;
    return std::find(policy.permissions.begin(), policy.permissions.end(), *needed) !=
           policy.permissions.end();
}

bool check_action(ActionName action, const core::Json& policy) {
    if (!policy.is_object()) return false;
    const auto enabled = policy.find("enabled");
    // Only a boolean true enables: the text "true" or the number 1 refuses.
    if (enabled == policy.end() || !enabled->is_boolean() || !enabled->get<bool>()) return false;
    const std::optional<std::string_view> needed = permission_for_action(action);
    if (!needed) return true;
    const auto permissions = policy.find("permissions");
    if (permissions == policy.end() || !permissions->is_array()) return false;
    return std::any_of(permissions->begin(), permissions->end(), [&](const core::Json& word) {
        return word.is_string() && word.get_ref<const std::string&>() == *needed;
    });
}

// export_records needs export and gets its message; set_theme needs write, which has no row, and
// out_of_scope needs nothing, so both get the general message.
std::string_view denial_message(ActionName action) {
    const std::optional<std::string_view> needed = permission_for_action(action);
    if (needed) {
        for (const DenialMessage& row : DENIAL_MESSAGES) {
            if (row.needs == *needed) return row.message;
        }
    }
    return DENIAL_GENERAL;
}

}  // namespace vornel::assistant::permissions
