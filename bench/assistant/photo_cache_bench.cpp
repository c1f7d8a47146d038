// A cache hit of image recognition on a 4 MB photo, beside its floor: one SHA-256 (OpenSSL
// EVP) of the same data URI, which any key of the photo must cost. The hit runs the whole
// front of assistant_ocr_image: the guard's configure, the configuration token, the key over
// the photo, the context and the instruction, and the lookup in the real cloud guard's cache
// (over a private folder); the configuration seam answers a fixed record, and every seam
// behind the cache fails the run if it is reached.
//
// Printed: the medians of 50 calls of each, in milliseconds, and their ratio (goal: at most
// 1.3).
#include "assistant/data_entry/photo_recognition.h"
#include "assistant/guards/cloud_guard.h"
#include "bench_support.h"
#include "core/clock.h"
#include "core/json.h"

#include <openssl/evp.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <random>
#include <stdexcept>
#include <string>
#include <vector>

namespace {

namespace de = vornel::assistant::data_entry;
namespace cg = vornel::assistant::cloud_guard;
namespace core = vornel::core;
using core::Json;

constexpr int CALLS = 50;
constexpr std::size_t PHOTO_BYTES = 4u << 20;

std::string evp_sha256(const std::string& bytes) {
    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned int size = 0;
    if (EVP_Digest(bytes.data(), bytes.size(), digest, &size, EVP_sha256(), nullptr) != 1)
        throw std::runtime_error("EVP_Digest failed");
    return std::string(reinterpret_cast<const char*>(digest), size);
}

std::string photo_uri() {
    static const char ALPHABET[] =
        "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    std::mt19937 random(7);
    std::string uri = "data:image/jpeg;base64,";
    while (uri.size() < PHOTO_BYTES) uri.push_back(ALPHABET[random() % 64]);
    return uri;
}

}  // namespace

int main() {
    char pattern[] = "/tmp/photo_cache_bench.XXXXXX";
    if (mkdtemp(pattern) == nullptr) return 1;
    const std::filesystem::path folder(pattern);

    cg::CloudGuard guard(core::system_clock());
    const Json config{{"endpoint", "https://ocr.invalid/layout_parsing"},
                      {"api_key", "sk-bench"},
                      {"model", "glm-ocr"},
                      {"timeout", 60}};
    de::PhotoServices s;
    const auto unreachable = [](const char* what) {
        std::fprintf(stderr, "the cache hit reached %s\n", what);
        std::exit(2);
    };
    s.glm_ocr_config = [&config]() -> std::optional<Json> { return config; };
    s.cloud_optimize_data_uri = [&](const Json&) -> std::string {
        unreachable("preparation");
        return "";
    };
    s.cloud_ocr_retry_data_uri = s.cloud_optimize_data_uri;
    s.glm_ocr_data = [&](const std::string&) -> std::optional<Json> {
        unreachable("recognition");
        return std::nullopt;
    };
    s.ocr_looks_person_document = [](const Json&) { return true; };
    s.assistant_ocr_understanding = [](const Json&, const std::string&) { return Json::object(); };
    s.extract_table = [](const std::string&, const Json&, std::int64_t) { return std::nullopt; };
    s.configure = [&guard](const Json& dir) { guard.configure(dir); };
    s.image_key = [](const Json& uri, const Json& context, const Json& instruction,
                     const Json& token) {
        return cg::CloudGuard::image_key(uri, context, instruction, token);
    };
    s.get_image = [&guard](const std::string& key) { return guard.get_image(key); };
    s.set_image = [&guard](const std::string& key, const Json& reply) {
        guard.set_image(key, reply);
    };
    s.allow_cloud = [&](const Json&) -> std::pair<bool, std::string> {
        unreachable("the guard's admission");
        return {};
    };
    s.note_success = [](const Json&) {};
    s.note_failure = [](const Json&) {};

    de::PhotoRecognition photo(
        std::move(s), [] { return Json::array(); }, folder);
    const Json uri = photo_uri();
    const Json context{
        {"template_id", "t1"},
        {"template_fields", Json::array({Json{{"id", "name"}, {"label", "姓名"}},
                                         Json{{"id", "address"}, {"label", "地址"}}})}};
    const Json instruction = "识别图片里的姓名和地址";

    // The stored reply, as a recognition would have left it.
    guard.configure(folder.string());
    const std::string key =
        cg::CloudGuard::image_key(uri, context, instruction, de::ocr_config_token(config));
    guard.set_image(key,
                    de::ImageRecognitionReply::success(
                        "王小明\n杭州市西湖区文三路1号", Json::array(), Json::object(),
                        Json{{"columns", Json::array()}, {"rows", Json::array()}, {"count", 0}}));

    std::vector<double> hits;
    std::vector<double> floors;
    const std::string& uri_text = uri.get_ref<const std::string&>();
    for (int i = 0; i < CALLS; ++i) {
        Json reply;
        hits.push_back(vornel::bench::time_once(
            [&] { reply = photo.assistant_ocr_image(uri, context, instruction); }));
        if (reply.value("_source", "") != "cache") {
            std::fprintf(stderr, "call %d was no cache hit\n", i);
            return 2;
        }
        std::string digest;
        floors.push_back(vornel::bench::time_once([&] { digest = evp_sha256(uri_text); }));
        if (digest.size() != 32) return 2;
    }
    const double hit = vornel::bench::median(hits);
    const double floor = vornel::bench::median(floors);
    std::printf("photo of %zu bytes, %d calls each (medians)\n", uri_text.size(), CALLS);
    std::printf("  assistant_ocr_image cache hit: %8.3f ms\n", hit);
    std::printf("  floor, one EVP SHA-256:        %8.3f ms\n", floor);
    std::printf("  ratio: %.2fx (goal <= 1.3x)\n", hit / floor);
    std::filesystem::remove_all(folder);
    return 0;
}
