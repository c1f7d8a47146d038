// The chat-completion client against the loopback fake service (HTTP and HTTPS), a raw
// loopback server for status lines, and the recording client for what is sent.
#include "assistant/gateway/gateway.h"
#include "assistant/knowledge/actions.h"

#include "core/text.h"
#include "gateway_fixture.h"
#include "platform/http_client.h"
#include "support/fake_http_service.h"
#include "support/test_certificate_authority.h"

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cmath>
#include <thread>

namespace vornel::assistant::gateway {
namespace {

using core::Json;
using test::FakeHttpService;
using test::FakeReply;
using testing::GatewayFixture;

constexpr const char* KEY = "sk-test-key-4291113";
constexpr const char* PATH = "/v1/chat/completions";

// A scripted reply with only a status and a body; headers, delays and dripping keep their
// defaults.
FakeReply reply(int status, std::string body) {
    FakeReply out;
    out.status = status;
    out.body = std::move(body);
    return out;
}

// Wraps content in a minimal completion body with one choice, so any JSON value can be placed as
// the message content.
std::string completion(const Json& content) {
    return core::dumps(Json{
        {"id", "x"},
        {"choices", Json::array({{{"index", 0},
                                  {"message", {{"role", "assistant"}, {"content", content}}}}})}});
}

const Json MESSAGES = Json::array(
    {{{"role", "system"}, {"content", "规则"}}, {{"role", "user"}, {"content", "打印 \"一\"\n"}}});

// The model field is set to a value the tests never expect, because the model actually sent comes
// from the argument to _ask_http.
ServiceConfig service_at(const std::string& endpoint, std::string provider = "deepseek") {
    ServiceConfig cfg;
    cfg.provider = std::move(provider);
    cfg.endpoint = endpoint;
    cfg.api_key = KEY;
    cfg.model = "ignored";
    cfg.timeout = 30;
    return cfg;
}

struct Outcome {
    std::string message;
    std::string kind;
};

// Runs fn and returns the message and kind of the AssistantError it throws, checking on the way
// that the message never contains the API key; any other exception propagates, and "(no error)"
// cannot match any expected message.
template <class Fn>
Outcome failure_of(Fn&& fn) {
    try {
        fn();
    } catch (const AssistantError& e) {
        EXPECT_EQ(std::string(e.what()).find(KEY), std::string::npos);
        return {e.what(), e.kind()};
    }
    return {"(no error)", ""};
}

class ChatClient : public ::testing::Test {
  protected:
    std::unique_ptr<platform::HttpClient> client = platform::make_http_client({std::nullopt, true});
    GatewayFixture f;
    FakeHttpService service;
};

// One POST must reach the path, and the body must match byte for byte: key order, a space after
// each separator, non-ASCII text left unescaped, the model from the argument, temperature 0.1,
// max_tokens 512 and thinking disabled.
TEST_F(ChatClient, SendsTheTwoHeadersAndTheBodyAsTheTableSays) {
    service.script("POST", PATH, reply(200, completion("好的")));
    const Gateway gateway = f.gateway(client.get());
    EXPECT_EQ(gateway._ask_http(service_at(service.url(PATH)), MESSAGES, "glm-4.7-flashx"), "好的");

    const auto requests = service.requests();
    ASSERT_EQ(requests.size(), 1u);
    const test::RecordedRequest& r = requests[0];
    EXPECT_EQ(r.method, "POST");
    EXPECT_EQ(r.target, PATH);
    EXPECT_EQ(r.body,
              R"({"model": "glm-4.7-flashx", "messages": [{"role": "system", "content": "规则"}, )"
              R"({"role": "user", "content": "打印 \"一\"\n"}], "temperature": 0.1, )"
              R"("max_tokens": 512, "thinking": {"type": "disabled"}})");
    EXPECT_EQ(r.header("Content-Type"), "application/json");
    EXPECT_EQ(r.header("Authorization"), std::string("Bearer ") + KEY);
    EXPECT_FALSE(r.header("Accept"));
    EXPECT_FALSE(r.header("Expect"));
    EXPECT_FALSE(r.header("User-Agent"));
    // Names are lowercased and sorted, so only the set of four headers is checked, not their case
    // or order.
    std::vector<std::string> names;
    for (const auto& header : r.headers) names.push_back(core::lower(header.first));
    std::sort(names.begin(), names.end());
    EXPECT_EQ(names, (std::vector<std::string>{"authorization", "content-length", "content-type",
                                               "host"}));
}

