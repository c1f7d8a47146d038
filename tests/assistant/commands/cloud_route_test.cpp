// The cloud context (what of the page state the cloud model sees) and the cloud-only route
// over a scripted ask, and one run through the gateway's real ask against the loopback fake.
#include "assistant/commands/commands.h"
#include "assistant/gateway/gateway.h"
#include "assistant/gateway/requests.h"
#include "assistant/gateway_fixture.h"
#include "assistant/guards/permissions.h"
#include "core/clock.h"
#include "core/pyvalue.h"
#include "core/text.h"
#include "platform/http_client.h"
#include "support/fake_http_service.h"

#include <gtest/gtest.h>

#include <stdexcept>
#include <string>
#include <vector>

namespace vornel::assistant::commands {
namespace {

using core::Json;

// Concatenates piece times; a count of zero or less gives an empty string.
std::string repeat(std::string_view piece, int times) {
    std::string out;
    for (int i = 0; i < times; ++i) out += piece;
    return out;
}

// Builds numbered labels from 1 up; for example numbered("字段", 3) gives ["字段1", "字段2", "字段3"].
Json numbered(std::string_view prefix, int count) {
    Json list = Json::array();
    for (int i = 1; i <= count; ++i) list.push_back(std::string(prefix) + std::to_string(i));
    return list;
}

// Copies the first n items; n must not exceed the list's size.
Json slice_list(const Json& list, std::size_t n) {
    return Json(std::vector<Json>(list.begin(), list.begin() + static_cast<std::ptrdiff_t>(n)));
}

// The table gives the rules of the cloud context. Keys outside a fixed set are dropped. Null, "",
// [], {} and false are dropped, while 0, 0.0 and true are kept. A page state that is not a record
// gives an empty record. The last exchange is turned into text and cut to 800 characters, and
// label lists are trimmed and capped.
TEST(CloudContext, CasesOfThePageState) {
    const Json forty = numbered("字段", 40);
    const Json twenty = numbered("工具", 20);
    const std::string long_answer = repeat("答", 1000);
    const Json record_result = Json{{"ok", true}, {"message", repeat("长", 900)}};
    // Each case has a name for failure messages, the page state sent in, and the exact record
    // expected out.
    const struct {
        const char* name;
        Json page;
        Json expected;
    } cases[] = {
        {"empties dropped, 0 kept",
         Json::parse(R"({"page": "edit", "template": "往生牌位", "tag": "", "editor_open": false,
                          "filled_count": 0})"),
         Json::parse(R"({"page": "edit", "template": "往生牌位", "filled_count": 0})")},
        {"missing page state", nullptr, Json::object()},
        {"a list", Json::array({Json{{"page", "edit"}}}), Json::object()},
        {"a text", "edit", Json::object()},
        {"every kind of empty",
         Json::parse(R"({"page": null, "template": [], "template_id": {}, "modal": false,
                          "modal_title": "", "surface": 0.0, "batch_page": true})"),
         Json::parse(R"({"surface": 0.0, "batch_page": true})")},
        {"last exchange cut to 800 characters",
         Json{{"last_user", "打印"},
              {"last_answer", long_answer},
              {"last_result", record_result},
              {"last_action", "print_current"}},
         Json{{"last_action", "print_current"},
              {"last_user", "打印"},
              {"last_answer", repeat("答", 800)},
              {"last_result", core::slice(core::to_str(record_result), 0, 800)}}},
        {"a last exchange that is not text",
         Json{{"last_user", 12}, {"last_answer", true}, {"last_result", Json::array({1})}},
         Json{{"last_user", "12"}, {"last_answer", "True"}, {"last_result", "[1]"}}},
        {"field labels: 30, trimmed, blanks dropped",
         Json{{"fields",
               [&] {
                   // The input starts with a label that needs trimming, two blank ones, a number
                   // and a null, followed by forty labels.
                   Json f = Json::array({" 姓名 ", "", "   ", 5, nullptr});
                   for (const Json& x : forty) f.push_back(x);
                   return f;
               }()}},
         Json{{"fields",
               [&] {
                   // The number and the null become text ("5", "None") and count as labels, the
                   // blanks are dropped, and 3 + 27 gives the cap of 30.
                   Json f = Json::array({"姓名", "5", "None"});
                   for (std::size_t i = 0; i < 27; ++i) f.push_back(forty[i]);
                   return f;
               }()}}},
        {"controls: 15", Json{{"controls", forty}}, Json{{"controls", slice_list(forty, 15)}}},
        {"labels that are not lists", Json{{"fields", "姓名"}, {"controls", Json{{"a", 1}}}},
         Json::object()},
        {"only blank labels", Json{{"fields", Json::array({"", " "})}}, Json::object()},
        {"array: its size only",
         Json{{"array", Json{{"total", 6}, {"rows", 3}, {"gap", 2}, {"cols", 2}}}},
         Json{{"array", Json{{"cols", 2}, {"rows", 3}, {"total", 6}}}}},
        {"array: cols alone", Json{{"array", Json{{"cols", 2}}}},
         Json{{"array", Json{{"cols", 2}}}}},
        {"array: empty values kept", Json{{"array", Json{{"rows", 0}, {"cols", nullptr}}}},
         Json{{"array", Json{{"cols", nullptr}, {"rows", 0}}}}},
        {"array: a record without its keys", Json{{"array", Json{{"gap", 1}}}},
         Json{{"array", Json::object()}}},
        {"array: a list", Json{{"array", Json::array({2, 3})}}, Json::object()},
        {"array: text", Json{{"array", "2x3"}}, Json::object()},
        {"editor closed",
         Json{{"editor_open", false},
              {"right_tab", "layers"},
              {"selected_layer", "name"},
              {"editor_tools", twenty}},
         Json::object()},
        {"editor open",
         Json{{"editor_open", true},
              {"right_tab", "layers"},
              {"selected_layer", "name"},
              {"editor_tools", twenty}},
         Json{{"editor_open", true},
              {"right_tab", "layers"},
              {"selected_layer", "name"},
              {"editor_tools", slice_list(twenty, 15)}}},
        {"editor record, empty tab",
         Json{{"editor", Json{{"zoom", 2}}},
              {"right_tab", ""},
              {"selected_layer", 0},
              {"editor_tools", Json::array({" 移动 "})}},
         Json{{"editor", Json{{"zoom", 2}}}, {"editor_tools", Json::array({"移动"})}}},
        {"editor 1", Json{{"editor_open", 1}, {"right_tab", "t"}},
         Json{{"editor_open", 1}, {"right_tab", "t"}}},
        {"editor 0 and \"\"", Json{{"editor_open", 0}, {"editor", ""}, {"right_tab", "t"}},
         Json{{"editor_open", 0}}},
        {"other keys never sent",
         Json{{"tags", Json::array({"a"})},
              {"template_fields", Json::array({"姓名"})},
              {"secret", "x"},
              {"page", "home"}},
         Json{{"page", "home"}}},
    };
    // Every case also checks that the optional second argument, text or a list, changes nothing,
    // and that the page state passed in is left unmodified.
    for (const auto& c : cases) {
        const Json before = c.page;
        const Json got = _assistant_cloud_context(c.page);
        // The dumped forms are compared, so key order must match as well as content.
        EXPECT_EQ(core::dumps(got), core::dumps(c.expected)) << c.name;
        EXPECT_EQ(got, _assistant_cloud_context(c.page, "打印当前")) << c.name;
        EXPECT_EQ(got, _assistant_cloud_context(c.page, Json::array({1}))) << c.name;
        EXPECT_EQ(c.page, before) << c.name;
    }
}

