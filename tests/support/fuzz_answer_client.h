// For libFuzzer targets that drive a cloud caller: an HTTP client that answers every request
// with one status and the fuzzer's bytes as the body, as far as the request's size cap lets
// them through (a longer body fails as the real client fails it, or arrives cut where the
// request asks for that). Header-only and test-only.
#pragma once

#include "platform/http_client.h"
#include "platform/process_env.h"

#include <filesystem>
#include <optional>

#include <string>
#include <string_view>

namespace vornel::test {

// A process environment with no variable set and an executable where nothing lies, so a
// caller's configuration comes only from what the fuzzer gives it.
class EmptyEnvironment final : public platform::ProcessEnvironment {
  public:
    std::optional<std::string> get_env(const std::string&) const override { return std::nullopt; }
    void set_env(const std::string&, const std::string&) override {}
    std::filesystem::path executable_path() const override { return "/nonexistent/VornelPrinter"; }
    std::filesystem::path current_directory() const override { return "/"; }
    bool set_app_user_model_id(const std::string&) override { return false; }
    bool set_per_monitor_dpi_awareness() override { return false; }
    bool is_remote_session() const override { return false; }
};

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
