// The local cost of the chat turn's cloud turn: the cloud input and its cloud context, the
// gateway's real ask against the loopback fake over HTTPS with the test CA (answering at
// once), the role check and the action table, for three model answers: a plain answer, a
// fill_fields with 30 values and a list_templates over 50 templates. Beside it, in the same
// run, curl posting the identical body (taken from the fake's record) to the same fake.
//
// The turn's figure holds, besides the cloud turn's own steps, everything ask does: the system
// prompt, the JSON text of the request, a new TLS connection, the reply's decoding and the
// action's validation. curl's holds its process start and the bare post. The gateway's guard
// admits every call and it has no knowledge excerpt or intent hints, so each turn makes
// exactly one model call.
#include "assistant/chat/cloud_turn.h"
#include "assistant/commands/commands.h"
#include "assistant/conversation/turn.h"
#include "assistant/gateway/gateway_fakes.h"
#include "assistant/gateway/requests.h"
#include "core/json.h"
#include "core/testing/fake_clock.h"
#include "platform/http_client.h"
#include "platform/testing/fake_process_env.h"
#include "support/fake_http_service.h"
#include "support/files.h"
#include "support/temp_dir.h"
#include "support/test_certificate_authority.h"
#include "bench_support.h"

#include <chrono>
#include <cstdio>
#include <string>
#include <vector>

namespace {

using vornel::bench::Figures;
using vornel::bench::figures;
using vornel::bench::ms_since;

using vornel::core::Json;
namespace chat = vornel::assistant::chat;
namespace conv = vornel::assistant::conversation;
namespace gw = vornel::assistant::gateway;
namespace permissions = vornel::assistant::permissions;
namespace test = vornel::test;

constexpr int TURNS = 200;
constexpr const char* PATH = "/v1/chat/completions";
constexpr const char* KEY = "sk-bench";

// One model answer: the action the model returns and the action the reply must carry.
struct Case {
    const char* name;
    Json action;
    const char* reply_action;
};

std::string completion(const Json& action) {
    return vornel::core::dumps(Json{
        {"id", "bench"},
        {"choices",
         Json::array(
             {{{"index", 0},
               {"message", {{"role", "assistant"}, {"content", vornel::core::dumps(action)}}}}})}});
}

std::vector<Case> cases() {
    Json values = Json::object();
    for (int i = 1; i <= 30; ++i)
        values["字段" + std::to_string(i)] =
            "王某某" + std::to_string(i) + "，北京市朝阳区建国路8号";
    return {
        {"answer", Json{{"action", "answer"}, {"args", {{"text", "打开打印页，点整体位置微调。"}}}},
         "answer"},
        {"fill_fields (30 values)", Json{{"action", "fill_fields"}, {"args", {{"values", values}}}},
         "fill_fields"},
        {"list_templates (50 templates)",
         Json{{"action", "list_templates"}, {"args", Json::object()}}, "list_templates"},
    };
}

}  // namespace