// The output keys follow a fixed order of 25 keys, whatever order the page used.
TEST(CloudContext, KeysInTheirOrder) {
    // The page sends its keys in another order; the record has the fixed one.
    const Json page = Json::parse(R"({
        "editor_tools": ["t"], "selected_layer": "l", "right_tab": "r", "array": {"cols": 1},
        "controls": ["c"], "fields": ["f"], "last_result": "r", "last_answer": "a",
        "last_user": "u", "last_action": "x", "batch_rows": [["a"]], "batch_page": 2,
        "filled_count": 3, "focused_field": "姓名", "editor": {"open": 1}, "editor_open": true,
        "surface": "s", "modal_buttons": ["确定"], "modal_title": "提示", "modal_id": "m",
        "modal": true, "tag": "t", "template_id": "id", "template": "往生牌位", "page": "edit"})");
    // The keys are read in the order the returned record holds them.
    std::vector<std::string> keys;
    const Json sent = _assistant_cloud_context(page);
    for (const auto& [key, value] : sent.items()) keys.push_back(key);
    EXPECT_EQ(keys, (std::vector<std::string>{
                        "page",         "template",    "template_id", "tag",
                        "modal",        "modal_id",    "modal_title", "modal_buttons",
                        "surface",      "editor_open", "editor",      "focused_field",
                        "filled_count", "batch_page",  "batch_rows",  "last_action",
                        "last_user",    "last_answer", "last_result", "fields",
                        "controls",     "array",       "right_tab",   "selected_layer",
                        "editor_tools"}));
    // Nested values pass whole.
    EXPECT_EQ(_assistant_cloud_context(page)["batch_rows"], page["batch_rows"]);
}