TEST_F(ChatClient, TheReplyContentAsSent) {
    // The content is handed back as the JSON value it was, whether null, empty, a number or a
    // list; the call after the loop shows that the fifth argument sets max_tokens, here 3000.
    const Json contents[] = {nullptr, "", "text", 5, Json::array({{{"type", "text"}}})};
    const Gateway gateway = f.gateway(client.get());
    for (const Json& content : contents) {
        service.script("POST", PATH, reply(200, completion(content)));
        EXPECT_EQ(gateway._ask_http(service_at(service.url(PATH)), MESSAGES, "m"), content)
            << content.dump();
    }
    service.script("POST", PATH, reply(200, completion("x")));
    (void)gateway._ask_http(service_at(service.url(PATH)), MESSAGES, "m", std::nullopt, 3000);
    EXPECT_EQ(Json::parse(service.requests().back().body)["max_tokens"], 3000);
}

TEST_F(ChatClient, FailuresOfTheExchange) {
    FakeReply moved = reply(302, "");
    moved.headers = {{"Location", "/elsewhere"}};
    std::string deep;
    // 5000 opening brackets make a body nested deeper than the reply parser accepts.
    for (int i = 0; i < 5000; ++i) deep += "[";
    struct Case {
        const char* name;
        FakeReply answer;
        Outcome expected;
    };
    // A 401 or a 500 whose body carries balance words still yields the plain unavailable message;
    // the balance message only comes from the status line, as TheReasonPhraseIsKept shows.
    const Outcome unavailable{std::string(MESSAGE_UNAVAILABLE), ""};
    const Case cases[] = {
        {"401", reply(401, R"({"error": {"code": "1113", "message": "余额不足"}})"), unavailable},
        {"429", reply(429, "{}"), {std::string(MESSAGE_BUSY), ""}},
        {"500 whose body holds the balance words", reply(500, "1113 余额不足"), unavailable},
        {"an error object with 200",
         reply(200, R"({"error": {"code": "1113", "message": "余额不足"}})"), unavailable},
        {"no choices", reply(200, R"({"choices": []})"), unavailable},
        {"choices that are not a list", reply(200, R"({"choices": "abc"})"), unavailable},
        {"no content", reply(200, R"({"choices": [{"message": {"role": "assistant"}}]})"),
         unavailable},
        {"a message that is a list", reply(200, R"({"choices": [{"message": ["content"]}]})"),
         unavailable},
        {"null", reply(200, "null"), unavailable},
        {"not JSON", reply(200, "<html>1113 429</html>"), unavailable},
        {"not UTF-8", reply(200, "{\"choices\": \"\xff\xfe 1113\"}"), unavailable},
        {"a byte-order mark", reply(200, "\xef\xbb\xbf" + completion("x")), unavailable},
        {"too deep", reply(200, deep), unavailable},
        {"over 8 MiB", reply(200, completion(std::string(REPLY_MAX_BYTES, 'x'))), unavailable},
        {"a redirect is not followed", moved, unavailable},
    };
    // /elsewhere answers successfully, so a followed redirect would return "followed" instead of
    // failing; the path check below confirms that every request went to PATH.
    service.script("POST", "/elsewhere", reply(200, completion("followed")));
    const Gateway gateway = f.gateway(client.get());
    for (const Case& c : cases) {
        service.script("POST", PATH, c.answer);
        const Outcome outcome = failure_of(
            [&] { (void)gateway._ask_http(service_at(service.url(PATH)), MESSAGES, "m"); });
        EXPECT_EQ(outcome.message, c.expected.message) << c.name;
        EXPECT_EQ(outcome.kind, c.expected.kind) << c.name;
    }
    for (const auto& request : service.requests()) EXPECT_EQ(request.path, PATH);
    // A 429 must also be recognised by _is_busy_error, not only through its message.
    try {
        service.script("POST", PATH, reply(429, "{}"));
        (void)gateway._ask_http(service_at(service.url(PATH)), MESSAGES, "m");
    } catch (const AssistantError& e) {
        EXPECT_TRUE(_is_busy_error(e));
    }
}

