// libFuzzer target over the cloud recognition client's reading of the service's answer: any
// answer body, under a success or a refusing status, gives a result within its bounds or a
// CloudOcrError with the user's message, never a crash, a hang or another escaping error.
//
// Byte 0 picks the status (200, 400 — which tries the second payload form —, 500); the rest is
// the body of every answer.
#include "core/testing/fake_clock.h"
#include "core/json.h"
#include "core/text.h"
#include "platform/process_env.h"
#include "recognition/cloud_client.h"
#include "support/fuzz_answer_client.h"

#include <array>
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <string>

namespace {

namespace rec = vornel::recognition;
using vornel::core::Json;

void check(bool condition) {
    if (!condition) __builtin_trap();
}

using vornel::test::EmptyEnvironment;

constexpr std::array<long, 3> STATUSES = {200, 400, 500};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size == 0) return 0;
    const long status = STATUSES[data[0] % STATUSES.size()];
    vornel::test::FuzzAnswerClient http(
        status, std::string_view(reinterpret_cast<const char*>(data + 1), size - 1));
    static EmptyEnvironment env;
    vornel::core::FakeClock clock;
    const rec::CloudOcrServices services{
        {env,
         [] {
             return Json{{"ocr",
                          {{"enabled", true},
                           {"api_key", "fuzz-key"},
                           {"endpoint", "https://ocr.invalid/api/layout_parsing"}}}};
         }},
        clock,
        http};
    try {
        const auto result = rec::_glm_ocr_data("data:image/png;base64,iVBORw0KGgo=", services);
        check(result.has_value());
        check(!result->text.empty() && vornel::core::is_valid_utf8(result->text));
        check(result->blocks.size() <= rec::GLM_OCR_MAX_BLOCKS);
        for (const rec::OcrBlock& block : result->blocks)
            check(vornel::core::length(block.text) <= rec::GLM_OCR_MAX_BLOCK_CHARS);
        check(vornel::core::is_valid_utf8(vornel::core::dumps(result->to_json())));
    } catch (const rec::CloudOcrError& error) {
        check(vornel::core::is_valid_utf8(error.what()) && error.what()[0] != '\0');
    }
    check(http.requests() >= 1 && http.requests() <= 2);
    return 0;
}