// --- the cloud-only route

Json policy_for(const std::string& role) {
    // The policy comes from load_policy with a getter that answers only the role key and gives
    // null for any other key; to_json yields the record the route takes as its policy.
    return permissions::load_policy([&](const std::string& key) -> Json {
               return key == "talvore_assistant_role" ? Json(role) : Json();
           })
        .to_json();
}

// Records every call the route makes and answers from the script. services() captures this, so the
// ScriptedCloud must outlive the services it returns, and result must be set before ask is called.
struct ScriptedCloud {
    std::vector<std::string> sources;
    std::vector<Json> asked;      // [text, context, history] of each ask
    std::vector<Json> freeforms;  // [text, context, history] of each free-text request
    // Produces what ask returns; a case can throw from it to simulate a failed request.
    std::function<Json()> result;
    // An empty value makes the free-text answer fail.
    std::optional<Json> freeform_reply;

    CommandServices services() {
        CommandServices s;
        s.set_source = [this](const std::string& source) { sources.push_back(source); };
        s.ask = [this](const std::string& text, const Json& context, const Json& history) {
            asked.push_back(Json::array({text, context, history}));
            return result();
        };
        s.freeform_answer = [this](const std::string& text, const Json& context,
                                   const Json& history) -> std::optional<Json> {
            freeforms.push_back(Json::array({text, context, history}));
            return freeform_reply;
        };
        return s;
    }
};

// Serves both as the scripted free-text reply and as the reply expected when the route passes it
// on.
const Json FREE_ANSWER =
    Json{{"ok", true}, {"action", "answer"}, {"message", "模板可在设置里导出。"}};
// The reply the route gives for an off-topic request that gets no free-text answer.
const Json REFUSAL =
    Json{{"ok", true}, {"action", "out_of_scope"}, {"message", "请询问系统相关问题"}};

