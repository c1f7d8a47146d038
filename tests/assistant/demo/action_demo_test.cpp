// The action demo as a process (its program against the loopback fake, the endpoint and key
// from the environment) and in process (with its own gateway and a guard whose minute window
// is full).
#include "assistant/knowledge/demo/demo.h"

#include "assistant/gateway/bindings/gateway_bindings.h"
#include "assistant/gateway_fixture.h"
#include "assistant/guards/cloud_guard.h"
#include "core/json.h"
#include "core/pyvalue.h"
#include "core/text.h"
#include "platform/child_process.h"
#include "support/fake_http_service.h"
#include "support/files.h"
#include "support/temp_dir.h"

#include <gtest/gtest.h>

#include <sstream>

namespace vornel::assistant::demo {
namespace {

using core::Json;
using test::FakeHttpService;
using test::FakeReply;

// The path the fake service answers on; the child's endpoint variable is the service URL for this
// path.
constexpr const char* PATH = "/v1/chat/completions";
// Passed to the child only through ASSISTANT_API_KEY; the tests check it arrives as the bearer
// header and never appears in the child's output or error text.
constexpr const char* KEY = "sk-demo-secret-7781";

// What --mock prints, shared by the process and in-process tests: a fixed search_records action
// with empty tag, limit 10 and requires_confirm false, two-space indented with a trailing newline,
// and without the _model line a real answer gets.
const std::string MOCK_OUTPUT =
    "{\n"
    "  \"action\": \"search_records\",\n"
    "  \"args\": {\n"
    "    \"query\": \"林晓\",\n"
    "    \"tag\": \"\",\n"
    "    \"limit\": 10\n"
    "  },\n"
    "  \"requires_confirm\": false\n"
    "}\n";

// Wraps an action as the model's reply in chat-completions form: the action is serialized to a
// string and set as the assistant message content of the only choice, so the demo has to parse
// that content a second time to reach the action.
FakeReply answer(const Json& payload) {
    FakeReply reply;
    reply.body = core::dumps(
        Json{{"choices",
              Json::array(
                  {{{"message", {{"role", "assistant"}, {"content", core::dumps(payload)}}}}})}});
    return reply;
}

// True when the source tree's own assistant_config.json (which a development run reads)
// holds a key, so that "no key" cannot be shown through the environment alone.
bool source_config_has_key() {
    // A missing file reads as "", which fails try_loads below and so counts as no key.
    const std::string text = test::read_file_or_empty(
        std::filesystem::path(VORNEL_TEST_SOURCE_TREE) / "assistant_config.json");
    Json config;
    // Unparsable or non-object configuration counts as keyless, as does an api_key that is absent,
    // empty or otherwise not truthy.
    if (!core::try_loads(text, config) || !config.is_object()) return false;
    return core::truthy(core::member(config, "api_key"));
}

// Each test gets a fresh data folder and its own fake service, so request_count starts at zero in
// every test.
class DemoProcess : public ::testing::Test {
  protected:
    test::TempDir data{"demo"};
    FakeHttpService service;

