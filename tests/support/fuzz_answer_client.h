// For libFuzzer targets that drive a cloud caller: an HTTP client that answers every request
// with one status and the fuzzer's bytes as the body, as far as the request's size cap lets
// them through (a longer body fails as the real client fails it, or arrives cut where the
// request asks for that). Header-only and test-only.
#pragma once

#include "platform/http_client.h"

#include <string>
#include <string_view>

namespace vornel::test {

class FuzzAnswerClient final : public platform::HttpClient {
  public:
    FuzzAnswerClient(long status, std::string_view body) : status_(status), body_(body) {}

    platform::HttpResponse send(const platform::HttpRequest& request) override {
        ++requests_;
        platform::HttpResponse response;
        response.status = status_;
        response.body = std::string(body_);
        if (request.max_bytes > 0 && response.body.size() > request.max_bytes) {
            if (!request.cap_ends_read) throw platform::HttpError("the answer is too large");
            response.body.resize(request.max_bytes);
        }
        return response;
    }

    int requests() const { return requests_; }

  private:
    long status_;
    std::string_view body_;
    int requests_ = 0;
};

}  // namespace vornel::test