// The route's replies by case. A text answer is trimmed. A blank answer or an off-topic request
// naming the app falls back to a free-text answer, and plain off-topic text is refused without
// one. A returned action passes with its args and a fixed notice. The role policy can refuse each
// of these.
TEST(CloudOnly, Cases) {
    const Json admin = policy_for("admin");
    const struct {
        const char* name;
        const char* text;
        Json policy;
        Json result;  // what ask returns
        std::optional<Json> freeform;
        Json reply;
        // Whether the free-text service must be called exactly once with the full context;
        // otherwise it must not be called at all.
        bool asks_freeform;
    } cases[] = {
        {"answer",
         "打印机怎么选",
         admin,
         Json{{"action", "answer"}, {"args", {{"text", " 请在系统设置里选择打印机。 "}}}},
         {},
         Json{{"ok", true}, {"action", "answer"}, {"message", "请在系统设置里选择打印机。"}},
         false},
        {"blank answer, free text answers", "打印机怎么选", admin,
         Json{{"action", "answer"}, {"args", {{"text", "  "}}}}, FREE_ANSWER, FREE_ANSWER, true},
        {"blank answer, free text fails",
         "打印机怎么选",
         admin,
         Json{{"action", "answer"}, {"args", Json::object()}},
         {},
         Json{{"ok", true}, {"action", "answer"}, {"message", ""}},
         true},
        {"answer without args",
         "x",
         admin,
         Json{{"action", "answer"}},
         {},
         Json{{"ok", true}, {"action", "answer"}, {"message", ""}},
         true},
        {"answer text not text",
         "x",
         admin,
         Json{{"action", "answer"}, {"args", {{"text", 5}}}},
         {},
         Json{{"ok", true}, {"action", "answer"}, {"message", "5"}},
         false},
        {"off topic without app words", "今天天气怎么样", admin,
         Json{{"action", "out_of_scope"}, {"args", Json::object()}}, FREE_ANSWER, REFUSAL, false},
        {"off topic naming the app, free text answers", "模板怎么导出", admin,
         Json{{"action", "out_of_scope"}}, FREE_ANSWER, FREE_ANSWER, true},
        {"off topic naming the app, free text fails",
         "模板怎么导出",
         admin,
         Json{{"action", "out_of_scope"}},
         {},
         REFUSAL,
         true},
        {"an action for an operator",
         "打开批量",
         policy_for("operator"),
         Json{{"action", "open_batch"}, {"args", Json::object()}, {"requires_confirm", false}},
         {},
         Json{{"ok", true},
              {"action", "open_batch"},
              {"args", Json::object()},
              {"message", "云端已返回动作，请按界面提示确认。"}},
         false},
        {"an action's args pass whole",
         "填姓名",
         admin,
         Json{{"action", "fill_fields"}, {"args", {{"values", {{"姓名", "张三"}}}}}},
         {},
         Json{{"ok", true},
              {"action", "fill_fields"},
              {"args", {{"values", {{"姓名", "张三"}}}}},
              {"message", "云端已返回动作，请按界面提示确认。"}},
         false},
        {"args that are not a record count as empty",
         "打开批量",
         admin,
         Json{{"action", "open_batch"}, {"args", Json::array({1, 2})}},
         {},
         Json{{"ok", true},
              {"action", "open_batch"},
              {"args", Json::object()},
              {"message", "云端已返回动作，请按界面提示确认。"}},
         false},
        {"read-only may not print",
         "打印当前",
         policy_for("readonly"),
         Json{{"action", "print_current"}},
         {},
         Json{{"ok", false}, {"message", "当前AI助手没有打印权限，请在系统设置中调整AI助手权限。"}},
         false},
        {"disabled may not read an answer",
         "打印机怎么选",
         policy_for("disabled"),
         Json{{"action", "answer"}, {"args", {{"text", "x"}}}},
         {},
         Json{{"ok", false}, {"message", "当前AI助手没有查询权限，请在系统设置中调整AI助手权限。"}},
         false},
        {"out of scope passes a read-only role",
         "天气",
         policy_for("readonly"),
         Json{{"action", "out_of_scope"}},
         {},
         REFUSAL,
         false},
        {"a policy that is not a record refuses",
         "天气",
         "admin",
         Json{{"action", "out_of_scope"}},
         {},
         Json{{"ok", false}, {"message", "当前AI助手权限不足，请在系统设置中调整AI助手权限。"}},
         false},
        {"an action that is not text needs admin",
         "x",
         policy_for("operator"),
         Json{{"action", 7}},
         {},
         Json{{"ok", false}, {"message", "当前AI助手权限不足，请在系统设置中调整AI助手权限。"}},
         false},
        {"no action, for an admin",
         "x",
         admin,
         Json{{"args", {{"a", 1}}}},
         {},
         Json{{"ok", true},
              {"action", nullptr},
              {"args", {{"a", 1}}},
              {"message", "云端已返回动作，请按界面提示确认。"}},
         false},
    };
    // Each case uses a new recorder, so the call logs hold only that case's calls.
    for (const auto& c : cases) {
        ScriptedCloud cloud;
        // The lambda refers to the current case and runs only within this iteration.
        cloud.result = [&] { return c.result; };
        cloud.freeform_reply = c.freeform;
        const Json context = Json{{"page", "print"}, {"tags", Json::array({"t"})}};
        const Json history = Json::array({Json{{"role", "user"}, {"content", "上一句"}}});
        const Json reply =
            _assistant_cloud_only(cloud.services(), c.text, context, history, c.policy);
        EXPECT_EQ(core::dumps(reply), core::dumps(c.reply)) << c.name;
        // The source is marked cloud once, in every case, whether the reply succeeds or is
        // refused.
        EXPECT_EQ(cloud.sources, std::vector<std::string>{"cloud"}) << c.name;
        ASSERT_EQ(cloud.asked.size(), 1u) << c.name;
        // The model's ask gets the reduced cloud context, without tags, and the history unchanged.
        // Ask happens once even when the policy refuses afterwards.
        EXPECT_EQ(cloud.asked[0], Json::array({c.text, Json{{"page", "print"}}, history}))
            << c.name;
        if (c.asks_freeform) {
            // The free-text request, unlike ask, gets the context exactly as the caller passed it.
            EXPECT_EQ(cloud.freeforms, std::vector<Json>{Json::array({c.text, context, history})})
                << c.name;
        } else {
            EXPECT_TRUE(cloud.freeforms.empty()) << c.name;
        }
    }
}