    // Runs the demo with args after its path; the environment points provider, endpoint, both
    // models and the data folder at the fixture. with_key false leaves ASSISTANT_API_KEY unset,
    // which only the no-key test uses.
    platform::ChildResult run(std::vector<std::string> args, bool with_key = true) {
        platform::ChildRequest request;
        request.argv = {VORNEL_ACTION_DEMO};
        request.argv.insert(request.argv.end(), args.begin(), args.end());
        // Both model variables name glm-demo, so whichever of the two answers, the printed _model
        // is the same.
        request.extra_env = {{"ASSISTANT_PROVIDER", "zhipu"},
                             {"ASSISTANT_API_URL", service.url(PATH)},
                             {"ASSISTANT_MODEL", "glm-demo"},
                             {"ASSISTANT_FALLBACK_MODEL", "glm-demo"},
                             {"VORNEL_DATA_DIR", data.path().string()}};
        if (with_key) request.extra_env["ASSISTANT_API_KEY"] = KEY;
        return platform::system_child_runner().run(request);
    }
};

// Zero requests shows --mock prints without contacting the endpoint.
TEST_F(DemoProcess, MockPrintsTheSampleAction) {
    const platform::ChildResult result = run({"--text", "随便什么", "--mock"});
    EXPECT_EQ(result.exit_code, 0) << result.err;
    EXPECT_EQ(result.out, MOCK_OUTPUT);
    EXPECT_EQ(service.request_count(), 0u);
}

TEST_F(DemoProcess, UsageErrors) {
    // No arguments, --mock without --text, an unknown flag, and --text with no value: each must
    // exit with USAGE_STATUS, print nothing on stdout, and write an ERROR message naming --text.
    for (const std::vector<std::string>& args :
         {std::vector<std::string>{}, {"--mock"}, {"--text", "查", "--verbose"}, {"--text"}}) {
        SCOPED_TRACE(core::join(args, " "));
        const platform::ChildResult result = run(args);
        EXPECT_EQ(result.exit_code, USAGE_STATUS);
        EXPECT_EQ(result.out, "");
        EXPECT_TRUE(core::contains(result.err, "--text")) << result.err;
        EXPECT_TRUE(core::contains(result.err, "ERROR")) << result.err;
    }
    EXPECT_EQ(service.request_count(), 0u);
}

TEST_F(DemoProcess, NoKeyPrintsTheTwoLines) {
    // A development run falls back to the source tree's configuration, so when that file holds a
    // key, leaving the variable unset cannot reach the no-key path.
    if (source_config_has_key()) {
        GTEST_SKIP() << "the source tree's assistant_config.json holds a key, which a "
                        "development run reads";
    }
    // Without a key the two-line hint goes to stdout with status 0, and no request is sent.
    const platform::ChildResult result = run({"--text", "查一下最近的打印记录"}, false);
    EXPECT_EQ(result.exit_code, 0) << result.err;
    EXPECT_EQ(result.out,
              "未配置 API Key。\n请复制 assistant_config.example.json 为 assistant_config.json，"
              "或设置环境变量 ASSISTANT_API_KEY。\n");
    EXPECT_EQ(service.request_count(), 0u);
}

TEST_F(DemoProcess, PrintsTheActionWithItsModel) {
    // The scripted answer has no tag and no requires_confirm; the expected output shows the demo
    // fills in "" and false, keeps the argument order, and appends _model.
    service.script(
        "POST", PATH,
        answer({{"action", "search_records"}, {"args", {{"query", "王芳"}, {"limit", 3}}}}));
    const platform::ChildResult result = run({"--text", "查一下王芳"});
    EXPECT_EQ(result.exit_code, 0) << result.err;
    EXPECT_EQ(result.out,
              "{\n  \"action\": \"search_records\",\n  \"args\": {\n    \"query\": \"王芳\",\n"
              "    \"tag\": \"\",\n    \"limit\": 3\n  },\n  \"requires_confirm\": false,\n"
              "  \"_model\": \"glm-demo\"\n}\n");
    EXPECT_FALSE(core::contains(result.out + result.err, KEY));
    ASSERT_EQ(service.request_count(), 1u);
    const auto request = service.requests().front();
    // The key reaches the service only as a bearer Authorization header.
    EXPECT_EQ(request.header("Authorization").value_or(""), std::string("Bearer ") + KEY);
    // The last message's content must end with the fixed print-page context followed by the user's
    // text.
    EXPECT_TRUE(core::ends_with(
        core::loads(request.body).at("messages").back().at("content").get<std::string>(),
        "当前上下文：{\"page\": \"print\", \"template\": \"当前模板\"}\n\n用户指令：查一下王芳"));
}

TEST_F(DemoProcess, AFailingServiceIsAFailureLine) {
    // A 500 from the service becomes one failure line on stdout with exit status 0.
    FakeReply failure;
    failure.status = 500;
    service.handle("POST", PATH, [failure](const test::RecordedRequest&) { return failure; });
    const platform::ChildResult result = run({"--text", "查一下王芳"});
    EXPECT_EQ(result.exit_code, 0) << result.err;
    EXPECT_EQ(result.out, "失败：AI助手暂时不可用，请稍后再试。\n");
}

TEST_F(DemoProcess, AnUnconvertibleArgumentEndsWithAReport) {
    // A limit of "abc" cannot be converted; unlike a service failure this ends with a nonzero
    // status, empty stdout and an error prefixed with the program name, still without the key.
    service.handle("POST", PATH, [](const test::RecordedRequest&) {
        return answer(
            {{"action", "search_records"}, {"args", {{"query", "王芳"}, {"limit", "abc"}}}});
    });
    const platform::ChildResult result = run({"--text", "查一下王芳"});
    EXPECT_NE(result.exit_code, 0);
    EXPECT_EQ(result.out, "");
    EXPECT_TRUE(core::starts_with(result.err, "vornel_action_demo: ")) << result.err;
    EXPECT_FALSE(core::contains(result.err, KEY));
}

// Eight admitted text calls on the fixture's clock fill the guard's minute window, so the request
// main makes is refused by admission; fx.http recording nothing shows the endpoint was never
// contacted.
TEST(DemoInProcess, FullMinuteWindowIsAFailureLine) {
    gateway::testing::GatewayFixture fx;
    fx.write_config(R"({"provider": "zhipu", "api_key": "k", "endpoint": "http://127.0.0.1:9/x"})");
    cloud_guard::CloudGuard guard(fx.clock);
    // ASSERT stops the test if any of the eight is refused, so the window is filled by these calls
    // and not by some earlier state.
    for (int i = 0; i < 8; ++i) ASSERT_TRUE(guard.allow_cloud("text").first);
    gateway::GuardAdmission admission(guard);
    gateway::Gateway gw = fx.gateway();
    // real_neighbours(admission) routes the gateway's cloud requests through this guard.
    const gateway::CloudRequests requests(gw, gateway::real_neighbours(admission));
    std::ostringstream out, err;
    EXPECT_EQ(main({"--text", "查一下王芳"}, out, err, requests), 0);
    EXPECT_EQ(out.str(), "失败：云端请求过于频繁，请稍后再试；可先用本地功能。\n");
    EXPECT_EQ(err.str(), "");
    EXPECT_TRUE(fx.http.requests().empty());
}

TEST(DemoInProcess, MockReadsNoConfiguration) {
    gateway::testing::GatewayFixture fx;
    // The non-numeric timeout makes the configuration fail to load, which --mock never triggers.
    fx.write_config(R"({"provider": "zhipu", "timeout": "not a number"})");
    cloud_guard::CloudGuard guard(fx.clock);
    gateway::GuardAdmission admission(guard);
    gateway::Gateway gw = fx.gateway();
    const gateway::CloudRequests requests(gw, gateway::GatewayNeighbours{admission});
    std::ostringstream out, err;
    EXPECT_EQ(main({"--mock", "--text", "x"}, out, err, requests), 0);
    EXPECT_EQ(out.str(), MOCK_OUTPUT);
    // Without --mock the same configuration fails to load, and that error is not caught.
    EXPECT_THROW(main({"--text", "x"}, out, err, requests), gateway::AssistantConfigError);
}

}  // namespace
}  // namespace vornel::assistant::demo