TEST_F(ChatClient, AStallIsCutAtTheTimeOut) {
    FakeReply stall = reply(200, completion("late"));
    stall.delay_seconds = 5;
    // The drip body is a 400-character completion sent 20 bytes every 0.1 s, so data keeps flowing
    // past the time-out; the time-out must therefore cut the whole exchange, not just a silent
    // read.
    FakeReply drip = reply(200, completion(std::string(400, 'd')));
    drip.drip_bytes = 20;
    drip.drip_interval_seconds = 0.1;  // data keeps arriving, 2 s in all
    const Gateway gateway = f.gateway(client.get());
    for (const FakeReply& answer : {stall, drip}) {
        service.script("POST", PATH, answer);
        const auto start = std::chrono::steady_clock::now();
        const Outcome outcome = failure_of(
            [&] { (void)gateway._ask_http(service_at(service.url(PATH)), MESSAGES, "m", 1.9); });
        const double elapsed =
            std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        EXPECT_EQ(outcome.message, MESSAGE_UNAVAILABLE);
        // With an argument of 1.9 the request gets 1 s, so the elapsed time must lie between 0.9 s
        // and 1.8 s for both the stall and the drip.
        EXPECT_GE(elapsed, 0.9) << "1.9 s is truncated to 1 s";
        EXPECT_LT(elapsed, 1.8);
    }
}

TEST_F(ChatClient, OverHttpsWithCertificateChecks) {
    test::TestCertificateAuthority authority;
    test::TestCertificateAuthority stranger;
    FakeHttpService secure(authority);
    secure.script("POST", PATH, reply(200, completion("安全")));
    // The second scripted reply is not expected to be served, since the untrusting client fails
    // the certificate check.
    secure.script("POST", PATH, reply(200, completion("never")));
    const auto trusting = platform::make_http_client({authority.ca_file(), true});
    // This client trusts only an unrelated authority, so the handshake with the service fails and
    // ends in the unavailable message.
    const auto untrusting = platform::make_http_client({stranger.ca_file(), true});
    EXPECT_EQ(f.gateway(trusting.get())._ask_http(service_at(secure.url(PATH)), MESSAGES, "m"),
              "安全");
    const Outcome outcome = failure_of([&] {
        (void)f.gateway(untrusting.get())._ask_http(service_at(secure.url(PATH)), MESSAGES, "m");
    });
    EXPECT_EQ(outcome.message, MESSAGE_UNAVAILABLE);
}

TEST_F(ChatClient, OneStructuredRequest) {
    // The test validator throws ActionRefused for "refuse" and a plain invalid_argument for
    // "other"; any other action is passed through with its args.
    f.validator = [](const Json& payload) -> AssistantAction {
        const std::string action = payload.value("action", "");
        if (action == "refuse") throw ActionRefused("不允许的动作：refuse");
        if (action == "other") throw std::invalid_argument("a number that is not whole");
        return {{"action", action},
                {"args", payload.value("args", Json::object())},
                {"requires_confirm", false}};
    };
    const Gateway gateway = f.gateway(client.get());
    service.script(
        "POST", PATH,
        reply(200, completion("```json\n{\"action\": \"answer\", \"args\": {\"m\": 1}}\n```")));
    const AssistantAction action =
        gateway._ask_once(service_at(service.url(PATH), "proxy"), MESSAGES, "model-a");
    EXPECT_EQ(
        core::dumps(action),
        R"({"action": "answer", "args": {"m": 1}, "requires_confirm": false, "_model": "model-a"})");

    // Text around the JSON object is tolerated, but a refusal comes out as MESSAGE_NOT_UNDERSTOOD
    // rather than the validator's text.
    service.script("POST", PATH, reply(200, completion("好的 {\"action\": \"refuse\"} 谢谢")));
    EXPECT_EQ(failure_of([&] {
                  (void)gateway._ask_once(service_at(service.url(PATH)), MESSAGES, "m");
              }).message,
              MESSAGE_NOT_UNDERSTOOD)
        << "the validator's own message is dropped";
    // An exception that is not a refusal reaches the caller unchanged.
    service.script("POST", PATH, reply(200, completion("{\"action\": \"other\"}")));
    EXPECT_THROW((void)gateway._ask_once(service_at(service.url(PATH)), MESSAGES, "m"),
                 std::invalid_argument);
    service.script("POST", PATH, reply(200, completion(nullptr)));
    EXPECT_EQ(failure_of([&] {
                  (void)gateway._ask_once(service_at(service.url(PATH)), MESSAGES, "m");
              }).message,
              MESSAGE_NOT_UNDERSTOOD);

    // Every provider takes the plain request; without a validator nothing gets through.
    f.validator = nullptr;
    service.script("POST", PATH, reply(200, completion("{\"action\": \"answer\"}")));
    EXPECT_EQ(failure_of([&] {
                  (void)f.gateway(client.get())
                      ._ask_once(service_at(service.url(PATH), "zhipu"), MESSAGES, "m");
              }).message,
              MESSAGE_NOT_UNDERSTOOD);
    // Five requests in all: the answer, the refusal, the other action, the null content and the
    // call without a validator.
    EXPECT_EQ(service.request_count(), 5u);
}