TEST(CloudOnly, FailuresOfTheRequest) {
    // The gateway's own errors are the reply.
    ScriptedCloud cloud;
    // An AssistantError's message becomes the failed reply instead of leaving the route.
    cloud.result = []() -> Json { throw gateway::AssistantError(gateway::MESSAGE_RATE); };
    EXPECT_EQ(_assistant_cloud_only(cloud.services(), "打印", Json(), Json(), policy_for("admin")),
              (Json{{"ok", false}, {"message", gateway::MESSAGE_RATE}}));
    EXPECT_EQ(cloud.sources, std::vector<std::string>{"cloud"});

    // Any other error leaves the route, the source marked all the same.
    ScriptedCloud other;
    other.result = []() -> Json { throw std::runtime_error("socket closed"); };
    // The policy here is null, yet the error from ask propagates, so ask runs before the policy is
    // checked.
    EXPECT_THROW(_assistant_cloud_only(other.services(), "打印", Json(), Json(), Json()),
                 std::runtime_error);
    EXPECT_EQ(other.sources, std::vector<std::string>{"cloud"});
    // A result that is no record is a fault of the request too.
    for (const Json& result : {Json(nullptr), Json("answer"), Json::array({1})}) {
        ScriptedCloud odd;
        // The lambda refers to the loop variable and is called only within this iteration.
        odd.result = [&] { return result; };
        EXPECT_THROW(
            _assistant_cloud_only(odd.services(), "x", Json(), Json(), policy_for("admin")),
            std::runtime_error)
            << result;
    }

    // No ask bound: the module is missing and nothing is sent.
    ScriptedCloud missing;
    CommandServices s = missing.services();
    // With no ask bound, the route gives the module-missing message, and the source is still
    // marked first.
    s.ask = nullptr;
    EXPECT_EQ(_assistant_cloud_only(s, "打印", Json(), Json(), policy_for("admin")),
              (Json{{"ok", false}, {"message", "助手模块未安装：云端请求接口未加载"}}));
    EXPECT_EQ(missing.sources, std::vector<std::string>{"cloud"});

    // Without set_source or a free-text answer bound, the route still answers.
    CommandServices bare;
    // Without set_source or a free-text answer, the route still runs. 模板 names the app, yet with
    // no free-text answer bound it falls back to the refusal.
    bare.ask = [](const std::string&, const Json&, const Json&) {
        return Json{{"action", "out_of_scope"}};
    };
    EXPECT_EQ(_assistant_cloud_only(bare, "模板", Json(), Json(), policy_for("admin")), REFUSAL);
}

