// libFuzzer target over the update check's reading of the manifest: any answer body gives the
// check's success record or one of its failure records, never a crash, a hang or an escaping
// error other than the documented one for a size that is no number.
//
// Byte 0 picks the answer's status (200, or one of the error statuses); the rest is the body.
#include "core/json.h"
#include "core/text.h"
#include "support/fuzz_answer_client.h"
#include "update/updater.h"

#include <array>
#include <cstddef>
#include <cstdint>
#include <stdexcept>
#include <string>
#include <string_view>

namespace {

namespace updater = vornel::update::updater;
using vornel::core::Json;

void check(bool condition) {
    if (!condition) __builtin_trap();
}

constexpr std::array<long, 4> STATUSES = {200, 204, 404, 503};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size == 0) return 0;
    const long status = STATUSES[data[0] % STATUSES.size()];
    const std::string_view body(reinterpret_cast<const char*>(data + 1), size - 1);
    vornel::test::FuzzAnswerClient http(status, body);
    updater::UpdateServices services;
    services.http = &http;
    services.env = [](const std::string&) { return std::optional<std::string>(); };
    const auto no_setting = [](const std::string&) { return Json(); };
    const auto is_newer = [](const std::string& latest, const std::string& current) {
        return updater::_is_newer_version(Json(latest), Json(current));
    };
    Json result;
    try {
        result = updater::check_update(no_setting, "1.2.3", false, "",
                                       "https://updates.invalid/manifest.json", is_newer, services);
    } catch (const std::invalid_argument&) {
        return 0;  // a manifest size that is neither a number nor a whole number's text
    }
    check(http.requests() == 1);
    check(result.is_object() && result.contains("ok") && result["ok"].is_boolean());
    check(vornel::core::is_valid_utf8(vornel::core::dumps(result)));
    if (result["ok"] == true) {
        check(result["latest"].is_string() && !result["latest"].get<std::string>().empty());
        check(result["has_update"].is_boolean() && result["force"].is_boolean());
        check(result["size"].is_number_integer());
        check(result["sha256"].is_string() && result["url"].is_string());
    } else {
        check(result["error"].is_string() && !result["error"].get<std::string>().empty());
    }
    return 0;
}
