// The whole resolver against its case table (resolver_cases.json): per row a text, the page
// state, the history, the printers and the labelled-field reader's answer, and the result:
// nothing, or the rule that answers and its whole reply. Every rule answers some row, and the
// role check of the chat turn treats every reply as the actions table says.
#include "assistant/commands/commands.h"
#include "assistant/commands/tables.h"
#include "assistant/guards/permissions.h"
#include "core/json.h"
#include "core/text.h"
#include "record_store.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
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
        // "records": print records saved in this order, each {content, time, tag}
        for (const Json& r : row.value("records", Json::array()))
            store->save(r["content"], r["time"].get<std::string>(), r.value("tag", ""));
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
    // "related": the knowledge entries (a list), {"error": text} for a lookup that fails,
    // "real" for the knowledge library itself; absent: nothing related.
    const Json related = row.value("related", Json::array());
    if (related != Json("real")) {
        s.related = [related](const std::string&, int) -> Json {
            if (related.is_object() && related.contains("error"))
                throw std::runtime_error(related["error"].get<std::string>());
            return related;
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
        if (row.contains("diagnosis")) {
            // the machine's own report: the diagnosis reply of its shape, first line and all
            const Json& reply = result->reply;
            EXPECT_EQ(reply.size(), 3u) << describe(row);
            EXPECT_EQ(reply.value("action", ""), "diagnose") << describe(row);
            EXPECT_TRUE(core::starts_with(reply.value("message", ""), "AI助手现场诊断（"))
                << describe(row);
            continue;
        }
        if (row.value("shape", false)) {
            // the knowledge library's own content: a knowledge reply of its shape
            const Json& reply = result->reply;
            ASSERT_TRUE(reply.is_object()) << describe(row);
            EXPECT_EQ(core::dumps(Json::array({reply["ok"], reply["action"]})),
                      R"([true, "get_current_state"])");
            ASSERT_TRUE(reply["message"].is_string());
            EXPECT_FALSE(reply["message"].get<std::string>().empty()) << describe(row);
            ASSERT_TRUE(reply["suggestions"].is_array());
            EXPECT_LE(reply["suggestions"].size(), 2u);
            for (const Json& s : reply["suggestions"]) {
                EXPECT_EQ(s.size(), 2u);
                EXPECT_EQ(s["prompt"], s["label"].get<std::string>() + "怎么操作");
            }
            continue;
        }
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
        // nothing, the knowledge library's own replies, failure replies passed on: no action
        if (row["rule"].is_null() || !row.contains("reply") || !row["reply"].contains("action"))
            continue;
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

TEST(ResolverCases, EveryActionAndPageCommandIsInTheVocabulary) {
    for (const Json& row : cases()) {
        if (row["rule"].is_null() || !row.contains("reply")) continue;
        const Json& reply = row["reply"];
        if (!reply.contains("action")) continue;  // a failure reply passed on
        const std::string action = reply["action"].get<std::string>();
        EXPECT_NE(std::find_if(ACTION_RIGHTS.begin(), ACTION_RIGHTS.end(),
                               [&](const ActionRight& a) { return a.action == action; }),
                  ACTION_RIGHTS.end())
            << describe(row) << ": " << action;
        if (action != "app_command") continue;
        const std::string command = reply["args"]["name"].get<std::string>();
        EXPECT_NE(std::find(PAGE_COMMANDS.begin(), PAGE_COMMANDS.end(), command),
                  PAGE_COMMANDS.end())
            << describe(row) << ": " << command;
    }
}

TEST(ResolverCases, ReportDiagnosisAndTagActionsNeedTheAdminRight) {
    for (const char* role : {"readonly", "operator"}) {
        const auto policy = permissions::load_policy([role](const std::string& key) -> Json {
            return key == "talvore_assistant_role" ? Json(role) : Json();
        });
        for (const char* action : {"stats_report", "diagnose", "add_tag", "delete_tag"})
            EXPECT_FALSE(permissions::check_action(action, policy)) << action << " for " << role;
    }
}

// The whole table against one store holding records, templates and a stored tag list: the
// resolver reads and never writes, so both files keep every byte.
TEST(ResolverCases, TheWholeTableWritesNothing) {
    testing::RecordStore store;
    Json t{{"id", "t1"}, {"name", "观音莲位"}, {"bg_color", "#d32f2f"}, {"text_color", "#000"}};
    store.db->save_template(t);
    for (int i = 0; i < 30; ++i) {
        store.save(
            Json{{"姓名", "平安" + std::to_string(i)}},
            "2026-12-" + std::string(i < 9 ? "0" : "") + std::to_string(i % 28 + 1) + " 10:00:00",
            i % 3 ? "清明法会" : "", i % 4 ? "打印成功" : "打印出错");
    }
    ASSERT_TRUE(store.settings.save(store::KEY_PRINT_TAGS, R"(["清明法会", "中元法会"])"));
    const auto bytes = [&](const std::filesystem::path& path) {
        std::ifstream in(path, std::ios::binary);
        std::stringstream s;
        s << in.rdbuf();
        return s.str();
    };
    const std::string db_before = bytes(store.dir / "data.db");
    const std::string settings_before = bytes(store.dir / "settings.json");
    ASSERT_FALSE(settings_before.empty());
    CommandServices services = store.services();
    services.related = [](const std::string&, int) { return Json::array(); };
    const CommandResolver resolver(services);
    std::size_t answered = 0;
    for (const Json& row : cases()) {
        if (resolver.resolve(row.value("text", Json()), row.value("context", Json()))) ++answered;
    }
    EXPECT_GT(answered, cases().size() / 2);
    EXPECT_EQ(bytes(store.dir / "data.db"), db_before);
    EXPECT_EQ(bytes(store.dir / "settings.json"), settings_before);
}

TEST(ResolverCases, ActionsTableAgreesWithThePermissionGuard) {
    for (const ActionRight& a : ACTION_RIGHTS) {
        const auto needs = permissions::permission_for_action(a.action);
        EXPECT_EQ(needs.value_or(""), a.right) << a.action;
    }
}

}  // namespace
}  // namespace vornel::assistant::commands
