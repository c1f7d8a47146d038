// An HttpClient for tests that records every request (method, address, headers, body,
// time-out, cap) and either passes it to another client or answers from a script.
#pragma once

#include "platform/http_client.h"

#include <deque>
#include <functional>
#include <mutex>
#include <vector>

namespace vornel::test {

class RecordingHttpClient final : public platform::HttpClient {
  public:
    using Answer = std::function<platform::HttpResponse(const platform::HttpRequest&)>;

    // Answers from the script only (a request beyond it fails with HttpError).
    RecordingHttpClient() = default;
    // Passes each request on to inner once the script is used up.
    explicit RecordingHttpClient(platform::HttpClient& inner) : inner_(&inner) {}

    // Queues an answer: a response, or a function that may throw (an HttpError, say).
    void push(platform::HttpResponse response);
    void push(Answer answer);

    platform::HttpResponse send(const platform::HttpRequest& request) override;

    std::vector<platform::HttpRequest> requests() const;

  private:
    platform::HttpClient* inner_ = nullptr;
    mutable std::mutex mutex_;
    std::deque<Answer> script_;
    std::vector<platform::HttpRequest> requests_;
};

}  // namespace vornel::test
