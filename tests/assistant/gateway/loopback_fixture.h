// ask against the loopback fake through the real HTTP client and the system clock.
#pragma once

#include "assistant/gateway/requests.h"

#include "assistant/gateway/gateway_fakes.h"
#include "assistant/gateway_fixture.h"
#include "core/clock.h"
#include "platform/http_client.h"
#include "support/fake_http_service.h"

#include <gtest/gtest.h>

#include <chrono>

namespace vornel::assistant::gateway::testing {

using core::Json;
using test::FakeHttpService;
using test::FakeReply;

// Both the primary service and the paid fallback in config_for point at this one path, so a single
// handler or script on the fake answers every call.
inline constexpr const char* PATH = "/v1/chat/completions";

// The payload is serialised into the message content as a JSON string, so the gateway has to parse
// it out of the reply; delay holds the reply back that many seconds.
inline FakeReply answer(const Json& payload, double delay = 0) {
    FakeReply reply;
    reply.body = core::dumps(
        Json{{"choices",
              Json::array(
                  {{{"message", {{"role", "assistant"}, {"content", core::dumps(payload)}}}}})}});
    reply.delay_seconds = delay;
    return reply;
}

inline AssistantConfig config_for(const FakeHttpService& service) {
    AssistantConfig cfg;
    cfg.provider = "deepseek";
    cfg.endpoint = service.url(PATH);
    cfg.api_key = "sk-loopback";
    cfg.model = "deepseek-flash";
    // All three calls share one endpoint; they differ by model, and the paid one also by key, so a
    // recorded request shows which was sent.
    cfg.fallback_model = "glm-4.7-flash";
    cfg.allow_paid_fallback = true;
    ServiceConfig fallback;
    fallback.provider = "zhipu";
    fallback.endpoint = service.url(PATH);
    fallback.api_key = "zk-loopback";
    fallback.model = "glm-4.7-flashx";
    fallback.timeout = 25;
    cfg.fallback = fallback;
    return cfg;
}

struct Loopback : ::testing::Test {
    GatewayFixture fx;
    FakeHttpService service;
    std::unique_ptr<platform::HttpClient> client = platform::make_http_client({std::nullopt, true});
    FakeGuard guard;

    // Each call builds a new Gateway over the fixture's config path and program folder, the real
    // client and the system clock, with validate_protocol_action as the action check.
    Gateway gateway() {
        return Gateway(GatewayContext{{fx.config_path(), fx.program_dir},
                                      fx.env,
                                      *client,
                                      core::system_clock(),
                                      {},
                                      validate_protocol_action});
    }
};

}  // namespace vornel::assistant::gateway::testing
