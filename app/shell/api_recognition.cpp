// The bridge methods of photo recognition: the template generator's text blocks, over the
// context's environment, assistant configuration reader, HTTP client and clock, read on
// every call.
#include "recognition/generator_blocks.h"
#include "shell/api.h"
#include "shell/assistant_services.h"

#include <memory>

namespace vornel::shell {

namespace {

using core::Json;
using platform::req;

class RecognitionMethods {
  public:
    explicit RecognitionMethods(Api& api) : api_(api) {}

    Json generator_ocr_blocks(const Json& data_uri) const {
        return recognition::generator_ocr_blocks(data_uri, cloud_ocr_services(api_.context()));
    }

  private:
    Api& api_;
};

}  // namespace

void register_recognition_methods(Api& api) {
    auto m = std::make_shared<RecognitionMethods>(api);
    api.bridge().add("generator_ocr_blocks", {req("data_uri")},
                     [m](const std::vector<Json>& a) { return m->generator_ocr_blocks(a[0]); });
}

}  // namespace vornel::shell
