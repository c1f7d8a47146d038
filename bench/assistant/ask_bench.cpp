// The local cost of one chat turn's cloud step: ask with a 30-entry history, a 6000-character
// page context, a 4000-character knowledge excerpt and a plan reply, against the loopback fake
// answering at once; beside the curl program posting the identical body (taken from the
// fake's record) to the same fake in the same run.
//
// ask's figure holds the system prompt, the summary and messages, the JSON text of the
// request, the HTTP exchange on a new connection, the reply's decoding and the action's
// validation. curl's holds its process start and the bare post. The neighbours are stand-ins
// that cost nothing: a guard that admits every call, a fixed excerpt and one confident hint,
// so each ask makes exactly one model call.
#include "assistant/gateway/requests.h"
#include "core/json.h"
#include "core/text.h"
#include "core/testing/fake_clock.h"
#include "platform/http_client.h"
#include "platform/testing/fake_process_env.h"
#include "support/fake_http_service.h"
#include "support/files.h"
#include "support/temp_dir.h"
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
namespace gw = vornel::assistant::gateway;
namespace test = vornel::test;

constexpr int CALLS = 200;
constexpr const char* PATH = "/v1/chat/completions";
constexpr const char* KEY = "sk-bench";

class AdmitAll final : public gw::CloudAdmission {
  public:
    std::pair<bool, std::string> allow_cloud(std::string_view) override { return {true, ""}; }
    void note_failure(std::string_view) override {}
    void note_success(std::string_view) override {}
};

class FixedExcerpt final : public gw::KnowledgeExcerpt {
  public:
    std::string prompt_text(std::string_view, int max_chars) const override {
        // A full excerpt: the lines repeated and cut to max_chars code points.
        return vornel::core::slice(
            vornel::core::repeat("【打印偏移】打开打印页的整体位置微调，按方向调整。\n",
                                 static_cast<std::size_t>(max_chars) / 25 + 1),
            0, max_chars);
    }
};

class ConfidentHint final : public gw::IntentHints {
  public:
    std::optional<gw::IntentHit> classify(std::string_view, const Json&) const override {
        return gw::IntentHit{"打印偏移怎么调", 0.91, "", false};
    }
    Json extract_entities(std::string_view, const Json&) const override {
        return Json{{"numbers", Json::array({"3"})}, {"objects", Json::array({"名称"})}};
    }
};

}  // namespace

int main() {
    test::FakeHttpService service;
    const Json plan = {
        {"action", "plan"},
        {"args",
         {{"steps", Json::array({{{"action", "app_command"},
                                  {"args", {{"name", "open_layout"}, {"args", Json::object()}}}},
                                 {{"action", "get_current_state"}, {"args", Json::object()}}})},
          {"summary", "先打开整体位置微调，再查看当前状态。"}}}};
    const std::string answer = vornel::core::dumps(Json{
        {"id", "bench"},
        {"choices",
         Json::array(
             {{{"index", 0},
               {"message", {{"role", "assistant"}, {"content", vornel::core::dumps(plan)}}}}})}});
    service.handle("POST", PATH, [answer](const test::RecordedRequest&) {
        test::FakeReply reply;
        reply.body = answer;
        return reply;
    });

    test::TempDir dir("bench-ask");
    const auto program_dir = dir / "app";
    std::filesystem::create_directories(program_dir);
    vornel::platform::FakeProcessEnvironment env(program_dir / "VornelPrinter", dir.path());
    vornel::core::FakeClock clock;
    const auto http = vornel::platform::make_http_client({std::nullopt, true});
    const gw::Gateway gateway(gw::GatewayContext{{program_dir / gw::CONFIG_FILE_NAME, program_dir},
                                                 env,
                                                 *http,
                                                 clock,
                                                 {},
                                                 gw::validate_protocol_action});
    AdmitAll guard;
    const FixedExcerpt excerpt;
    const ConfidentHint hint;
    const gw::CloudRequests requests(gateway,
                                     gw::GatewayNeighbours{guard, nullptr, &excerpt, &hint});

    gw::AssistantConfig config;
    config.provider = "zhipu";
    config.endpoint = service.url(PATH);
    config.api_key = KEY;
    config.model = "glm-4.7-flashx";
    config.fallback_model = "glm-4.7-flash";
    config.allow_paid_fallback = true;

    Json history = Json::array();
    for (int i = 0; i < 30; ++i) {
        history.push_back({{"role", i % 2 == 0 ? "user" : "assistant"},
                           {"content", "第" + std::to_string(i) + "轮：" +
                                           vornel::core::repeat("打印偏左了怎么调整", 12)}});
    }
    const Json context = {
        {"page", "print"}, {"template", "单人牌位"}, {"notes", vornel::core::repeat("字", 6000)}};
    const std::string text = "打印出来整体偏左三毫米，帮我调一下然后保存到批量";

    std::vector<double> ours;
    for (int i = 0; i < CALLS + 1; ++i) {
        const auto start = std::chrono::steady_clock::now();
        const gw::AssistantAction action = requests.ask(text, context, config, history);
        const double ms = ms_since(start);
        if (action.at("action") != "plan") {
            std::fprintf(stderr, "ask did not return the plan\n");
            return 1;
        }
        if (i > 0) ours.push_back(ms);  // the first call warms the libraries up
    }

    const std::string body = service.requests().back().body;
    const auto body_file = dir / "body.json";
    test::write_file(body_file, body);
    const std::vector<std::string> curl =
        vornel::bench::curl_json_post(service.url(PATH), body_file.string(), KEY);
    const auto peer_runs = vornel::bench::time_peer_runs(curl, CALLS);
    if (!peer_runs) return 1;
    const std::vector<double>& peer = *peer_runs;
    if (service.requests().back().body != body) {
        std::fprintf(stderr, "curl did not post the identical body\n");
        return 1;
    }

    const Figures a = figures(ours);
    const Figures b = figures(peer);
    std::printf("one chat turn's cloud step over HTTP, %d calls each, request body %zu bytes:\n",
                CALLS, body.size());
    std::printf("  ask (prompt, JSON, post, validation)  median %8.3f ms   p99 %8.3f ms\n",
                a.median, a.p99);
    std::printf("  curl posting the same body            median %8.3f ms   p99 %8.3f ms\n",
                b.median, b.p99);
    std::printf(
        "  ratio (ask / curl)                    median %8.3f      p99 %8.3f      (goal <= 0.5)\n",
        a.median / b.median, a.p99 / b.p99);
    return 0;
}
