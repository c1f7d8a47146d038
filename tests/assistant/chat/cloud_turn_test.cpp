// The cloud turn over a scripted gateway, knowledge base and store: the fallback chain and its
// two last resorts, the role check, every row of the action table, the template listing and
// the record search through command resolution's own search over a real store.
#include "assistant/chat/cloud_turn.h"
#include "assistant/chat/dispatcher.h"
#include "assistant/chat/stages.h"
#include "assistant/commands/commands.h"
#include "assistant/conversation/turn.h"
#include "assistant/gateway/gateway.h"
#include "chat_fixture.h"
#include "core/pyvalue.h"
#include "core/text.h"
#include "store/database.h"
#include "support/temp_dir.h"

#include <gtest/gtest.h>

#include <functional>
#include <map>
#include <stdexcept>
#include <string>
#include <vector>

namespace vornel::assistant::chat::testing {
namespace {

namespace conv = conversation;

// Builds the policy through load_policy from the role name and the on/off switch ("1" or "0"), as
// the settings store would supply them.
permissions::AssistantPolicy policy_for(const std::string& role, bool enabled = true) {
    const Json settings{{"talvore_assistant_role", role},
                        {"talvore_assistant_enabled", enabled ? "1" : "0"}};
    return permissions::load_policy(
        [&settings](const std::string& key) { return core::member(settings, key); });
}

// Mimics a gateway result: action, args, a false requires_confirm and the model name.
Json action(std::string name, Json args = Json::object()) {
    return Json{{"action", std::move(name)},
                {"args", std::move(args)},
                {"requires_confirm", false},
                {"_model", "deepseek-flash"}};
}

// A cloud turn over scripted neighbours. Each call records what the gateway, the cloud
// context, the knowledge base and the free-text request were given.
struct Cloud {
    ChatNeighbours n;
    KnowledgeLookups knowledge;
    std::function<Json()> ask = [] { return action("answer", {{"text", "好的"}}); };
    // ask checks that the context it receives equals this. The structured request must therefore
    // pass on the built context, not the raw page.
    std::function<Json()> cloud_context = [] { return Json{{"page", "print"}}; };
    std::map<std::string, std::string> answers;  // the knowledge base's answers by text
    // Every related lookup returns this one entry, so its title is the only suggestion in
    // LOCAL_ANSWER.
    knowledge::KnowledgeEntry related_entry{{}, "打印偏移", ""};
    // By default the free-text fallback gets a blank answer and so gives nothing.
    std::function<std::string()> chat_text = [] { return std::string(); };
    Json templates = Json::array();
    // What the template-switch check answers. When it is false, template selections become plain
    // answers.
    bool switch_requested = false;

    // Each list records, in call order, what its hook was given.
    std::vector<std::string> asked, context_texts, knowledge_texts, chat_texts;
    std::vector<Json> search_args;
    std::string source;
    // Copied from the turn after each run. A local fallback reply sets it to false.
    bool cache_allowed = true;

    Cloud() {
        n.ask = [this](const std::string& text, const Json& context, const Json&) {
            asked.push_back(text);
            EXPECT_EQ(context, cloud_context());
            return ask();
        };
        n._assistant_cloud_context = [this](const Json&, const Json& text) {
            context_texts.push_back(core::to_str(text));
            return cloud_context();
        };
        n.chat_text = [this](const Json& text, const Json&, const Json&, std::int64_t timeout) {
            // Every free-text request made by the cloud turn uses a timeout of 15.
            EXPECT_EQ(timeout, 15);
            chat_texts.push_back(core::to_str(text));
            return chat_text();
        };
        n.get_templates = [this] { return templates; };
        // Records each search as [query, tag, limit].
        n._assistant_search_records = [this](const Json& q, const Json& t, const Json& l) {
            search_args.push_back(Json::array({q, t, l}));
            return Json{{"ok", true}, {"action", "search_records"}, {"message", "找到 0 条记录。"}};
        };
        n._assistant_template_switch_requested = [this](const Json&) { return switch_requested; };
        knowledge.answer = [this](std::string_view text) {
            knowledge_texts.emplace_back(text);
            const auto it = answers.find(std::string(text));
            return it == answers.end() ? std::string() : std::string(it->second);
        };
        knowledge.related = [this](std::string_view, int) {
            return std::vector<const knowledge::KnowledgeEntry*>{&related_entry};
        };
    }

