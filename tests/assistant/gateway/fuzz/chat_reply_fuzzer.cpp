// libFuzzer target over the chat-completion client's reading of the service's reply: any
// reply body under any status gives the reply's content or an AssistantError with the user's
// message; the content's JSON object (as the structured request takes it out) is found or
// refused the same way, and the action check then passes it or refuses it — never a crash, a
// hang or another escaping error from the reading.
//
// Byte 0 picks the status (200, 201, 401, 429, 500); the rest is the body.
#include "assistant/gateway/gateway.h"
#include "core/json.h"
#include "core/testing/fake_clock.h"
#include "core/text.h"
#include "platform/process_env.h"
#include "support/fuzz_answer_client.h"

#include <array>
#include <cstddef>
#include <cstdint>
#include <exception>
#include <filesystem>
#include <string>

namespace {

namespace gw = vornel::assistant::gateway;
using vornel::core::Json;

void check(bool condition) {
    if (!condition) __builtin_trap();
}

using vornel::test::EmptyEnvironment;

constexpr std::array<long, 5> STATUSES = {200, 201, 401, 429, 500};

void check_user_text(const std::exception& error) {
    check(error.what()[0] != '\0' && vornel::core::is_valid_utf8(error.what()));
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size == 0) return 0;
    const long status = STATUSES[data[0] % STATUSES.size()];
    vornel::test::FuzzAnswerClient http(
        status, std::string_view(reinterpret_cast<const char*>(data + 1), size - 1));
    static EmptyEnvironment env;
    vornel::core::FakeClock clock;
    const gw::Gateway gateway(gw::GatewayContext{
        {"/nonexistent/assistant_config.json", "/nonexistent"}, env, http, clock, {}, {}});
    gw::ServiceConfig cfg;
    cfg.provider = "zhipu";
    cfg.endpoint = "https://chat.invalid/v4/chat/completions";
    cfg.api_key = "fuzz-key";
    cfg.model = "fuzz-model";
    const Json messages = Json::array({{{"role", "user"}, {"content", "打印"}}});

    Json content;
    try {
        content = gateway._ask_http(cfg, messages, cfg.model);
    } catch (const gw::AssistantError& error) {
        check_user_text(error);
        return 0;
    }
    check(http.requests() == 1);
    check(vornel::core::is_valid_utf8(vornel::core::dumps(content)));
    Json payload;
    try {
        payload = gw::_extract_json(content);
    } catch (const gw::AssistantError& error) {
        check_user_text(error);
        return 0;
    }
    check(payload.is_object());
    try {
        const gw::AssistantAction action = gw::validate_protocol_action(payload);
        check(vornel::core::is_valid_utf8(vornel::core::dumps(action)));
    } catch (const std::exception&) {
        // A refused action, or a value the check cannot convert: both are the check's answers.
    }
    return 0;
}