int main() {
    const test::TestCertificateAuthority authority;
    test::FakeHttpService service(authority);

    test::TempDir dir("bench-cloud-turn");
    const auto program_dir = dir / "app";
    std::filesystem::create_directories(program_dir);
    vornel::platform::FakeProcessEnvironment env(program_dir / "VornelPrinter", dir.path());
    vornel::core::FakeClock clock;
    const auto https = vornel::platform::make_http_client({authority.ca_file(), true});
    const gw::Gateway gateway(gw::GatewayContext{{program_dir / gw::CONFIG_FILE_NAME, program_dir},
                                                 env,
                                                 *https,
                                                 clock,
                                                 {},
                                                 gw::validate_protocol_action});
    gw::testing::FakeGuard guard;
    const gw::CloudRequests requests(gateway, gw::GatewayNeighbours{guard});

    gw::AssistantConfig config;
    config.provider = "deepseek";
    config.endpoint = service.url(PATH);
    config.api_key = KEY;
    config.model = "deepseek-flash";

    Json templates = Json::array();
    for (int i = 1; i <= 50; ++i)
        templates.push_back(Json{{"id", "t" + std::to_string(i)},
                                 {"name", "往生牌位模板" + std::to_string(i)},
                                 {"fields", Json::array()}});
    chat::ChatNeighbours neighbours;
    neighbours.ask = [&](const std::string& text, const Json& context, const Json& history) {
        return requests.ask(text, context, config, history);
    };
    neighbours._assistant_cloud_context = [](const Json& context, const Json& text) {
        return vornel::assistant::commands::_assistant_cloud_context(context, text);
    };
    neighbours.get_templates = [&templates] { return templates; };
    const chat::KnowledgeLookups knowledge = chat::program_knowledge_lookups();
    const permissions::AssistantPolicy policy =
        permissions::load_policy([](const std::string&) { return Json(); });

    Json history = Json::array();
    for (int i = 0; i < 8; ++i)
        history.push_back(
            {{"role", i % 2 == 0 ? "user" : "assistant"},
             {"content", "第" + std::to_string(i) + "轮：把名字改成张三，地址写北京市"}});
    const Json context = {{"page", "print"},     {"template", "单人牌位"},
                          {"template_id", "t1"}, {"fields", Json::array({"姓名", "地址", "阳上"})},
                          {"filled_count", 0},   {"last_user", "打印偏了"}};
    const std::string text = "张三 李四 北京市朝阳区建国路8号，帮我填上";

    std::printf(
        "one cloud turn over HTTPS (test CA), %d turns each, beside curl posting the "
        "identical body:\n",
        TURNS);
    bool all_met = true;
    for (const Case& c : cases()) {
        const std::string answer = completion(c.action);
        service.handle("POST", PATH, [answer](const test::RecordedRequest&) {
            test::FakeReply reply;
            reply.body = answer;
            return reply;
        });
        std::vector<double> ours;
        for (int i = 0; i < TURNS + 1; ++i) {
            conv::TurnContext turn;
            conv::TurnBinding bind(turn);
            const auto start = std::chrono::steady_clock::now();
            const Json reply =
                chat::cloud_turn(neighbours, knowledge, text, context, history, policy, true);
            const double ms = ms_since(start);
            if (vornel::core::member(reply, "action") != Json(c.reply_action)) {
                std::fprintf(stderr, "%s: the turn gave %s\n", c.name,
                             vornel::core::dumps(reply).c_str());
                return 1;
            }
            if (i > 0) ours.push_back(ms);  // the first turn warms the libraries up
        }

        const std::string body = service.requests().back().body;
        const auto body_file = dir / "body.json";
        test::write_file(body_file, body);
        const std::vector<std::string> curl = vornel::bench::curl_json_post(
            service.url(PATH), body_file.string(), KEY, {"--cacert", authority.ca_file().string()});
        const auto peer_runs = vornel::bench::time_peer_runs(curl, TURNS);
        if (!peer_runs) return 1;
        if (service.requests().back().body != body) {
            std::fprintf(stderr, "curl did not post the identical body\n");
            return 1;
        }
        const Figures a = figures(ours);
        const Figures b = figures(*peer_runs);
        const double ratio_median = a.median / b.median;
        const double ratio_p99 = a.p99 / b.p99;
        all_met = all_met && ratio_median <= 0.6;
        std::printf("  %s, request body %zu bytes:\n", c.name, body.size());
        std::printf(
            "    cloud turn (input, context, ask, role, table)  median %8.3f ms   p99 %8.3f ms\n",
            a.median, a.p99);
        std::printf(
            "    curl posting the same body                     median %8.3f ms   p99 %8.3f ms\n",
            b.median, b.p99);
        std::printf(
            "    ratio (turn / curl)                            median %8.3f      p99 %8.3f      "
            "(goal <= 0.6)\n",
            ratio_median, ratio_p99);
    }
    std::printf("goal %s\n", all_met ? "met on every turn (median)" : "NOT met");
    return 0;
}
