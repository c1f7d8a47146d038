// ask against the loopback fake through the real HTTP client: a service that answers.
#include "assistant/gateway/loopback_fixture.h"

namespace vornel::assistant::gateway {
namespace {

using core::Json;
using testing::answer;
using testing::config_for;
using testing::Loopback;
constexpr const char* PATH = testing::PATH;

TEST_F(Loopback, Answers) {
    service.script("POST", PATH,
                   answer({{"action", "answer"}, {"args", {{"text", "先选模板。"}}}}));
    Gateway gw = gateway();
    CloudRequests requests(gw, GatewayNeighbours{guard});
    const AssistantAction action =
        requests.ask("模板怎么选", Json{{"page", "print"}}, config_for(service));
    // The returned action gains requires_confirm false and a _model naming the primary model that
    // answered.
    EXPECT_EQ(action, (Json{{"action", "answer"},
                            {"args", {{"text", "先选模板。"}}},
                            {"requires_confirm", false},
                            {"_model", "deepseek-flash"}}));
    // ASSERT rather than EXPECT, since front() below needs at least one recorded request.
    ASSERT_EQ(service.request_count(), 1u);
    const auto recorded = service.requests().front();
    EXPECT_EQ(recorded.header("Authorization").value_or(""), "Bearer sk-loopback");
    // The last message carries the context as JSON and the user's text, joined in this fixed form.
    EXPECT_EQ(core::loads(recorded.body).at("messages").back().at("content"),
              "当前上下文：{\"page\": \"print\"}\n\n用户指令：模板怎么选");
    // One admission and one success: a successful ask reports its outcome to the guard, which
    // chat_text never does.
    EXPECT_EQ(guard.events(), (std::vector<std::string>{"allow:text", "success:text"}));
}

}  // namespace
}  // namespace vornel::assistant::gateway
