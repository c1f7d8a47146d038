// A gateway over a private folder: a program folder with its configuration file, a scripted
// process environment, a recording HTTP client (or another one), a fake clock, and an
// optional built-in configuration made from test data with the real format.
#pragma once

#include "assistant/gateway/embedded_config.h"
#include "assistant/gateway/gateway.h"
#include "core/testing/fake_clock.h"
#include "platform/testing/fake_process_env.h"
#include "support/files.h"
#include "support/recording_http_client.h"
#include "support/temp_dir.h"

#include <filesystem>
#include <optional>
#include <string>

namespace vornel::assistant::gateway::testing {

// A 21-byte key of test data.
inline constexpr std::string_view TEST_KEY =
    "\x01\x7f\x80\xff k-e-y \x10\x20\x30\x40\x50\x60\x70\x11\x22\x33";

struct GatewayFixture {
    test::TempDir dir{"gateway"};
    std::filesystem::path program_dir = dir / "app";
    std::filesystem::path data_dir;  // the model choice's place when program_dir is read-only
    platform::FakeProcessEnvironment env{dir / "app" / "VornelPrinter", dir.path()};
    test::RecordingHttpClient http;
    core::FakeClock clock;
    std::optional<std::string> embedded_data;  // base64 text of a built-in configuration
    ActionValidator validator;

    GatewayFixture() { std::filesystem::create_directories(program_dir); }

    std::filesystem::path config_path() const { return program_dir / CONFIG_FILE_NAME; }
    void write_config(std::string_view text) const { test::write_file(config_path(), text); }
    std::string config_bytes() const { return test::read_file_or_empty(config_path()); }
    // Puts the configuration in force as the packaged program's built-in one.
    void embed(const core::Json& config) {
        embedded_data = encode_embedded_config(core::dumps(config), TEST_KEY);
    }

    Gateway gateway(platform::HttpClient* client = nullptr) {
        EmbeddedConfigSource source;
        if (embedded_data) {
            source = [data = *embedded_data] {
                return embedded_config::load_embedded_config({{data}, TEST_KEY}, false);
            };
        }
        return Gateway(GatewayContext{{config_path(), program_dir, data_dir},
                                      env,
                                      client != nullptr ? *client : http,
                                      clock,
                                      source,
                                      validator});
    }
};

}  // namespace vornel::assistant::gateway::testing