// The gateway's real ask against the loopback fake: the model sees the cloud context after
// "当前上下文：", non-ASCII as is, without the keys the context leaves out.
TEST(CloudOnly, ThroughTheGatewayOnLoopback) {
    using gateway::testing::GatewayFixture;
    GatewayFixture fx;
    // An HTTP service on loopback that answers scripted replies and records the requests it
    // receives.
    test::FakeHttpService service;
    const char* path = "/v1/chat/completions";
    test::FakeReply reply;
    // The body follows the chat-completions shape, and the message content is itself JSON text
    // holding the action.
    reply.body = core::dumps(
        Json{{"choices",
              Json::array({{{"message",
                             {{"role", "assistant"},
                              {"content", core::dumps(Json{{"action", "open_batch"},
                                                           {"args", Json::object()}})}}}}})}});
    service.script("POST", path, reply);
    auto client = platform::make_http_client({std::nullopt, true});
    gateway::Gateway gw(gateway::GatewayContext{{fx.config_path(), fx.program_dir},
                                                fx.env,
                                                *client,
                                                core::system_clock(),
                                                {},
                                                gateway::validate_protocol_action});
    // Lets every cloud call through and ignores failures and successes, so admission never blocks
    // this request.
    struct OpenGuard final : gateway::CloudAdmission {
        std::pair<bool, std::string> allow_cloud(std::string_view) override { return {true, ""}; }
        void note_failure(std::string_view) override {}
        void note_success(std::string_view) override {}
    } guard;
    gateway::CloudRequests requests(gw, gateway::GatewayNeighbours{guard});
    // The endpoint points at the loopback service, so the real request code runs without leaving
    // the machine.
    gateway::AssistantConfig cfg;
    cfg.provider = "deepseek";
    cfg.endpoint = service.url(path);
    cfg.api_key = "sk-loopback";
    cfg.model = "deepseek-flash";

    CommandServices s;
    std::vector<std::string> sources;
    s.set_source = [&](const std::string& source) { sources.push_back(source); };
    // The route's ask goes through the real request path with this config.
    s.ask = [&](const std::string& text, const Json& context, const Json& history) {
        return requests.ask(text, context, cfg, history);
    };
    // The page includes tags and template_fields, which the cloud context leaves out; the user
    // message checked below must not contain them.
    const Json page = Json{{"page", "batch"},
                           {"template", "往生牌位"},
                           {"tags", Json::array({"清明法会"})},
                           {"template_fields", Json::array({"姓名"})},
                           {"filled_count", 0}};
    const Json history = Json::array({Json{{"role", "user"}, {"content", "你好"}}});
    const Json got = _assistant_cloud_only(s, "打开批量录入", page, history, policy_for("admin"));
    EXPECT_EQ(got, (Json{{"ok", true},
                         {"action", "open_batch"},
                         {"args", Json::object()},
                         {"message", "云端已返回动作，请按界面提示确认。"}}));
    EXPECT_EQ(sources, std::vector<std::string>{"cloud"});
    // Exactly one request was sent, so there was no retry and no free-text request.
    ASSERT_EQ(service.request_count(), 1u);
    const Json sent = core::loads(service.requests().front().body);
    // The last message carries the user's text together with the context.
    const std::string user = sent.at("messages").back().at("content").get<std::string>();
    const std::string expected_context = core::dumps(_assistant_cloud_context(page));
    // The dumped form keeps the Chinese text as is, uses ", " and ": " as separators and keeps the
    // fixed key order, so the substring check below is exact.
    EXPECT_EQ(expected_context, R"({"page": "batch", "template": "往生牌位", "filled_count": 0})");
    EXPECT_TRUE(core::contains(user, "当前上下文：" + expected_context)) << user;
    EXPECT_FALSE(core::contains(user, "清明法会")) << user;
    EXPECT_FALSE(core::contains(user, "template_fields")) << user;
    // The history went along before the request.
    bool history_sent = false;
    // The earlier user turn must appear somewhere among the messages sent.
    for (const Json& m : sent.at("messages")) history_sent |= m.value("content", "") == "你好";
    EXPECT_TRUE(history_sent);
}

}  // namespace
}  // namespace vornel::assistant::commands