    Json run(const std::string& text, const Json& context = nullptr,
             const permissions::AssistantPolicy& policy = policy_for("admin"), bool people = false,
             const Json& history = nullptr) {
        conv::TurnContext turn;
        // Binding the turn lets set_source and the cache mark inside cloud_turn land on this
        // TurnContext. They are read back before the binding ends.
        conv::TurnBinding bind(turn);
        Json reply = cloud_turn(n, knowledge, text, context, history, policy, people);
        source = turn.source;
        cache_allowed = turn.cache_allowed;
        return reply;
    }
};

std::function<Json()> raises_assistant_error(std::string text) {
    return [text]() -> Json { throw gateway::AssistantError(text); };
}
std::function<Json()> raises_other() {
    return []() -> Json { throw std::runtime_error("socket closed: 127.0.0.1"); };
}

// The two last resorts: NO_CLOUD_TURN after an AssistantError, CALL_FAILED after any other
// failure.
const Json NO_CLOUD_TURN = {{"ok", false}, {"message", std::string(MESSAGE_NO_CLOUD_TURN)}};
const Json CALL_FAILED = {{"ok", false}, {"message", std::string(MESSAGE_CLOUD_CALL_FAILED)}};
const Json LOCAL_ANSWER = {
    {"ok", true},
    {"action", "answer"},
    {"message", "云端暂时不可用，以下为本地知识回答：\n先检查纸张。"},
    {"suggestions", Json::array({{{"label", "打印偏移"}, {"prompt", "打印偏移"}}})}};
const Json FREE_ANSWER = {{"ok", true}, {"action", "answer"}, {"message", "请先检查打印机。"}};

// The chain, as the scenarios trace it: a gateway result is used directly. On failure the local
// knowledge answer is tried first, with no free-text request. Next comes one free-text request.
// Last comes the last resort for the kind of error. A failing context builder counts like a
// failing gateway.
TEST(CloudTurn, ScenariosEndInTheCloudsAnswerAFallbackOrALastResort) {
    struct Scenario {
        const char* name;
        std::function<Json()> ask;
        // Left empty, the scenario keeps Cloud's default context hook.
        std::function<Json()> context;  // null: the default cloud context
        bool knows = false;             // the knowledge base answers the turn text
        std::function<std::string()> chat_text;
        Json expected;
        bool cache_allowed = true;
        // The number of free-text requests the turn should make.
        int chat_requests = 0;
    };
    const auto says = [](std::string text) { return [text] { return text; }; };
    // Whitespace including the ideographic space counts as a blank free-text answer.
    const std::function<std::string()> blank = [] { return std::string(" \n\u3000"); };
    const std::function<std::string()> refused = []() -> std::string {
        throw gateway::AssistantError("请求过于频繁");
    };
    // The final row returns a bare string instead of an object. It gets a null action and the
    // generic not-yet-enabled message.
    const Scenario scenarios[] = {
        {"answer",
         [] {
             return action("answer", {{"text", "  用于打印牌位。\n"}});
         },
         {},
         true,
         {},
         {{"ok", true}, {"action", "answer"}, {"message", "用于打印牌位。"}}},
        {"answer without text",
         [] { return action("answer"); },
         {},
         false,
         {},
         {{"ok", true}, {"action", "answer"}, {"message", ""}}},
        {"assistant error, local answer",
         raises_assistant_error("云端额度已用完"),
         {},
         true,
         {},
         LOCAL_ANSWER,
         false},
        {"assistant error with no text, local answer",
         raises_assistant_error(""),
         {},
         true,
         {},
         LOCAL_ANSWER,
         false},
        {"assistant error, free-text answer",
         raises_assistant_error("超时"),
         {},
         false,
         says(" 请先检查打印机。 "),
         FREE_ANSWER,
         true,
         1},
        {"assistant error, blank free-text answer",
         raises_assistant_error("x"),
         {},
         false,
         blank,
         NO_CLOUD_TURN,
         true,
         1},
        {"assistant error, refused free-text answer",
         raises_assistant_error("x"),
         {},
         false,
         refused,
         NO_CLOUD_TURN,
         true,
         1},
        {"other error, local answer", raises_other(), {}, true, {}, LOCAL_ANSWER, false},
        {"other error, free-text answer",
         raises_other(),
         {},
         false,
         says("请先检查打印机。"),
         FREE_ANSWER,
         true,
         1},
        {"other error, nothing", raises_other(), {}, false, blank, CALL_FAILED, true, 1},
        {"context raises an assistant error",
         {},
         raises_assistant_error("无上下文"),
         false,
         blank,
         NO_CLOUD_TURN,
         true,
         1},
        {"context raises another error", {}, raises_other(), false, blank, CALL_FAILED, true, 1},
        {"the gateway gives a text",
         [] { return Json("answer"); },
         {},
         false,
         {},
         {{"ok", true},
          {"action", nullptr},
          {"message", "当前是受控助手第一阶段，只开放查询；该 操作暂未启用。"}}},
    };
    for (const Scenario& s : scenarios) {
        SCOPED_TRACE(s.name);
        Cloud c;
        if (s.ask) c.ask = s.ask;
        if (s.context) {
            // The failing context builder runs for the structured request only.
            c.n._assistant_cloud_context = [&c, fail = s.context](const Json&, const Json& text) {
                if (c.context_texts.empty()) {
                    c.context_texts.push_back(core::to_str(text));
                    return fail();
                }
                return Json::object();
            };
        }
        // The knowledge base answers only the exact turn text.
        if (s.knows) c.answers["打印纸张怎么放"] = "先检查纸张。";
        if (s.chat_text) c.chat_text = s.chat_text;
        const Json reply = c.run("打印纸张怎么放");
        EXPECT_EQ(reply, s.expected) << core::dumps(reply);
        EXPECT_EQ(c.source, "cloud");
        // Caching is barred only when the local knowledge answer served the reply. Free-text
        // answers and last resorts leave it allowed.
        EXPECT_EQ(c.cache_allowed, s.cache_allowed);
        EXPECT_EQ(static_cast<int>(c.chat_texts.size()), s.chat_requests);
        // The error's own text never reaches the user.
        for (const char* secret : {"socket closed", "云端额度", "无上下文", "请求过于频繁"})
            EXPECT_FALSE(core::contains(core::dumps(reply), secret)) << secret;
    }
}

// An exception from the knowledge lookup is not caught, unlike gateway errors.
TEST(CloudTurn, ErrorsOfTheFallbacksPassOn) {
    Cloud c;
    c.ask = raises_assistant_error("x");
    c.knowledge.answer = [](std::string_view) -> std::string {
        throw std::runtime_error("knowledge table broken");
    };
    EXPECT_THROW(c.run("打印纸张怎么放"), std::runtime_error);
}

TEST(CloudTurn, NamesGoToTheCloudWithThePrefixAndToTheFallbacksWithout) {
    Cloud c;
    c.ask = raises_assistant_error("x");
    c.chat_text = [] { return std::string(); };
    const std::string text = "张三 李四 北京市朝阳区建国路8号";
    // With the people flag set, the gateway is asked with the prefixed text. The knowledge base
    // has no answer and the free-text answer is blank, so the turn ends in NO_CLOUD_TURN.
    EXPECT_EQ(c.run(text, Json::object(), policy_for("admin"), true), NO_CLOUD_TURN);
    const std::string prefixed = std::string(PEOPLE_EXTRACTION_PREFIX) + text;
    EXPECT_EQ(c.asked, std::vector<std::string>{prefixed});
    // The structured request's context is built for the prefixed text, the free-text
    // answer's for the turn text.
    EXPECT_EQ(c.context_texts, (std::vector<std::string>{prefixed, text}));
    EXPECT_EQ(c.knowledge_texts, std::vector<std::string>{text});
    EXPECT_EQ(c.chat_texts, std::vector<std::string>{text});

    Cloud plain;
    plain.run(text);
    EXPECT_EQ(plain.asked, std::vector<std::string>{text});
    // Pins the prefix text exactly.
    EXPECT_EQ(PEOPLE_EXTRACTION_PREFIX,
              "这是用户粘贴的姓名地址数据。请提取姓名列表和完整地址；只返回 fill_fields 或 "
              "answer，不要返回 out_of_scope。原文：");
}

TEST(CloudTurn, EveryRowOfTheActionTable) {
    const Json page{{"page", "batch"}, {"template", "往生牌位"}};
    const std::string confirm(MESSAGE_TO_CONFIRM);
    // Template selections become an answer carrying MESSAGE_NO_TEMPLATE_SWITCH unless a switch was
    // requested. Otherwise they pass through for confirmation. set_theme lowercases the mode but
    // accepts only dark or light without trimming, so " dark" is rejected.
    struct Row {
        Json result;
        bool switch_requested;
        Json expected;
    };
    const Json batch_args{{"rows", Json::array({{{"姓名", "王某"}}})}};
    // For set_mobile_access, enabled is read for truth (0 gives false, "yes" gives true). show_qr
    // follows enabled when absent, becomes false when null and true for "1". The message follows
    // enabled. For toggle_field, the name is stringified (7 gives "7"), enabled defaults to true,
    // and an empty array gives false.
    const Row rows[] = {
        {action("select_template", {{"id", "t2"}}),
         false,
         {{"ok", true},
          {"action", "answer"},
          {"message", std::string(MESSAGE_NO_TEMPLATE_SWITCH)}}},
        {action("select_template_ordinal", {{"index", 1}}),
         false,
         {{"ok", true},
          {"action", "answer"},
          {"message", std::string(MESSAGE_NO_TEMPLATE_SWITCH)}}},
        {action("select_template", {{"id", "t2"}}),
         true,
         {{"ok", true},
          {"action", "select_template"},
          {"args", {{"id", "t2"}}},
          {"message", confirm}}},
        {action("select_template_ordinal", {{"index", 1}, {"last", true}}),
         true,
         {{"ok", true},
          {"action", "select_template_ordinal"},
          {"args", {{"index", 1}, {"last", true}}},
          {"message", confirm}}},
        {action("out_of_scope", {{"x", 1}}),
         false,
         {{"ok", true}, {"action", "out_of_scope"}, {"message", "请询问系统相关问题"}}},
        {action("set_theme", {{"mode", "Dark"}}),
         false,
         {{"ok", true},
          {"action", "set_theme"},
          {"args", {{"mode", "dark"}}},
          {"message", "正在切换为深色模式。"}}},
        {action("set_theme", {{"mode", "LIGHT"}}),
         false,
         {{"ok", true},
          {"action", "set_theme"},
          {"args", {{"mode", "light"}}},
          {"message", "正在切换为浅色模式。"}}},
        {action("set_theme", {{"mode", "blue"}}),
         false,
         {{"ok", false}, {"message", "请说明要浅色还是深色模式。"}}},
        {action("set_theme", {{"mode", " dark"}}),
         false,
         {{"ok", false}, {"message", "请说明要浅色还是深色模式。"}}},
        {action("set_theme"), false, {{"ok", false}, {"message", "请说明要浅色还是深色模式。"}}},
        {action("app_command", {{"name", "open_layout"}, {"args", Json::object()}}),
         false,
         {{"ok", true},
          {"action", "app_command"},
          {"args", {{"name", "open_layout"}, {"args", Json::object()}}},
          {"message", confirm}}},
        {action("set_mobile_access", {{"enabled", true}}),
         false,
         {{"ok", true},
          {"action", "set_mobile_access"},
          {"args", {{"enabled", true}, {"show_qr", true}}},
          {"message", "正在开启手机扫码。"}}},
        {action("set_mobile_access", {{"enabled", 0}}),
         false,
         {{"ok", true},
          {"action", "set_mobile_access"},
          {"args", {{"enabled", false}, {"show_qr", false}}},
          {"message", "正在关闭手机扫码。"}}},
        {action("set_mobile_access", {{"enabled", "yes"}, {"show_qr", nullptr}}),
         false,
         {{"ok", true},
          {"action", "set_mobile_access"},
          {"args", {{"enabled", true}, {"show_qr", false}}},
          {"message", "正在开启手机扫码。"}}},
        {action("set_mobile_access", {{"show_qr", "1"}}),
         false,
         {{"ok", true},
          {"action", "set_mobile_access"},
          {"args", {{"enabled", false}, {"show_qr", true}}},
          {"message", "正在关闭手机扫码。"}}},
        {action("toggle_field"),
         false,
         {{"ok", true},
          {"action", "toggle_field"},
          {"args", {{"name", ""}, {"enabled", true}}},
          {"message", "正在打开快捷按钮。"}}},
        {action("toggle_field", {{"name", "打印预览"}, {"enabled", false}}),
         false,
         {{"ok", true},
          {"action", "toggle_field"},
          {"args", {{"name", "打印预览"}, {"enabled", false}}},
          {"message", "正在取消快捷按钮。"}}},
        {action("toggle_field", {{"name", 7}, {"enabled", Json::array()}}),
         false,
         {{"ok", true},
          {"action", "toggle_field"},
          {"args", {{"name", "7"}, {"enabled", false}}},
          {"message", "正在取消快捷按钮。"}}},
        {action("get_current_state", {{"x", 1}}),
         false,
         {{"ok", true},
          {"action", "get_current_state"},
          {"message", "已读取当前页面状态。"},
          {"context", page}}},
        {action("set_print_array", {{"cols", 2}}),
         false,
         {{"ok", true},
          {"action", "set_print_array"},
          {"message", "当前是受控助手第一阶段，只开放查询；set_print_array 操作暂未启用。"}}},
        {action("plan", {{"steps", Json::array()}}),
         false,
         {{"ok", true},
          {"action", "plan"},
          {"message", "当前是受控助手第一阶段，只开放查询；plan 操作暂未启用。"}}},
        {action(""),
         false,
         {{"ok", true},
          {"action", ""},
          {"message", "当前是受控助手第一阶段，只开放查询；该 操作暂未启用。"}}},
    };
    // Each row runs with page as context. get_current_state returns it as "context". Actions not
    // yet enabled, such as set_print_array and plan, are named in a fixed message, and an empty
    // action name is replaced by a placeholder word.
    for (const Row& row : rows) {
        SCOPED_TRACE(core::dumps(row.result));
        Cloud c;
        c.ask = [&row] { return row.result; };
        c.switch_requested = row.switch_requested;
        EXPECT_EQ(c.run("换一下", page), row.expected);
        EXPECT_EQ(c.source, "cloud");
    }
    // The actions the page confirms keep their arguments exactly, whatever they hold.
    for (const char* name :
         {"fill_fields", "add_batch_rows", "open_batch", "export_records", "print_current"}) {
        SCOPED_TRACE(name);
        Cloud c;
        c.ask = [&] { return action(name, batch_args); };
        EXPECT_EQ(
            c.run("执行"),
            (Json{{"ok", true}, {"action", name}, {"args", batch_args}, {"message", confirm}}));
    }
    // Missing, empty or malformed arguments count as none; a missing page state as {}.
    for (const Json& args : {Json(), Json::object(), Json::array({1}), Json("x"), Json(0)}) {
        Json result = action("open_batch");
        result["args"] = args;
        Cloud c;
        c.ask = [&] { return result; };
        EXPECT_EQ(c.run("执行")["args"], Json::object()) << core::dumps(args);
        Cloud state;
        state.ask = [] { return action("get_current_state"); };
        EXPECT_EQ(state.run("状态", args)["context"], args.is_object() ? args : Json::object());
    }
}

TEST(CloudTurn, TheRoleDecidesWhichActionsGoOut) {
    // Allowed under readonly (r), operator (o), admin (a).
    const struct {
        // allowed holds a letter for each role that may run the action.
        const char* action;
        const char* allowed;
        const char* denial;
    } table[] = {
        {"answer", "roa", "当前AI助手没有查询权限，请在系统设置中调整AI助手权限。"},
        {"search_records", "roa", "当前AI助手没有查询权限，请在系统设置中调整AI助手权限。"},
        {"list_templates", "roa", "当前AI助手没有查询权限，请在系统设置中调整AI助手权限。"},
        {"get_current_state", "roa", "当前AI助手没有查询权限，请在系统设置中调整AI助手权限。"},
        {"out_of_scope", "roa", "当前AI助手权限不足，请在系统设置中调整AI助手权限。"},
        {"select_template", "oa", "当前AI助手权限不足，请在系统设置中调整AI助手权限。"},
        {"select_template_ordinal", "oa", "当前AI助手权限不足，请在系统设置中调整AI助手权限。"},
        {"fill_fields", "oa", "当前AI助手权限不足，请在系统设置中调整AI助手权限。"},
        {"open_batch", "oa", "当前AI助手权限不足，请在系统设置中调整AI助手权限。"},
        {"set_theme", "oa", "当前AI助手权限不足，请在系统设置中调整AI助手权限。"},
        {"set_mobile_access", "oa", "当前AI助手权限不足，请在系统设置中调整AI助手权限。"},
        {"toggle_field", "oa", "当前AI助手权限不足，请在系统设置中调整AI助手权限。"},
        {"set_print_array", "oa", "当前AI助手权限不足，请在系统设置中调整AI助手权限。"},
        {"add_batch_rows", "oa", "当前AI助手权限不足，请在系统设置中调整AI助手权限。"},
        {"print_current", "oa", "当前AI助手没有打印权限，请在系统设置中调整AI助手权限。"},
        {"export_records", "oa", "当前AI助手没有导出权限，请在系统设置中调整AI助手权限。"},
        {"app_command", "a", "当前AI助手权限不足，请在系统设置中调整AI助手权限。"},
        {"plan", "a", "当前AI助手权限不足，请在系统设置中调整AI助手权限。"},
        {"delete_everything", "a", "当前AI助手权限不足，请在系统设置中调整AI助手权限。"},
    };
    // The last row is admin with the assistant switched off, which denies every action.
    const struct {
        const char* role;
        char letter;
        bool enabled;
    } roles[] = {{"readonly", 'r', true},
                 {"operator", 'o', true},
                 {"admin", 'a', true},
                 {"admin", '-', false}};
    for (const auto& row : table) {
        for (const auto& role : roles) {
            SCOPED_TRACE(std::string(row.action) + " as " + role.role +
                         (role.enabled ? "" : " (switched off)"));
            Cloud c;
            // The arguments satisfy set_theme and set_mobile_access, and a switch is requested, so
            // allowed rows reply with ok true instead of an argument error or a no-switch answer.
            c.ask = [&] { return action(row.action, {{"mode", "dark"}, {"enabled", true}}); };
            c.switch_requested = true;
            const Json reply =
                c.run("切换到往生模板", Json::object(), policy_for(role.role, role.enabled));
            // An unknown action such as delete_everything needs the admin role.
            const bool allowed = role.enabled && std::string_view(row.allowed).find(role.letter) !=
                                                     std::string::npos;
            if (allowed) {
                EXPECT_EQ(reply["ok"], true) << core::dumps(reply);
            } else {
                EXPECT_EQ(reply, (Json{{"ok", false}, {"message", row.denial}}));
            }
            // Nothing is carried out when refused.
            EXPECT_EQ(c.search_args.empty(),
                      !(allowed && row.action == std::string("search_records")));
        }
    }
}

TEST(CloudTurn, TemplateListingCountsAllAndNamesTheFirstTwenty) {
    Cloud c;
    c.ask = [] { return action("list_templates"); };
    // With no templates, the count is 0 and nothing follows the colon.
    EXPECT_EQ(
        c.run("有哪些模板"),
        (Json{{"ok", true}, {"action", "list_templates"}, {"message", "当前共有 0 个模板："}}));

    std::vector<std::string> names;
    // Of 25 templates, only the first 20 names are joined with "、", but the count is 25.
    for (int i = 1; i <= 25; ++i) {
        c.templates.push_back(
            Json{{"id", "t" + std::to_string(i)}, {"name", "模板" + std::to_string(i)}});
        if (i <= 20) names.push_back("模板" + std::to_string(i));
    }
    EXPECT_EQ(c.run("有哪些模板")["message"], "当前共有 25 个模板：" + core::join(names, "、"));

    // Names from name, else id, else ""; entries that are not records are skipped.
    c.templates = Json::array({Json{{"id", "a"}, {"name", 12}}, Json("b"), Json{{"id", 7}},
                               Json{{"name", ""}, {"id", ""}}, Json::array(), nullptr,
                               Json{{"name", true}, {"id", "x"}}, Json{{"name", 0}, {"id", "z"}}});
    EXPECT_EQ(c.run("有哪些模板")["message"], "当前共有 5 个模板：12、7、、True、z");

    // Unlike gateway errors, this exception's text is appended to the failure message.
    c.n.get_templates = []() -> Json { throw std::runtime_error("database is locked"); };
    EXPECT_EQ(c.run("有哪些模板"),
              (Json{{"ok", false}, {"message", "读取模板失败：database is locked"}}));
    // A result that is not a list also gives ok false.
    c.n.get_templates = [] { return Json{{"id", "t1"}}; };
    EXPECT_EQ(c.run("有哪些模板")["ok"], false);
}

// Command resolution's search over a real store: the row hands it the action's arguments as
// they are and returns its reply unchanged.
struct RecordSearch {
    test::TempDir dir{"cloud-search"};
    std::unique_ptr<store::DatabaseCore> db;
    std::unique_ptr<commands::CommandResolver> resolver;
    Cloud c;