// The action name is trimmed, args are normalised (tag defaults to empty, the unknown x is
// dropped, limit is kept), and _model is appended.
TEST_F(ChatClient, StructuredRequestThroughTheActionProtocol) {
    // A context that names no validator gets the action protocol's.
    const Gateway gateway(
        GatewayContext{{f.config_path(), f.program_dir}, f.env, *client, f.clock, {}});
    service.script("POST", PATH,
                   reply(200, completion(R"({"action": " search_records ", "args": )"
                                         R"({"query": "张三", "limit": 10, "x": 1}})")));
    EXPECT_EQ(core::dumps(gateway._ask_once(service_at(service.url(PATH)), MESSAGES, "model-a")),
              R"({"action": "search_records", "args": {"query": "张三", "tag": "", "limit": 10}, )"
              R"("requires_confirm": false, "_model": "model-a"})");

    // A refused action reads as the gateway's sentence, whatever the protocol said.
    service.script("POST", PATH,
                   reply(200, completion(R"({"action": "run_shell", "args": {"cmd": "dir"}})")));
    EXPECT_EQ(failure_of([&] {
                  (void)gateway._ask_once(service_at(service.url(PATH)), MESSAGES, "m");
              }).message,
              MESSAGE_NOT_UNDERSTOOD);

    // A whole number that cannot be converted is no refusal: it passes unchanged.
    service.script(
        "POST", PATH,
        reply(200, completion(R"({"action": "search_records", "args": {"limit": "2.5"}})")));
    // A limit of "2.5" raises the protocol's own ActionValueError with its message, not the
    // gateway's sentence.
    try {
        (void)gateway._ask_once(service_at(service.url(PATH)), MESSAGES, "m");
        ADD_FAILURE() << "no error";
    } catch (const actions::ActionValueError& error) {
        EXPECT_STREQ(error.what(), "limit 必须是整数");
    }

    // The program's own context binds the protocol too.
    const ActionValidator program_validator = default_gateway_context().validate_action;
    ASSERT_TRUE(program_validator);
    EXPECT_EQ(program_validator(Json{{"action", "list_templates"}})["requires_confirm"], false);
    EXPECT_THROW((void)program_validator(Json{{"action", "run_shell"}}), ActionRefused);
}

