// libFuzzer target over the online library's reading of its two manifests, the template and
// the image catalogue: any answer body under any status gives the page's listing record
// ({templates|images, error}) with only entries that have an id and addresses on the asset
// base, never a crash, a hang or an escaping error.
//
// Byte 0: bit 0 picks the catalogue, bits 1-2 the status (200, 304, 404, 500); the rest is the
// body. Each input starts from an empty cache folder, so nothing from an earlier one is
// served.
#include "core/json.h"
#include "core/testing/fake_clock.h"
#include "core/text.h"
#include "online/online_library.h"
#include "support/fuzz_answer_client.h"

#include <unistd.h>

#include <array>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <string>

namespace {

namespace fs = std::filesystem;
namespace online = vornel::online;
using vornel::core::Json;

void check(bool condition) {
    if (!condition) __builtin_trap();
}

constexpr std::array<long, 4> STATUSES = {200, 304, 404, 500};
constexpr const char* BASE = "https://assets.invalid";

const fs::path& cache_root() {
    static const fs::path root = [] {
        fs::path dir = fs::temp_directory_path() / ("vornel_online_fuzz_" + std::to_string(getpid()));
        fs::create_directories(dir);
        return dir;
    }();
    return root;
}

void check_entries(const Json& listing, const char* key) {
    check(listing.is_object() && listing[key].is_array() && listing["error"].is_string());
    check(vornel::core::is_valid_utf8(vornel::core::dumps(listing)));
    for (const Json& entry : listing[key]) {
        check(entry.is_object());
        for (const auto& [name, value] : entry.items()) {
            // Every address handed to the page is on the asset base.
            if ((name == "file" || name == "preview" || name == "thumb") &&
                value.is_string() && !value.get<std::string>().empty())
                check(value.get<std::string>().starts_with(std::string(BASE) + "/"));
        }
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size == 0) return 0;
    const bool images = (data[0] & 1) != 0;
    const long status = STATUSES[(data[0] >> 1) % STATUSES.size()];
    vornel::test::FuzzAnswerClient http(
        status, std::string_view(reinterpret_cast<const char*>(data + 1), size - 1));
    std::error_code ignored;
    fs::remove_all(cache_root() / "online_cache", ignored);
    vornel::core::FakeClock clock{std::chrono::system_clock::time_point{} +
                                  std::chrono::seconds(1700000000)};
    online::OnlineContext ctx;
    ctx.asset_base = BASE;
    ctx.folders = online::OnlineFolders::under(cache_root() / "online_cache");
    ctx.clock = &clock;
    ctx.http = &http;
    const online::OnlineLibrary library(ctx);
    if (images) {
        check_entries(library.get_online_images_data(), "images");
    } else {
        check_entries(library.get_online_templates_data(), "templates");
    }
    check(http.requests() == 1);
    return 0;
}