    RecordSearch() {
        // The bundle folder must exist before DatabaseCore opens it.
        std::filesystem::create_directories(dir / "bundle");
        db = std::make_unique<store::DatabaseCore>(
            (dir / "data.db").string(), (dir / "bundle").string(), (dir / "bundle").string());
        // Only the database is set on the services; the search uses nothing else.
        commands::CommandServices services;
        services.db = db.get();
        resolver = std::make_unique<commands::CommandResolver>(std::move(services));
        c.n._assistant_search_records = [this](const Json& q, const Json& t, const Json& l) {
            return resolver->_assistant_search_records(q, t, l);
        };
    }
    void save(const Json& content, const std::string& time, const std::string& tag) {
        // Each record is saved under template t1 with the given content, time and tag.
        db->save_record("t1", content, Json::object(), "打印成功", time, "desktop", tag, 1);
    }
    Json search(Json args) {
        c.ask = [args] { return action("search_records", args); };
        return c.run("查记录");
    }
};

TEST(CloudTurn, RecordSearchIsCommandResolutionsSearch) {
    RecordSearch s;
    // 25 records with zero-padded days 01 to 25. Only the fourth, id 4, gets a tag.
    for (int i = 0; i < 25; ++i)
        s.save(Json{{"姓名", "甲" + std::to_string(i)}},
               "2026-11-" + std::string(i < 9 ? "0" : "") + std::to_string(i + 1) + " 08:00:00",
               i == 3 ? "清明法会" : "");
    const struct {
        Json limit;
        std::size_t hits;
    } limits[] = {{0, 10}, {"abc", 10}, {nullptr, 10}, {50, 20}, {-3, 1}, {2.9, 2}, {"7", 7}};
    for (const auto& l : limits) {
        Json args{{"query", ""}};
        if (!l.limit.is_null()) args["limit"] = l.limit;
        const Json reply = s.search(args);
        EXPECT_EQ(reply["records"].size(), l.hits) << core::dumps(l.limit);
        // The reply equals the resolver's own reply for an empty query, no tag and the same limit,
        // so the cloud turn adds nothing.
        EXPECT_EQ(reply, s.resolver->_assistant_search_records("", nullptr, l.limit));
    }
    // Part of a tag matches the one tagged record.
    const Json tagged = s.search({{"tag", "法会"}});
    ASSERT_EQ(tagged["records"].size(), 1u);
    EXPECT_EQ(tagged["message"], "找到 1 条记录。");
    // A record shows id, create_time, tag and content, in that order.
    EXPECT_EQ(core::dumps(tagged["records"][0]),
              R"({"id": 4, "create_time": "2026-11-04 08:00:00", "tag": "清明法会", )"
              R"("content": {"姓名": "甲3"}})");
    // The query matches all 25 records, but a limit of 30 is still capped at 20.
    EXPECT_EQ(s.search({{"query", "姓名"}, {"limit", 30}})["records"].size(), 20u);
    EXPECT_EQ(s.search({{"query", "不存在"}}), (Json{{"ok", true},
                                                     {"action", "search_records"},
                                                     {"message", "没有找到匹配的打印记录。"},
                                                     {"records", Json::array()}}));
    EXPECT_EQ(s.c.source, "cloud");

    Cloud unbound;
    unbound.n._assistant_search_records = nullptr;
    unbound.ask = [] { return action("search_records"); };
    // With the search hook unbound, the reply is ok false instead of a throw.
    EXPECT_EQ(unbound.run("查记录")["ok"], false);
}

TEST(CloudTurn, BadInputGivesTheTablesReplies) {
    const std::string long_text(100000, 'x');
    const std::vector<Json> results = {
        nullptr,
        Json::array({1, 2}),
        Json(5),
        Json{{"action", 5}},
        Json{{"action", Json::object()}, {"args", "x"}},
        Json{{"action", "answer"}, {"args", {{"text", Json::array({1})}}}},
        Json{{"action", "answer"}, {"args", {{"text", 3.5}}}},
        Json{{"action", "set_theme"}, {"args", {{"mode", Json::object()}}}},
        Json{{"action", "list_templates"}}};
    for (const Json& result : results) {
        Cloud c;
        c.templates = Json::array({nullptr, 3, Json{{"name", Json::array({1})}}});
        c.ask = [&] { return result; };
        // A 100000-character text, a context that is not an object, the people flag and a
        // malformed history are all used at once.
        const Json reply = c.run(long_text, Json("not a record"), policy_for("admin"), true,
                                 Json::array({3, "x", Json{{"role", 5}}}));
        // Whatever the gateway returns, the reply is an object with ok and message.
        EXPECT_TRUE(reply.is_object()) << core::dumps(result);
        EXPECT_TRUE(reply.contains("ok") && reply.contains("message")) << core::dumps(reply);
    }
    Cloud c;
    c.ask = [] { return Json{{"action", "answer"}, {"args", {{"text", 3.5}}}}; };
    // Answer text that is not a string is turned into its string form.
    EXPECT_EQ(c.run("x")["message"], "3.5");
    c.ask = [] { return Json{{"action", 5}}; };
    // An action that is not a string is turned into a string inside the not-yet-enabled message.
    EXPECT_EQ(c.run("x")["message"], "当前是受控助手第一阶段，只开放查询；5 操作暂未启用。");
}

// Through the pipeline: the program's stage fills the cloud turn's slot, and a local fallback
// answer is not served from the answer cache on the next identical turn, while the cloud's own
// answer is.
TEST(CloudTurn, ALocalFallbackAnswerIsNotServedFromTheCache) {
    ChatFixture f;
    int asks = 0;
    bool cloud_down = true;
    f.n.ask = [&](const std::string&, const Json&, const Json&) -> Json {
        ++asks;
        if (cloud_down) throw gateway::AssistantError("云端暂时无法连接");
        return action("answer", {{"text", "打开打印页，点整体位置微调。"}});
    };
    f.n._assistant_cloud_context = [](const Json&, const Json&) { return Json::object(); };
    // The free-text request always fails, so while the cloud is down the turn ends in the local
    // knowledge answer.
    f.n.chat_text = [](const Json&, const Json&, const Json&, std::int64_t) -> std::string {
        throw gateway::AssistantError("云端暂时无法连接");
    };
    KnowledgeLookups lookups;
    lookups.answer = [](std::string_view) { return std::string("先检查纸张和进纸方向。"); };
    lookups.related = [](std::string_view, int) {
        return std::vector<const knowledge::KnowledgeEntry*>{};
    };
    // The stage must be set before the first call to f.pipeline(), because the pipeline is built
    // from the stages scripted at that time. Inside the stage, f.pipeline() returns the one
    // already built.
    f.stages.cloud_turn = [&f, lookups](const std::string& text, const Json& context,
                                        const Json& history,
                                        const permissions::AssistantPolicy& policy, bool people) {
        return cloud_turn(f.pipeline().neighbours(), lookups, text, context, history, policy,
                          people);
    };
    const std::string question = "帮我看一下进纸的问题";
    const Json first = f.pipeline().assistant_chat(question);
    EXPECT_EQ(first["_source"], "cloud");
    // Only the local fallback's reply carries suggestions here, because the related lookup returns
    // no entries.
    EXPECT_TRUE(first.contains("suggestions")) << first;  // the local fallback's reply
    EXPECT_EQ(asks, 1);

    cloud_down = false;
    const Json second = f.pipeline().assistant_chat(question);
    // The first reply barred caching, so the same question reaches the gateway again.
    EXPECT_EQ(asks, 2);  // not served from the cache
    EXPECT_EQ(second["_source"], "cloud");
    EXPECT_TRUE(core::contains(core::to_str(second["message"]), "整体位置微调")) << second;

    const Json third = f.pipeline().assistant_chat(question);
    EXPECT_EQ(asks, 2);
    // The cloud's own answer was cached, so the third turn is served from the cache without
    // asking.
    EXPECT_EQ(third["_source"], "cache");
}

TEST(CloudTurn, TheProgramStageFillsTheSlot) {
    ChatFixture f;
    f.n.ask = [](const std::string&, const Json&, const Json&) -> Json {
        return action("list_templates");
    };
    f.n._assistant_cloud_context = [](const Json&, const Json&) { return Json::object(); };
    f.templates = Json::array({Json{{"id", "t1"}, {"name", "往生牌位"}}});
    // bind_program_stages fills the cloud-turn slot with the program's stage, and the templates
    // come from the fixture's get_templates hook.
    bind_program_stages(f.pipeline());
    const Json reply = f.pipeline().assistant_chat("帮我看一下进纸的问题");
    // The pipeline adds _source "cloud" to the stage's reply.
    EXPECT_EQ(reply, (Json{{"ok", true},
                           {"action", "list_templates"},
                           {"message", "当前共有 1 个模板：往生牌位"},
                           {"_source", "cloud"}}));
}

}  // namespace
}  // namespace vornel::assistant::chat::testing
