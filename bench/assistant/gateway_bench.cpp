// The gateway's cost per call, load_config plus _ask_http, beside the curl program posting
// the same body with the same two headers to the same loopback fake in the same run, over
// HTTP and over HTTPS with the test CA.
//
// The fake answers at once, so the figures are the client's own cost: reading the
// configuration, building and sending a request of a 6 KB prompt, 8 history messages and a
// 6000-character context, a new connection (and TLS handshake) per call, reading the answer.
// curl's figure includes its process start, as a program that shells out to curl would pay it.
#include "assistant/gateway/gateway.h"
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
namespace gw = vornel::assistant::gateway;
namespace test = vornel::test;

constexpr int CALLS = 200;
constexpr const char* PATH = "/v1/chat/completions";
constexpr const char* KEY = "sk-bench";

// A 6 KB system prompt, 8 history messages and a user message carrying a 6000-character
// page context.
Json request_messages() {
    std::string prompt;
    while (prompt.size() < 6 * 1024) prompt += "- print_current: 打印当前模板的当前内容\n";
    Json messages = Json::array({{{"role", "system"}, {"content", prompt}}});
    for (int i = 0; i < 8; ++i) {
        messages.push_back(
            {{"role", i % 2 == 0 ? "user" : "assistant"},
             {"content", "第" + std::to_string(i) + "条：把名字改成张三，地址写北京市"}});
    }
    std::string context;
    for (int i = 0; context.size() < 6000 * 3; ++i) context += "字";  // 6000 characters
    messages.push_back(
        {{"role", "user"}, {"content", "页面状态：" + context + "\n用户：打印一张"}});
    return messages;
}

// One side by side: ours and curl against service; false when either failed.
bool compare(const char* name, test::FakeHttpService& service, vornel::platform::HttpClient& http,
             const std::vector<std::string>& curl_tls_args) {
    test::TempDir dir("bench-gateway");
    const auto program_dir = dir / "app";
    test::write_file(
        program_dir / gw::CONFIG_FILE_NAME,
        vornel::core::dumps(
            Json{{"provider", "proxy"},
                 {"proxy",
                  {{"endpoint", service.url(PATH)}, {"api_key", KEY}, {"model", "deepseek-flash"}}},
                 {"timeout", 20}}));
    vornel::platform::FakeProcessEnvironment env(program_dir / "VornelPrinter", dir.path());
    vornel::core::FakeClock clock;
    const gw::Gateway gateway(gw::GatewayContext{
        {program_dir / gw::CONFIG_FILE_NAME, program_dir}, env, http, clock, {}, {}});
    const Json messages = request_messages();

    std::vector<double> ours;
    for (int i = 0; i < CALLS + 1; ++i) {
        const auto start = std::chrono::steady_clock::now();
        const gw::AssistantConfig cfg = gateway.load_config();
        const Json content = gateway._ask_http(cfg, messages, cfg.model);
        const double ms = ms_since(start);
        if (content != "好的") {
            std::fprintf(stderr, "%s: the gateway did not read the answer\n", name);
            return false;
        }
        if (i > 0) ours.push_back(ms);  // the first call warms the libraries up
    }

    const auto body_file = dir / "body.json";
    test::write_file(body_file, service.requests().back().body);
    const std::vector<std::string> curl =
        vornel::bench::curl_json_post(service.url(PATH), body_file.string(), KEY, curl_tls_args);
    const auto peer_runs = vornel::bench::time_peer_runs(curl, CALLS);
    if (!peer_runs) return false;
    const std::vector<double>& peer = *peer_runs;

    const Figures a = figures(ours);
    const Figures b = figures(peer);
    std::printf("%s, %d calls each, request body %zu bytes:\n", name, CALLS,
                service.requests().back().body.size());
    std::printf("  load_config + _ask_http  median %8.3f ms   p99 %8.3f ms\n", a.median, a.p99);
    std::printf("  curl program             median %8.3f ms   p99 %8.3f ms\n", b.median, b.p99);
    std::printf("  ratio (ours / curl)      median %8.3f      p99 %8.3f      (goal <= 0.25)\n",
                a.median / b.median, a.p99 / b.p99);
    return true;
}

void answer_at_once(test::FakeHttpService& service) {
    const std::string answer = vornel::core::dumps(Json{
        {"id", "bench"},
        {"choices", Json::array({{{"index", 0},
                                  {"message", {{"role", "assistant"}, {"content", "好的"}}}}})}});
    service.handle("POST", PATH, [answer](const test::RecordedRequest&) {
        test::FakeReply reply;
        reply.body = answer;
        return reply;
    });
}

}  // namespace

int main() {
    test::FakeHttpService plain;
    answer_at_once(plain);
    const auto http = vornel::platform::make_http_client({std::nullopt, true});
    if (!compare("HTTP", plain, *http, {})) return 1;

    const test::TestCertificateAuthority authority;
    test::FakeHttpService secure(authority);
    answer_at_once(secure);
    const auto https = vornel::platform::make_http_client({authority.ca_file(), true});
    if (!compare("HTTPS (test CA)", secure, *https, {"--cacert", authority.ca_file().string()})) {
        return 1;
    }
    return 0;
}
