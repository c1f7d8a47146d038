// A loopback HTTP or HTTPS service that stands in for a cloud service in tests.
//
// It listens on 127.0.0.1 on a free port and serves many requests at once. Replies are
// scripted per method and path and given out in order (or made by a handler); each says its
// status, headers and body, a delay before the answer, a drip (n bytes every t seconds), a
// cut (the connection closes after n bytes of the body) and a hook run when the request
// arrives (tests advance their core::FakeClock there). Every request is recorded.
#pragma once

#include "support/test_certificate_authority.h"

#include <chrono>
#include <cstddef>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace vornel::test {

struct FakeReply {
    int status = 200;
    std::vector<std::pair<std::string, std::string>> headers;
    std::string body;
    double delay_seconds = 0.0;            // before the answer starts
    std::size_t drip_bytes = 0;            // when not 0: the body goes out in pieces of this size
    double drip_interval_seconds = 0.0;    // with this pause before each piece
    std::optional<std::size_t> cut_after;  // close the connection after this many body bytes
    bool chunked = false;                  // no Content-Length: chunked transfer coding
    std::function<void()> on_arrival;      // run first, on the service's thread
};

struct RecordedRequest {
    std::string method;
    std::string target;  // path and query as sent
    std::string path;
    std::vector<std::pair<std::string, std::string>> headers;
    std::string body;
    std::chrono::steady_clock::time_point time;  // arrival, after the body was read

    // The first header of that name (case-insensitive), or nothing.
    std::optional<std::string> header(std::string_view name) const;
};

class FakeHttpService {
  public:
    using Handler = std::function<FakeReply(const RecordedRequest&)>;

    // Plain HTTP.
    FakeHttpService();
    // HTTPS with the authority's server certificate.
    explicit FakeHttpService(const TestCertificateAuthority& authority);
    ~FakeHttpService();
    FakeHttpService(const FakeHttpService&) = delete;
    FakeHttpService& operator=(const FakeHttpService&) = delete;

    // Appends a reply to the queue of method and path ("POST", "/layout_parsing").
    void script(const std::string& method, const std::string& path, FakeReply reply);
    // Answers every request of method and path whose queue is empty.
    void handle(const std::string& method, const std::string& path, Handler handler);

    int port() const { return port_; }
    // "http://127.0.0.1:<port><path>" (https for the HTTPS service).
    std::string url(const std::string& path = "/") const;

    std::vector<RecordedRequest> requests() const;
    std::size_t request_count() const;

  private:
    struct Server;
    void start();
    FakeReply reply_for(const RecordedRequest& request);

    bool https_ = false;
    std::unique_ptr<Server> server_;
    int port_ = 0;
    mutable std::mutex mutex_;
    std::map<std::pair<std::string, std::string>, std::vector<FakeReply>> scripts_;
    std::map<std::pair<std::string, std::string>, Handler> handlers_;
    std::vector<RecordedRequest> requests_;
};

}  // namespace vornel::test
