// ask against the loopback fake where every call stalls: it ends within its deadline plus a
// second, through the real HTTP client and the system clock (about 28 s).
#include "assistant/gateway/loopback_fixture.h"

namespace vornel::assistant::gateway {
namespace {

using core::Json;
using testing::answer;
using testing::config_for;
using testing::Loopback;
constexpr const char* PATH = testing::PATH;

TEST_F(Loopback, EveryCallStallsAndAskEndsByItsDeadline) {
    service.handle("POST", PATH, [](const test::RecordedRequest&) {
        return answer({{"action", "answer"}, {"args", {{"text", "迟到"}}}}, 40);
    });
    Gateway gw = gateway();
    CloudRequests requests(gw, GatewayNeighbours{guard});
    const auto start = std::chrono::steady_clock::now();
    std::string error;
    try {
        requests.ask("帮我看看", nullptr, config_for(service));
    } catch (const AssistantError& e) {
        error = e.what();
    }
    const double elapsed =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    // Primary 12 s, secondary 15 s, then the paid call with the last second.
    EXPECT_EQ(error, "助手暂时不可用：AI助手暂时不可用，请稍后再试。");
    EXPECT_EQ(service.request_count(), 3u);
    EXPECT_GE(elapsed, ASK_DEADLINE - 1);
    EXPECT_LE(elapsed, ASK_DEADLINE + 1);
    EXPECT_EQ(guard.events(), (std::vector<std::string>{"allow:text", "failure:text"}));
}

}  // namespace
}  // namespace vornel::assistant::gateway
