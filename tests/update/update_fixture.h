// A loopback HTTPS fake with the test certificate authority, and the program's HTTP client
// trusting only that authority.
#pragma once

#include "core/json.h"
#include "platform/http_client.h"
#include "support/fake_http_service.h"
#include "support/temp_dir.h"
#include "support/test_certificate_authority.h"
#include "update/updater.h"

#include <gtest/gtest.h>

#include <map>
#include <memory>
#include <optional>
#include <string>

namespace vornel::update::test {

using core::Json;
using vornel::test::FakeHttpService;
using vornel::test::FakeReply;

// Builds fake HTTP replies and a test fixture in which the updater's services talk to a loopback
// HTTPS fake signed by a test certificate authority. The fixture's client trusts only that
// authority's CA file, and services() bundles it with a temporary cache directory and an
// environment lookup read from env_values.
inline FakeReply reply(int status, std::string body,
                       std::vector<std::pair<std::string, std::string>> headers = {}) {
    FakeReply out;
    out.status = status;
    out.body = std::move(body);
    out.headers = std::move(headers);
    return out;
}

class HttpsTest : public ::testing::Test {
  protected:
    vornel::test::TestCertificateAuthority authority;
    FakeHttpService service{authority};
    // Members are initialized in declaration order, so authority exists before service and this
    // client use it; moving authority below them would hand them an unconstructed object.
    std::unique_ptr<platform::HttpClient> client = [this] {
        platform::HttpClientOptions options;
        options.ca_file = authority.ca_file();
        options.no_proxy = true;
        return platform::make_http_client(options);
    }();
    vornel::test::TempDir dir{"update"};
    std::map<std::string, std::string> env_values;

    updater::UpdateServices services() {
        // The returned services hold a raw client pointer and a lambda capturing this, so they
        // must not outlive the fixture.
        updater::UpdateServices s;
        s.http = client.get();
        // A name missing from env_values yields nullopt, so a test sets a variable by inserting it
        // into the map.
        s.env = [this](const std::string& name) -> std::optional<std::string> {
            const auto it = env_values.find(name);
            if (it == env_values.end()) return std::nullopt;
            return it->second;
        };
        s.cache_dir = dir.path();
        return s;
    }
};

}  // namespace vornel::update::test
