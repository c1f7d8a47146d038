// The libcurl client against the loopback fake service, over HTTP and HTTPS.
#include "platform/http_client.h"

#include "support/fake_http_service.h"
#include "support/test_certificate_authority.h"

#include <gtest/gtest.h>

#include <chrono>
#include <future>
#include <string>
#include <vector>

namespace vornel::platform {
namespace {

using test::FakeHttpService;
using test::FakeReply;

// Builds a scripted reply that sets only status and body; every other FakeReply field keeps its
// default value.
FakeReply reply(int status, std::string body) {
    FakeReply out;
    out.status = status;
    out.body = std::move(body);
    return out;
}

// Each request built here is a JSON POST with a bearer token, so the service-side checks can tell
// exactly which headers the caller gave; the time-out is 10 seconds unless a test passes a shorter
// one.
HttpRequest post(const std::string& url, std::string body, double timeout = 10) {
    HttpRequest request;
    request.method = "POST";
    request.url = url;
    request.headers = {{"Content-Type", "application/json"}, {"Authorization", "Bearer k"}};
    request.body = std::move(body);
    request.timeout_seconds = timeout;
    return request;
}

// Elapsed wall time in fractional seconds, on the steady clock so that a change to the system
// clock cannot distort the timing checks.
double seconds_since(std::chrono::steady_clock::time_point start) {
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

TEST(HttpClient, EveryStatusComesBackWithItsBody) {
    FakeHttpService service;
    // Two replies are scripted for POST /a and the fake hands them out in order, so the first send
    // gets 200 and the second gets 500.
    service.script("POST", "/a", reply(200, "{\"ok\": 1}"));
    service.script("POST", "/a", reply(500, "broken"));
    service.script("GET", "/b", reply(404, "nothing"));
    const auto client = make_http_client({std::nullopt, true});

    // A 1 MiB body is compared byte for byte on the service side, and it is large enough to matter
    // for the Expect header check below.
    const std::string big(1024 * 1024, 'z');
    HttpResponse ok = client->send(post(service.url("/a"), big));
    EXPECT_EQ(ok.status, 200);
    EXPECT_EQ(ok.reason, "OK");
    EXPECT_EQ(ok.body, "{\"ok\": 1}");
    EXPECT_EQ(client->send(post(service.url("/a"), "x")).body, "broken");
    // The method is left unset on this request, yet the service records it as GET.
    HttpRequest get;
    get.url = service.url("/b?q=1");
    const HttpResponse missing = client->send(get);
    EXPECT_EQ(missing.status, 404);
    EXPECT_EQ(missing.body, "nothing");

    // The service records requests in arrival order: index 0 is the large POST and index 2 is the
    // GET with its query string intact.
    const auto requests = service.requests();
    ASSERT_EQ(requests.size(), 3u);
    EXPECT_EQ(requests[0].body, big);
    EXPECT_EQ(requests[0].header("Authorization"), "Bearer k");
    EXPECT_FALSE(requests[0].header("Expect")) << "no 100-continue wait for large bodies";
    EXPECT_FALSE(requests[0].header("Accept")) << "only the caller's headers";
    EXPECT_EQ(requests[2].method, "GET");
    EXPECT_EQ(requests[2].target, "/b?q=1");
}

TEST(HttpClient, AFailureHasAFixedSummary) {
    int port = 0;
    {
        // With this service destroyed, nothing listens on the port, so the connect below is
        // refused.
        FakeHttpService gone;  // a port that was just free
        port = gone.port();
    }
    const auto client = make_http_client({std::nullopt, true});
    try {
        client->send(post("http://127.0.0.1:" + std::to_string(port) + "/a", "x"));
        ADD_FAILURE() << "connected";
    } catch (const HttpError& e) {
        // The summary is a fixed phrase for a refused connection, and the next check shows that no
        // part of the address, such as the port, leaks into it.
        EXPECT_EQ(e.summary(), "Couldn't connect to server");
        EXPECT_EQ(e.summary().find(std::to_string(port)), std::string::npos);
    }
}

TEST(HttpClient, FollowsNoRedirect) {
    FakeHttpService service;
    // The redirect target is scripted too, so a client that followed the 307 would get "followed"
    // back and the service would count two requests.
    FakeReply moved = reply(307, "");
    moved.headers = {{"Location", "/elsewhere"}};
    service.script("POST", "/a", moved);
    service.script("POST", "/elsewhere", reply(200, "followed"));
    const auto client = make_http_client({std::nullopt, true});
    const HttpResponse response = client->send(post(service.url("/a"), "x"));
    EXPECT_EQ(response.status, 307);
    ASSERT_EQ(service.request_count(), 1u);
    // Every header pair is scanned to show that the Location header reaches the caller unchanged.
    bool location = false;
    for (const auto& [name, value] : response.headers)
        location |= name == "Location" && value == "/elsewhere";
    EXPECT_TRUE(location);
}

TEST(HttpClient, RefusesBadRequestsBeforeSending) {
    FakeHttpService service;
    const auto client = make_http_client({std::nullopt, true});
    struct Case {
        const char* name;
        HttpRequest request;
    };
    auto with_header = [&](std::string name, std::string value) {
        HttpRequest r = post(service.url("/a"), "x");
        r.headers.emplace_back(std::move(name), std::move(value));
        return r;
    };
    auto at = [&](std::string url) { return post(std::move(url), "x"); };
    HttpRequest bad_method = post(service.url("/a"), "x");
    bad_method.method = "PO ST";
    // Each case breaks the scheme, the host, the URL, a header or the method; a CR, LF or NUL in a
    // value, or a line break in the URL, would otherwise end a header line early on the wire.
    const Case cases[] = {
        {"ftp", at("ftp://127.0.0.1/a")},
        {"file", at("file:///etc/passwd")},
        {"no scheme", at("/layout_parsing")},
        {"no host", at("http:///a")},
        {"empty", at("")},
        {"a line break in the address", at(service.url("/a\r\nX: 1"))},
        {"CR in a value", with_header("X-A", "v\rw")},
        {"LF in a value", with_header("X-A", "v\nX-B: 1")},
        {"NUL in a value", with_header("X-A", std::string("v\0w", 3))},
        {"a colon in a name", with_header("X:A", "v")},
        {"an empty name", with_header("", "v")},
        {"a bad method", bad_method},
    };
    for (const Case& c : cases) {
        EXPECT_THROW(client->send(c.request), HttpRequestError) << c.name;
    }
    // No request was recorded, so each check runs before any connection to the service is made.
    EXPECT_EQ(service.request_count(), 0u);
}

TEST(HttpClient, TheTimeOutBoundsTheWholeExchange) {
    FakeHttpService service;
    FakeReply drip = reply(200, std::string(1000, 'd'));
    drip.drip_bytes = 10;
    // No gap between pieces exceeds 0.1 s, so only a time-out on the whole exchange can stop this
    // reply.
    drip.drip_interval_seconds = 0.1;  // 10 s in all, but data keeps arriving
    service.script("POST", "/a", drip);
    const auto client = make_http_client({std::nullopt, true});
    const auto start = std::chrono::steady_clock::now();
    EXPECT_THROW(client->send(post(service.url("/a"), "x", 1.0)), HttpError);
    const double elapsed = seconds_since(start);
    // The bounds of 0.9 s to 3.0 s allow for scheduling slack, but rule out both an early abort
    // and a transfer that runs its full length.
    EXPECT_GE(elapsed, 0.9);
    EXPECT_LT(elapsed, 3.0);
}

TEST(HttpClient, AnAnswerOverTheCapFailsWhileItArrives) {
    // The cap is tried on a reply with a Content-Length and on a chunked reply, whose size becomes
    // known only as its bytes arrive.
    for (bool chunked : {false, true}) {
        FakeHttpService service;
        FakeReply large = reply(200, std::string(5000, 'l'));
        large.chunked = chunked;
        // 5000 bytes sent in 500-byte pieces every 0.05 s take about half a second, but the third
        // piece brings the total to 1500, over the 1000-byte cap, near 0.1 s.
        large.drip_bytes = 500;
        large.drip_interval_seconds = 0.05;
        service.script("POST", "/a", large);
        const auto client = make_http_client({std::nullopt, true});
        HttpRequest request = post(service.url("/a"), "x");
        request.max_bytes = 1000;
        const auto start = std::chrono::steady_clock::now();
        try {
            client->send(request);
            ADD_FAILURE() << "no error";
        } catch (const HttpError& error) {
            // The error message must quote the cap that was passed.
            EXPECT_NE(std::string(error.what()).find("1000"), std::string::npos) << error.what();
        }
        EXPECT_LT(seconds_since(start), 0.45) << "stopped early, chunked " << chunked;
        request.max_bytes = 5000;
        // The earlier scripted reply was used up by the first send, so it is scripted again.
        service.script("POST", "/a", large);
        EXPECT_EQ(client->send(request).body.size(), 5000u) << "exactly the cap passes";
    }
}

TEST(HttpClient, HttpsKeepsCertificateChecksOn) {
    const test::TestCertificateAuthority authority;
    const test::TestCertificateAuthority stranger;
    FakeHttpService service(authority);
    // A handler answers every POST /a instead of a single scripted reply, because several clients
    // call it.
    service.handle("POST", "/a", [](const test::RecordedRequest&) { return reply(200, "secure"); });

    EXPECT_EQ(
        make_http_client({authority.ca_file(), true})->send(post(service.url("/a"), "x")).body,
        "secure");
    // localhost is in the certificate too.
    const std::string by_name = "https://localhost:" + std::to_string(service.port()) + "/a";
    EXPECT_EQ(make_http_client({authority.ca_file(), true})->send(post(by_name, "x")).status, 200);

    // A client that trusts only the stranger's authority must reject the service's certificate
    // chain.
    EXPECT_THROW(make_http_client({stranger.ca_file(), true})->send(post(service.url("/a"), "x")),
                 HttpError);
    EXPECT_THROW(make_http_client({std::nullopt, true})->send(post(service.url("/a"), "x")),
                 HttpError)
        << "the system store does not know the test authority";
    // Only the two requests from clients trusting the right authority were recorded; the rejected
    // handshakes never got as far as an HTTP request.
    EXPECT_EQ(service.request_count(), 2u);
}

TEST(HttpClient, ConcurrentRequestsRunAtOnce) {
    FakeHttpService service;
    service.handle("POST", "/a", [](const test::RecordedRequest& request) {
        FakeReply r = reply(200, request.body);
        // Run one after another, four replies delayed 0.5 s each would take 2 s, so finishing in
        // under 1.5 s shows that the calls overlap on one shared client.
        r.delay_seconds = 0.5;
        return r;
    });
    const auto client = make_http_client({std::nullopt, true});
    const auto start = std::chrono::steady_clock::now();
    std::vector<std::future<HttpResponse>> calls;
    for (int i = 0; i < 4; ++i) {
        calls.push_back(std::async(std::launch::async, [&, i] {
            return client->send(post(service.url("/a"), std::to_string(i)));
        }));
    }
    // Each reply echoes its call's index, so answers are matched to the right call.
    for (int i = 0; i < 4; ++i) EXPECT_EQ(calls[i].get().body, std::to_string(i));
    EXPECT_LT(seconds_since(start), 1.5);
}

}  // namespace
}  // namespace vornel::platform
