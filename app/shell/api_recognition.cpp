// The bridge methods of photo recognition: the template generator's text blocks, over the
// context's environment, assistant configuration reader, HTTP client and clock, read on
// every call.
#include "platform/http_client.h"
#include "platform/process_env.h"
#include "recognition/cloud_config.h"
#include "recognition/generator_blocks.h"
#include "shell/api.h"

#include <memory>

namespace vornel::shell {

namespace {

using core::Json;
using platform::req;

// A context without a process environment has no environment variables.
class NoEnvironment final : public platform::ProcessEnvironment {
  public:
    std::optional<std::string> get_env(const std::string&) const override { return std::nullopt; }
    void set_env(const std::string&, const std::string&) override {}
    std::filesystem::path executable_path() const override { return {}; }
    std::filesystem::path current_directory() const override { return {}; }
    bool set_app_user_model_id(const std::string&) override { return false; }
    bool set_per_monitor_dpi_awareness() override { return false; }
    bool is_remote_session() const override { return false; }
};

class RecognitionMethods {
  public:
    explicit RecognitionMethods(Api& api) : api_(api) {}

    Json generator_ocr_blocks(const Json& data_uri) const {
        AppContext& context = api_.context();
        const platform::ProcessEnvironment& env =
            context.process ? *context.process
                            : static_cast<const platform::ProcessEnvironment&>(no_env_);
        std::function<Json()> load =
            context.load_assistant_config
                ? context.load_assistant_config
                : recognition::default_ocr_config_sources().load_raw_config;
        platform::HttpClient& http = context.http ? *context.http : platform::default_http_client();
        const recognition::CloudOcrServices services{
            {env, std::move(load)}, context.clock_ref(), http};
        return recognition::generator_ocr_blocks(data_uri, services);
    }

  private:
    Api& api_;
    NoEnvironment no_env_;
};

}  // namespace

void register_recognition_methods(Api& api) {
    auto m = std::make_shared<RecognitionMethods>(api);
    api.bridge().add("generator_ocr_blocks", {req("data_uri")},
                     [m](const std::vector<Json>& a) { return m->generator_ocr_blocks(a[0]); });
}

}  // namespace vornel::shell
