// The whole resolver against its case table (resolver_cases.json): per row a text, the page
// state, the history, the printers and the labelled-field reader's answer, and the result:
// nothing, or the rule that answers and its whole reply. Every rule answers some row, and the
// role check of the chat turn treats every reply as the actions table says.
#include "assistant/commands/commands.h"
#include "assistant/commands/tables.h"
#include "assistant/guards/permissions.h"
#include "core/json.h"
#include "record_store.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <memory>
#include <set>
#include <sstream>
#include <stdexcept>
#include <string>

namespace vornel::assistant::commands {
namespace {

using core::Json;

Json load_cases() {
    std::ifstream in(VORNEL_RESOLVER_CASES, std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    return core::loads(text.str());
}

const Json& cases() {
    static const Json table = load_cases();
    return table;
}

// The seams as a row describes them: "printers" a list, or {"error": text} for a printer
// bridge that fails; "structured" the reader's reply (absent: nothing); "history" the
// conversation's list (absent: no history bound); "templates" the store's templates in
// their stored order, or "failing" for a store whose template table is gone (absent: no
// store).
CommandServices services_for(const Json& row, std::unique_ptr<testing::RecordStore>& store) {
    CommandServices s;
    if (row.contains("templates")) {
        store = std::make_unique<testing::RecordStore>();
        if (row["templates"].is_array()) {
            for (Json t : row["templates"]) {
                // the colours the store requires; a template without a name has an empty one
                if (!t.contains("bg_color")) t["bg_color"] = "#d32f2f";
                if (!t.contains("text_color")) t["text_color"] = "#000000";
                if (!t.contains("name")) t["name"] = "";
                store->db->save_template(t);
            }
        } else {
            store->raw("DROP TABLE templates");
        }
        s = store->services();
    }
    const Json printers = row.value("printers", Json::array());
    s.get_printers = [printers]() -> Json {
        if (printers.is_object()) throw std::runtime_error(printers.value("error", "failed"));
        return Json{{"printers", printers}, {"default", printers.empty() ? Json("") : printers[0]}};
    };
    if (row.contains("structured")) {
        const Json structured = row["structured"];
        s.structured_fields = [structured](const std::string&, const Json&) -> std::optional<Json> {
            if (structured.is_null()) return std::nullopt;
            return structured;
        };
    }
    if (row.contains("history")) {
        const Json history = row["history"];
        s.history = [history] { return history; };
    }
    return s;
}

std::string describe(const Json& row) {
    return core::dumps(row.value("text", Json())) + " with " +
           core::dumps(row.value("context", Json()));
}

TEST(ResolverCases, EveryRowGivesItsRuleAndWholeReply) {
    ASSERT_TRUE(cases().is_array());
    for (const Json& row : cases()) {
        std::unique_ptr<testing::RecordStore> store;
        const CommandResolver resolver(services_for(row, store));
        const auto result =
            resolver.resolve(row.value("text", Json()), row.value("context", Json()));
        if (row["rule"].is_null()) {
            EXPECT_FALSE(result.has_value()) << describe(row) << " answered by " << result->rule
                                             << ": " << core::dumps(result->reply);
            continue;
        }
        ASSERT_TRUE(result.has_value()) << describe(row) << " gave nothing";
        EXPECT_EQ(result->rule, row["rule"].get<std::string>()) << describe(row);
        // dumps compares the member order as well
        EXPECT_EQ(core::dumps(result->reply), core::dumps(row["reply"])) << describe(row);
    }
}

TEST(ResolverCases, EveryRuleAnswersSomeRow) {
    std::set<std::string> answered;
    for (const Json& row : cases()) {
        if (row["rule"].is_string()) answered.insert(row["rule"].get<std::string>());
    }
    for (std::string_view rule : CommandResolver::rule_names()) {
        if (rule == "clean_up") continue;  // forms the request, never answers
        EXPECT_TRUE(answered.count(std::string(rule))) << rule << " answers no row";
    }
    for (const std::string& rule : answered) {
        const auto names = CommandResolver::rule_names();
        EXPECT_NE(std::find(names.begin(), names.end(), rule), names.end()) << rule;
    }
}

TEST(ResolverCases, RoleCheckOfEveryReplyFollowsTheActionsTable) {
    const auto policy_of = [](const char* role) {
        return permissions::load_policy([role](const std::string& key) -> Json {
            return key == "talvore_assistant_role" ? Json(role) : Json();
        });
    };
    const std::vector<std::pair<std::string, permissions::AssistantPolicy>> roles{
        {"readonly", policy_of("readonly")},
        {"operator", policy_of("operator")},
        {"admin", policy_of("admin")}};
    for (const Json& row : cases()) {
        if (row["rule"].is_null()) continue;
        const std::string action = row["reply"]["action"].get<std::string>();
        const auto entry = std::find_if(ACTION_RIGHTS.begin(), ACTION_RIGHTS.end(),
                                        [&](const ActionRight& a) { return a.action == action; });
        ASSERT_NE(entry, ACTION_RIGHTS.end()) << action << " is not in the actions table";
        for (const auto& [role, policy] : roles) {
            ASSERT_EQ(policy.role, role);
            const bool has_right = entry->right.empty() ||
                                   std::find(policy.permissions.begin(), policy.permissions.end(),
                                             entry->right) != policy.permissions.end();
            EXPECT_EQ(permissions::check_action(action, policy), has_right)
                << describe(row) << ": " << action << " under " << role;
        }
    }
}

TEST(ResolverCases, ActionsTableAgreesWithThePermissionGuard) {
    for (const ActionRight& a : ACTION_RIGHTS) {
        const auto needs = permissions::permission_for_action(a.action);
        EXPECT_EQ(needs.value_or(""), a.right) << a.action;
    }
}

}  // namespace
}  // namespace vornel::assistant::commands