// A loopback server that answers one connection with fixed bytes, for status lines the fake
// service cannot write.
class RawServer {
  public:
    // Binds to port 0 on loopback so the system picks a free port, reads it back with getsockname,
    // then serves a single connection on its own thread.
    explicit RawServer(std::string answer) : answer_(std::move(answer)) {
        fd_ = ::socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in addr{};
        addr.sin_family = AF_INET;
        addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t len = sizeof addr;
        if (fd_ < 0 || ::bind(fd_, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 ||
            ::listen(fd_, 4) != 0 ||
            ::getsockname(fd_, reinterpret_cast<sockaddr*>(&addr), &len) != 0) {
            throw std::runtime_error("the raw server cannot listen");
        }
        port_ = ntohs(addr.sin_port);
        thread_ = std::thread([this] { serve(); });
    }
    // Shutting down the listening socket lets a serve thread still waiting in accept return, so
    // the join cannot hang when no client connected.
    ~RawServer() {
        ::shutdown(fd_, SHUT_RDWR);
        ::close(fd_);
        thread_.join();
    }
    std::string url() const { return "http://127.0.0.1:" + std::to_string(port_) + PATH; }

  private:
    // Accepts one client, reads the whole request and then sends the fixed answer whatever was
    // asked; MSG_NOSIGNAL keeps a client that already closed from raising SIGPIPE.
    void serve() {
        const int client = ::accept(fd_, nullptr, nullptr);
        if (client < 0) return;
        std::string request;
        char buffer[4096];
        // Headers, then the body by its length.
        while (request.find("\r\n\r\n") == std::string::npos) {
            const ssize_t n = ::recv(client, buffer, sizeof buffer, 0);
            if (n <= 0) break;
            request.append(buffer, static_cast<std::size_t>(n));
        }
        // 16 is the length of "Content-Length: ", so stoul reads the number that follows; without
        // the header the body length is taken as 0.
        const auto at = request.find("Content-Length: ");
        const std::size_t length =
            at == std::string::npos ? 0 : std::stoul(request.substr(at + 16));
        // Keeps reading until the buffer holds the headers, the blank line and the announced body,
        // so the reply is not sent before the request is complete.
        while (request.size() < request.find("\r\n\r\n") + 4 + length) {
            const ssize_t n = ::recv(client, buffer, sizeof buffer, 0);
            if (n <= 0) break;
            request.append(buffer, static_cast<std::size_t>(n));
        }
        (void)::send(client, answer_.data(), answer_.size(), MSG_NOSIGNAL);
        ::close(client);
    }

    std::string answer_;
    int fd_ = -1;
    int port_ = 0;
    std::thread thread_;
};

// A CR LF pair, a lone LF and an embedded NUL in the key must each fail before any byte is sent,
// with no part of the key in the message.
TEST_F(ChatClient, AKeyWithALineBreakFailsBeforeSending) {
    const Gateway gateway = f.gateway(client.get());
    for (const std::string& key :
         {std::string("sk-a\r\nX-Injected: 1"), std::string("sk-a\n"), std::string("sk\0a", 4)}) {
        ServiceConfig cfg = service_at(service.url(PATH));
        cfg.api_key = key;
        try {
            (void)gateway._ask_http(cfg, MESSAGES, "m");
            ADD_FAILURE() << "sent";
        } catch (const AssistantError& e) {
            EXPECT_EQ(std::string(e.what()), MESSAGE_UNAVAILABLE);
            EXPECT_EQ(std::string(e.what()).find("sk"), std::string::npos);
        }
    }
    EXPECT_EQ(service.request_count(), 0u);
}

// Words and codes in the reason phrase choose the message: "1113" or the balance words give the
// balance message with kind "balance", busy words or a bare 429 give busy, "1302" gives the rate
// message, and an unknown phrase gives unavailable.
TEST_F(ChatClient, TheReasonPhraseIsKept) {
    struct Case {
        const char* status_line;
        Outcome expected;
    };
    const Case cases[] = {
        {"HTTP/1.1 403 1113 account", {std::string(MESSAGE_BALANCE), "balance"}},
        {"HTTP/1.1 403 余额不足", {std::string(MESSAGE_BALANCE), "balance"}},
        {"HTTP/1.1 503 访问量过大", {std::string(MESSAGE_BUSY), ""}},
        {"HTTP/1.1 400 1302", {std::string(MESSAGE_RATE), ""}},
        {"HTTP/1.1 429 ", {std::string(MESSAGE_BUSY), ""}},
        {"HTTP/1.1 499 Slow Down", {std::string(MESSAGE_UNAVAILABLE), ""}},
    };
    for (const Case& c : cases) {
        RawServer server(std::string(c.status_line) +
                         "\r\nContent-Length: 2\r\nConnection: close\r\n\r\n{}");
        const Outcome outcome = failure_of([&] {
            (void)f.gateway(client.get())._ask_http(service_at(server.url()), MESSAGES, "m");
        });
        EXPECT_EQ(outcome.message, c.expected.message) << c.status_line;
        EXPECT_EQ(outcome.kind, c.expected.kind) << c.status_line;
    }
    // What the word rules see: the phrase as sent, the standard one when there is none.
    RawServer kept("HTTP/1.1 429 Slow Down 1305\r\nContent-Length: 0\r\n\r\n");
    platform::HttpRequest request;
    request.url = kept.url();
    // The client reports the reason phrase exactly as sent; http_status_phrase gives the standard
    // phrase for 429 and an empty one for a code it does not know, such as 299.
    EXPECT_EQ(client->send(request).reason, "Slow Down 1305");
    EXPECT_EQ(platform::http_status_phrase(429), "Too Many Requests");
    EXPECT_EQ(platform::http_status_phrase(299), "");
}

// Uses the fixture's queued fake HTTP client, which records each request, including its URL, byte
// limit and time-out.
TEST(ChatRequest, AddressTimeOutAndHeaderChecks) {
    GatewayFixture f;
    const Gateway gateway = f.gateway();
    auto ok = [] { return platform::HttpResponse{200, "OK", {}, completion("ok")}; };

    // An empty endpoint goes to the Zhipu address; another is used exactly as written.
    f.http.push(ok());
    f.http.push(ok());
    (void)gateway._ask_http(service_at(""), MESSAGES, "m");
    (void)gateway._ask_http(service_at("https://proxy.example:8443/a/b?x=1"), MESSAGES, "m");
    ASSERT_EQ(f.http.requests().size(), 2u);
    EXPECT_EQ(f.http.requests()[0].url, DEFAULT_ENDPOINT);
    EXPECT_EQ(f.http.requests()[1].url, "https://proxy.example:8443/a/b?x=1");
    // Each request carries REPLY_MAX_BYTES as its byte limit.
    EXPECT_EQ(f.http.requests()[0].max_bytes, REPLY_MAX_BYTES);

    struct Timeout {
        std::optional<double> argument;
        std::int64_t configured;
        std::optional<double> seconds;  // nothing: fails before sending
    };
    // Worked cases from the table: an argument of 30 is capped to 25, 3.7 is cut to 3, an argument
    // of 0 falls back to the configured 12, and no argument gives 25 whether the configured value
    // is 0 or 90; below 1 s, negative, NaN or infinite values fail before sending.
    const Timeout timeouts[] = {
        {30.0, 30, 25.0},
        {15.0, 30, 15.0},
        {3.7, 30, 3.0},
        {0.0, 12, 12.0},
        {std::nullopt, 0, 25.0},
        {std::nullopt, 90, 25.0},
        {0.5, 30, std::nullopt},
        {-3.0, 30, std::nullopt},
        {std::nullopt, -5, std::nullopt},
        {NAN, 30, std::nullopt},
        {INFINITY, 30, std::nullopt},
    };
    for (const Timeout& t : timeouts) {
        const std::size_t before = f.http.requests().size();
        ServiceConfig cfg = service_at("http://127.0.0.1:9/c");
        cfg.timeout = t.configured;
        if (t.seconds) {
            f.http.push(ok());
            (void)gateway._ask_http(cfg, MESSAGES, "m", t.argument);
            ASSERT_EQ(f.http.requests().size(), before + 1);
            EXPECT_EQ(f.http.requests().back().timeout_seconds, *t.seconds)
                << t.argument.value_or(-1) << " " << t.configured;
        } else {
            EXPECT_EQ(failure_of([&] {
                          (void)gateway._ask_http(cfg, MESSAGES, "m", t.argument);
                      }).message,
                      MESSAGE_UNAVAILABLE);
            // Failing cases must leave the fake's request count unchanged.
            EXPECT_EQ(f.http.requests().size(), before) << "nothing is sent";
        }
    }

    // Another scheme or no scheme is a fault of the configuration, not a failed request.
    for (const char* endpoint : {"ftp://127.0.0.1/c", "127.0.0.1:9/c", "file:///etc/passwd",
                                 "http:///c", "https://h/c\r\nX: sk"}) {
        // Each of these endpoints must raise EndpointError, whose message contains neither the
        // host nor the "sk" text from the endpoint.
        try {
            (void)gateway._ask_http(service_at(endpoint), MESSAGES, "m");
            ADD_FAILURE() << endpoint;
        } catch (const EndpointError& e) {
            EXPECT_EQ(std::string(e.what()).find("127.0.0.1"), std::string::npos);
            EXPECT_EQ(std::string(e.what()).find("sk"), std::string::npos);
        }
    }
}

}  // namespace
}  // namespace vornel::assistant::gateway
