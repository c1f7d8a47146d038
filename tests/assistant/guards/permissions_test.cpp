// The role policy: reading the two settings, the action table against each role, the refusal
// texts, and the JSON record form of check_action.
#include "assistant/assistant.h"
#include "assistant/guards/permissions.h"
#include "store/settings.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <stdexcept>
#include <string>
#include <vector>

namespace vornel::assistant::permissions {
namespace {

using core::Json;

// A settings reader over a fixed map that records every key it is asked for.
struct RecordingReader {
    // The stored settings; any key missing here reads as null JSON, the same as a key stored as
    // null.
    std::map<std::string, Json> values;
    // Every key requested, in request order and with repeats kept, so a test can check both the
    // order and the number of reads.
    std::vector<std::string> keys;

    // The returned reader captures this, so the RecordingReader must outlive every call to it;
    // policy_with uses it only inside load_policy, while the local is still alive.
    SettingsReader reader() {
        return [this](const std::string& key) {
            keys.push_back(key);
            auto it = values.find(key);
            return it == values.end() ? Json() : it->second;
        };
    }
};

// A null argument leaves its key unset. The reader then reports null for it, exactly as for a
// missing setting.
AssistantPolicy policy_with(Json role, Json enabled = Json()) {
    RecordingReader settings;
    if (!role.is_null()) settings.values[store::KEY_ASSISTANT_ROLE] = role;
    if (!enabled.is_null()) settings.values[store::KEY_ASSISTANT_ENABLED] = enabled;
    return load_policy(settings.reader());
}

// JSON for a failure message; texts with bad bytes included.
std::string show(const Json& value) {
    // Compact output with non-ASCII kept as it is; the replace handler turns invalid UTF-8 into a
    // replacement character instead of throwing, so a failing case with bad bytes still prints.
    return value.dump(-1, ' ', false, Json::error_handler_t::replace);
}

// The expected refusal texts: one each for the read, print and export permissions, and a general
// one for every other case, as the DenialMessage test maps them.
const std::string QUERY_DENIAL = "当前AI助手没有查询权限，请在系统设置中调整AI助手权限。";
const std::string PRINT_DENIAL = "当前AI助手没有打印权限，请在系统设置中调整AI助手权限。";
const std::string EXPORT_DENIAL = "当前AI助手没有导出权限，请在系统设置中调整AI助手权限。";
const std::string GENERAL_DENIAL = "当前AI助手权限不足，请在系统设置中调整AI助手权限。";

// An empty reader answers null for both keys, so this shows the defaults: role admin, switched on,
// and all seven permission words, listed in alphabetical order. Each key is read once, role first.
TEST(LoadPolicy, ReadsTheRoleKeyThenTheEnabledKeyOnce) {
    RecordingReader settings;
    const AssistantPolicy policy = load_policy(settings.reader());

    // The literal key texts are compared here, so changing the value of either key constant breaks
    // this test.
    EXPECT_EQ(settings.keys,
              (std::vector<std::string>{"talvore_assistant_role", "talvore_assistant_enabled"}));
    EXPECT_EQ(policy.role, "admin");
    EXPECT_EQ(policy.role_label, "管理员");
    EXPECT_TRUE(policy.enabled);
    EXPECT_EQ(policy.permissions, (std::vector<std::string>{"admin", "batch", "export", "print",
                                                            "read", "settings", "write"}));
    // Admin holds every permission word, so each of these actions must be allowed.
    for (const char* action : {"search_records", "print_current", "fill_fields", "set_theme"}) {
        EXPECT_TRUE(check_action(action, policy)) << action;
    }
}

// load_policy neither wraps nor swallows a failure from the reader.
TEST(LoadPolicy, AReaderFailurePassesUnchanged) {
    struct ReaderFailure : std::runtime_error {
        using std::runtime_error::runtime_error;
    };
    int calls = 0;
    const SettingsReader failing = [&](const std::string&) -> Json {
        ++calls;
        throw ReaderFailure("settings.json: bad JSON");
    };
    try {
        load_policy(failing);
        // Reached only if load_policy returns normally despite the throwing reader.
        FAIL() << "load_policy caught the reader's failure";
    } catch (const ReaderFailure& e) {
        EXPECT_STREQ(e.what(), "settings.json: bad JSON");
    }
    // One call means the first failure stops loading; there is no retry and no read of the enabled
    // key.
    EXPECT_EQ(calls, 1);

    // A failure of the second read passes through as well.
    const SettingsReader second_fails = [](const std::string& key) -> Json {
        // The role read succeeds and only the enabled read throws, so a failure after the role is
        // already resolved still propagates.
        if (key == store::KEY_ASSISTANT_ENABLED) throw ReaderFailure("gone");
        return "operator";
    };
    EXPECT_THROW(load_policy(second_fails), ReaderFailure);
}

// Absent or empty-like values (null, empty text, zero, false, empty containers) give admin. Text
// is trimmed, including the ideographic space U+3000, and matched without case. Any other present
// value gives readonly.
TEST(LoadPolicy, RoleValues) {
    struct Case {
        Json value;
        std::string role;
    };
    const std::vector<Case> cases = {
        {Json(), "admin"},  // missing
        {"", "admin"},
        {0, "admin"},
        {0.0, "admin"},
        {false, "admin"},
        {Json::array(), "admin"},
        {Json::object(), "admin"},
        {"Operator ", "operator"},
        {"\u3000OPERATOR\t", "operator"},
        {" ADMIN", "admin"},
        {"readonly", "readonly"},
        {"disabled", "disabled"},
        // Present but naming no role: the least usable role, never every right.
        {"operater", "readonly"},
        {"   ", "readonly"},
        {"1", "readonly"},
        {1, "readonly"},
        {true, "readonly"},
        {Json::array({"admin"}), "readonly"},
        {Json{{"role", "admin"}}, "readonly"},
        {"\xff\xfe"
         "admin",
         "readonly"},
    };
    // show() keeps the invalid-UTF-8 case from throwing while the failure message is built.
    for (const Case& c : cases) {
        EXPECT_EQ(policy_with(c.value.is_null() ? Json() : c.value).role, c.role) << show(c.value);
    }
    // The record is filled from the role's rows.
    const AssistantPolicy readonly = policy_with("operater");
    // Readonly's label and list come from that role's table rows. Its single word, read, does not
    // cover app_command.
    EXPECT_EQ(readonly.role_label, "只读");
    EXPECT_EQ(readonly.permissions, (std::vector<std::string>{"read"}));
    EXPECT_FALSE(check_action("app_command", readonly));
}

// Missing or empty means on. Only trimmed, case-insensitive "0", "off", "false", "no" and
// "disabled" switch the assistant off. Words such as "offline", non-ASCII words and the number 1
// leave it on.
TEST(LoadPolicy, EnabledValues) {
    struct Case {
        Json value;
        bool enabled;
    };
    const std::vector<Case> cases = {
        {Json(), true},    {"", true},
        {"1", true},       {"yes", true},
        {"on", true},      {"true", true},
        {"0", false},      {" 0 ", false},
        {"OFF", false},    {"False", false},
        {"\tno\n", false}, {"Disabled", false},
        {"否", true},      {"\u30000\u3000", false},
        {1, true},         {"offline", true},
    };
    for (const Case& c : cases) {
        // The role is fixed, so each case also shows the switch never alters the role.
        const AssistantPolicy policy = policy_with("operator", c.value);
        EXPECT_EQ(policy.enabled, c.enabled) << show(c.value);
        EXPECT_EQ(policy.role, "operator");
    }
}

// Switching off changes only enabled: role, label and permission list stay, yet every action is
// refused.
TEST(LoadPolicy, SwitchedOffKeepsTheRoleButRefusesEverything) {
    const AssistantPolicy off = policy_with("operator", "off");
    EXPECT_FALSE(off.enabled);
    EXPECT_EQ(off.role, "operator");
    EXPECT_EQ(off.role_label, "操作员");
    EXPECT_EQ(off.permissions,
              (std::vector<std::string>{"batch", "export", "print", "read", "write"}));
    // Walking the whole action table means rows added later are covered too.
    for (const ActionPermission& row : ACTION_PERMISSION) {
        EXPECT_FALSE(check_action(row.action, off)) << row.action;
        // The record form carries enabled false, so it must refuse in the same way.
        EXPECT_FALSE(check_action(row.action, off.to_json())) << row.action;
    }
    // "plan" is not refused for lack of a permission here: the switch alone refuses it.
    EXPECT_FALSE(check_action("plan", off));
}

// The disabled role forces enabled to false even when the switch reads "1". Its empty list then
// refuses even out_of_scope, which needs no permission.
TEST(LoadPolicy, DisabledRoleSwitchesOffWhateverTheSwitchSays) {
    const AssistantPolicy disabled = policy_with("disabled", "1");
    EXPECT_FALSE(disabled.enabled);
    EXPECT_EQ(disabled.role_label, "已关闭");
    EXPECT_TRUE(disabled.permissions.empty());
    EXPECT_FALSE(check_action("search_records", disabled));
    EXPECT_FALSE(check_action("out_of_scope", disabled));
}

// Comparing dumped text fixes the member order as role, role_label, enabled, permissions.
TEST(AssistantPolicyJson, MembersInOrder) {
    const Json json = policy_with("readonly").to_json();
    EXPECT_EQ(json.dump(),
              R"({"role":"readonly","role_label":"只读","enabled":true,"permissions":["read"]})");
    EXPECT_EQ(policy_with("disabled").to_json().dump(),
              R"({"role":"disabled","role_label":"已关闭","enabled":false,"permissions":[]})");
}

// Which actions each role may run, switched on, through both forms of the policy.
TEST(CheckAction, ActionTableAgainstEachRole) {
    // This order matches the columns of each Row's allowed vector.
    const std::vector<std::string> roles = {"disabled", "readonly", "operator", "admin"};
    struct Row {
        std::string action;
        std::vector<bool> allowed;  // disabled, readonly, operator, admin
    };
    // out_of_scope and answer run for every enabled role. Names are matched exactly, so mis-cased,
    // space-prefixed, empty and unknown names all need admin.
    const std::vector<Row> rows = {
        {"search_records", {false, true, true, true}},
        {"list_templates", {false, true, true, true}},
        {"get_current_state", {false, true, true, true}},
        {"out_of_scope", {false, true, true, true}},
        {"answer", {false, true, true, true}},
        {"set_print_array", {false, false, true, true}},
        {"select_template", {false, false, true, true}},
        {"select_template_ordinal", {false, false, true, true}},
        {"fill_fields", {false, false, true, true}},
        {"add_batch_rows", {false, false, true, true}},
        {"open_batch", {false, false, true, true}},
        {"print_current", {false, false, true, true}},
        {"export_records", {false, false, true, true}},
        {"set_theme", {false, false, true, true}},
        {"set_mobile_access", {false, false, true, true}},
        {"toggle_field", {false, false, true, true}},
        {"app_command", {false, false, false, true}},
        {"set_temple_name", {false, false, false, true}},
        {"plan", {false, false, false, true}},
        {"Print_current", {false, false, false, true}},
        {" answer", {false, false, false, true}},
        {"", {false, false, false, true}},
    };
    // Each role is checked through the policy object and through its to_json record; both paths
    // must agree on every row.
    for (std::size_t r = 0; r < roles.size(); ++r) {
        const AssistantPolicy policy = policy_with(roles[r]);
        const Json record = policy.to_json();
        for (const Row& row : rows) {
            EXPECT_EQ(check_action(row.action, policy), row.allowed[r])
                << roles[r] << " " << row.action;
            EXPECT_EQ(check_action(row.action, record), row.allowed[r])
                << roles[r] << " " << row.action;
        }
    }
}

TEST(PermissionForAction, ExactNamesAndTheRest) {
    // The table size is asserted first, so adding or removing an action row must update this test.
    ASSERT_EQ(ACTION_PERMISSION.size(), 18u);
    // nullopt means the action needs no permission.
    EXPECT_EQ(permission_for_action("out_of_scope"), std::nullopt);
    EXPECT_EQ(permission_for_action("add_batch_rows"), "batch");
    EXPECT_EQ(permission_for_action("set_temple_name"), "settings");
    EXPECT_EQ(permission_for_action("plan"), "admin");
    // A trailing space makes the name unknown, and unknown names need admin.
    EXPECT_EQ(permission_for_action("print_current "), "admin");
    // JSON values from a reply record: null is the empty text, other kinds are no name.
    EXPECT_EQ(permission_for_action(Json()), "admin");
    EXPECT_EQ(permission_for_action(Json("answer")), "read");
    EXPECT_EQ(permission_for_action(Json(5)), "admin");
    EXPECT_EQ(permission_for_action(Json::array({"answer"})), "admin");
    EXPECT_EQ(permission_for_action(static_cast<const char*>(nullptr)), "admin");
    EXPECT_EQ(permission_for_action(std::string("\xc3\x28")), "admin");
}

// A record allows an action only when it is an object whose enabled is exactly boolean true and
// whose permissions is a flat list of texts containing the needed word. Every case here breaks one
// of those conditions.
TEST(CheckAction, PolicyRecordsThatRefuse) {
    const std::vector<Json> refusing = {
        Json(),
        Json::array(),
        Json("admin"),
        Json::object(),
        Json{{"permissions", {"read"}}},                  // no enabled
        Json{{"enabled", 1}, {"permissions", {"read"}}},  // not exactly true
        Json{{"enabled", "true"}, {"permissions", {"read"}}},
        Json{{"enabled", true}},  // no list
        Json{{"enabled", true}, {"permissions", nullptr}},
        Json{{"enabled", true}, {"permissions", "read,print"}},      // a text, not a list
        Json{{"enabled", true}, {"permissions", {{"read", true}}}},  // an object
        Json{{"enabled", true}, {"permissions", Json::array({Json::array({"read"})})}},
    };
    for (const Json& record : refusing) {
        EXPECT_FALSE(check_action("search_records", record)) << show(record);
    }
    // An enabled record without a list still runs an action that needs nothing.
    EXPECT_TRUE(check_action("out_of_scope", Json{{"enabled", true}}));
    EXPECT_FALSE(check_action("out_of_scope", Json{{"enabled", false}}));
    EXPECT_TRUE(check_action("search_records", Json{{"enabled", true}, {"permissions", {"read"}}}));
    // The panel's fall-back record refuses everything.
    const Json fallback = {{"enabled", false},
                           {"role", "readonly"},
                           {"role_label", "只读"},
                           {"permissions", Json::array()},
                           {"error", "broken"}};
    // enabled false refuses even answer, whatever else the record holds.
    EXPECT_FALSE(check_action("answer", fallback));
}

// The text depends only on the needed permission: read gives the query text, print and export
// their own texts, and anything else gives the general text, including no permission needed and
// non-text JSON.
TEST(DenialMessage, ByTheNeededPermission) {
    const std::vector<std::pair<Json, std::string>> cases = {
        {"search_records", QUERY_DENIAL},
        {"answer", QUERY_DENIAL},
        {"print_current", PRINT_DENIAL},
        {"export_records", EXPORT_DENIAL},
        {"fill_fields", GENERAL_DENIAL},
        {"add_batch_rows", GENERAL_DENIAL},
        {"set_temple_name", GENERAL_DENIAL},
        {"app_command", GENERAL_DENIAL},
        {"plan", GENERAL_DENIAL},
        {"out_of_scope", GENERAL_DENIAL},
        {Json(), GENERAL_DENIAL},
        {Json(3.5), GENERAL_DENIAL},
    };
    for (const auto& [action, message] : cases) {
        EXPECT_EQ(denial_message(action), message) << show(action);
    }
    // The re-exported names are the same functions.
    EXPECT_EQ(assistant::denial_message("print_current"), PRINT_DENIAL);
}

// Both role tables list the roles in the same order, from fewest rights to most.
TEST(Roles, TablesInOrder) {
    std::vector<std::string_view> roles, labels;
    for (const RolePermissions& row : ROLE_PERMISSIONS) roles.push_back(row.role);
    for (const RoleLabel& row : ROLE_LABELS) labels.push_back(row.role);
    EXPECT_EQ(roles, (std::vector<std::string_view>{"disabled", "readonly", "operator", "admin"}));
    // The label table must name exactly the roles of the permission table, in the same order.
    EXPECT_EQ(labels, roles);
    // Every word a role holds is one of the seven.
    for (const RolePermissions& row : ROLE_PERMISSIONS) {
        // Each word a role holds must appear in PERMISSION_WORDS.
        for (std::string_view word : row.permissions) {
            EXPECT_NE(std::find(PERMISSION_WORDS.begin(), PERMISSION_WORDS.end(), word),
                      PERMISSION_WORDS.end())
                << word;
        }
    }
}

}  // namespace
}  // namespace vornel::assistant::permissions
