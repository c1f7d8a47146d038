// A cloud recognition set-up for tests: a fake environment that switches recognition on
// with a key and points it at a loopback fake service, a fake clock, and the real HTTP
// client behind a recording wrapper.
#pragma once

#include "core/clock.h"
#include "core/testing/fake_clock.h"
#include "platform/testing/fake_process_env.h"
#include "platform/http_client.h"
#include "recognition/cloud_client.h"
#include "support/fake_http_service.h"
#include "support/recording_http_client.h"

#include <memory>
#include <string>

namespace vornel::recognition::testing {

inline constexpr const char* TEST_KEY = "sk-test-0123456789";
inline constexpr const char* LAYOUT_PATH = "/api/paas/v4/layout_parsing";

struct CloudSetup {
    explicit CloudSetup(const std::string& endpoint,
                        const platform::HttpClientOptions& options = {std::nullopt, true})
        : env("/opt/vornel/app/VornelPrinter", "/"),
          http(platform::make_http_client(options)),
          recorder(*http) {
        env.set_env("GLM_OCR_ENABLED", "1");
        env.set_env("GLM_OCR_API_KEY", TEST_KEY);
        env.set_env("GLM_OCR_ENDPOINT", endpoint);
    }

    CloudOcrServices services() {
        return {{env, [] { return core::Json::object(); }}, clock, recorder};
    }
    std::optional<RecognitionResult> recognise(std::string_view data_uri) {
        return _glm_ocr_data(data_uri, services());
    }
    // The error text of a failing call ("" when it did not fail with CloudOcrError).
    std::string failure(std::string_view data_uri) {
        try {
            recognise(data_uri);
        } catch (const CloudOcrError& error) {
            return error.what();
        }
        return "";
    }

    platform::FakeProcessEnvironment env;
    core::FakeClock clock;
    std::unique_ptr<platform::HttpClient> http;
    test::RecordingHttpClient recorder;
};

// An answer of the service with one page of items.
inline std::string answer_with_items(const core::Json& items, const std::string& markdown = "") {
    return core::dumps(
        core::Json{{"md_results", markdown}, {"layout_details", core::Json::array({items})}});
}

inline test::FakeReply reply(int status, std::string body) {
    test::FakeReply out;
    out.status = status;
    out.body = std::move(body);
    return out;
}

}  // namespace vornel::recognition::testing
